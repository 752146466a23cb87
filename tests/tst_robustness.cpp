// The program under load, faults and hostile input.
#include "core/git.h"
#include "core/log.h"
#include "core/paths.h"
#include "repos/actions.h"
#include "repos/check.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/loopback.h"
#include "support/ui_fixture.h"
#include "ui/widgets/palette.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <thread>
#include <vector>

using namespace vh;

// Drives whole checks, pulls, restores and windows against real git repositories created in world.
// The slots share one remote, so each uses clone names of its own. The process environment and the
// registered program folder are shared as well, and a slot that changes them affects those after
// it.
class TestRobustness : public QObject {
    Q_OBJECT
    test::GitWorld world;
    // Source of the clones in these tests. hostile_names adds a commit to it, so a test that
    // counts commits must take its clone at the right moment.
    QString remote;
    QString folder() { return world.fresh_path("programme"); }

    // Clones with the last two commits missing, so a check finds exactly two commits to pull.
    QString behind_clone(const QString& name) { return world.clone_behind(remote, name, 2); }

  private slots:
    void initTestCase() {
        test::init_window_tests();
        remote = world.make_remote("depot");
        // Two extra commits give the remote enough history for a clone to be two behind.
        world.push_commits(remote, {"Deux", "Trois"});
    }

    // 200 repositories, half up to date and half behind: every card right.
    void check_of_200_repositories() {
        QByteArray config;
        // Odd numbers are behind and even ones up to date: charge-3 must show two commits and
        // charge-4 none, which makes 100 of 200 up to date.
        for (int i = 0; i < 200; ++i) {
            const QString name = QStringLiteral("charge-%1").arg(i);
            if (i % 2)
                behind_clone(name);
            else
                world.clone(remote, name);
            config += test::repo_section(name, remote, "../" + name);
        }
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), config, desktop);
        QVERIFY(app);
        QCOMPARE(test::status(*app), QStringLiteral("100/200 depots a jour"));
        QVERIFY(test::card_of(*app, QStringLiteral("charge-0")));
        for (int i = 0; i < 200; ++i) {
            // Results are read by index, so this also requires them to keep the order of the
            // config, whatever order the checks finish in.
            const RepoResult& r = app->results()[i];
            QCOMPARE(r.name, QStringLiteral("charge-%1").arg(i));
            QCOMPARE(r.up_to_date, i % 2 == 0);
            QCOMPARE(r.commits.size(), i % 2 ? 2 : 0);
        }
    }

    // Twenty pulls at once, two of them in the same repository: the others succeed; the two that clash
    // fail, if they do, with git's own message, and leave the repository whole: a later update works.
    void twenty_updates_at_once() {
        QStringList paths;
        for (int i = 0; i < 19; ++i)
            paths << behind_clone(QStringLiteral("vingt-%1").arg(i));
        // The twentieth entry repeats the first path, so results 0 and 19 come from two pulls in
        // the same repository.
        paths << paths[0];
        // Sized before the threads start, so each thread writes to its own element without a lock
        // and the vector is never reallocated under them. The loop index is captured by value
        // because it changes while the threads run.
        std::vector<Outcome> results(paths.size(), Outcome::success());
        std::vector<std::thread> threads;
        for (int i = 0; i < paths.size(); ++i)
            threads.emplace_back([&, i] { results[i] = do_pull(paths[i], "main"); });
        // The results may be read only after each thread has ended.
        for (auto& thread : threads)
            thread.join();
        for (int i = 1; i < 19; ++i)
            QVERIFY2(results[i].ok(), qPrintable(results[i].error()));
        // Which of the two wins depends on timing, and both may succeed. A failure is accepted as
        // long as it carries a message.
        for (const int i : {0, 19})
            if (!results[i].ok()) QVERIFY(!results[i].error().isEmpty());
        // After a clash, one more pull has to succeed, which shows that no lock or half-finished
        // state was left behind.
        if (!results[0].ok() || !results[19].ok()) QVERIFY(do_pull(paths[0], "main").ok());
        for (int i = 0; i < 19; ++i) {
            QCOMPARE(test::git({"rev-parse", "HEAD"}, paths[i]),
                     test::git({"rev-parse", "origin/main"}, paths[i]));
            QCOMPARE(test::git({"status", "--porcelain"}, paths[i]), QString());
            test::git({"fsck", "--no-progress"}, paths[i]);
        }
    }

    // Without git each card says so and nothing is examined; the status line and the panel say it once,
    // and the log has one record of it and the check's summary.
    void git_missing() {
        // Both clones must be made before PATH is changed, since making them needs git.
        world.clone(remote, "sans-git-1");
        world.clone(remote, "sans-git-2");
        const QString program = folder();
        test::use_program_folder(program);
        test::LogCapture capture;
        // This folder holds nothing, so a PATH made of it alone hides git from the program.
        QTemporaryDir empty;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QDir::toNativeSeparators(empty.path()).toLocal8Bit());
        test::RecordedDesktop desktop;
        auto app = test::open_window(
            program, "[repo:a]\nurl = x\npath = ../sans-git-1\n[repo:b]\nurl = x\npath = ../sans-git-2\n",
            desktop);
        QVERIFY(app);
        qputenv("PATH", path);
        QCOMPARE(test::status(*app), QStringLiteral("Git n'est pas installe ou pas dans le PATH."));
        QCOMPARE(app->results().size(), 2);
        for (const QString& name : {"a", "b"})
            QCOMPARE(
                test::card_summary(test::card_of(*app, name)),
                name + QStringLiteral(" | ERREUR | Chemin : ../sans-git-%1 |   Git n'est pas installe ou pas "
                                      "dans le PATH. | [Copier l'erreur]")
                           .arg(name == QLatin1String("a") ? 1 : 2));
        // Both cards carry the error, yet the panel must hold a single line with it.
        QCOMPARE(test::panel_lines(*app)
                     .filter(QStringLiteral("Git n'est pas installe ou pas dans le PATH."))
                     .size(),
                 1);
        QCOMPARE(capture.count("ERROR", "Git non trouve dans le PATH"), 1);
        QCOMPARE(capture.count("INFO", "Resultat: 0/2 depots a jour"), 1);
        QCOMPARE(capture.count_containing("INFO", "] Verification - "), 0);
        // With nothing examined there is nothing to update, but refreshing stays possible so that
        // the user can try again once git is installed.
        QVERIFY(!test::button(*app, "updateAll")->isEnabled());
        QVERIFY(test::button(*app, "refresh")->isEnabled());
    }

    // A remote that accepts and never answers: a time-out, then the next check runs normally.
    void silent_remote() {
        test::SilentServer server;
        const QString path = world.clone(remote, "muet");
        test::git(
            {"remote", "set-url", "origin", QStringLiteral("http://127.0.0.1:%1/muet.git").arg(server.port)},
            path);
        const RepoResult r = check_repo({"muet", "x", "../muet"}, {.timeout_ms = 1500});
        QCOMPARE(r.error.value_or(QString()), QStringLiteral("Erreur fetch : ") + unanswered_text(1500));
        // The branch is known although the fetch timed out, so a failed fetch does not empty the
        // rest of the result.
        QCOMPARE(r.branch, QStringLiteral("main"));
        // The same clone is pointed back at the real remote: the interrupted fetch must not have
        // left anything that blocks the next one.
        test::git({"remote", "set-url", "origin", remote}, path);
        QVERIFY(check_repo({"muet", "x", "../muet"}, {.timeout_ms = 10000}).up_to_date);
    }

    // A stale index.lock: a clear error from git, and nothing lost.
    void stale_index_lock() {
        const QString path = behind_clone("verrou");
        test::write_file(path + "/README.md", "travail local\n");
        const QString head = test::git({"rev-parse", "HEAD"}, path);
        // Git creates this file before it writes its index and gives up when it already exists. An
        // empty file is enough to make it refuse.
        test::write_file(path + "/.git/index.lock", "");
        const Outcome pull = do_pull(path, "main");
        const Expected<Restored> restore = do_restore(path, backup_root("verrou"));
        QVERIFY(!pull.ok());
        QVERIFY2(pull.error().contains(QLatin1String("index.lock")), qPrintable(pull.error()));
        QVERIFY(!restore.ok());
        QVERIFY2(restore.error().contains(QLatin1String("index.lock")), qPrintable(restore.error()));
        QCOMPARE(test::git({"rev-parse", "HEAD"}, path), head);
        QCOMPARE(test::read_file(path + "/README.md"), QByteArray("travail local\n"));
    }

    void unreadable_folder() {
#ifdef Q_OS_UNIX
        // Permission bits do not stop root, so the folder would stay readable and the expected
        // error would not appear.
        if (::geteuid() == 0) QSKIP("root reads every folder");
#endif
        const QString path = world.clone(remote, "illisible");
        QFile::setPermissions(path, QFileDevice::Permissions());
        const RepoResult r = check_repo({"illisible", "x", "../illisible"}, {.timeout_ms = 10000});
        // Access is given back before the comparisons, so a failing one does not leave a folder
        // that cannot be cleaned up.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(r.error.value_or(QString()), QStringLiteral("Le dossier existe mais n'est pas lisible."));
        // The folder exists, so offering to clone into its place would be wrong.
        QVERIFY(!r.needs_clone);
    }

    // Names, paths and subjects holding markup, control characters, long text or a leading '-'.
    void hostile_names() {
        const QString path = world.clone(remote, "-hostile");
        const QString subject =
            QStringLiteral("<script>alert(1)</script> \x01\x7f %1").arg(QString(5000, u'x'));
        // Pushed after the clone was made, so the clone is one commit behind and the card shows
        // MAJ DISPO (1).
        world.push_commits(remote, {subject});
        const QByteArray config = "[repo:<b>gras</b>\t\x01]\nurl = -u\npath = ../-hostile\n";
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), config, desktop);
        QVERIFY(app);
        QCOMPARE(app->results().size(), 1);
        const RepoResult& r = app->results()[0];
        QCOMPARE(r.name, QStringLiteral("<b>gras</b>\t\x01"));
        QCOMPARE(r.commits.value(0).message,
                 subject.left(MAX_SUBJECT_CHARS) + QStringLiteral("...")); // kept short
        const QWidget* card = test::cards(*app)[0];
        QVERIFY(test::card_summary(card).startsWith(QStringLiteral("<b>gras</b>\t\x01 | MAJ DISPO (1)")));
        // A QLabel left on its default format guesses whether its text is markup and would show
        // gras in bold. Plain text is required on each label of the card.
        for (const QLabel* label : card->findChildren<QLabel*>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        Q_UNUSED(path);
    }
};

// These tests open widgets, so they need the full QApplication that this macro creates.
QTEST_MAIN(TestRobustness)
#include "tst_robustness.moc"
