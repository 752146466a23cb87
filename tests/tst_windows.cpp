// What only Windows has: process creation flags, the job object, a running executable moved aside,
// the relaunch script through cmd. Runs under wine on Linux (scripts/windows-test).
#include "channels/local_server.h"
#include "core/file_ops.h"
#include "core/git.h"
#include "core/ownership.h"
#include "core/process.h"
#include "core/windows_error.h"
#include "repos/update.h"
#include "selfupdate/relaunch.h"
#include "selfupdate/self_update.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/loopback.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <thread>

// windows.h first: the other Windows headers need its types.
#include <windows.h>

#include <aclapi.h>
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

bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Sets a variable for this process and its children as wide text (qputenv goes through the ANSI page).
void set_env(const wchar_t* name, const QString& value) {
    _wputenv_s(name, reinterpret_cast<const wchar_t*>(value.utf16()));
}

// A variable set for the length of a test, then put back.
struct EnvFor {
    const wchar_t* name;
    QString before;
    bool was_set;
    EnvFor(const wchar_t* n, const QString& value)
        : name(n), before(qEnvironmentVariable(QString::fromWCharArray(n).toLatin1().constData())),
          was_set(qEnvironmentVariableIsSet(QString::fromWCharArray(n).toLatin1().constData())) {
        set_env(name, value);
    }
    ~EnvFor() { set_env(name, was_set ? before : QString()); }
};

