#include "repos/actions.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/loopback.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace vh;

namespace {

constexpr int SLOW_FILES = 30;

// A clone one commit behind its remote, whose incoming commit brings files that a slow filter writes
// (a fifth of a second each): a checkout that takes seconds, as a large file or a slow disk would.
struct SlowCheckout {
    test::GitWorld world;
    QString repo;
    QString old_head;
    QString new_head;

    SlowCheckout() {
        const QString remote = world.make_remote("lent");
        test::write_file(world.path("lent-seed/.gitattributes"), "*.dat filter=lent\n");
        test::git({"add", ".gitattributes"}, world.path("lent-seed"));
        test::git({"commit", "-q", "-m", "Filtre"}, world.path("lent-seed"));
        test::git({"push", "-q", "origin", "HEAD"}, world.path("lent-seed"));
        repo = world.clone(remote, "copie");
        test::git({"config", "filter.lent.smudge", "sleep 0.2; cat"}, repo);
        test::git({"config", "filter.lent.clean", "cat"}, repo);
        QStringList files;
        for (int i = 0; i < SLOW_FILES; ++i)
            files << QStringLiteral("gros-%1.dat").arg(i);
        world.commit(world.path("lent-seed"), files, "Gros fichiers", true);
        old_head = test::git({"rev-parse", "HEAD"}, repo);
        new_head = test::git({"rev-parse", "HEAD"}, world.path("lent-seed"));
    }

    // Once git has finished on its own: at the old or the new commit, whole, and the next pull works.
    void verify_whole() {
        QVERIFY2(QTest::qWaitFor([&] { return !QFileInfo::exists(repo + "/.git/index.lock"); }, 30000),
                 "git never finished");
        QVERIFY(!QFileInfo::exists(repo + "/.git/MERGE_HEAD"));
        const QString head = test::git({"rev-parse", "HEAD"}, repo);
        QVERIFY(head == old_head || head == new_head);
        QCOMPARE(test::git({"status", "--porcelain", "--untracked-files=all"}, repo), QString());
        const Outcome again = do_pull(repo, "main", {.timeout_ms = 20000});
        QVERIFY2(again.ok(), qPrintable(again.error()));
        QCOMPARE(test::git({"rev-parse", "HEAD"}, repo), new_head);
        QCOMPARE(test::git({"status", "--porcelain", "--untracked-files=all"}, repo), QString());
    }
};

} // namespace

// Closing the window ends the program within a second, even while a check waits on a remote that
// never answers, with nothing half-written in the log and nothing for the sanitizers to report. A
// pull is never cut in half.
// A closed window ends the program at once, whatever git still does (its time limit is 30 s). Under
// wine, taking down a process with a window costs about 2 s more than on Linux.
#ifdef Q_OS_WIN
constexpr int CLOSED_WITHIN_MS = 5000;
#else
constexpr int CLOSED_WITHIN_MS = 1000;
#endif

