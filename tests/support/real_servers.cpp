/*
 * Runs real Apache, git daemon and sshd processes on loopback ports for as long as their objects
 * live. Each constructor picks a free port, writes what configuration the server needs into the
 * temporary folder, then hands the command line to the shared start, which polls until the port
 * answers or the process ends. The outcome is left in port and error, so callers look at these
 * before using a URL. URLs and ssh commands are built from the port and the folder, and hold only
 * while the object lives.
 */
#include "real_servers.h"

#include "git_fixture.h"
#include "loopback.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vh::test {

namespace {

// The longest wait for a server to take connections, in milliseconds.
constexpr int START_MS = 15000;

bool takes_connections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(port));
    // A completed connection is the whole test: no byte is sent, so it works for HTTP, git and ssh
    // alike.
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return open;
}

QString user_name() {
    // The entry belongs to the C library and may be overwritten by a later lookup, so the name is
    // copied out at once. An account without an entry gives an empty name.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// Readable by the account a server runs as: Apache started by root serves as www-data.
void open_to_others(const QString& path) {
    // Adds to the permissions already there and touches this path alone, not what a folder
    // contains. On a folder the execute bits are what lets another account pass through it.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::ExeOther);
}

} // namespace

LoopbackDaemon::LoopbackDaemon() {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // The server ends with the test, also when the test is killed (a time-out, a crash): a stopped
    // test must never leave a server listening. (Apache's and sshd's own children end with them.)
    const pid_t test = ::getpid();
    // Runs in the child between fork and exec, so it keeps to plain system calls. The parent's id
    // is taken before the fork, for the child to compare with.
    process_.setChildProcessModifier([test] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != test) ::_exit(1); // the test ended before the line above
    });
}

LoopbackDaemon::~LoopbackDaemon() {
    // Also the way out when a constructor gave up before starting anything.
    if (process_.state() == QProcess::NotRunning) return;
    // SIGTERM first, so that the server can stop its own children; SIGKILL only after five
    // seconds. The wait comes before dir_ is destroyed, so the folder outlives the process using
    // it.
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void LoopbackDaemon::start(const QString& program, const QStringList& args, int wanted_port) {
    if (program.isEmpty()) {
        error = QStringLiteral("not installed (scripts/install-packages installs it)");
        return;
    }
    process_.start(program, args);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < START_MS) {
        // The wait is also the pause between attempts: it returns false after 100 ms if the server
        // still runs, which makes about 150 attempts in the 15 seconds. A program that could not
        // be launched is caught here too, and its output goes into the error.
        if (process_.state() == QProcess::NotRunning || process_.waitForFinished(100)) {
            error = QStringLiteral("%1 ended: %2").arg(program, QString::fromLocal8Bit(process_.readAll()));
            return;
        }
        // port is set only here, so a non-zero port means that a connection has succeeded.
        if (takes_connections(wanted_port)) {
            port = wanted_port;
            return;
        }
    }
    // The process may still be running at this point; the destructor stops it.
    error = QStringLiteral("%1 did not listen on port %2").arg(program).arg(wanted_port);
}

ApacheGitServer::ApacheGitServer(const QString& root, const QString& user, const QString& password) {
    const QString conf = dir_.filePath(QStringLiteral("httpd.conf"));
    const QString modules = QStringLiteral("/usr/lib/apache2/modules");
    // Chosen before the configuration is written, since Listen needs the number; start then polls
    // the same one.
    const int wanted = closed_loopback_port();
    QString text = QStringLiteral("ServerRoot \"%1\"\nServerName 127.0.0.1\nListen 127.0.0.1:%2\n"
                                  "PidFile %1/httpd.pid\nErrorLog %1/error.log\nLogLevel warn\n")
                       .arg(dir_.path())
                       .arg(wanted);
    // Only root can change account. Otherwise Apache keeps the test's own account, which already
    // owns the folder.
    if (::geteuid() == 0) {
        text += QStringLiteral("User www-data\nGroup www-data\n");
        open_to_others(dir_.path());
        open_to_others(root);
    }
    // cgid rather than cgi, because mpm_event is threaded; ScriptSock below is the socket its CGI
    // daemon listens on.
    for (const char* module : {"mpm_event", "authz_core", "authz_user", "authn_core", "authn_file",
                               "auth_basic", "alias", "cgid", "env"})
        text += QStringLiteral("LoadModule %1_module %2/mod_%1.so\n").arg(QLatin1String(module), modules);
    // git's documentation: git-http-backend as a CGI script for every path, every repository exported.
    // Two addresses answer as a server in trouble does: /interdit.git refuses every account (403),
    // /panne.git runs a CGI script that prints no headers (500).
    text += QStringLiteral("ScriptSock %1/cgisock\n"
                           "SetEnv GIT_PROJECT_ROOT %2\nSetEnv GIT_HTTP_EXPORT_ALL 1\n"
                           "SetEnv GIT_CONFIG_COUNT 1\nSetEnv GIT_CONFIG_KEY_0 safe.directory\n"
                           "SetEnv GIT_CONFIG_VALUE_0 *\n"
                           "ScriptAlias /panne.git %1/panne.cgi\n"
                           "ScriptAlias / /usr/lib/git-core/git-http-backend/\n"
                           "<Location />\n  AuthType Basic\n  AuthName \"Depots\"\n"
                           "  AuthUserFile %1/htpasswd\n  Require valid-user\n</Location>\n"
                           "<Location /interdit.git>\n  Require all denied\n</Location>\n")
                .arg(dir_.path(), root);
    write_script(dir_.filePath(QStringLiteral("panne.cgi")), "#!/bin/sh\necho pas un en-tete\n");
    open_to_others(dir_.filePath(QStringLiteral("panne.cgi")));
    write_file(conf, text.toUtf8());
    // htpasswd's {SHA} form: the base64 of the password's SHA-1.
    write_file(dir_.filePath(QStringLiteral("htpasswd")),
               user.toUtf8() + ":{SHA}" +
                   QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toBase64() + '\n');
    // The sbin folder is named because an ordinary user's PATH often lacks it. Not found gives an
    // empty path, which start reports as not installed.
    const QString apache =
        QStandardPaths::findExecutable(QStringLiteral("apache2"), {"/usr/sbin", "/usr/bin"});
    // FOREGROUND keeps Apache as the direct child; if it detached, start would take the first
    // process's exit for a failure.
    start(apache, {QStringLiteral("-f"), conf, QStringLiteral("-DFOREGROUND")}, wanted);
}

