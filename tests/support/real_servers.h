#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vh::test {

// A server the users have, started on a free port of 127.0.0.1 by the constructor and stopped by the
// destructor. When it cannot start, port stays 0 and error says why. POSIX only.
class LoopbackDaemon {
  public:
    ~LoopbackDaemon();
    int port = 0;
    QString error;

  protected:
    LoopbackDaemon();
    // Starts program in the foreground and waits until `port` takes connections.
    void start(const QString& program, const QStringList& args, int wanted_port);
    QTemporaryDir dir_; // its configuration, keys and logs
    QProcess process_;
};

// Apache (apache2) serving the bare repositories under root through git-http-backend, as git's own
// documentation describes, behind Basic authentication for one account.
class ApacheGitServer : public LoopbackDaemon {
  public:
    ApacheGitServer(const QString& root, const QString& user, const QString& password);
    // "http://127.0.0.1:<port>/<name>.git"
    QString url(const QString& name) const;
};

// git's own daemon serving the bare repositories under root that hold a git-daemon-export-ok file.
class GitDaemon : public LoopbackDaemon {
  public:
    explicit GitDaemon(const QString& root);
    // "git://127.0.0.1:<port>/<name>.git"
    QString url(const QString& name) const;
};

// OpenSSH's sshd letting the current user in with a key of its own. The client side is an ssh command
// (for GIT_SSH_COMMAND) with that key and its own known-hosts file, empty until trust_host_key().
class SshServer : public LoopbackDaemon {
  public:
    SshServer();
    QString ssh_command() const;
    // The same, with a key the server does not know.
    QString ssh_command_with_other_key() const;
    void trust_host_key();
    // "ssh://<user>@127.0.0.1:<port><path>"
    QString url(const QString& path) const;
};

} // namespace vh::test
