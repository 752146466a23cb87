/*
 * Runs git for the tests' set-up and builds small repositories in temporary folders. Helpers that
 * change a repository go through git(), which ends the test on failure, so they return no error to
 * check. The environment is changed in the test process itself and reaches git by inheritance, so
 * only processes started afterwards see it. In GitWorld, make_remote gives one commit,
 * push_commits lengthens the history, and clone_behind needs that length to step back in.
 */
#include "git_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace vh::test {

QString git(const QStringList& args, const QString& cwd) {
    // Under wine, git is a stand-in that reaches the host's git over a socket: 125 and 126 say that
    // socket failed, not git. Such a call is made once more.
    for (int attempt = 1;; ++attempt) {
        QProcess p;
        p.setWorkingDirectory(cwd);
        // With no input to read, a git that asks a question meets end of file instead of waiting
        // out the minute.
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral("git"),
                QStringList{"-c", "user.name=Varnholt Test", "-c", "user.email=test@varnholt.invalid", "-c",
                            "init.defaultBranch=main", "-c", "core.quotepath=false"} +
                    args);
        const bool finished = p.waitForFinished(60000);
        // Trimming lets a hash compare directly, but also eats leading blanks: " M a.txt" from a
        // short status comes back as "M a.txt".
        if (finished && p.exitCode() == 0) return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
#ifdef Q_OS_WIN
        if (finished && attempt == 1 && (p.exitCode() == 125 || p.exitCode() == 126)) continue;
        // wine now and then fails to start a process ("Internal error"): once more, as above.
        if (!finished && attempt == 1 && p.error() == QProcess::FailedToStart) continue;
#endif
        // Without an exit code the number is QProcess's state: 0 for a git that did not start, 2
        // for one still running.
        qFatal("git %s failed in %s (%s %d): %s", qPrintable(args.join(' ')), qPrintable(cwd),
               finished ? "exit code" : "still running after 60 s, state",
               finished ? p.exitCode() : p.state(), p.readAllStandardError().constData());
    }
}

void isolate_git_environment() {
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("GIT_CONFIG_GLOBAL", QProcess::nullDevice().toLocal8Bit());
    qputenv("GIT_AUTHOR_NAME", "Varnholt Test");
    qputenv("GIT_AUTHOR_EMAIL", "test@varnholt.invalid");
    qputenv("GIT_COMMITTER_NAME", "Varnholt Test");
    qputenv("GIT_COMMITTER_EMAIL", "test@varnholt.invalid");
    // Git reads as many KEY_n and VALUE_n pairs as this count says, so another pair needs a higher
    // count. Commands here name main outright and rely on this default.
    qputenv("GIT_CONFIG_COUNT", "1");
    qputenv("GIT_CONFIG_KEY_0", "init.defaultBranch");
    qputenv("GIT_CONFIG_VALUE_0", "main");
}

GlobalGitConfig::GlobalGitConfig(const QByteArray& content) {
    write_file(dir.filePath("gitconfig"), content);
    qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(dir.filePath("gitconfig")));
}

GlobalGitConfig::~GlobalGitConfig() {
    // Back to the empty configuration, not to the value found before: when two are nested, the end
    // of the inner one drops the outer one's too.
    qputenv("GIT_CONFIG_GLOBAL", QProcess::nullDevice().toLocal8Bit());
}

GitInFrench::GitInFrench() {
    QProcess made;
    made.start(QStringLiteral("localedef"), {"-i", "fr_FR", "-f", "UTF-8", dir_.filePath("fr_FR.UTF-8")});
    // The folder is checked rather than the exit code, as localedef can report mere warnings
    // through the latter.
    if (!made.waitForFinished(60000) || !QFileInfo(dir_.filePath("fr_FR.UTF-8")).isDir()) {
        why_not = QStringLiteral("no French locale could be made (localedef and Debian's locales)");
        return;
    }
    const QList<std::pair<QByteArray, QByteArray>> french{
        {"LOCPATH", QFile::encodeName(dir_.path())}, {"LC_ALL", "fr_FR.UTF-8"}, {"LANGUAGE", "fr"}};
    for (const auto& [name, value] : french) {
        // Unset and set-but-empty are kept apart, so that the destructor removes the first and
        // puts back the second.
        saved_.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qputenv(name, value);
    }
    QProcess probe;
    // An unknown command makes git complain in its current language, which shows whether its
    // translations are installed.
    probe.start(QStringLiteral("git"), {"frobnicate"});
    probe.waitForFinished(30000);
    if (!QString::fromUtf8(probe.readAllStandardError()).contains(QStringLiteral("n'est pas une commande")))
        why_not = QStringLiteral("git has no French catalogue here");
}

