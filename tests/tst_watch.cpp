/*
 * Tests the watch that asks the remotes for news between two checks, from the parser of git's
 * answer up to the whole window. The window tests build real remotes and clones, let a first check
 * settle, then wait for signals: round_done when the remotes were asked, round_skipped when a due
 * round was held back, check_displayed when news led to a new check. The last test drives a
 * WatchController alone, with its own answers to whether a check or a command is running. News
 * must be pushed after the first check, whose result the rounds compare against.
 */
#include "core/workers.h"
#include "repos/check.h"
#include "repos/watch.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"
#include "ui/controllers/watch_controller.h"
#include "ui/tray_notifier.h"

#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace vh;

namespace {

// How long a minute of surveillance_minutes lasts here.
constexpr int MINUTE_MS = 100;

enum class Meanwhile { Nothing, Push, BreakRemote };

} // namespace

// Lets QTest carry the enum in a data column, which stores its values as QVariant. It stands
// outside the unnamed namespace because it specialises a Qt template, and before the first
// addColumn<Meanwhile>.
Q_DECLARE_METATYPE(Meanwhile)

// The watch between checks: a question per repository and interval, a check only when something moved.
class TestWatch : public QObject {
    Q_OBJECT
    test::GitWorld world;

  private slots:
    void initTestCase() { test::init_window_tests(); }

    // The answer is read as it comes, and only the line of the exact ref counts: git's pattern also lists
    // a branch whose name ends like it, and an answer of any size costs no memory.
    void exact_ref_data() {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QString>("hash");
        const QByteArray main = "1111111111111111111111111111111111111111\trefs/heads/main\n";
        const QByteArray lookalike =
            "2222222222222222222222222222222222222222\trefs/heads/a/refs/heads/main\n";
        QTest::newRow("the branch alone") << QByteArrayList{main} << QString(40, u'1');
        QTest::newRow("a branch ending like it, listed first")
            << QByteArrayList{lookalike + main} << QString(40, u'1');
        QTest::newRow("only a branch ending like it") << QByteArrayList{lookalike} << QString();
        // The first 50 bytes are the hash, the tab and refs/head, so the second read begins with
        // s/main. The reader has to keep the unfinished line between two calls of feed.
        QTest::newRow("a line cut between two reads")
            << QByteArrayList{main.left(50), main.mid(50)} << QString(40, u'1');
        // No call tells the reader that the input is over, so hash() must be right even when the
        // last line has no newline.
        QTest::newRow("the last line without its end")
            << QByteArrayList{main.chopped(1)} << QString(40, u'1');
        QTest::newRow("a line too long to be the branch's, ending like it")
            << QByteArrayList{QByteArray(100000, 'x') + "\trefs/heads/main\n"} << QString();
        QByteArray many;
        for (int i = 0; i < 300000; ++i)
            many += "3333333333333333333333333333333333333333\trefs/heads/x/" + QByteArray::number(i) +
                    "/refs/heads/main\n";
        QByteArrayList pieces;
        // Cut by size and not by line, the 23 MB or so make 351 reads of at most 64 KiB, so lines
        // are split at many different places. The text ends on a newline, so the real line added
        // last starts cleanly.
        for (qsizetype at = 0; at < many.size(); at += 65536)
            pieces << many.mid(at, 65536);
        pieces << main;
        QTest::newRow("300,000 refs ending like it, then the branch") << pieces << QString(40, u'1');
    }
    void exact_ref() {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QString, hash);
        ExactRefReader reader(QStringLiteral("refs/heads/main"));
        for (const QByteArray& chunk : chunks)
            reader.feed(chunk);
        QCOMPARE(reader.hash(), hash);
    }

    // A round costs one git run per repository whose remote is no ssh address (here folders): the ssh
    // settings are not read. Counted by a git on PATH that notes each run.
    void one_git_run_per_repository() {
#ifdef Q_OS_WIN
        QSKIP("the counting git is a shell script");
#else
        // fresh_path returns a path, while make_remote and clone are given a bare name:
        // section('/', -1) keeps what follows the last slash, so /x/y/name gives name.
        const QString remote_a = world.make_remote(world.fresh_path("compte-a").section('/', -1));
        const QString remote_b = world.make_remote(world.fresh_path("compte-b").section('/', -1));
        const QString a = world.clone(remote_a, world.fresh_path("compte-clone-a").section('/', -1));
        const QString b = world.clone(remote_b, world.fresh_path("compte-clone-b").section('/', -1));
        test::RecordedDesktop desktop;
        auto app =
            test::open_window(world.fresh_path("programme"),
                              "[varnholt]\nsurveillance_minutes = 1\n" +
                                  test::repo_section("A", remote_a, a) + test::repo_section("B", remote_b, b),
                              desktop);
        QVERIFY(app);
        const QString counting = world.fresh_path("git-compte");
        const QString runs = counting + "/runs";
        // Looked up before PATH changes; afterwards the search would find the counting script,
        // which would then start itself without end.
        const QString real_git = QStandardPaths::findExecutable("git");
        // Each run adds one line with its arguments joined by "$*", then hands over to the real
        // git. "$@" keeps arguments with spaces whole, and exec leaves git's output and exit code
        // as the caller's own.
        test::write_script(counting + "/git", "#!/bin/sh\necho \"$*\" >> '" + QFile::encodeName(runs) +
                                                  "'\nexec '" + QFile::encodeName(real_git) + "' \"$@\"\n");
        app->set_watch_minute_ms(MINUTE_MS);
        {
            // The refresh runs git commands of its own. It is finished under the ordinary PATH so
            // that none of them is counted.
            test::WindowWatch watch(*app);
            test::button(*app, "refresh")->click();
            QVERIFY(watch.settled());
        }
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(counting) + ':' + path);
        const auto back = qScopeGuard([&] { qputenv("PATH", path); });
        QSignalSpy asked(&app->watch(), &WatchController::round_done);
        QTRY_VERIFY_WITH_TIMEOUT(asked.count() >= 2, 20000);
        // Restored before the runs are read, so a round that starts from here on adds nothing to
        // the file. The guard stays for the early return of a failed check.
        qputenv("PATH", path);
        const int rounds = int(asked.count());
        const QStringList ran = QString::fromUtf8(test::read_file(runs)).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(ran.filter(QStringLiteral("sshCommand")).isEmpty(), qPrintable(ran.join(u'\n')));
        // Two repositories make two runs per finished round, and one more round may be under way
        // when the file is read: 2 rounds allow 4 to 6 lines, 3 rounds allow 6 to 8.
        QVERIFY2(ran.size() >= 2 * rounds && ran.size() <= 2 * (rounds + 1), qPrintable(ran.join(u'\n')));
        QCOMPARE(ran.filter(QStringLiteral("ls-remote")).size(), ran.size());
