#include "core/git.h"
#include "core/log.h"
#include "repos/actions.h"
#include "repos/check.h"
#include "repos/update.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/loopback.h"
#ifndef Q_OS_WIN
#include "support/http_git_server.h"
#endif

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>

#include <QtTest>
#include <algorithm>
#include <thread>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace vh;

class TestActions : public QObject {
    Q_OBJECT
    test::GitWorld world;
    QString remote;

    QString head(const QString& repo) { return test::git({"rev-parse", "HEAD"}, repo); }

  private slots:
    void initTestCase() {
        test::isolate_git_environment();
        test::use_program_folder(world.path("programme"));
        remote = world.make_remote("depot");
        world.push_commits(remote, {QStringLiteral("Deux"), QStringLiteral("Trois")});
    }

    // "../X" lands beside the program folder, whatever the current folder.
    void clone_relative_path() {
        const QString before = QDir::currentPath();
        QDir::setCurrent(QDir::tempPath());
        test::LogCapture capture;
        const Outcome r = do_clone({"X", remote, "../X"});
        QDir::setCurrent(before);
        QVERIFY2(r.ok(), qPrintable(r.error()));
        const QString target = QDir::toNativeSeparators(QDir(world.path("X")).absolutePath());
        QVERIFY(QFileInfo(target + "/.git").isDir());
        QVERIFY(QFileInfo::exists(target + "/change-2.txt"));
        QCOMPARE(capture.count("INFO", QStringLiteral("Clonage: %1 -> %2").arg(remote, target)), 1);
        // The source folder is read whoever owns it: "--upload-pack=..." says so.
        QCOMPARE(
            capture.count_containing("DEBUG", QStringLiteral(" -- %1 %2 (cwd=None)").arg(remote, target)), 1);
        QCOMPARE(capture.count("INFO", QStringLiteral("Clonage reussi: ") + target), 1);
    }

    // "url = ../depot.git" names the repository beside the program folder, whatever the current folder,
    // even when the current folder has a "../depot.git" of its own.
    void clone_relative_url() {
        const QString other_side = world.fresh_path("ailleurs");
        const QString decoy = world.make_remote(QFileInfo(other_side).fileName() + "/leurre");
        test::write_file(other_side + "/courant/.keep", "");
        QVERIFY(QFile::rename(decoy, other_side + "/depot.git"));
        const QString before = QDir::currentPath();
        QDir::setCurrent(other_side + "/courant");
        const Outcome r = do_clone({"relative", "../depot.git", "../relative"});
        QDir::setCurrent(before);
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(head(world.path("relative")), test::git({"rev-parse", "HEAD"}, remote));
    }

    // A server whose HEAD names a branch it does not have (made with "git init --bare" on master while
    // the team pushes main): its one branch is checked out; with none or several, the clone fails with
    // a French line, and nothing is left behind. Never "success" for an empty working copy.
    void clone_without_the_servers_head_branch_data() {
        QTest::addColumn<QStringList>("branches"); // pushed to the server, whose HEAD is master
        QTest::addColumn<QString>("error");        // how the failure starts; empty: the clone works
        QTest::newRow("one branch, main") << QStringList{"main"} << "";
        QTest::newRow("two branches")
            << QStringList{"main", "dev"}
            << "La branche par defaut du serveur n'existe pas, et il en a plusieurs : dev, main.";
        QTest::newRow("an empty server") << QStringList{} << "Le depot du serveur est vide";
    }
    void clone_without_the_servers_head_branch() {
        QFETCH(QStringList, branches);
        QFETCH(QString, error);
        const QString name = QStringLiteral("sans-tete-%1").arg(branches.size());
        const QString bare = world.path(name + ".git");
        test::git({"init", "--bare", "-q", bare}, world.dir.path());
        if (!branches.isEmpty()) {
            const QString seed = world.clone(remote, name + "-graine");
            for (const QString& branch : branches)
                test::git({"push", "-q", bare, QStringLiteral("HEAD:refs/heads/") + branch}, seed);
        }
        test::git({"symbolic-ref", "HEAD", "refs/heads/master"}, bare);
        const Outcome r = do_clone({name, bare, "../" + name});
        if (error.isEmpty()) {
            QVERIFY2(r.ok(), qPrintable(r.error()));
            QCOMPARE(test::git({"rev-parse", "--abbrev-ref", "HEAD"}, world.path(name)),
                     QStringLiteral("main"));
            QCOMPARE(test::git({"rev-parse", "--abbrev-ref", "@{upstream}"}, world.path(name)),
                     QStringLiteral("origin/main"));
            QVERIFY(QFileInfo::exists(world.path(name + "/README.md")));
        } else {
            QVERIFY(!r.ok());
            QVERIFY2(r.error().startsWith(error), qPrintable(r.error()));
            QVERIFY(!QFileInfo::exists(world.path(name)));
        }
    }