// A folder holding git's stand-in named git.exe, first on PATH.
QString git_folder_first_on_path(const QString& folder, const QString& git_program) {
    QDir().mkpath(folder);
    QFile::remove(folder + "/git.exe");
    if (!QFile::copy(git_program, folder + "/git.exe")) return {};
    return QDir::toNativeSeparators(folder) + u';' + qEnvironmentVariable("PATH");
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT
    test::GitWorld world;

    // A program folder cloned from a deploy remote whose helper executable has since got a version 2
    // (the same executable, "version 2" appended: it still runs).
    QString program_one_version_behind(const QString& name) {
        const QString remote = world.path(name + ".git");
        test::git({"init", "--bare", "-q", remote}, world.dir.path());
        const QString publication = world.clone(remote, name + "-publication");
        QFile::copy(helper(), publication + "/varnholt.exe");
        test::git({"add", "-A"}, publication);
        test::git({"commit", "-q", "-m", "v1"}, publication);
        test::git({"push", "-q", "origin", "HEAD"}, publication);
        const QString folder = world.clone(remote, name + "-programme");
        QFile grow(publication + "/varnholt.exe");
        if (grow.open(QIODevice::Append)) grow.write("version 2");
        grow.close();
        test::git({"commit", "-q", "-am", "v2"}, publication);
        test::git({"push", "-q", "origin", "HEAD"}, publication);
        return folder;
    }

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
        const ProcessOutcome run =
            run_process("cmd", {"/c", "ping -n 60 127.0.0.1 >nul"}, {.timeout_ms = 2000});
        QVERIFY(run.timed_out);
        QVERIFY(timer.elapsed() < 15000);
        QTRY_COMPARE_WITH_TIMEOUT(processes_named(L"ping.exe"), before, 5000);
        QCOMPARE(run_process("cmd", {"/c", "exit 3"}, {.timeout_ms = 10000}).exit_code, 3);
    }

    // The running executable is moved aside, the new version pulled in its place.
    void self_update_moves_a_running_executable() {
        const QString folder = program_one_version_behind("outil");
        const QString exe = folder + "/varnholt.exe";

        QProcess running;
        running.start(exe, {"sleep"});
        QVERIFY(running.waitForStarted());
        const Expected<QString> outcome = do_self_update({folder, exe, true}, 20000);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error()));
        QVERIFY(test::read_file(exe).endsWith("version 2"));
        QVERIFY(QFileInfo::exists(folder + "/varnholt.exe.old"));
        QVERIFY(!QFile::remove(folder + "/varnholt.exe.old")); // still the running image
        QCOMPARE(running.state(), QProcess::Running);
        running.kill();
        running.waitForFinished();
    }

    // The previous version still runs from its ".old" file (a colleague on a shared folder): it cannot
    // be deleted, so it moves aside to ".old-1", the update goes on, and a later start removes it.
    void previous_version_still_running() {
        const QString folder = program_one_version_behind("outil-occupe");

        const QString old = folder + "/varnholt.exe.old";
        QVERIFY(QFile::copy(helper(), old));
        QProcess colleague;
        colleague.start(old, {"sleep"});
        QVERIFY(colleague.waitForStarted());
        QVERIFY(!remove_file(old).ok());
        const Expected<QString> outcome = do_self_update({folder, folder + "/varnholt.exe", true}, 20000);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error()));
        QVERIFY(QFileInfo::exists(folder + "/varnholt.exe.old-1"));
        QVERIFY(test::read_file(folder + "/varnholt.exe").endsWith("version 2"));
        colleague.kill();
        colleague.waitForFinished();
        // Once the colleague has closed it, a start of the program removes it.
        const auto swept = [&] {
            remove_old_versions_aside(folder + "/varnholt.exe");
            return !QFileInfo::exists(folder + "/varnholt.exe.old-1");
        };
        QTRY_VERIFY_WITH_TIMEOUT(swept(), 10000);
    }

    // The name Git for Windows compares safe.directory with, passed beside the canonical one.
    void final_path_name_of_a_folder() {
        const QString folder = world.path("nom-final");
        QDir().mkpath(folder);
        const QString name = final_path_name(folder);
        QVERIFY2(!name.startsWith(QLatin1String("//?/")) && !name.contains(u'\\'), qPrintable(name));
        QCOMPARE(name.compare(QFileInfo(folder).canonicalFilePath(), Qt::CaseInsensitive), 0);
    }

    // A workbook open in a spreadsheet: git would write part of the new files and stop on that one, so
    // the update refuses before anything is written, naming the file.
    void file_held_open_refuses_the_update() {
        const QString remote = world.make_remote("classeur");
        world.push_commits(remote, {QStringLiteral("Deux")});
        const QString repo = world.clone_behind(remote, "classeur", 1);
        test::write_file(repo + "/README.md", "modifie\n");
        const QString head = test::git({"rev-parse", "HEAD"}, repo);
        QFile workbook(repo + "/README.md"); // Qt shares reading and writing, never deletion
        QVERIFY(workbook.open(QIODevice::ReadOnly));
        QVERIFY(held_open(repo + "/README.md"));
        RepoResult res;
        res.name = "classeur";
        res.local_path = repo;
        res.branch = "main";
        res.commits = {CommitInfo{"0000000", "Deux"}};
        res.files = {FileChange{"Ajoute", "change-1.txt", ChangeKind::Added}};
        res.local_changes = {FileChange{"Modifie localement", "README.md", ChangeKind::Modified}};
        const UpdateReport report = update_repo(res, {}, {.timeout_ms = 10000});
        QVERIFY(!report.outcome.ok());
        QCOMPARE(report.messages,
                 QStringList{"Fermez README.md (ouvert par un autre programme) puis recommencez."});
        QCOMPARE(test::git({"rev-parse", "HEAD"}, repo), head);
        QCOMPARE(test::read_file(repo + "/README.md"), QByteArray("modifie\n"));
        workbook.close();
        QVERIFY(!held_open(repo + "/README.md"));
    }

    // An antivirus holding the new program a moment after the pull: the probe starts it again, and
    // the update is not undone for it.
    void version_probe_waits_for_a_held_program() {
        const QString folder = world.path("antivirus");
        QVERIFY(QDir().mkpath(folder));
        const QString exe = folder + "/varnholt.exe";
        QVERIFY(QFile::copy(helper(), exe));
        const QString native = QDir::toNativeSeparators(exe);
        const HANDLE scanning = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_READ, 0,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(scanning != INVALID_HANDLE_VALUE);
        QVERIFY(held_open(exe));
        std::thread done([scanning] {
            Sleep(1500);
            CloseHandle(scanning);
        });
        const Outcome probed = version_probe(exe, folder);
        done.join();
        QVERIFY2(probed.ok(), qPrintable(probed.ok() ? QString() : probed.error()));
    }

    // A failed pull puts the running executable back when nothing took its place.
    // A restore that fails leaves the running executable moved aside: it goes back to its path.
    // A restore that fails leaves the copy of the running program at its name, the running one aside.
    void failed_restore_leaves_a_program() {
        const QString folder = world.path("restauration");
        QDir().mkpath(folder);
        test::git({"init", "-q"}, folder);
        const QString exe = folder + "/local.exe";
        QVERIFY(QFile::copy(helper(), exe));
        test::write_file(folder + "/notes.txt", "notes\n");
        test::git({"add", "local.exe", "notes.txt"}, folder);
        test::git({"commit", "-q", "-m", "programme"}, folder);
        test::write_file(folder + "/notes.txt", "modifie\n"); // an edit to put back
        test::write_file(folder + "/.git/index.lock", "");    // the checkout cannot take the index
        QProcess running;
        running.start(exe, {"sleep"});
        QVERIFY(running.waitForStarted());
        test::LogCapture capture;
        const Expected<QString> outcome = do_self_update({folder, exe, true}, 20000);
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.error().startsWith(QLatin1String("Erreur restauration: ")),
                 qPrintable(outcome.error()));
        QCOMPARE(test::read_file(exe), test::read_file(helper()));
        QVERIFY(QFileInfo::exists(folder + "/local.exe.old")); // still the running image
        running.kill();
        running.waitForFinished();
    }

    void relaunch_through_cmd_data() {
        QTest::addColumn<QString>("folder_name");
        QTest::newRow("spaces, parentheses, &") << "Mon outil (test) & co";
        QTest::newRow("spaces and a percent sign") << "Mon outil 100% test";
        QTest::newRow("accents of the ANSI page") << "D\u00e9p\u00f4t \u00e9t\u00e9";
        QTest::newRow("Cyrillic") << "\u0420\u0435\u043f\u043e\u0437\u0438\u0442\u043e\u0440\u0438\u0439";
        QTest::newRow("& % ^ and parentheses") << "a & b 50% ^ (c)";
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
        const Outcome outcome = relaunch_program({folder, exe, true});
        QVERIFY2(outcome.ok(), qPrintable(outcome.error()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + "/relance.txt"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder + "/varnholt.exe.old"), 10000);
        QCOMPARE(test::read_file(folder + "/relance.txt").trimmed(), QByteArray("varnholt.exe"));
        if (folder_name.contains(u'%') && under_wine())
            QEXPECT_FAIL("", "wine's cmd expands the % inside the value of %~f0 again; Windows' cmd does not",
                         Continue);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder + "/_update.bat"), 5000);
    }

    // The old program still runs when the script starts: the new one starts once it has ended, and its
    // file goes.
    void relaunch_waits_for_the_old_program() {
        const QString folder = world.path("attente");
        QDir().mkpath(folder);
        const QString exe = folder + "/varnholt.exe";
        QVERIFY(QFile::copy(helper(), exe));
        QProcess old;
        old.start(exe, {"sleep-ms", "1200"});
        QVERIFY(old.waitForStarted());
        QVERIFY(rename_file(exe, folder + "/varnholt.exe.old").ok()); // as the update does
        QVERIFY(QFile::copy(helper(), exe));
        const Outcome outcome = relaunch_program({folder, exe, true});
        QVERIFY2(outcome.ok(), qPrintable(outcome.error()));
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(folder + "/relance.txt") && waited.elapsed() < 20000)
            QTest::qWait(20);
        QVERIFY(QFileInfo::exists(folder + "/relance.txt"));
        QVERIFY2(old.waitForFinished(0) || old.state() == QProcess::NotRunning,
                 "the new program started while the old one still ran");
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder + "/varnholt.exe.old"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder + "/_update.bat"), 5000);
    }

    // A cmd.exe in the program folder or the current folder is never the one that runs the script.
    void relaunch_runs_the_systems_cmd() {
        const QString folder = world.path("piege");
        QDir().mkpath(folder);
        QVERIFY(QFile::copy(helper(), folder + "/varnholt.exe"));
        QVERIFY(QFile::copy(helper(), folder + "/cmd.exe"));
        const QString before = QDir::currentPath();
        QDir::setCurrent(folder);
        const Outcome outcome = relaunch_program({folder, folder + "/varnholt.exe", true});
        QDir::setCurrent(before);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + "/relance.txt"), 20000);
        QCOMPARE(test::read_file(folder + "/relance.txt").trimmed(), QByteArray("varnholt.exe"));
    }

    // The child is in the job from its first instruction: nothing it starts can be outside it.
    void child_joins_the_job_before_it_runs() {
        BOOL self_in_job = FALSE;
        IsProcessInJob(GetCurrentProcess(), nullptr, &self_in_job);
        if (self_in_job) QSKIP("this test runs inside a job already: every child would be in one");
        for (int i = 0; i < 5; ++i) {
            const ProcessOutcome run = run_process(helper(), {"in-job"}, {.timeout_ms = 10000});
            QVERIFY(run.started);
            QCOMPARE(run.out, QByteArray("1"));
        }
    }

    // git is found in a PATH folder whose name the ANSI page cannot hold.
    void git_found_in_a_folder_outside_the_ansi_page() {
        const QString real_git = QStandardPaths::findExecutable("git");
        QVERIFY(!real_git.isEmpty());
        const QString path =
            git_folder_first_on_path(world.path("Outils \u0416\u0436 \u65e5\u672c"), real_git);
        QVERIFY(!path.isEmpty());
        QString without_git;
        for (const QString& entry : qEnvironmentVariable("PATH").split(u';'))
            if (!QFileInfo::exists(entry + "/git.exe")) without_git += entry + u';';
        EnvFor env(L"PATH", path.section(u';', 0, 0) + u';' + without_git);
        const GitResult version = run_git({"--version"});
        QCOMPARE(version.code, 0);
        QVERIFY(version.out.startsWith(QLatin1String("git version")));
    }

    // On a French desk git is still given LC_ALL=C (Git for Windows follows it as Linux's git does, whose
    // French catalogue the Linux run tests), so that what is read of its words is its English.
    void git_is_given_the_c_locale() {
        const QString folder = world.path("git-langue");
        const QString path = git_folder_first_on_path(folder, helper());
        QVERIFY(!path.isEmpty());
        EnvFor env_path(L"PATH", path);
        EnvFor env_all(L"LC_ALL", QStringLiteral("fr_FR.UTF-8"));
        EnvFor env_lang(L"LANG", QStringLiteral("fr_FR.UTF-8"));
        const GitResult seen = run_git({"locale"}, {.cwd = folder});
        QVERIFY2(seen.ok(), qPrintable(seen.err));
        QCOMPARE(seen.out, QStringLiteral("C"));
    }

    void ssh_never_waits_on_a_hidden_console_data() {
        QTest::addColumn<QString>("user_ssh_command"); // GIT_SSH_COMMAND of the user's
        QTest::addColumn<QString>("configured");       // core.sshCommand of the user's
        QTest::addColumn<QString>("seen");             // what ssh gets; "" and a wait when not batch
        QTest::newRow("nothing set: batch mode") << ""
                                                 << ""
                                                 << "ssh -o BatchMode=yes";
        QTest::newRow("GIT_SSH_COMMAND in batch mode too") << "ssh -i cle"
                                                           << ""
                                                           << "ssh -i cle -o BatchMode=yes";
        QTest::newRow("GIT_SSH_COMMAND that says BatchMode kept") << "ssh -o BatchMode=no"
                                                                  << ""
                                                                  << "ssh -o BatchMode=no";
        QTest::newRow("core.sshCommand, the Windows OpenSSH, in batch mode too")
            << ""
            << "C:/Windows/System32/OpenSSH/ssh.exe"
            << "C:/Windows/System32/OpenSSH/ssh.exe -o BatchMode=yes";
        QTest::newRow("core.sshCommand of another program kept") << ""
                                                                 << "plink -batch"
                                                                 << "";
    }
    // A fetch over ssh whose host key is new fails at once with ssh's reason, never "Timeout".
    void ssh_never_waits_on_a_hidden_console() {
        QFETCH(QString, user_ssh_command);
        QFETCH(QString, configured);
        QFETCH(QString, seen);
        const QString folder = world.path("ssh-git");
        const QString path = git_folder_first_on_path(folder, helper());
        QVERIFY(!path.isEmpty());
        QFile::remove(folder + "/ssh_command.txt");
        if (!configured.isEmpty()) test::write_file(folder + "/ssh_command.txt", configured.toUtf8());
        EnvFor env_path(L"PATH", path);
        EnvFor env_ssh(L"GIT_SSH_COMMAND", user_ssh_command);
        // In batch mode ssh fails at once: a limit far above a loaded machine's time tells that from a
        // wait on the console, which would run into it.
        const bool batch = seen.contains(QLatin1String("BatchMode=yes"));
        constexpr int NEVER_REACHED_MS = 120000;
        QElapsedTimer timer;
        timer.start();
        const GitResult fetch =
            run_git({"fetch", "origin"}, {.cwd = folder, .timeout_ms = batch ? NEVER_REACHED_MS : 3000});
        QCOMPARE(test::read_file(folder + "/ssh_seen.txt"), seen.toUtf8());
        if (batch) {
            QVERIFY2(fetch.err.contains(QLatin1String("Host key verification failed")),
                     qPrintable(fetch.err));
            QVERIFY(timer.elapsed() < NEVER_REACHED_MS / 2);
        } else {
            QCOMPARE(fetch.err, QStringLiteral("Timeout")); // the user's own ssh, as they set it
        }
    }

    // The local channels' pipes are this account's alone: their access list lets it in and nobody else
    // (a NULL DACL lets Everyone open a pipe).
    void channel_pipe_is_this_accounts_alone() {
        QLocalServer server;
        const QString name = QStringLiteral("varnholt-acces-%1").arg(QCoreApplication::applicationPid());
        QVERIFY(listen_privately(server, name).ok());
        const std::wstring pipe = (QStringLiteral("\\\\.\\pipe\\") + name).toStdWString();
        HANDLE client =
            CreateFileW(pipe.c_str(), GENERIC_READ | READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY2(client != INVALID_HANDLE_VALUE, qPrintable(windows_error_text(GetLastError())));
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const DWORD read = GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                           nullptr, &dacl, nullptr, &descriptor);
        CloseHandle(client);
        QCOMPARE(read, DWORD(ERROR_SUCCESS));
        const auto free_descriptor = qScopeGuard([descriptor] { LocalFree(descriptor); });
        QVERIFY2(dacl, "a NULL DACL: Everyone may open the pipe");

        HANDLE token = nullptr;
        QVERIFY(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        QByteArray user(256, '\0');
        DWORD size = 0;
        const bool read_user = GetTokenInformation(token, TokenUser, user.data(), DWORD(user.size()), &size);
        CloseHandle(token);
        QVERIFY(read_user);
        const PSID ours = reinterpret_cast<const TOKEN_USER*>(user.constData())->User.Sid;
        int allowed = 0;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            QVERIFY(GetAce(dacl, i, &ace));
            if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            ++allowed;
            QVERIFY2(EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, ours),
                     "the pipe lets another account in");
        }
        QVERIFY(allowed > 0);
    }

    // A rename that fails says the system's own reason.
    void rename_failure_says_the_systems_text() {
        const QString folder = world.path("verrou");
        QDir().mkpath(folder);
        const QString exe = folder + "/varnholt.exe";
        QVERIFY(QFile::copy(helper(), exe));
        // Opened without sharing deletion: it cannot be moved while this handle lives.
        HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(exe).utf16()),
                                  GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        const Outcome moved = rename_file(exe, folder + "/ailleurs.exe");
        CloseHandle(held);
        QVERIFY(!moved.ok());
        QCOMPARE(moved.error(), windows_error_text(ERROR_SHARING_VIOLATION));
        QVERIFY(!moved.error().contains(QLatin1String("generic")));
        QVERIFY(QFileInfo::exists(exe));
        QCOMPARE(rename_file(folder + "/absent.exe", folder + "/x.exe").error(),
                 windows_error_text(ERROR_FILE_NOT_FOUND));
    }
};

QTEST_GUILESS_MAIN(TestWindows)
#include "tst_windows.moc"
