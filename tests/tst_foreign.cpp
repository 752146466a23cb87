// Working copies of another account: refused as git itself refuses them, so that nothing their
// configuration names runs and nothing of theirs is read, until the user trusts one; remote folders of
// another account keep working.
#include "core/log.h"
#include "repos/actions.h"
#include "repos/check.h"
#include "repos/trust.h"
#include "repos/update.h"
#include "repos/watch.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/loopback.h"

#include <QProcess>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#ifndef Q_OS_WIN
#include <pwd.h>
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

    // The account the tests give folders to, as the system names it.
    static QString other_account() {
#ifdef Q_OS_WIN
        return {};
#else
        const passwd* entry = ::getpwuid(65534);
        return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("65534");
#endif
    }
    static QString foreign_text() {
        return QStringLiteral("Depot d'un autre compte (%1) : non verifie. Sa configuration s'executerait "
                              "sous votre compte.")
            .arg(other_account());
    }

    // Everything the program does with a working copy refuses it the same way: the check (with the
    // folder to trust), an update asked whatever the card said, and the watch's question.
    void refused_everywhere(const QString& name, const QString& path) {
        test::LogCapture capture;
        const RepoResult checked = check_repo({name, remote, path}, {.timeout_ms = 5000});
        QCOMPARE(checked.error.value_or(QString()), foreign_text());
        QCOMPARE(checked.safe_directory, QFileInfo(path).canonicalFilePath());
        QCOMPARE(capture.count_containing("DEBUG", " fetch "), 0); // its remote is not contacted
        const UpdateReport report = update_repo(update_request(name, path), {}, {.timeout_ms = 10000});
        QCOMPARE(report.messages, QStringList{foreign_text()});
        const QList<WatchAnswer> watched =
            ask_remotes({WatchTarget{name, path, "main", "0000000", remote}}, 1, 5000);
        QCOMPARE(watched.size(), 1);
        QCOMPARE(watched[0].ok() ? QString() : watched[0].error(), foreign_text());
        QCOMPARE(capture.count_containing("DEBUG", "ls-remote"), 0);
    }

    // One row per way another account's working copy could make the user's git run or read something
    // of theirs: a plain copy, settings that name a program (read by a check, an update or the watch),
    // an origin that reaches the user's private repository through the other account's link, the
    // user's own filters chosen by conditions, and a .git that leads into the user's repositories.
    void foreign_copies_data() {
        QTest::addColumn<QString>("setting");
        for (const char* row : {"plain",
                                "uploadpack",
                                "ssh_command",
                                "insteadof",
                                "alternate_refs",
                                "signature",
                                "filter",
                                "askpass",
                                "git_proxy",
                                "include",
                                "worktree",
                                "alternates",
                                "origin_through_link",
                                "include_if_gitdir",
                                "include_if_hasconfig",
                                "tracked_user_filter",
                                "dot_git_link_to_mine",
                                "git_file_to_mine",
                                "commondir_to_mine",
                                "stale_worktree_of_mine",
                                "my_worktree_of_theirs"})
            QTest::newRow(row) << row;
    }
    void foreign_copies() {
        QFETCH(QString, setting);
        if (!can_give_away()) QSKIP("giving a folder to another account needs chown, as root");
        const QString name = QStringLiteral("etranger-") + setting;
        QString path = world.clone_behind(remote, name, 1);
        const QString marker = world.path(name + "-marque");
        const QString program = world.path(name + "-programme.sh");
        test::write_script(program, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\nexit 1\n");
        const QString elsewhere = world.path(name + "-ailleurs");
        test::write_file(elsewhere + "/README.md", "intact\n");
        const auto config = [&](const QString& key, const QString& value) {
            test::git({"config", key, value}, path);
        };
        const QString closed = QString::number(test::closed_loopback_port());
        const QString ssh_url = "ssh://git@127.0.0.1:" + closed + "/depot.git";
        std::optional<test::GlobalGitConfig> user_config;
        QString mine;   // a working copy of the user's that must stay as it was
        QString secret; // a commit of the user's that must not reach the other account's folder

        if (setting == "uploadpack") {
            config("remote.origin.uploadpack", program);
        } else if (setting == "ssh_command") {
            config("core.sshCommand", program);
            config("remote.origin.url", ssh_url);
        } else if (setting == "insteadof") {
            config("core.sshCommand", program);
            config("url." + ssh_url + ".insteadOf", remote); // config.ini's url, as text
        } else if (setting == "alternate_refs") {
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
        } else if (setting == "askpass") {
            config("core.askPass", program);
            config("credential.helper", "!" + program);
            config("remote.origin.url", "http://127.0.0.1:" + closed + "/depot.git");
        } else if (setting == "git_proxy") {
            config("core.gitProxy", program);
            config("remote.origin.url", "git://127.0.0.1:" + closed + "/depot.git");
        } else if (setting == "include") {
            test::write_file(world.path(name + "-inclus"),
                             "[core]\n\tsshCommand = " + QFile::encodeName(program) + "\n");
            config("include.path", world.path(name + "-inclus"));
            config("remote.origin.url", ssh_url);
        } else if (setting == "worktree") {
            config("core.worktree", elsewhere);
        } else if (setting == "alternates") {
            test::write_file(path + "/.git/objects/info/alternates",
                             world.path("depot.git/objects").toUtf8());
        } else if (setting == "origin_through_link") {
            // "partage/x/../projet.git" as text, where partage/x is the other account's link into the
            // user's private repository.
            const QString private_remote = world.make_remote(name + "-prive/projet");
            world.push_commits(private_remote, {QStringLiteral("Secret")});
            secret = test::git({"rev-parse", "main"}, private_remote);
            const QString share = world.path(name + "-partage");
            QVERIFY(QDir().mkpath(share));
            QVERIFY(QDir().mkpath(world.path(name + "-prive/sous")));
            QVERIFY(QFile::link(world.path(name + "-prive/sous"), share + "/x"));
            config("remote.origin.url", share + "/x/../projet.git");
        } else if (setting == "include_if_gitdir" || setting == "include_if_hasconfig") {
            // The user's own filter, in a file their configuration includes only for some repositories.
            test::write_file(world.path(name + "-filtre"),
                             "[filter \"x\"]\n\tclean = " + QFile::encodeName(program) +
                                 "\n\tsmudge = " + QFile::encodeName(program) + "\n");
            const QByteArray condition = setting == "include_if_gitdir"
                                             ? "gitdir:" + QFile::encodeName(path) + "/"
                                             : "hasconfig:remote.*.url:" + QFile::encodeName(remote);
            user_config.emplace("[includeIf \"" + condition +
                                "\"]\n\tpath = " + QFile::encodeName(world.path(name + "-filtre")) + "\n");
            test::write_file(path + "/.gitattributes", "* filter=x\n");
            test::write_file(path + "/README.md", "modifie\n");
        } else if (setting == "tracked_user_filter") {
            // As "git lfs install" writes it: the user's filter, named by the other account's files.
            user_config.emplace("[filter \"x\"]\n\tclean = " + QFile::encodeName(program) +
                                "\n\tsmudge = " + QFile::encodeName(program) + "\n");
            test::write_file(path + "/.gitattributes", "* filter=x\n");
            test::write_file(path + "/README.md", "modifie\n");
        } else if (setting == "dot_git_link_to_mine" || setting == "git_file_to_mine") {
            mine = path;
            path = world.path(name + "-detour");
            QVERIFY(QDir().mkpath(path));
            if (setting == "dot_git_link_to_mine")
                QVERIFY(QFile::link(mine + "/.git", path + "/.git"));
            else
                test::write_file(path + "/.git", "gitdir: " + QFile::encodeName(mine) + "/.git\n");
        } else if (setting == "commondir_to_mine") {
            mine = path;
            path = world.path(name + "-detour");
            test::write_file(path + "/.git/HEAD", "ref: refs/heads/main\n");
            test::write_file(path + "/.git/commondir", QFile::encodeName(mine) + "/.git\n");
        } else if (setting == "stale_worktree_of_mine") {
            // The user once made a worktree of that name and removed its folder; its entry stays.
            mine = path;
            path = world.path(name + "-arbre");
            test::git({"worktree", "add", "-q", "-b", "arbre", path, "HEAD"}, mine);
            QVERIFY(QDir(path).removeRecursively());
            test::write_file(path + "/.git", "gitdir: " + QFile::encodeName(mine) + "/.git/worktrees/" +
                                                 QFile::encodeName(QFileInfo(path).fileName()) + "\n");
        } else if (setting == "my_worktree_of_theirs") {
            // The user's own folder; the repository it belongs to is the other account's.
            const QString theirs = path;
            give_away(theirs);
            path = world.path(name + "-arbre");
            test::git({"-c", "safe.directory=*", "worktree", "add", "-q", "-b", "w", path, "HEAD"}, theirs);
            test::git({"-c", "safe.directory=*", "config", "core.sshCommand", program}, theirs);
            test::git({"-c", "safe.directory=*", "config", "remote.origin.url", ssh_url}, theirs);
        }
        const QString mine_head = mine.isEmpty() ? QString() : rev(mine, "HEAD");
        const QString mine_status = mine.isEmpty() ? QString() : test::git({"status", "--porcelain"}, mine);
        if (setting != "my_worktree_of_theirs") give_away(path);

        refused_everywhere(name, path);
        QVERIFY(!QFileInfo::exists(marker));
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"README.md"});
        QCOMPARE(test::read_file(elsewhere + "/README.md"), QByteArray("intact\n"));
        if (!secret.isEmpty())
            QVERIFY(QProcess::execute("git",
                                      {"-C", path, "-c", "safe.directory=*", "cat-file", "-e", secret}) != 0);
        if (!mine.isEmpty()) {
            QCOMPARE(rev(mine, "HEAD"), mine_head);
            QCOMPARE(test::git({"status", "--porcelain"}, mine), mine_status);
            QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{".git"});
        }
    }

    // The user's own working copy on a share where a group can write into .git: a configuration file or
    // a hook another account put there is refused the same way, as it would run with the user's rights.
    void own_copy_with_foreign_files_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow(".git/config with core.fsmonitor") << "config";
        QTest::newRow(".git/hooks/post-merge") << "hook";
    }
    void own_copy_with_foreign_files() {
        QFETCH(QString, file);
        if (!can_give_away()) QSKIP("giving a file to another account needs chown, as root");
        const QString name = world.fresh_path("partage-" + file).section('/', -1);
        const QString path = world.clone_behind(remote, name, 1);
        const QString marker = world.path(name + "-marque");
        const QString program = world.path(name + "-programme.sh");
        test::write_script(program, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\nexit 0\n");
        const QString head = rev(path, "HEAD");
        const QString dropped = path + (file == "config" ? "/.git/config.autre" : "/.git/hooks/post-merge");
        if (file == "config") {
            QVERIFY(QFile::copy(path + "/.git/config", dropped));
            QFile config(dropped);
            QVERIFY(config.open(QIODevice::Append));
            config.write("[core]\n\tfsmonitor = " + QFile::encodeName(program) + "\n");
        } else {
            test::write_script(dropped, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
        }
        give_away(dropped);
        if (file == "config")
            QCOMPARE(std::rename(QFile::encodeName(dropped).constData(),
                                 QFile::encodeName(path + "/.git/config").constData()),
                     0);

        refused_everywhere(name, path);
        QCOMPARE(rev(path, "HEAD"), head);
        QVERIFY(!QFileInfo::exists(marker));
    }

    // Another account swaps its configuration again and again while it is checked (a plain file, then
    // one that names a program): git's own rule refuses the copy whatever the file says at that moment.
    void configuration_swapped_while_checked() {
        if (!can_give_away()) QSKIP("giving a folder to another account needs chown, as root");
        const QString path = world.clone_behind(remote, "echange", 1);
        const QString marker = world.path("echange-marque");
        const QString program = world.path("echange-programme.sh");
        test::write_script(program, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\nexit 1\n");
        const QByteArray plain = test::read_file(path + "/.git/config");
        test::write_file(path + "/.git/config.simple", plain);
        test::write_file(path + "/.git/config.piege",
                         plain + "[remote \"origin\"]\n\tuploadpack = " + QFile::encodeName(program) + "\n");
        give_away(path);
        std::atomic<bool> done = false;
        std::thread swapper([&] {
            const QByteArray config = QFile::encodeName(path + "/.git/config");
            for (int i = 0; !done; ++i) {
                const QString from = path + (i % 2 ? "/.git/config.simple" : "/.git/config.piege");
                QFile::copy(from, path + "/.git/config.nouveau");
                std::rename(QFile::encodeName(path + "/.git/config.nouveau").constData(), config.constData());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        QStringList errors;
        for (int round = 0; round < 20; ++round)
            errors << check_repo({"echange", remote, path}, {.timeout_ms = 5000}).error.value_or(QString());
        done = true;
        swapper.join();
        QCOMPARE(errors, QStringList(20, foreign_text()));
        QVERIFY(!QFileInfo::exists(marker));
    }

    // "Faire confiance a ce depot" does what git suggests: the folder git names goes into the user's own
    // safe.directory, and the copy is then checked and updated as git itself would work on it. The
    // user's own setting for every folder ("*") trusts it as well.
    void trusted_copies_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("trusted through the card's command") << "card";
        QTest::newRow("every folder trusted (safe.directory = *)") << "star";
    }
    void trusted_copies() {
        QFETCH(QString, how);
        if (!can_give_away()) QSKIP("giving a folder to another account needs chown, as root");
        const QString name = world.fresh_path("confiance-" + how).section('/', -1);
        const QString path = world.clone_behind(remote, name, 1);
        test::git({"config", "color.ui", "auto"}, path); // the other account's own choice
        give_away(path);
        test::GlobalGitConfig user_config(how == "star" ? "[safe]\n\tdirectory = *\n" : "");
        if (how == "card") {
            const RepoResult refused = check_repo({name, remote, path}, {.timeout_ms = 5000});
            QCOMPARE(refused.error.value_or(QString()), foreign_text());
            const Outcome trusted = trust_repository(refused.safe_directory);
            QVERIFY2(trusted.ok(), qPrintable(trusted.error()));
            QCOMPARE(test::git({"config", "--global", "--get-all", "safe.directory"}, world.dir.path()),
                     QFileInfo(path).canonicalFilePath());
        }
        const RepoResult checked = check_repo({name, remote, path}, {.timeout_ms = 5000});
        QVERIFY2(!checked.error, qPrintable(checked.error.value_or(QString())));
        QCOMPARE(checked.commits.size(), 1);
        const UpdateReport report = update_repo(checked, {}, {.timeout_ms = 10000});
        QVERIFY2(report.outcome.ok(), qPrintable(report.messages.join('\n')));
        QCOMPARE(rev(path, "HEAD"), rev(path, "refs/remotes/origin/main"));
    }

    // git's refusal, read for the folder it names, quoted or not; any other text is no refusal.
    void git_refusal_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folder");
        const QString advice = "fatal: detected dubious ownership in repository at '%1'\n'%1' is owned by:\n"
                               "\t'nobody' (65534)\nbut the current user is:\n\t'root' (0)\nTo add an "
                               "exception for this directory, call:\n\n\tgit config --global --add "
                               "safe.directory %2\n";
        QTest::newRow("plain") << advice.arg("/srv/depot", "/srv/depot") << "/srv/depot";
        QTest::newRow("quoted") << advice.arg("/srv/mon depot", "'/srv/mon depot'") << "/srv/mon depot";
        QTest::newRow("a quote inside") << advice.arg("/srv/o'neil", "'/srv/o'\\''neil'") << "/srv/o'neil";
        QTest::newRow("a share, as Git for Windows writes it")
            << advice.arg("//serveur/partage/depot", "'%(prefix)///serveur/partage/depot'")
            << "%(prefix)///serveur/partage/depot";
        QTest::newRow("without the advice")
            << "fatal: detected dubious ownership in repository at '/srv/depot'\n"
            << "/srv/depot";
        QTest::newRow("another failure") << "fatal: not a git repository"
                                         << "";
    }
    void git_refusal() {
        QFETCH(QString, text);
        QFETCH(QString, folder);
        const std::optional<ForeignCopy> foreign = foreign_from_refusal(world.dir.path(), text);
        QCOMPARE(foreign ? foreign->safe_directory : QString(), folder);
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
