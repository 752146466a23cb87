// Repositories of another account: nothing their configuration names runs and nothing is written
// outside their folder; plain ones, and remote folders of another account, keep working.
#include "core/log.h"
#include "repos/actions.h"
#include "repos/check.h"
#include "repos/trust.h"
#include "repos/update.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/loopback.h"

#include <QProcess>
#include <QtTest>

#include <optional>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace vh;

class TestForeign : public QObject {
    Q_OBJECT
    test::GitWorld world;
    QString remote;

    // Whether folders can be given to another account here: with chown, as root.
    static bool can_give_away() {
#ifdef Q_OS_WIN
        return false;
#else
        return ::geteuid() == 0;
#endif
    }
    static void give_away(const QString& path) {
        QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", path}), 0);
    }

    // The fixture's own git reads a folder of another account too.
    static QString rev(const QString& path, const QString& what) {
        return test::git({"-c", "safe.directory=*", "rev-parse", what}, path);
    }

    // What an update of a repository one commit behind would be asked to do, whatever its card said.
    RepoResult update_request(const QString& name, const QString& path) const {
        RepoResult res;
        res.name = name;
        res.url = remote;
        res.local_path = path;
        res.branch = QStringLiteral("main");
        res.commits = {CommitInfo{"0000000", "Deux"}};
        return res;
    }

  private slots:
    void initTestCase() {
        test::isolate_git_environment();
        test::use_program_folder(world.path("programme"));
        remote = world.make_remote("depot");
        world.push_commits(remote, {QStringLiteral("Deux")});
    }

