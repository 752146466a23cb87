// What only Windows has: process creation flags, the job object, a running executable moved aside,
// the relaunch script through cmd, the console code page. Runs under wine on Linux (scripts/windows-test).
#include "core/console.h"
#include "core/process.h"
#include "selfupdate/relaunch.h"
#include "selfupdate/self_update.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/loopback.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

// windows.h first: the other Windows headers need its types.
#include <windows.h>

#include <tlhelp32.h>

using namespace vh;

namespace {

int processes_named(const wchar_t* name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int n = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, name) == 0) ++n;
    CloseHandle(snapshot);
    return n;
}

QString helper() {
    return QCoreApplication::applicationDirPath() + "/win_helper.exe";
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT
    test::GitWorld world;

  private slots:
    void initTestCase() {
        test::isolate_git_environment();
        test::use_program_folder(world.path("journal"));
    }

    void no_console_window_flag() {
        QProcess process;
        hide_console_window(process);
        QProcess::CreateProcessArguments args{};
        process.createProcessArgumentsModifier()(&args);
        QVERIFY(args.flags & CREATE_NO_WINDOW);
    }

    // cmd starts ping and hangs: at the limit the job object takes both.
    void timeout_kills_the_tree() {
        const int before = processes_named(L"ping.exe");
        QElapsedTimer timer;
        timer.start();
        const ProcessOutcome run = run_process("cmd", {"/c", "ping -n 60 127.0.0.1 >nul"}, {}, 2000);
        QVERIFY(run.timed_out);
        QVERIFY(timer.elapsed() < 15000);
        QTRY_COMPARE_WITH_TIMEOUT(processes_named(L"ping.exe"), before, 5000);
        QCOMPARE(run_process("cmd", {"/c", "exit 3"}, {}, 10000).exit_code, 3);
    }

    void console_code_page_returns_at_once() {
        QElapsedTimer timer;
        timer.start();
        set_console_utf8();
        QVERIFY(timer.elapsed() < 3000);
    }

    // The running executable is moved aside, the new version pulled in its place.
    void self_update_moves_a_running_executable() {
        const QString remote = world.path("outil.git");
        test::git({"init", "--bare", "-q", remote}, world.dir.path());
        const QString publication = world.clone(remote, "publication");
        QFile::copy(helper(), publication + "/varnholt.exe");
        test::git({"add", "-A"}, publication);
        test::git({"commit", "-q", "-m", "v1"}, publication);
        test::git({"push", "-q", "origin", "HEAD"}, publication);
        const QString folder = world.clone(remote, "programme");
        const QString exe = folder + "/varnholt.exe";

        QFile grow(publication + "/varnholt.exe");
        QVERIFY(grow.open(QIODevice::Append));
        grow.write("version 2"); // still a valid executable, with other bytes
        grow.close();
        test::git({"commit", "-q", "-am", "v2"}, publication);
        test::git({"push", "-q", "origin", "HEAD"}, publication);

        QProcess running;
        running.start(exe, {"sleep"});
        QVERIFY(running.waitForStarted());
        const SelfUpdateOutcome outcome = do_self_update({folder, exe, true}, 20000);
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QVERIFY(test::read_file(exe).endsWith("version 2"));
        QVERIFY(QFileInfo::exists(folder + "/varnholt.exe.old"));
        QVERIFY(!QFile::remove(folder + "/varnholt.exe.old")); // still the running image
        QCOMPARE(running.state(), QProcess::Running);
        running.kill();
        running.waitForFinished();
    }

    // A failed pull puts the running executable back when nothing took its place.
    // A restore that fails leaves the running executable moved aside: it goes back to its path.
    void failed_restore_moves_it_back() {
        const QString folder = world.path("restauration");
        QDir().mkpath(folder);
        test::git({"init", "-q"}, folder);
        const QString exe = folder + "/local.exe";
        QVERIFY(QFile::copy(helper(), exe));
        test::git({"add", "local.exe"}, folder);
        test::git({"commit", "-q", "-m", "programme"}, folder);
        test::write_file(folder + "/.git/index.lock", ""); // the checkout cannot take the index
        QProcess running;
        running.start(exe, {"sleep"});
        QVERIFY(running.waitForStarted());
        test::LogCapture capture;
        const SelfUpdateOutcome outcome = do_self_update({folder, exe, true}, 20000);
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.message.startsWith(QLatin1String("Erreur restauration: ")),
                 qPrintable(outcome.message));
        QVERIFY(QFileInfo::exists(exe));
        QVERIFY(!QFileInfo::exists(folder + "/local.exe.old"));
        QCOMPARE(capture.count("INFO", "Auto-update: exe restaure apres echec"), 1);
        running.kill();
        running.waitForFinished();
    }

    void relaunch_through_cmd_data() {
        QTest::addColumn<QString>("folder_name");
        QTest::newRow("spaces, parentheses, &") << "Mon outil (test) & co";
        QTest::newRow("spaces and a percent sign") << "Mon outil 100% test";
    }
    // _update.bat run through cmd as the program runs it: the executable starts, the old file goes,
    // and so does the script.
    void relaunch_through_cmd() {
        QFETCH(QString, folder_name);
        const QString folder = world.path(folder_name);
        QDir().mkpath(folder);
        const QString exe = folder + "/varnholt.exe";
        QVERIFY(QFile::copy(helper(), exe));
        test::write_file(folder + "/varnholt.exe.old", "ancienne version");
        const RelaunchOutcome outcome = relaunch_program({folder, exe, true});
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + "/relance.txt"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder + "/varnholt.exe.old"), 10000);
        if (folder_name.contains(u'%') && GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
            QEXPECT_FAIL("", "wine's cmd expands the % inside the value of %~f0 again; Windows' cmd does not",
                         Continue);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder + "/_update.bat"), 5000);
    }
};

QTEST_GUILESS_MAIN(TestWindows)
#include "tst_windows.moc"