GitInFrench::~GitInFrench() {
    for (const auto& [name, value] : saved_)
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
}

int live_processes_mentioning(const QString& text) {
#ifdef Q_OS_LINUX
    int n = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (!pid.front().isDigit()) continue;
        const QByteArray stat = test::read_file("/proc/" + pid + "/stat");
        // The name in parentheses may itself hold one: in "42 (a) b) Z 1" only the last is
        // followed by the state.
        const qsizetype paren = stat.lastIndexOf(')');
        // A process gone since the listing reads as empty, has no parenthesis and is skipped here.
        if (paren < 0 || stat.mid(paren + 2, 1) == "Z") continue;
        QByteArray cmdline = test::read_file("/proc/" + pid + "/cmdline");
        // Arguments are separated by NUL bytes; as spaces, a text such as "git fetch" can match
        // across two of them.
        cmdline.replace('\0', ' ');
        if (QString::fromLocal8Bit(cmdline).contains(text)) ++n;
    }
    return n;
#else
    Q_UNUSED(text);
    return 0;
#endif
}

QByteArray program_bytes(const QByteArray& marker) {
#ifdef Q_OS_WIN
    static const QByteArray program =
        read_file(QCoreApplication::applicationDirPath() + "/program_helper.exe");
#else
    static const QByteArray program = read_file(QCoreApplication::applicationDirPath() + "/program_helper");
#endif
    if (program.isEmpty()) qFatal("program_helper is missing beside the test");
    // The helper's own code holds this prefix too, so the marker must come last, where its
    // backward search finds it first.
    return program + "\nVARNHOLT-MARQUE:" + marker;
}

void write_file(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    f.write(content);
}

void write_script(const QString& path, const QByteArray& content) {
    write_file(path, content);
    // Set after the write, and replacing the whole mode: group and others lose their access.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString GitWorld::make_remote(const QString& name) {
    const QString bare = path(name + QStringLiteral(".git"));
    git({"init", "--bare", "-q", bare}, dir.path());
    const QString seed = path(name + QStringLiteral("-seed"));
    git({"clone", "-q", bare, seed}, dir.path());
    commit(seed, {QStringLiteral("README.md")}, QStringLiteral("Premier commit"), true);
    return bare;
}

QString GitWorld::clone(const QString& remote, const QString& name) {
    const QString target = path(name);
    git({"clone", "-q", remote, target}, dir.path());
    return target;
}

QString GitWorld::clone_behind(const QString& remote, const QString& name, int behind) {
    const QString target = clone(remote, name);
    // Only the local branch moves; origin/main stays at the tip. A remote with three commits
    // allows at most 2 here, beyond which git fails and ends the test.
    git({"reset", "-q", "--hard", QStringLiteral("HEAD~%1").arg(behind)}, target);
    return target;
}

void GitWorld::commit_conflicting_branch(const QString& repo) {
    git({"checkout", "-q", "-b", "autre"}, repo);
    write_file(repo + "/README.md", "autre\n");
    git({"commit", "-q", "-am", "Autre"}, repo);
    git({"checkout", "-q", "main"}, repo);
    write_file(repo + "/README.md", "local\n");
    git({"commit", "-q", "-am", "Local"}, repo);
}

// The content is the file's name and the message, so repeating both leaves nothing to commit, and
// git's failure ends the test.
void GitWorld::commit(const QString& repo, const QStringList& files, const QString& message, bool push) {
    for (const QString& file : files)
        write_file(repo + u'/' + file, (file + u' ' + message + u'\n').toUtf8());
    git({"add", "-A"}, repo);
    git({"commit", "-q", "-m", message}, repo);
    if (push) git({"push", "-q", "origin", "HEAD"}, repo);
}

void GitWorld::push_commits(const QString& remote, const QStringList& subjects) {
    const QString scratch = path(QStringLiteral("scratch-") + QFileInfo(remote).baseName());
    if (!QFileInfo::exists(scratch)) git({"clone", "-q", remote, scratch}, dir.path());
    // Takes in what other clones pushed since the last call, without which the push below would be
    // rejected.
    git({"pull", "-q", "origin", "main"}, scratch);
    int n = 0;
    for (const QString& subject : subjects)
        commit(scratch, {QStringLiteral("change-%1.txt").arg(++n)}, subject, false);
    git({"push", "-q", "origin", "HEAD"}, scratch);
}

} // namespace vh::test