    // One row per thing another account may write. refused: the setting the card names; empty for a
    // repository that is checked and updated as any other.
    void foreign_repositories_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("refused");
        QTest::newRow("core.alternateRefsCommand with alternates") << "alternate_refs"
                                                                   << "core.alternaterefscommand";
        QTest::newRow("log.showSignature with gpg.program") << "signature"
                                                            << "log.showsignature";
        QTest::newRow("filter.<x>.clean named by info/attributes") << "filter"
                                                                   << "filter.x.clean";
        QTest::newRow("info/attributes naming a filter of the user's own") << "user_filter"
                                                                           << ".git/info/attributes (filter)";
        QTest::newRow("core.askPass and credential.helper") << "askpass"
                                                            << "core.askpass";
        QTest::newRow("core.gitProxy, git:// remote") << "git_proxy"
                                                      << "core.gitproxy";
        QTest::newRow("core.sshCommand, ssh remote") << "ssh_command"
                                                     << "core.sshcommand";
        QTest::newRow("remote.origin.uploadpack, plain path") << "uploadpack"
                                                              << "remote.origin.uploadpack";
        QTest::newRow("remote.origin.uploadpack, file://") << "uploadpack_file_url"
                                                           << "remote.origin.uploadpack";
        QTest::newRow("include.path to core.sshCommand") << "include"
                                                         << "include.path";
        QTest::newRow("core.worktree to another folder") << "worktree"
                                                         << "core.worktree";
        QTest::newRow("alternates alone") << "alternates"
                                          << ".git/objects/info/alternates";
        QTest::newRow("remote.origin.url to a server of the user's")
            << "origin_elsewhere"
            << QStringLiteral("remote.origin.url (%1) n'est pas l'url de config.ini (%2)")
                   .arg(world.path("prive.git"), remote);
        QTest::newRow("plain") << "plain"
                               << "";
        QTest::newRow(".gitattributes naming a filter of the user's own") << "tracked_user_filter"
                                                                          << "";
        QTest::newRow("trusted through the user's global safe.directory") << "trusted"
                                                                          << "";
    }
    void foreign_repositories() {
        QFETCH(QString, setting);
        QFETCH(QString, refused);
        if (!can_give_away()) QSKIP("giving a folder to another account needs chown, as root");
        const QString name = QStringLiteral("etranger-") + setting;
        const QString path = world.clone_behind(remote, name, 1);
        const QString marker = world.path(name + "-marque");
        const QString program = world.path(name + "-programme.sh");
        test::write_script(program, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\nexit 1\n");
        const QString elsewhere = world.path(name + "-ailleurs");
        test::write_file(elsewhere + "/README.md", "intact\n");
        const auto config = [&](const QString& key, const QString& value) {
            test::git({"config", key, value}, path);
        };
        const QString closed = QString::number(test::closed_loopback_port());
        std::optional<test::GlobalGitConfig> user_config;

        if (setting == "alternate_refs") {
            test::write_file(path + "/.git/objects/info/alternates",
                             world.path("depot.git/objects").toUtf8());
            config("core.alternateRefsCommand", program);
        } else if (setting == "signature") {
            config("log.showSignature", "true");
            config("gpg.program", program);
        } else if (setting == "filter") {
            test::write_file(path + "/.git/info/attributes", "* filter=x\n");
            config("filter.x.clean", program);
            test::write_file(path + "/README.md", "modifie\n");
        } else if (setting == "user_filter") {
            user_config.emplace("[filter \"x\"]\n\tclean = " + QFile::encodeName(program) + "\n");
            test::write_file(path + "/.git/info/attributes", "* filter=x\n");
            test::write_file(path + "/README.md", "modifie\n");
        } else if (setting == "askpass") {
            config("core.askPass", program);
            config("credential.helper", "!" + program);
            config("remote.origin.url", "http://127.0.0.1:" + closed + "/depot.git");
        } else if (setting == "git_proxy") {
            config("core.gitProxy", program);
            config("remote.origin.url", "git://127.0.0.1:" + closed + "/depot.git");
        } else if (setting == "ssh_command") {
            config("core.sshCommand", program);
            config("remote.origin.url", "ssh://git@127.0.0.1:" + closed + "/depot.git");
        } else if (setting == "uploadpack") {
            config("remote.origin.uploadpack", program);
        } else if (setting == "uploadpack_file_url") {
            config("remote.origin.uploadpack", program);
            config("remote.origin.url", "file://" + remote);
        } else if (setting == "include") {
            test::write_file(world.path(name + "-inclus"),
                             "[core]\n\tsshCommand = " + QFile::encodeName(program) + "\n");
            config("include.path", world.path(name + "-inclus"));
            config("remote.origin.url", "ssh://git@127.0.0.1:" + closed + "/depot.git");
        } else if (setting == "worktree") {
            config("core.worktree", elsewhere);
        } else if (setting == "alternates") {
            test::write_file(path + "/.git/objects/info/alternates",
                             world.path("depot.git/objects").toUtf8());
        } else if (setting == "origin_elsewhere") {
            world.make_remote("prive");
            config("remote.origin.url", world.path("prive.git"));
        } else if (setting == "tracked_user_filter") {
            // As "git lfs install" writes it: the user's filter, named by the other account's files.
            user_config.emplace("[filter \"x\"]\n\tclean = " + QFile::encodeName(program) +
                                "\n\tsmudge = " + QFile::encodeName(program) + "\n");
            test::write_file(path + "/.gitattributes", "* filter=x\n");
            test::write_file(path + "/README.md", "modifie\n");
        } else if (setting == "trusted") {
            config("color.ui", "auto"); // outside the allow-list, the user's choice once trusted
            user_config.emplace("[safe]\n\tdirectory = " + QFile::encodeName(path) + "\n");
        }
        const QString head = rev(path, "HEAD");
        give_away(path);

        const RepoEntry entry{name, remote, "../" + name};
        test::LogCapture capture;
        const RepoResult checked = check_repo(entry, {.timeout_ms = 5000});
        if (refused.isEmpty()) {
            QVERIFY2(!checked.error, qPrintable(checked.error.value_or(QString())));
            QCOMPARE(checked.commits.size(), 1);
            const UpdateReport report = update_repo(checked, {}, {.timeout_ms = 10000});
            QVERIFY2(report.outcome.ok(), qPrintable(report.messages.join('\n')));
            QCOMPARE(rev(path, "HEAD"), rev(path, "refs/remotes/origin/main"));
        } else {
            QCOMPARE(checked.error.value_or(QString()),
                     QStringLiteral(
                         "Depot d'un autre utilisateur avec une configuration a verifier : %1. Pour lui "
                         "faire confiance : git config --global --add safe.directory %2")
                         .arg(refused, path));
            // Its remote is not contacted.
            QCOMPARE(capture.count_containing("DEBUG", " fetch "), 0);
            // "Mettre a jour" refuses it too, whatever the card said.
            const UpdateReport report = update_repo(update_request(name, path), {}, {.timeout_ms = 10000});
            QVERIFY(!report.outcome.ok());
            QCOMPARE(report.messages, QStringList{*checked.error});
            QCOMPARE(rev(path, "HEAD"), head);
        }
        QVERIFY(!QFileInfo::exists(marker));
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"README.md"});
        QCOMPARE(test::read_file(elsewhere + "/README.md"), QByteArray("intact\n"));
    }

    // A .git that leads out of the configured folder, to a repository that is not this working copy's:
    // refused with a card that says where, nothing fetched, checked out or reset there or here.
    void misdirected_git_files_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another account's folder whose .git file points into the user's repository")
            << "into_mine";
        QTest::newRow("the user's worktree of another account's repository") << "their_worktree";
    }
    void misdirected_git_files() {
        QFETCH(QString, kind);
        if (!can_give_away()) QSKIP("giving a folder to another account needs chown, as root");
        const QString name = world.fresh_path("detour").section('/', -1);
        const QString path = world.path(name);
        QString led_to;
        QString text;
        QString untouched; // a repository of the user's that must stay as it was
        if (kind == "into_mine") {
            untouched = world.clone_behind(remote, name + "-a-moi", 1);
            QVERIFY(QDir().mkpath(path));
            test::write_file(path + "/.git", "gitdir: " + QFile::encodeName(untouched) + "/.git\n");
            give_away(path);
            led_to = untouched + "/.git";
            text = "Le fichier .git de cette copie mene a un autre depot (%1) : rien n'est fait.";
        } else {
            const QString theirs = world.clone_behind(remote, name + "-a-lui", 1);
            give_away(theirs);
            test::git({"-c", "safe.directory=*", "worktree", "add", "-q", "-b", "w", path, "HEAD"}, theirs);
            led_to = theirs + "/.git";
            text = "Le fichier .git de cette copie mene au depot d'un autre compte (%1) : rien n'est fait.";
        }
        const QString status_before =
            untouched.isEmpty() ? QString() : test::git({"status", "--porcelain"}, untouched);
        const QString head_before = untouched.isEmpty() ? QString() : rev(untouched, "HEAD");
        test::LogCapture capture;
        const RepoResult checked = check_repo({name, remote, "../" + name}, {.timeout_ms = 5000});
        QCOMPARE(checked.error.value_or(QString()), QString(text).arg(led_to));
        QCOMPARE(capture.count_containing("DEBUG", " fetch "), 0);
        const UpdateReport report = update_repo(update_request(name, path), {}, {.timeout_ms = 10000});
        QCOMPARE(report.messages, QStringList{*checked.error});
        if (!untouched.isEmpty()) {
            QCOMPARE(rev(untouched, "HEAD"), head_before);
            QCOMPARE(test::git({"status", "--porcelain"}, untouched), status_before);
            QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{".git"});
        }
    }

    // A configuration that names a FIFO or a device (directly, or through an include of an include) is
    // refused at once, its file never opened: every git command there would wait for it.
    void includes_never_opened_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("foreign");
        QTest::newRow("FIFO, another account's") << "fifo" << true;
        QTest::newRow("link to /dev/zero, another account's") << "zero" << true;
        QTest::newRow("FIFO through an include, another account's") << "nested" << true;
        QTest::newRow("FIFO, the user's own") << "fifo" << false;
        QTest::newRow(".git itself a FIFO") << "dot_git" << false;
    }
    void includes_never_opened() {
#ifdef Q_OS_WIN
        QSKIP("FIFOs and /dev/zero are POSIX");
#else
        QFETCH(QString, target);
        QFETCH(bool, foreign);
        if (foreign && !can_give_away()) QSKIP("giving a folder to another account needs chown, as root");
        const QString name = world.fresh_path("inclusion").section('/', -1);
        const QString path = world.clone_behind(remote, name, 1);
        const QString fifo = world.path(name + "-fifo");
        QCOMPARE(QProcess::execute("mkfifo", {fifo}), 0);
        const QString zero = world.path(name + "-zero");
        QVERIFY(QFile::link("/dev/zero", zero));
        QString named = target == "zero" ? zero : fifo;
        QString included = named;
        if (target == "nested") {
            included = world.path(name + "-inclus");
            test::write_file(included, "[include]\n\tpath = " + QFile::encodeName(fifo) + "\n");
        }
        if (target == "dot_git") {
            QVERIFY(QDir(path + "/.git").removeRecursively());
            QCOMPARE(QProcess::execute("mkfifo", {path + "/.git"}), 0);
            named = path + "/.git";
        } else {
            QFile config(path + "/.git/config");
            QVERIFY(config.open(QIODevice::Append));
            config.write("[include]\n\tpath = \"" + QFile::encodeName(included) + "\"\n");
        }
        if (foreign) give_away(path);

        const RepoResult checked = check_repo({name, remote, "../" + name}, {.timeout_ms = 5000});
        QCOMPARE(
            checked.error.value_or(QString()),
            QStringLiteral("Impossible de lire la configuration du depot : %1 n'est pas un fichier ordinaire")
                .arg(named));
        const UpdateReport report = update_repo(update_request(name, path), {}, {.timeout_ms = 5000});
        QCOMPARE(report.messages, QStringList{*checked.error});
#endif
    }

    // In the user's own repository core.worktree is the user's choice, yet an update writes only in
    // the configured folder.
    void own_worktree_elsewhere() {
        const QString path = world.clone_behind(remote, "propre-ailleurs", 1);
        const QString elsewhere = world.path("propre-ailleurs-arbre");
        test::write_file(elsewhere + "/README.md", "intact\n");
        test::git({"config", "core.worktree", elsewhere}, path);
        const UpdateReport report =
            update_repo(update_request("propre-ailleurs", path), {}, {.timeout_ms = 10000});
        QVERIFY(!report.outcome.ok());
        QVERIFY2(report.messages.value(0).endsWith(QLatin1String(": mise a jour refusee.")),
                 qPrintable(report.messages.value(0)));
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"README.md"});
        QCOMPARE(test::read_file(elsewhere + "/README.md"), QByteArray("intact\n"));
    }

    // A remote folder of another account (a bare repository on a share) only serves objects: it is
    // checked, updated and cloned from, as a folder and as file://; its name reaches git's shell quoted.
    void foreign_remote_folder_data() {
        QTest::addColumn<bool>("file_url");
        QTest::addColumn<QString>("name");
        QTest::newRow("folder") << false << "distant-dossier";
        QTest::newRow("file://") << true << "distant-url";
        QTest::newRow("a name the shell would read") << false << "distant $(touch marque) 'q' ; x";
    }
    void foreign_remote_folder() {
        QFETCH(bool, file_url);
        QFETCH(QString, name);
#ifdef Q_OS_WIN
        if (file_url) QSKIP("the git stand-in reads a file:// URL of a drive as a path of its own system");
#endif
        const QString bare = world.make_remote(name);
        world.push_commits(bare, {QStringLiteral("Deux")});
        const QString url = file_url ? "file://" + bare : bare;
        const QString path = world.path(name + "-copie");
        test::git({"clone", "-q", url, path}, world.dir.path());
        test::git({"reset", "-q", "--hard", "HEAD~1"}, path);
        if (can_give_away()) give_away(bare);

        const RepoEntry entry{name, url, "../" + name + "-copie"};
        const RepoResult checked = check_repo(entry, {.timeout_ms = 10000});
        QVERIFY2(!checked.error, qPrintable(checked.error.value_or(QString())));
        QCOMPARE(checked.commits.size(), 1);
        const UpdateReport report = update_repo(checked, {}, {.timeout_ms = 10000});
        QVERIFY2(report.outcome.ok(), qPrintable(report.messages.join('\n')));
        const Outcome clone = do_clone({name, url, "../" + name + "-clone"}, {.timeout_ms = 10000});
        QVERIFY2(clone.ok(), qPrintable(clone.error()));
        QVERIFY(!QFileInfo::exists(world.path("marque")));
    }

    void remote_folder_options_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("options");
        QTest::newRow("https") << "https://serveur/depot.git"
                               << "";
        QTest::newRow("ssh") << "ssh://git@serveur/depot.git"
                             << "";
        QTest::newRow("scp-like") << "git@serveur:depot.git"
                                  << "";
        QTest::newRow("absolute folder")
            << "/srv/git/depot.git"
            << "--upload-pack=git -c 'safe.directory=/srv/git/depot.git' upload-pack";
        QTest::newRow("relative folder")
            << "../depot.git"
            << "--upload-pack=git -c 'safe.directory=/base/depot.git' upload-pack";
        QTest::newRow("file://") << "file:///srv/git/depot.git"
                                 << "--upload-pack=git -c 'safe.directory=/srv/git/depot.git' upload-pack";
        QTest::newRow("quote") << "/srv/o'neil.git"
                               << "--upload-pack=git -c 'safe.directory=/srv/o'\\''neil.git' upload-pack";
    }
    void remote_folder_options() {
        QFETCH(QString, url);
        QFETCH(QString, options);
#ifdef Q_OS_WIN
        if (url.startsWith(u'/') || url.startsWith(QLatin1String("../")) || url.startsWith("file"))
            QSKIP("a path without a drive is read on the current drive here");
#endif
        QCOMPARE(vh::remote_folder_options(url, "/base/copie").join(u' '), options);
    }

    // A path that is a file, or a link that leads nowhere, is never offered for a clone.
    void path_not_a_folder_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("file") << "file"
                              << "Le chemin existe mais n'est pas un dossier.";
        QTest::newRow("link loop") << "loop"
                                   << "Le chemin est un lien qui ne mene a aucun dossier.";
    }
    void path_not_a_folder() {
        QFETCH(QString, kind);
        QFETCH(QString, error);
#ifdef Q_OS_WIN
        if (kind == "loop") QSKIP("a link is a shortcut file here");
#endif
        const QString path = world.path("chemin-" + kind);
        if (kind == "file") test::write_file(path, "un fichier\n");
        if (kind == "loop") QFile::link(path, path);
        const RepoResult r = check_repo({"x", remote, "../chemin-" + kind}, {.timeout_ms = 5000});
        QCOMPARE(r.error.value_or(QString()), error);
        QVERIFY(!r.needs_clone);
    }

