#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace vh::test {

// Git for the tests' own set-up, with a fixed identity and no machine-wide configuration. Stops the
// test with a message when git fails.
QString git(const QStringList& args, const QString& cwd);

// Isolates every git started by this process (run_git included) from the machine's configuration.
void isolate_git_environment();

// A user's own global git configuration for as long as it lives (the tests' is empty otherwise).
struct GlobalGitConfig {
    explicit GlobalGitConfig(const QByteArray& content);
    ~GlobalGitConfig();
    QTemporaryDir dir;
};

// Git speaking French for as long as it lives, as on a French desk: a French locale made into a
// temporary folder (localedef) and LC_ALL, LANGUAGE and LOCPATH set for every process started. `why_not`
// says why it could not be (no locale source, no French catalogue in git); the environment is then
// left as it was.
struct GitInFrench {
    GitInFrench();
    ~GitInFrench();
    GitInFrench(const GitInFrench&) = delete;
    GitInFrench& operator=(const GitInFrench&) = delete;
    QString why_not;

  private:
    QTemporaryDir dir_;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

// Processes still alive (not zombies) whose command line holds the text; 0 where /proc is missing.
int live_processes_mentioning(const QString& text);

void write_file(const QString& path, const QByteArray& content);
// A file its owner may run: a script standing in for a program, or a hook.
void write_script(const QString& path, const QByteArray& content);
QByteArray read_file(const QString& path);

// A program that starts and answers --version (program_helper, beside the test), with marker appended:
// what a self-update publishes. Started without arguments it writes the marker to relance.txt in its
// current folder; ending the marker with "exit1" makes it exit 1 instead.
QByteArray program_bytes(const QByteArray& marker);

// A folder with a bare "remote" and helpers to clone it and commit to it.
struct GitWorld {
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }
    // A bare remote with one commit holding README.md, on branch main.
    QString make_remote(const QString& name);
    QString clone(const QString& remote, const QString& name);
    // A clone that is `behind` commits behind its remote.
    QString clone_behind(const QString& remote, const QString& name, int behind);
    // A new path on every call: prefix-1, prefix-2, ...
    QString fresh_path(const QString& prefix) {
        return path(QStringLiteral("%1-%2").arg(prefix).arg(++fresh_count));
    }
    int fresh_count = 0;
    // Writes the files and commits them in repo; with push, pushes to origin.
    void commit(const QString& repo, const QStringList& files, const QString& message, bool push = false);
    // A branch "autre" and a commit on the branch checked out in repo (main) that both change README.md:
    // a merge, a rebase or a cherry-pick of "autre" stops on their conflict.
    void commit_conflicting_branch(const QString& repo);
    // Adds commits to the remote through a scratch clone, so that clones of it fall behind.
    void push_commits(const QString& remote, const QStringList& subjects);
};

} // namespace vh::test