    // Our users' remotes are HTTP; a password in the URL never reaches the log.
    void clone_over_http_data() {
        QTest::addColumn<QString>("userinfo");
        QTest::newRow("anonymous") << "";
        QTest::newRow("password in the URL") << "marie:s3cr3t-motdepasse@";
    }
    void clone_over_http() {
#ifdef Q_OS_WIN
        QSKIP("the loopback HTTP server is POSIX-only");
#else
        QFETCH(QString, userinfo);
        test::HttpGitServer server(world.dir.path());
        const QString url = "http://" + userinfo + QStringLiteral("127.0.0.1:%1/depot.git").arg(server.port);
        const QString name = userinfo.isEmpty() ? "http-anonyme" : "http-secret";
        test::LogCapture capture;
        const Outcome r = do_clone({name, url, "../" + name}, {.timeout_ms = 20000});
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QVERIFY(QFileInfo::exists(world.path(name + "/change-2.txt")));
        QVERIFY(!capture.text().contains(QLatin1String("s3cr3t")));
        if (!userinfo.isEmpty()) QVERIFY(capture.text().contains(QLatin1String("marie:***@127.0.0.1")));
#endif
    }

    void failed_clone_leftovers_data() {
        QTest::addColumn<QString>("before"); // missing, empty, occupied
        QTest::addColumn<bool>("silent");    // a server that never answers, or a closed port
        QTest::newRow("time-out, no folder before") << "missing" << true;
        QTest::newRow("time-out, empty folder before") << "empty" << true;
        QTest::newRow("refused, no folder before") << "missing" << false;
        QTest::newRow("refused, occupied folder kept") << "occupied" << false;
    }
    // A failed clone leaves nothing where there was nothing; what was there before is never touched.
    void failed_clone_leftovers() {
        QFETCH(QString, before);
        QFETCH(bool, silent);
        const QString name = QStringLiteral("echec-%1-%2").arg(before).arg(silent);
        const QString target = world.path(name);
        if (before == "empty") QDir().mkpath(target);
        if (before == "occupied") test::write_file(target + "/garder.txt", "precieux");
        test::SilentServer server;
        const int port = silent ? server.port : test::closed_loopback_port();
        const Outcome r =
            do_clone({name, QStringLiteral("http://127.0.0.1:%1/x.git").arg(port), "../" + name},
                     {.timeout_ms = 1500});
        QVERIFY(!r.ok());
        if (silent) QCOMPARE(r.error(), unanswered_text(1500));
        if (before == "missing") QVERIFY(!QFileInfo::exists(target));
        if (before == "empty")
            QVERIFY(QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        if (before == "occupied") QCOMPARE(test::read_file(target + "/garder.txt"), QByteArray("precieux"));
    }

    // A URL that looks like an option is only ever a URL.
    void clone_url_is_never_an_option() {
        const QString marker = world.path("pirate");
        const Outcome r = do_clone({"opt", "--upload-pack=touch " + marker, "../opt"}, {.timeout_ms = 5000});
        QVERIFY(!r.ok());
        QVERIFY(!QFileInfo::exists(marker));
    }

    void pull_and_restore() {
        const QString repo = world.clone(remote, "pull-ok");
        test::git({"reset", "-q", "--hard", "HEAD~2"}, repo);
        test::LogCapture capture;
        const Outcome pull = do_pull(repo, "main");
        QVERIFY2(pull.ok(), qPrintable(pull.error()));
        QCOMPARE(head(repo), test::git({"rev-parse", "origin/main"}, repo));
        QCOMPARE(capture.count("INFO", QStringLiteral("Pull: %1 (branche main)").arg(repo)), 1);
        QCOMPARE(capture.count("INFO", QStringLiteral("Pull reussi: ") + repo), 1);

        test::write_file(repo + "/README.md", "modifie\n");
        QFile::remove(repo + "/change-1.txt");
        test::write_file(repo + "/nouveau.txt", "non suivi\n");
        const Expected<Restored> restore = do_restore(repo, backup_root("pull-ok"));
        QVERIFY(restore.ok());
        QCOMPARE(test::git({"status", "--porcelain"}, repo), QStringLiteral("?? nouveau.txt"));
        QCOMPARE(restore.value().kept.kept.size(), 1);
        QCOMPARE(test::read_file(restore.value().kept.kept[0].copy), QByteArray("modifie\n"));
        QCOMPARE(test::read_file(repo + "/nouveau.txt"), QByteArray("non suivi\n"));
        QCOMPARE(capture.count("INFO", QStringLiteral("Restauration: ") + repo), 1);
        QCOMPARE(capture.count("INFO", QStringLiteral("Restauration reussie: ") + repo), 1);
    }

    // A download that is still receiving data is never taken for a hung one: 600 KB at 100 KB/s, six
    // seconds, with a limit of 2.5 s (git reports its progress every second), for a clone, a check's
    // fetch and an update's fetch.
    void slow_transfer_data() {
        QTest::addColumn<QString>("transfer");
        QTest::newRow("clone") << "clone";
        QTest::newRow("check") << "check";
        QTest::newRow("update") << "update";
    }
    void slow_transfer() {
#ifdef Q_OS_WIN
        QSKIP("the loopback HTTP server is POSIX-only");
#else
        QFETCH(QString, transfer);
        const QString bare = world.make_remote("lent-" + transfer);
        const QString name = "lent-" + transfer + "-copie";
        const QString local = world.clone(bare, name);
        const QString scratch = world.clone(bare, "lent-" + transfer + "-ajout");
        QByteArray noise(600 * 1024, '\0');
        for (char& byte : noise)
            byte = char(QRandomGenerator::global()->generate()); // nothing for compression to gain
        test::write_file(scratch + "/gros.bin", noise);
        test::git({"add", "gros.bin"}, scratch);
        test::git({"commit", "-q", "-m", "Gros fichier"}, scratch);
        test::git({"push", "-q", "origin", "HEAD"}, scratch);
        test::HttpGitServer server(world.dir.path(), {.bytes_per_second = 100 * 1024});
        const QString url = QStringLiteral("http://127.0.0.1:%1/lent-%2.git").arg(server.port).arg(transfer);
        test::git({"remote", "set-url", "origin", url}, local);
        QElapsedTimer timer;
        timer.start();
        if (transfer == "clone") {
            const Outcome r = do_clone({name, url, "../lent-clone-neuf"}, {.timeout_ms = 2500});
            QVERIFY2(r.ok(), qPrintable(r.error()));
            QCOMPARE(test::read_file(world.path("lent-clone-neuf/gros.bin")), noise);
        } else if (transfer == "check") {
            const RepoResult r = check_repo({name, url, "../" + name}, {.timeout_ms = 2500});
            QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
            QCOMPARE(r.commits.size(), 1);
        } else {
            RepoResult res;
            res.name = name;
            res.local_path = local;
            res.branch = "main";
            res.commits = {CommitInfo{"0000000", "Gros fichier"}};
            const UpdateReport report = update_repo(res, {}, {.timeout_ms = 2500});
            QVERIFY2(report.outcome.ok(), qPrintable(report.messages.join('\n')));
            QCOMPARE(test::read_file(local + "/gros.bin"), noise);
        }
        QVERIFY2(timer.elapsed() > 5000, "the transfer was meant to outlast its limit");
#endif
    }

    // A server that prepares its answer before it sends anything (3 s a request here, minutes for a large
    // repository on some servers): the transfer waits the silence it is given (attente_serveur_secondes),
    // not the 1.5 s limit of a command; given too little, it says so in French.
    void server_that_thinks_data() {
        QTest::addColumn<QString>("transfer");
        QTest::addColumn<int>("silence_ms");
        QTest::addColumn<bool>("lists_late"); // the refs' listing itself comes late: no answer yet
        QTest::newRow("clone, silence enough") << "clone" << 15000 << false;
        QTest::newRow("clone, silence too short") << "clone" << 1500 << false;
        QTest::newRow("check, silence enough") << "check" << 15000 << false;
        QTest::newRow("check, silence too short") << "check" << 1500 << false;
        QTest::newRow("clone, no answer within the command's limit") << "clone" << 15000 << true;
        QTest::newRow("check, no answer within the command's limit") << "check" << 15000 << true;
    }
    void server_that_thinks() {
#ifdef Q_OS_WIN
        QSKIP("the loopback HTTP server is POSIX-only");
#else
        QFETCH(QString, transfer);
        QFETCH(int, silence_ms);
        QFETCH(bool, lists_late);
        const QString name = QStringLiteral("pensif-%1-%2-%3").arg(transfer).arg(silence_ms).arg(lists_late);
        const QString bare = world.make_remote(name);
        world.push_commits(bare, {"Un"});
        test::HttpGitServer server(world.dir.path(), lists_late ? test::HttpBehaviour{.delay_ms = 3000}
                                                                : test::HttpBehaviour{.pack_delay_ms = 3000});
        const QString url = QStringLiteral("http://127.0.0.1:%1/%2.git").arg(server.port).arg(name);
        std::optional<QString> error;
        QElapsedTimer clock;
        clock.start();
        if (transfer == "clone") {
            const Outcome r = do_clone({name, url, "../" + name + "-copie"},
                                       {.timeout_ms = 1500, .silence_ms = silence_ms});
            if (!r.ok()) error = r.error();
        } else {
            const QString copy = world.clone(bare, name + "-copie");
            test::git({"remote", "set-url", "origin", url}, copy);
            world.push_commits(bare, {"Deux"}); // a pack to prepare
            clock.restart();
            error = check_repo({name, url, "../" + name + "-copie"},
                               {.timeout_ms = 1500, .silence_ms = silence_ms})
                        .error;
        }
        if (lists_late) {
            QVERIFY2(error.value_or(QString()).endsWith(unanswered_text(1500)),
                     qPrintable(error.value_or(QString())));
            QVERIFY(clock.elapsed() < 2900); // the command's limit, not the silence allowed
        } else if (silence_ms > 3000) {
            QVERIFY2(!error, qPrintable(error.value_or(QString())));
        } else {
            QVERIFY2(error.value_or(QString()).endsWith(silence_text(1500)),
                     qPrintable(error.value_or(QString())));
        }
        QCOMPARE(
            unanswered_text(30000),
            QStringLiteral("Le serveur a accepte la connexion mais n'a pas repondu en 30 s : verifiez le "
                           "VPN ou le proxy, ou reessayez plus tard."));
        QCOMPARE(silence_text(1500),
                 QStringLiteral("Le serveur n'a rien envoye pendant 2 s : reessayez plus tard, "
                                "ou augmentez attente_serveur_secondes dans config.ini."));
#endif
    }

    // A server that keeps saying it is working and never sends an object: every transfer (a check's
    // fetch, a clone, an update's fetch) ends once no object data has come for its ceiling (lowered
    // here), with a line that says so, however alive the server looks.
    void server_that_never_finishes_data() {
        QTest::addColumn<QString>("transfer");
        QTest::newRow("a check's fetch") << "check";
        QTest::newRow("a clone") << "clone";
        QTest::newRow("an update's fetch") << "update";
    }
    void server_that_never_finishes() {
#ifdef Q_OS_WIN
        QSKIP("the loopback HTTP server is POSIX-only");
#else
        QFETCH(QString, transfer);
        const QString name = "bavard-" + transfer;
        const QString bare = world.make_remote(name);
        world.push_commits(bare, {"Un"});
        test::HttpGitServer server(world.dir.path(), {.chatter_ms = 200});
        const QString url = QStringLiteral("http://127.0.0.1:%1/%2.git").arg(server.port).arg(name);
        const QString copy = world.clone(bare, name + "-copie");
        test::git({"remote", "set-url", "origin", url}, copy);
        world.push_commits(bare, {"Deux"}); // something to fetch
        const CommandLimits limits{.timeout_ms = 1500, .silence_ms = 1500, .ceiling_ms = 3000};
        QElapsedTimer clock;
        clock.start();
        QString error;
        if (transfer == "check") {
            error = check_repo({name, url, "../" + name + "-copie"}, limits).error.value_or(QString());
        } else if (transfer == "clone") {
            const Outcome cloned = do_clone({name, url, "../" + name + "-clone"}, limits);
            error = cloned.ok() ? QString() : cloned.error();
        } else {
            const Outcome pulled = do_pull(copy, "main", limits, {url, {}});
            error = pulled.ok() ? QString() : pulled.error();
        }
        QVERIFY(clock.elapsed() < 15000);
        QVERIFY2(error.endsWith(ceiling_text(3000)), qPrintable(error));
        QCOMPARE(ceiling_text(TRANSFER_CEILING_MS),
                 QStringLiteral("Le transfert a ete arrete : aucune donnee recue depuis 10 min (le serveur "
                                "n'envoie que des messages) : reessayez plus tard."));
#endif
    }

    // A clone reports git's own phases as it goes, in order, to the end of the download at least.
    void clone_progress() {
#ifdef Q_OS_WIN
        QSKIP("the loopback HTTP server is POSIX-only");
#else
        test::HttpGitServer server(world.dir.path());
        QList<CloneProgress> reports;
        const Outcome r = do_clone(
            {"progres", QStringLiteral("http://127.0.0.1:%1/depot.git").arg(server.port), "../progres"},
            {.timeout_ms = 20000}, [&](const CloneProgress& progress) { reports << progress; });
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QVERIFY(!reports.isEmpty());
        QVERIFY(std::is_sorted(reports.begin(), reports.end(),
                               [](const CloneProgress& a, const CloneProgress& b) {
                                   return std::pair(a.phase, a.percent) < std::pair(b.phase, b.percent);
                               }));
        // Reports that come in one chunk count as their last one: a small repository may go from the
        // server's counting to the checkout at once. Either way the last one is past the download.
        const CloneProgress last = reports.last();
        QVERIFY2(last.phase > ClonePhase::Receiving ||
                     (last.phase == ClonePhase::Receiving && last.percent == 100),
                 qPrintable(QStringLiteral("%1 %2").arg(int(last.phase)).arg(last.percent)));
#endif
    }

    // Two clones of one path at once (two presses): one is refused at once, the other's clone stays
    // whole. Before, the one that failed removed the other's folder as its own leftovers.
    void two_clones_of_one_path() {
        const QString slow_remote = world.make_remote("lent");
        const QString seed = world.path("lent-seed");
        test::write_file(seed + "/.gitattributes", "*.dat filter=lent\n");
        QStringList files;
        for (int i = 0; i < 15; ++i)
            files << QStringLiteral("gros-%1.dat").arg(i);
        world.commit(seed, files + QStringList{".gitattributes"}, "Gros fichiers", true);
        test::GlobalGitConfig user_config("[filter \"lent\"]\n\tsmudge = sleep 0.2; cat\n\tclean = cat\n");

        Outcome first = Outcome::success();
        std::thread worker([&] { first = do_clone({"double", slow_remote, "../double"}); });
        const Outcome second = do_clone({"double", slow_remote, "../double"});
        worker.join();
        QCOMPARE(int(first.ok()) + int(second.ok()), 1);
        const Outcome& refused = first.ok() ? second : first;
        QVERIFY2(refused.error().contains(QLatin1String("deja en cours")), qPrintable(refused.error()));
        const QString target = world.path("double");
        QCOMPARE(head(target), head(seed));
        QCOMPARE(test::git({"status", "--porcelain", "--untracked-files=all"}, target), QString());
    }

    // A pull is the user's own request: the post-merge hook of a repository they own runs (it is
    // theirs), that of a repository owned by someone else does not.
    void pull_hooks_data() {
        QTest::addColumn<bool>("own");
        QTest::newRow("the user's own repository: its hook runs") << true;
        QTest::newRow("another user's repository: nothing runs") << false;
    }
    void pull_hooks() {
#ifdef Q_OS_WIN
        QSKIP("shell scripts as hooks");
#else
        QFETCH(bool, own);
        if (!own && ::geteuid() != 0) QSKIP("giving a folder to another user needs root");
        const QString repo = world.clone(remote, own ? "crochet-a-moi" : "crochet-autre");
        test::git({"reset", "-q", "--hard", "HEAD~1"}, repo);
        const QString marker = repo + "-marker";
        test::write_file(repo + "/.git/hooks/post-merge",
                         "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
        QFile::setPermissions(repo + "/.git/hooks/post-merge", QFile::ReadOwner | QFile::WriteOwner |
                                                                   QFile::ExeOwner | QFile::ReadOther |
                                                                   QFile::ExeOther);
        if (!own) QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", repo}), 0);
        const Outcome pull = do_pull(repo, "main");
        // Another account's copy is refused by git itself before anything of it runs.
        QVERIFY2(pull.ok() == own, qPrintable(pull.error()));
        if (!own) QVERIFY(pull.error().contains(QLatin1String("detected dubious ownership")));
        QCOMPARE(QFileInfo::exists(marker), own);
        if (!own) QProcess::execute("chown", {"-R", "0:0", repo});
#endif
    }

    // git's housekeeping (here two packs where one is the limit) never starts inside a command killed at
    // its time limit, as a check's fetch is: on Windows it runs in the foreground and could outlast the
    // limit, turning a fetch that worked into a time-out. The merge of an update, never killed, does it.
    void housekeeping_data() {
        QTest::addColumn<bool>("update");
        QTest::addColumn<int>("packs_after");
        QTest::newRow("check: packs left as they are") << false << 2;
        QTest::newRow("update: the merge repacks") << true << 1;
    }
    void housekeeping() {
        QFETCH(bool, update);
        QFETCH(int, packs_after);
        const QString name = update ? "menage-maj" : "menage-verif";
        const QString repo = world.clone(remote, name);
        test::git({"reset", "-q", "--hard", "HEAD~1"}, repo);
        test::git({"repack", "-q", "-a", "-d"}, repo);
        test::write_file(repo + "/objet.txt", "un objet de plus\n");
        test::git({"tag", "objet", test::git({"hash-object", "-w", "objet.txt"}, repo)}, repo);
        test::git({"repack", "-q", "-d"}, repo); // a second pack, with that object alone
        test::git({"config", "gc.autoPackLimit", "1"}, repo);
        test::git({"config", "gc.autoDetach", "false"}, repo); // as on Windows: in the foreground
        const auto packs = [&] {
            return QDir(repo + "/.git/objects/pack").entryList({"*.pack"}, QDir::Files).size();
        };
        QCOMPARE(packs(), 2);

        if (update) {
            const Outcome pull = do_pull(repo, "main");
            QVERIFY2(pull.ok(), qPrintable(pull.error()));
        } else {
            const RepoResult check = check_repo({name, remote, "../" + name}, {.timeout_ms = 10000});
            QVERIFY2(!check.error, qPrintable(check.error.value_or(QString())));
            QCOMPARE(check.commits.size(), 1);
        }
        QCOMPARE(packs(), packs_after);
    }

    // git refuses to overwrite local changes: failure with git's own text, logged twice.
    void pull_refused() {
        const QString repo = world.clone(remote, "pull-refuse");
        test::git({"reset", "-q", "--hard", "HEAD~1"}, repo);
        test::write_file(repo + "/change-2.txt", "travail local\n");
        test::LogCapture capture;
        const Outcome pull = do_pull(repo, "main");
        QVERIFY(!pull.ok());
        QVERIFY2(pull.error().contains(QLatin1String("change-2.txt")), qPrintable(pull.error()));
        QCOMPARE(test::read_file(repo + "/change-2.txt"), QByteArray("travail local\n"));
        QCOMPARE(capture.count("ERROR", QStringLiteral("Pull echoue: ") + pull.error()), 1);
        QCOMPARE(capture.count("WARNING", QStringLiteral("git merge erreur: ") + pull.error()), 1);
    }

    // An update whose repository is no longer on the server: the box's advice to check origin's address
    // has the address under it, as the card's has.
    void update_names_the_origin_it_asks_to_check() {
        const QString repo = world.clone_behind(remote, "origine-partie", 1);
        const QString gone = world.path("serveur-demenage.git");
        test::git({"remote", "set-url", "origin", gone}, repo);
        RepoResult res = check_repo({"origine-partie", remote, "../origine-partie"}, {.timeout_ms = 10000});
        QVERIFY(res.error);
        res.error.reset();
        res.commits = {{"abc", "Entrant"}};
        const UpdateReport report = update_repo(res, {}, {.timeout_ms = 10000});
        const QStringList lines = report.outcome.error().split(u'\n');
        QVERIFY2(
            lines.value(0).endsWith(QLatin1String("verifiez l'adresse de origin de ce depot (ci-dessous).")),
            qPrintable(report.outcome.error()));
        // (Under wine, git's stand-in gives the folder back in its own form.)
        QVERIFY2(lines.value(1).startsWith(QLatin1String("Adresse de origin : ")) &&
                     lines.value(1).endsWith(QLatin1String("/serveur-demenage.git")),
                 qPrintable(report.outcome.error()));
    }

    void restore_failure() {
        const QString folder = world.path("pas-un-depot");
        QDir().mkpath(folder);
        test::LogCapture capture;
        const Expected<Restored> r = do_restore(folder, backup_root("pas-un-depot"));
        QVERIFY(!r.ok());
        QCOMPARE(capture.count("ERROR", QStringLiteral("Restauration echouee: ") + r.error()), 1);
    }
};

QTEST_GUILESS_MAIN(TestActions)
#include "tst_actions.moc"