#ifndef Q_OS_WIN
    // A .git that is a link to the repository's folder (kept elsewhere on the same account) is followed,
    // as git follows it.
    void dot_git_link() {
        const QString path = world.clone_behind(remote, "lien-git", 1);
        const QString kept = world.path("lien-git-depot");
        QVERIFY(QDir().rename(path + "/.git", kept));
        QVERIFY(QFile::link(kept, path + "/.git"));
        const RepoResult r = check_repo({"lien-git", remote, "../lien-git"}, {.timeout_ms = 10000});
        QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
        QCOMPARE(r.commits.size(), 1);
    }
#endif

    // A working copy made by "git worktree add" (its .git is a file) is checked like any other.
    void linked_worktree() {
        const QString main_copy = world.clone(remote, "principal");
        const QString linked = world.path("lie");
        test::git({"worktree", "add", "-q", "-b", "lie", linked, "HEAD~1"}, main_copy);
        test::git({"push", "-q", "origin", "HEAD~1:refs/heads/lie"}, main_copy);
        test::git({"branch", "-q", "--set-upstream-to=origin/lie"}, linked);
        test::git({"push", "-q", "origin", "main:refs/heads/lie"}, main_copy);
        const RepoResult r = check_repo({"lie", remote, "../lie"}, {.timeout_ms = 10000});
        QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
        QCOMPARE(r.branch, QStringLiteral("lie"));
        QCOMPARE(r.commits.size(), 1);
        const UpdateReport report = update_repo(r, {}, {.timeout_ms = 10000});
        QVERIFY2(report.outcome.ok(), qPrintable(report.messages.join('\n')));
        QVERIFY(check_repo({"lie", remote, "../lie"}, {.timeout_ms = 10000}).up_to_date);
    }
};

QTEST_GUILESS_MAIN(TestForeign)
#include "tst_foreign.moc"
