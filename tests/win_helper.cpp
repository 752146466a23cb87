// A stand-in program for the Windows tests.
// - "sleep": runs for 30 seconds (a running executable to move aside).
// - "sleep-ms N": runs for N milliseconds.
// - "--version": answers as the program does when a self-update starts a new version.
// - "in-job": prints 1 when it runs inside a job object from its first instruction, else 0.
// - copied as git.exe: a git whose network commands start an ssh that asks on the console, unless
//   GIT_SSH_COMMAND holds "BatchMode=yes" (then it fails at once, as ssh does). "config --get
//   core.sshCommand" answers from ssh_command.txt beside it. What it saw goes to ssh_seen.txt.
//   "locale" prints the LC_ALL it was given.
// - otherwise: writes its own file name to relance.txt beside itself (proof that the relaunch started
//   it, and which program it was) and ends.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <windows.h>

#include <cstdio>

namespace {

QString beside(const char* name) {
    return QCoreApplication::applicationDirPath() + u'/' + QLatin1String(name);
}

int as_git(const QStringList& args) {
    if (args.contains("--version")) {
        std::puts("git version 0 (stand-in)");
        return 0;
    }
    if (args.contains("locale")) {
        std::fputs(qgetenv("LC_ALL").constData(), stdout);
        return 0;
    }
    if (args.contains("config")) {
        QFile configured(beside("ssh_command.txt"));
        if (!configured.open(QIODevice::ReadOnly)) return 1;
        std::fputs(configured.readAll().constData(), stdout);
        return 0;
    }
    const QString ssh_command = qEnvironmentVariable("GIT_SSH_COMMAND");
    QFile seen(beside("ssh_seen.txt"));
    if (seen.open(QIODevice::WriteOnly)) seen.write(ssh_command.toUtf8());
    seen.close();
    if (ssh_command.contains(QLatin1String("BatchMode=yes"))) {
        std::fputs("Host key verification failed.\r\nfatal: Could not read from remote repository.\r\n",
                   stderr);
        return 128;
    }
    // ssh asks whether to trust the host: on a console nobody sees, nobody answers.
    HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    wchar_t answer[16];
    DWORD read = 0;
    if (console == INVALID_HANDLE_VALUE || !ReadConsoleW(console, answer, 16, &read, nullptr))
        Sleep(INFINITE);
    return 128;
}

} // namespace

int main(int argc, char* argv[]) {
    BOOL in_job = FALSE; // before anything else runs
    IsProcessInJob(GetCurrentProcess(), nullptr, &in_job);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (QFileInfo(app.applicationFilePath()).fileName().compare("git.exe", Qt::CaseInsensitive) == 0)
        return as_git(args);
    if (args.value(0) == "in-job") {
        std::fputs(in_job ? "1" : "0", stdout);
        return 0;
    }
    if (args.value(0) == "--version") { // as the program answers a self-update
        std::puts("Varnholt 0.0.0 (stand-in)");
        return 0;
    }
    if (args.value(0) == "sleep") {
        QThread::sleep(30);
        return 0;
    }
    if (args.value(0) == "sleep-ms") {
        QThread::msleep(args.value(1).toULong());
        return 0;
    }
    QFile marker(beside("relance.txt"));
    if (!marker.open(QIODevice::WriteOnly)) return 1;
    marker.write(QFileInfo(app.applicationFilePath()).fileName().toUtf8() + '\n');
    return 0;
}
