#include "support/git_fixture.h"
#include "support/loopback.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace vh;

// Closing the window ends the program within a second, even while a check waits on a remote that
// never answers, with nothing half-written in the log and nothing for the sanitizers to report.
class TestExit : public QObject {
    Q_OBJECT

  private slots:
    void close_during_check() {
#ifdef Q_OS_WIN
        QSKIP("runs the window program");
#endif
        test::isolate_git_environment();
        test::GitWorld world;
        test::SilentServer server;
        const QString remote = world.make_remote("depot");
        const QString repo = world.clone(remote, "muet");
        test::git(
            {"remote", "set-url", "origin", QStringLiteral("http://127.0.0.1:%1/muet.git").arg(server.port)},
            repo);
        const QString program = world.path("programme");
        test::write_file(program + "/config.ini", "[repo:muet]\nurl = x\npath = ../muet\n");

        QProcess helper;
        helper.start(QCoreApplication::applicationDirPath() + "/exit_helper", {program});
        QVERIFY(helper.waitForStarted());
        QVERIFY(helper.waitForReadyRead(20000));
        QCOMPARE(helper.readLine().trimmed(), QByteArray("closing"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(helper.waitForFinished(1000));
        QVERIFY(timer.elapsed() < 1000);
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
    }
};

QTEST_GUILESS_MAIN(TestExit)
#include "tst_exit.moc"
