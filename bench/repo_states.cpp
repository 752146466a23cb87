/*
 * Builds clones of one remote, cycling through three states, and gathers for all of them one shell
 * script of git commands, which run_shell then times. The clones are put in their states while the
 * set is built, so that work stays out of the measured time.
 */
#include "repo_states.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>

namespace bench {

QString mixed_state(const QString& path, int i) {
    QString commands = QStringLiteral("cd '%1'; git config --local --list -z; "
                                      "git -c maintenance.auto=false -c fetch.unpackLimit=1 fetch --progress "
                                      "origin '+refs/heads/*:refs/remotes/origin/*'; "
                                      "git rev-parse --revs-only HEAD refs/remotes/origin/main; "
                                      "git --no-optional-locks status --porcelain=v2 --show-stash -z; ")
                           .arg(path);
    // The index picks the state: i = 4 gives 1 (moved back three commits, with extra log, count
    // and diff commands), i = 5 gives 2 (README.md rewritten), i = 6 gives 0 and leaves the clone
    // as made.
    if (i % 3 == 1) {
        vh::test::git({"reset", "-q", "--hard", "HEAD~3"}, path);
        commands += "git log --oneline '--format=%h|%an|%ar|%s' HEAD..refs/remotes/origin/main; "
                    "git rev-list --count refs/remotes/origin/main..HEAD; "
                    "git diff --name-status -z HEAD...refs/remotes/origin/main; ";
    } else if (i % 3 == 2) {
        vh::test::write_file(path + "/README.md", "modifie\n");
    }
    return commands;
}

RepoSet make_repo_set(vh::test::GitWorld& world, const QString& remote, const QString& prefix, int count) {
    RepoSet set;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1-%2").arg(prefix).arg(i);
        const QString path = world.clone(remote, name);
        // Each piece ends in "; ", so the pieces join into one script, and a failing command does
        // not stop the next.
        set.script += mixed_state(path, i);
        set.entries << vh::RepoEntry{name, remote, "../" + name};
        set.config += QStringLiteral("[repo:%1]\nurl = %2\npath = ../%1\n").arg(name, remote).toUtf8();
    }
    return set;
}

double run_shell(const QString& script) {
    // From a file: the script of a thousand repositories is longer than one argument may be.
    QTemporaryFile file;
    // sh opens the file by its name, so the text must have left the buffer first.
    if (!file.open() || file.write(script.toUtf8()) < 0 || !file.flush()) return -1;
    QElapsedTimer timer;
    timer.start();
    QProcess sh;
    sh.setStandardOutputFile(QProcess::nullDevice());
    sh.setStandardErrorFile(QProcess::nullDevice());
    sh.start("sh", {file.fileName()});
    // -1 waits without limit; the default would give up after 30 seconds.
    sh.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return sh.exitStatus() == QProcess::NormalExit ? seconds : -1;
}

} // namespace bench