#endif
    }

    void rounds_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<bool>("rounds");    // rounds were asked
        QTest::addColumn<bool>("checked");   // a check followed
        QTest::addColumn<QString>("record"); // written once, however many rounds
        QTest::newRow("nothing new: no check, nothing shown")
            << 1 << Meanwhile::Nothing << true << false << QString();
        QTest::newRow("one remote ahead: a check and a record")
            << 1 << Meanwhile::Push << true << true
            << QStringLiteral("[INFO] Surveillance : 1 depot(s) avec du nouveau : B");
        QTest::newRow("a remote that fails: one record, not one per round")
            << 1 << Meanwhile::BreakRemote << true << false
            << QStringLiteral("[WARNING] [B] Surveillance : question au serveur impossible : ");
        QTest::newRow("the watch off: no round at all")
            << 0 << Meanwhile::Nothing << false << false << QString();
    }
    void rounds() {
        QFETCH(int, minutes);
        QFETCH(Meanwhile, meanwhile);
        QFETCH(bool, rounds);
        QFETCH(bool, checked);
        QFETCH(QString, record);
        const QString remote_a = world.make_remote(world.fresh_path("a").section('/', -1));
        const QString remote_b = world.make_remote(world.fresh_path("b").section('/', -1));
        const QString a = world.clone(remote_a, world.fresh_path("clone-a").section('/', -1));
        const QString b = world.clone(remote_b, world.fresh_path("clone-b").section('/', -1));
        test::RecordedDesktop desktop;
        auto app = test::open_window(
            world.fresh_path("programme"),
            QStringLiteral("[varnholt]\nsurveillance_minutes = %1\n").arg(minutes).toUtf8() +
                test::repo_section("A", remote_a, a) + test::repo_section("B", remote_b, b),
            desktop);
        QVERIFY(app);
        app->set_watch_minute_ms(MINUTE_MS);
        {
            test::WindowWatch watch(*app);
            test::button(*app, "refresh")->click();
            QVERIFY(watch.settled());
        }
        // A card that is not up to date says why (under wine, a process that could not start).
        QStringList errors;
        for (const RepoResult& res : app->results())
            errors << res.name + QStringLiteral(": ") + res.error.value_or(QStringLiteral("-"));
        QVERIFY2(test::status(*app) == QStringLiteral("2/2 depots a jour"), qPrintable(errors.join(u'\n')));
        const QStringList panel = test::panel_lines(*app);
        // Started after the first check, which examines both repositories and would put A's folder
        // in the log too. The test that A was left alone relies on this.
        test::LogCapture capture;
        QSignalSpy asked(&app->watch(), &WatchController::round_done);
        QSignalSpy skipped(&app->watch(), &WatchController::round_skipped);
        QSignalSpy shown(app.get(), &App::check_displayed);

        if (meanwhile == Meanwhile::Push) world.push_commits(remote_b, {"Nouveau"});
        if (meanwhile == Meanwhile::BreakRemote)
            test::git({"remote", "set-url", "origin", "http://127.0.0.1:1/b.git"}, b);

        // A check is awaited by its display. Its absence cannot be awaited, so three finished
        // rounds stand for it, enough for a record written at each round to show up more than
        // once. With the watch off there is nothing to wait for.
        if (checked) {
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20000);
            QVERIFY(test::wait_for_workers());
        } else if (rounds) {
            QTRY_VERIFY_WITH_TIMEOUT(asked.count() >= 3, 20000);
        } else if (minutes > 0) {
            QTRY_VERIFY_WITH_TIMEOUT(skipped.count() >= 3, 20000); // three rounds came due, none asked
        } else {
            QVERIFY(!app->watch().following()); // no round will ever come due
        }
        QCOMPARE(!asked.isEmpty(), rounds);
        QCOMPARE(!shown.isEmpty(), checked);
        if (!record.isEmpty()) QCOMPARE(capture.text().count(record), 1);
        if (!checked) QCOMPARE(test::panel_lines(*app), panel); // nothing shown
        if (checked) {
            // Only the repository that moved was examined again; the other kept its card.
            const QString in = QStringLiteral("(cwd=%1)");
            QVERIFY(capture.text().contains(in.arg(app->results()[1].local_path)));
            QVERIFY(!capture.text().contains(in.arg(app->results()[0].local_path)));
            QCOMPARE(test::status(*app), QStringLiteral("1/2 depots a jour"));
            // One pushed commit gives the single entry here, the (1) in the title and the singular
            // in the notice.
            QCOMPARE(app->results()[1].commits.size(), 1);
            QVERIFY(app->windowTitle().startsWith(QLatin1String("(1) Varnholt v")));
            // The tray's notice, once the check has read what came.
            QCOMPARE(app->findChild<TrayNotifier*>()->last_notice(),
                     app->results()[1].name + QStringLiteral(" : 1 nouveau commit, Nouveau"));
        }
    }

    // A round waits while a check runs (it asks the remotes itself), never for a command: an update or
    // a clone of one repository leaves out only that one, and a colleague's push to another is told.
    void round_during_check_or_command_data() {
        QTest::addColumn<QString>("busy");
        QTest::addColumn<QStringList>("moved");
        QTest::newRow("a check runs: the round waits") << "check" << QStringList{};
        QTest::newRow("a command on A: B is asked") << "command" << QStringList{"B"};
        QTest::newRow("nothing under way: both are asked") << "nothing" << QStringList{"A", "B"};
    }
    void round_during_check_or_command() {
        QFETCH(QString, busy);
        QFETCH(QStringList, moved);
        QList<RepoResult> checked;
        QStringList remotes;
        for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
            remotes << world.make_remote(world.fresh_path("occupe-" + name).section('/', -1));
            const QString path =
                world.clone(remotes.last(), world.fresh_path("copie-" + name).section('/', -1));
            checked << check_repo({name, remotes.last(), path}, {.timeout_ms = 10000});
            QVERIFY2(checked.last().up_to_date, qPrintable(checked.last().error.value_or(QString())));
        }
        for (const QString& remote : std::as_const(remotes))
            world.push_commits(remote, {"Nouveau"});
        const QString under_way = checked[0].local_path;
        // The callbacks capture locals by reference; these are declared before the controller and
        // so outlive it. The second one is asked per folder, which is how a command on A leaves B
        // in the round.
        WatchController watch(
            nullptr, [&] { return busy == "check"; },
            [&](const QString& local_path) { return busy == "command" && local_path == under_way; });
        QSignalSpy told(&watch, &WatchController::moved);
        QSignalSpy skipped(&watch, &WatchController::round_skipped);
        QSignalSpy done(&watch, &WatchController::round_done);
        watch.follow(watch_targets(checked), MINUTE_MS, 2);
        if (busy == "check") {
            // Three skipped rounds prove that the watch kept coming due; round_done at 0 proves
            // that it asked nobody.
            QTRY_VERIFY_WITH_TIMEOUT(skipped.count() >= 3, 20000);
            QCOMPARE(done.count(), 0);
        } else {
            QVERIFY(done.wait(20000));
            // value() gives an empty default when no signal came, so a missing signal fails the
            // comparison instead of reading past the end of the list.
            QCOMPARE(told.value(0).value(0).toStringList(), moved);
        }
        // Paused first, so that no further round hands out work while the test waits for the
        // workers to finish.
        watch.pause();
        QVERIFY(test::wait_for_workers());
    }
};

QTEST_MAIN(TestWatch)
#include "tst_watch.moc"