class TestExit : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { test::isolate_git_environment(); }

    // Whatever stops the wait (a time-out, the window closed), the working copy ends whole; a branch
    // that has diverged is refused whatever the user's git settings say.
    void pull_never_cut_in_half_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("time-out during the checkout") << "timeout";
        QTest::newRow("window closed during the checkout") << "closed";
        QTest::newRow("diverged branch, pull.rebase=false") << "diverged";
    }
    void pull_never_cut_in_half() {
        QFETCH(QString, fault);
        SlowCheckout slow;
        if (fault == "timeout") {
            const Outcome pull = do_pull(slow.repo, "main", {.timeout_ms = 20000, .worktree_wait_ms = 1000});
            QVERIFY(!pull.ok());
            QVERIFY2(pull.error().startsWith(QLatin1String("Timeout")), qPrintable(pull.error()));
            QVERIFY(QFileInfo::exists(slow.repo + "/.git/index.lock")); // still at work
        }
        if (fault == "closed") {
            const QString program = slow.world.path("programme");
            test::write_file(program + "/config.ini", "[repo:lent]\nurl = x\npath = ../copie\n");
            QProcess helper;
            helper.start(QCoreApplication::applicationDirPath() + "/exit_helper", {program, "update"});
            QVERIFY(helper.waitForStarted());
            QVERIFY(helper.waitForReadyRead(30000));
            QCOMPARE(helper.readLine().trimmed(), QByteArray("closing"));
            QVERIFY(helper.waitForFinished(CLOSED_WITHIN_MS));
            QCOMPARE(helper.exitCode(), 0);
            QVERIFY(QFileInfo::exists(slow.repo + "/.git/index.lock")); // git goes on without us
        }
        if (fault == "diverged") {
            test::GlobalGitConfig user_config("[pull]\n\trebase = false\n");
            test::write_file(slow.repo + "/gros-0.dat", "version locale\n");
            test::git({"add", "gros-0.dat"}, slow.repo);
            test::git({"commit", "-q", "-m", "Commit local"}, slow.repo);
            slow.old_head = test::git({"rev-parse", "HEAD"}, slow.repo);
            test::LogCapture capture;
            const Outcome pull = do_pull(slow.repo, "main", {.timeout_ms = 20000});
            QVERIFY(!pull.ok());
            QVERIFY2(pull.error().contains(QLatin1String("fast-forward")), qPrintable(pull.error()));
            QCOMPARE(test::git({"rev-parse", "HEAD"}, slow.repo), slow.old_head);
            QCOMPARE(test::read_file(slow.repo + "/gros-0.dat"), QByteArray("version locale\n"));
            QVERIFY(!QFileInfo::exists(slow.repo + "/.git/MERGE_HEAD"));
            QCOMPARE(test::git({"status", "--porcelain", "--untracked-files=all"}, slow.repo), QString());
            return; // nothing more to pull: the branch must be merged by hand
        }
        slow.verify_whole();
    }

    void close_during_check() {
        test::GitWorld world;
        auto server = std::make_unique<test::SilentServer>();
        const QString remote = world.make_remote("depot");
        const QString repo = world.clone(remote, "muet");
        test::git(
            {"remote", "set-url", "origin", QStringLiteral("http://127.0.0.1:%1/muet.git").arg(server->port)},
            repo);
        const QString url = QStringLiteral("127.0.0.1:%1/muet.git").arg(server->port);
        const QString program = world.path("programme");
        test::write_file(program + "/config.ini", "[repo:muet]\nurl = x\npath = ../muet\n");

        QProcess helper;
        helper.start(QCoreApplication::applicationDirPath() + "/exit_helper", {program});
        QVERIFY(helper.waitForStarted());
        QVERIFY(helper.waitForReadyRead(20000));
        QCOMPARE(helper.readLine().trimmed(), QByteArray("closing"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(helper.waitForFinished(CLOSED_WITHIN_MS));
        QVERIFY(timer.elapsed() < CLOSED_WITHIN_MS);
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        const QByteArray errors = helper.readAllStandardError();
        QVERIFY2(!errors.contains("Sanitizer") && !errors.contains("runtime error"), errors.constData());

        QDir logs(program + "/log");
        const QString log_file = logs.filePath(logs.entryList({"*.log"}).value(0));
        const QRegularExpression record(R"(^\d\d:\d\d:\d\d \[(DEBUG|INFO|WARNING|ERROR)\] )");
        for (const QString& line :
             QString::fromUtf8(test::read_file(log_file)).split('\n', Qt::SkipEmptyParts))
            QVERIFY2(record.match(line).hasMatch(), qPrintable(line));

        // The fetch the program left behind ends with the server, and so does whatever it started (its
        // command line names the working copy; git's HTTP helper, the URL): nothing else holds the port.
        // Both at once: a fetch started as the window closed may start its helper only now.
        server.reset();
        QTRY_COMPARE_WITH_TIMEOUT(test::live_processes_mentioning(url) +
                                      test::live_processes_mentioning(QFileInfo(repo).canonicalFilePath()),
                                  0, 5000);
    }
};

QTEST_GUILESS_MAIN(TestExit)
#include "tst_exit.moc"