QString ApacheGitServer::url(const QString& name) const {
    return QStringLiteral("http://127.0.0.1:%1/%2.git").arg(port).arg(name);
}

SshServer::SshServer() {
    // Two pairs: one identifies the server, the other the client. ssh-keygen writes the private
    // key at the path and the public one beside it with .pub added.
    const QString key = dir_.filePath(QStringLiteral("host_key"));
    const QString client_key = dir_.filePath(QStringLiteral("client_key"));
    for (const QString& path : {key, client_key})
        if (QProcess::execute(QStringLiteral("ssh-keygen"),
                              {"-q", "-t", "ed25519", "-N", "", "-C", "", "-f", path}) != 0) {
            error = QStringLiteral("ssh-keygen failed");
            return;
        }
    // The client's public key is the only one that opens the account.
    QFile::copy(client_key + QStringLiteral(".pub"), dir_.filePath(QStringLiteral("authorized_keys")));
    write_file(dir_.filePath(QStringLiteral("known_hosts")), {});
    const int wanted = closed_loopback_port();
    write_file(dir_.filePath(QStringLiteral("sshd_config")),
               QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3/sshd.pid\n"
                              "AuthorizedKeysFile %3/authorized_keys\nPasswordAuthentication no\n"
                              "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                              "PermitRootLogin prohibit-password\nAllowUsers %4\n")
                   .arg(wanted)
                   .arg(key, dir_.path(), user_name())
                   .toUtf8());
    // Its privilege separation folder, which the system's service would make (as root only).
    if (::geteuid() == 0) QDir().mkpath(QStringLiteral("/run/sshd"));
    // sshd insists on being run by an absolute path, which findExecutable returns.
    const QString sshd = QStandardPaths::findExecutable(QStringLiteral("sshd"), {"/usr/sbin", "/usr/bin"});
    // -D keeps sshd from detaching and -e sends its log to standard error, which the merged
    // channels carry into the error text.
    start(sshd,
          {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), dir_.filePath("sshd_config")},
          wanted);
}

// root is given twice: as the base path it is put before the path in the URL, and as the last
// argument it limits what may be served to that folder.
GitDaemon::GitDaemon(const QString& root) {
    const int wanted = closed_loopback_port();
    // No --export-all: a repository is served only with a git-daemon-export-ok file, as on a server.
    start(QStringLiteral("git"),
          {QStringLiteral("daemon"), QStringLiteral("--reuseaddr"), QStringLiteral("--listen=127.0.0.1"),
           QStringLiteral("--port=%1").arg(wanted), QStringLiteral("--base-path=") + root, root},
          wanted);
}

QString GitDaemon::url(const QString& name) const {
    return QStringLiteral("git://127.0.0.1:%1/%2.git").arg(port).arg(name);
}

// The key is made on the first call and reused afterwards; ssh-keygen would stop to ask before
// overwriting it. The known-hosts file is the shared one, so once the host is trusted only the
// account key can be refused.
QString SshServer::ssh_command_with_other_key() const {
    const QString key = dir_.filePath(QStringLiteral("other_key"));
    if (!QFileInfo::exists(key))
        QProcess::execute(QStringLiteral("ssh-keygen"),
                          {"-q", "-t", "ed25519", "-N", "", "-C", "", "-f", key});
    return QStringLiteral("ssh -F /dev/null -o IdentitiesOnly=yes -i %1 -o UserKnownHostsFile=%2/known_hosts")
        .arg(key, dir_.path());
}

// With /dev/null as configuration and IdentitiesOnly, neither the user's own ssh settings nor the
// keys in an agent can change the outcome.
QString SshServer::ssh_command() const {
    return QStringLiteral(
               "ssh -F /dev/null -o IdentitiesOnly=yes -i %1/client_key -o UserKnownHostsFile=%1/known_hosts")
        .arg(dir_.path());
}

void SshServer::trust_host_key() {
    const QByteArray key = read_file(dir_.filePath(QStringLiteral("host_key.pub")));
    write_file(dir_.filePath(QStringLiteral("known_hosts")),
               QStringLiteral("[127.0.0.1]:%1 ").arg(port).toUtf8() + key);
}

// path follows the port directly, so it must begin with a slash: "/srv/a.git" on port 40022 ends
// in ":40022/srv/a.git".
QString SshServer::url(const QString& path) const {
    return QStringLiteral("ssh://%1@127.0.0.1:%2%3").arg(user_name()).arg(port).arg(path);
}

} // namespace vh::test
