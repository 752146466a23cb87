#include "core/askpass.h"
#include "repos/actions.h"
#include "repos/check.h"
#include "repos/explain.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/loopback.h"
#include "support/real_servers.h"
#ifndef Q_OS_WIN
#include "support/http_git_server.h"
#endif

#include <QtTest>

#include <memory>

using namespace vh;

namespace {

const QString NOT_FOUND_CLONE =
    QStringLiteral("Depot introuvable sur le serveur : verifiez l'adresse (url) dans config.ini.");
const QString NOT_FOUND_CHECK = QStringLiteral(
    "Depot introuvable sur le serveur : verifiez l'adresse de origin de ce depot (ci-dessous).");
const QString CREDENTIALS = QStringLiteral("Le serveur demande un identifiant valide.");
const QString UNREACHABLE = QStringLiteral("Serveur injoignable : verifiez le reseau ou le VPN.");
const QString NO_ACCESS =
    QStringLiteral("Ce compte n'a pas acces a ce depot : demandez l'acces a l'administrateur du serveur.");

// Messages that git printed with what a server told it, as users meet them: those of the servers
// below, run by the tests, and those of servers the tests cannot run (a hosting service, gitolite). Every
// text the explanation table looks for must be in one of them.
const char* const REAL_MESSAGES[] = {
    // Apache with git-http-backend, below.
    "fatal: repository 'http://127.0.0.1:40000/absent.git/' not found",
    "fatal: Authentication failed for 'http://127.0.0.1:40000/depot.git/'",
    "fatal: could not read Username for 'http://127.0.0.1:40000': terminal prompts disabled",
    "fatal: could not read Password for 'http://bob@127.0.0.1:40000': terminal prompts disabled",
    "fatal: unable to access 'http://127.0.0.1:40000/interdit.git/': The requested URL returned error: 403",
    "fatal: unable to access 'http://127.0.0.1:40000/panne.git/': The requested URL returned error: 500",
    // curl before git 2.x's own 404 line, and a proxy.
    "fatal: unable to access 'http://srv/x.git/': The requested URL returned error: 404",
    "fatal: unable to access 'http://srv/x.git/': The requested URL returned error: 401",
    // Apache refusing an account the repository, and a connection cut during the transfer.
    "fatal: unable to access 'http://127.0.0.1:40000/interdit.git/': The requested URL returned error: 403",
    "error: RPC failed; curl 18 transfer closed with outstanding read data remaining\nfatal: early EOF\n"
    "fatal: fetch-pack: invalid index-pack output",
    "fatal: the remote end hung up unexpectedly",
    "error: 1234 bytes of body are still expected\nfetch-pack: unexpected disconnect while reading sideband "
    "packet\nfatal: early EOF",
    // git daemon, for a name it does not serve.
    "fatal: remote error: access denied or repository not exported: /absent.git",
    // sshd, below.
    "Host key verification failed.\nfatal: Could not read from remote repository.",
    "fatal: '/srv/absent.git' does not appear to be a git repository",
    "git@127.0.0.1: Permission denied (publickey).\nfatal: Could not read from remote repository.",
    // A hosting service over https (its own "remote:" line is its, git's line is read) and over ssh,
    // and gitolite's.
    "remote: Repository not found.\nfatal: repository 'https://forge/x.git/' not found",
    "ERROR: Repository not found.\nfatal: Could not read from remote repository.",
    "FATAL: R any depot bob DENIED by fallthru\n(or you mis-spelled the reponame)\nfatal: Could not read "
    "from "
    "remote repository.",
    // The network and the machine.
    "fatal: unable to access 'http://127.0.0.1:1/x/': Failed to connect to 127.0.0.1 port 1 after 0 ms: "
    "Connection refused",
    "fatal: unable to access 'http://nas/x/': Could not resolve host: nas",
    "ssh: connect to host 10.0.0.9 port 22: Network is unreachable",
    "ssh: connect to host 10.0.0.9 port 22: No route to host",
    "ssh: connect to host 10.0.0.9 port 22: Connection timed out",
    "fatal: unable to access 'https://srv/x/': SSL certificate problem: self-signed certificate",
    "fatal: unable to access 'https://srv/x/': server certificate verification failed. CAfile: none",
    "error: unable to write file x: No space left on device",
    // git's own, in a working copy.
    "fatal: Unable to create '/d/.git/index.lock': File exists.",
    "error: cannot lock ref 'refs/remotes/origin/main': is at 1234 but expected 5678",
    "fatal: Unable to create '/d/.git/refs/heads/main.lock': File exists.",
    "fatal: Not possible to fast-forward, aborting.",
    "fatal: detected dubious ownership in repository at '/srv/partage/depot'\nTo add an exception for this "
    "directory, call:\n\n\tgit config --global --add safe.directory /srv/partage/depot",
    "error: The following untracked working tree files would be overwritten by merge:\n\tx.txt",
    "error: Your local changes to the following files would be overwritten by merge:\n\tx.txt",
};

} // namespace

// The messages git prints with the servers users have, each turned into its French line: for a clone
// (config.ini's url) and for a check (the working copy's origin).
class TestServerErrors : public QObject {
    Q_OBJECT
    test::GitWorld world;
    QString remote;

    // The French line a clone of url gives, and the one a check of a working copy whose origin is url.
    std::pair<QString, QString> lines_for(const QString& url) {
        const QString name = world.fresh_path("essai").section('/', -1);
        const Outcome clone = do_clone({name, url, "../" + name}, {.timeout_ms = 10000});
        const QString clone_line =
            clone.ok() ? QString() : explain_git_failure(clone.error(), Address::Config);
        const QString path = world.clone(remote, name + "-copie");
        test::git({"remote", "set-url", "origin", url}, path);
        const RepoResult checked =
            check_repo({name + "-copie", remote, "../" + name + "-copie"}, {.timeout_ms = 10000});
        return {clone_line, checked.error.value_or(QString()).section(u'\n', 0, 0)};
    }

    void compare_lines(const QString& url, const QString& clone, const QString& check) {
        const auto [clone_line, check_line] = lines_for(url);
        QCOMPARE(clone_line, clone);
        QCOMPARE(check_line, check);
    }

  private slots:
    void initTestCase() {
        test::isolate_git_environment();
        test::use_program_folder(world.path("programme"));
        set_password_channel({}, {}); // no window: a password question fails at once
        remote = world.make_remote("depot");
    }

    void every_pattern_is_a_real_message() {
        for (const QLatin1String& pattern : explanation_patterns()) {
            const bool seen =
                std::any_of(std::begin(REAL_MESSAGES), std::end(REAL_MESSAGES), [&](const char* m) {
                    return QString::fromUtf8(m).contains(pattern, Qt::CaseInsensitive);
                });
            QVERIFY2(seen, pattern.data());
        }
        for (const char* message : REAL_MESSAGES)
            QVERIFY2(!explain_git_failure(QString::fromUtf8(message), Address::Config).isEmpty(), message);
    }

#ifndef Q_OS_WIN
    void apache_data() {
        QTest::addColumn<QString>("address"); // {user}:{password}@ and the repository
        QTest::addColumn<QString>("clone");
        QTest::addColumn<QString>("check");
        QTest::newRow("unknown repository") << "bob:s3cret@/absent" << NOT_FOUND_CLONE << NOT_FOUND_CHECK;
        QTest::newRow("wrong password") << "bob:faux@/depot"
                                        << "Identifiants refuses par 127.0.0.1:%1."
                                        << "Identifiants refuses par 127.0.0.1:%1.";
        QTest::newRow("no account, nobody to ask") << "/depot" << CREDENTIALS << CREDENTIALS;
        QTest::newRow("refused to this account (403)") << "bob:s3cret@/interdit" << NO_ACCESS << NO_ACCESS;
        QTest::newRow("the server fails (500)")
            << "bob:s3cret@/panne"
            << "Le serveur a repondu par une erreur (500) : reessayez plus tard."
            << "Le serveur a repondu par une erreur (500) : reessayez plus tard.";
    }
    void apache() {
        QFETCH(QString, address);
        QFETCH(QString, clone);
        QFETCH(QString, check);
        test::ApacheGitServer server(world.path(""), "bob", "s3cret");
        QVERIFY2(server.port, qPrintable(server.error));
        const QString account = address.section(u'/', 0, 0);
        const QString url =
            QStringLiteral("http://") + account +
            QStringLiteral("127.0.0.1:%1/%2.git").arg(server.port).arg(address.section(u'/', 1));
        compare_lines(url, clone.contains("%1") ? clone.arg(server.port) : clone,
                      check.contains("%1") ? check.arg(server.port) : check);
    }

    void ssh_data() {
        QTest::addColumn<QString>("case_name");
        QTest::addColumn<QString>("line");
        QTest::newRow("unknown host key")
            << "host_key"
            << "Cle du serveur SSH inconnue : connectez-vous une fois avec ssh pour l'accepter.";
        QTest::newRow("a path that is no repository") << "wrong_path"
                                                      << "";
        QTest::newRow("a key the server refuses") << "refused_key" << CREDENTIALS;
    }
    void ssh() {
        QFETCH(QString, case_name);
        QFETCH(QString, line);
        test::SshServer server;
        QVERIFY2(server.port, qPrintable(server.error));
        if (case_name != "host_key") server.trust_host_key();
        qputenv("GIT_SSH_COMMAND",
                (case_name == "refused_key" ? server.ssh_command_with_other_key() : server.ssh_command())
                    .toUtf8());
        const QString url = server.url(case_name == "wrong_path" ? world.path("absent.git") : remote);
        const auto [clone_line, check_line] = lines_for(url);
        qunsetenv("GIT_SSH_COMMAND");
        QCOMPARE(clone_line, line.isEmpty() ? NOT_FOUND_CLONE : line);
        QCOMPARE(check_line, line.isEmpty() ? NOT_FOUND_CHECK : line);
    }

    // An unknown host key on a desktop (DISPLAY set, no terminal): the French line and ssh's own words,
    // never those of an askpass program ssh would start on its own.
    void ssh_host_key_without_askpass_noise() {
        test::SshServer server;
        QVERIFY2(server.port, qPrintable(server.error));
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":0");
        qputenv("GIT_SSH_COMMAND", server.ssh_command().toUtf8());
        const auto back = qScopeGuard([&] {
            qunsetenv("GIT_SSH_COMMAND");
            if (display.isNull())
                qunsetenv("DISPLAY");
            else
                qputenv("DISPLAY", display);
        });
        const QString path = world.clone(remote, "cle-inconnue");
        test::git({"remote", "set-url", "origin", server.url(remote)}, path);
        const QString error = check_repo({"cle-inconnue", remote, "../cle-inconnue"}, {.timeout_ms = 10000})
                                  .error.value_or(QString());
        QVERIFY2(error.contains(QLatin1String("Host key verification failed")), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String("askpass")), qPrintable(error));
    }

    void git_daemon_data() {
        QTest::addColumn<QString>("repository");
        QTest::newRow("not exported") << "depot";
        QTest::newRow("not there") << "absent";
    }
    // git daemon refuses a name it does not serve, exported or not, in its one refusal ("remote error:
    // access denied or repository not exported"): a French line says what to check, and the card keeps
    // the daemon's words as the server's.
    void git_daemon() {
        QFETCH(QString, repository);
        test::GitDaemon server(world.path(""));
        QVERIFY2(server.port, qPrintable(server.error));
        compare_lines(server.url(repository),
                      QStringLiteral("Depot absent du serveur ou non partage : verifiez l'adresse (url) dans "
                                     "config.ini."),
                      QStringLiteral(
                          "Depot absent du serveur ou non partage : verifiez l'adresse de origin de ce depot "
                          "(ci-dessous)."));
        const QString name = world.fresh_path("daemon").section('/', -1);
        test::git({"remote", "set-url", "origin", server.url(repository)}, world.clone(remote, name));
        const QString error =
            check_repo({name, remote, "../" + name}, {.timeout_ms = 10000}).error.value_or(QString());
        QVERIFY2(
            error.endsWith(QStringLiteral("Erreur fetch : Le serveur dit : access denied or repository not "
                                          "exported: /%1.git")
                               .arg(repository)),
            qPrintable(error));
    }

#ifndef Q_OS_WIN
    // A connection cut during the transfer: the card says so in French, keeps that line (not git's
    // "Cloning into ..."), and the counts git's server side sent as it prepared the pack are no
    // words of the server's.
    void connection_cut_during_the_transfer() {
        const QString bare = world.make_remote("coupe");
        world.push_commits(bare, {"Un", "Deux"});
        test::HttpGitServer server(world.dir.path(), {.cut_pack = true});
        const QString url = QStringLiteral("http://127.0.0.1:%1/coupe.git").arg(server.port);
        const QString cut = QStringLiteral("La connexion a ete coupee pendant le transfert : reessayez.");
        const auto [clone_line, check_line] = lines_for(url);
        QCOMPARE(clone_line, cut);
        QCOMPARE(check_line, cut);
        const Outcome clone = do_clone({"coupe-clone", url, "../coupe-clone"}, {.timeout_ms = 10000});
        QVERIFY(!clone.ok());
        QVERIFY2(!clone.error().contains(QLatin1String("Cloning into")), qPrintable(clone.error()));
        QVERIFY2(!with_explanation(clone.error(), Address::Config).contains(QLatin1String("Le serveur dit")),
                 qPrintable(with_explanation(clone.error(), Address::Config)));
    }
#endif

#ifndef Q_OS_WIN
    // A working copy whose origin has no repository on the server: the card names that address under
    // the advice, its password masked.
    void missing_repository_names_its_address() {
        test::HttpGitServer server(world.dir.path());
        const QString url = QStringLiteral("http://bob:s3cret@127.0.0.1:%1/absent.git").arg(server.port);
        const QString name = world.fresh_path("origine").section('/', -1);
        test::git({"remote", "set-url", "origin", url}, world.clone(remote, name));
        const QStringList lines = check_repo({name, remote, "../" + name}, {.timeout_ms = 10000})
                                      .error.value_or(QString())
                                      .split(u'\n');
        QCOMPARE(lines.value(0), NOT_FOUND_CHECK);
        QCOMPARE(
            lines.value(1),
            QStringLiteral("Adresse de origin : http://bob:***@127.0.0.1:%1/absent.git").arg(server.port));
        QVERIFY(lines.value(2).startsWith(QLatin1String("Erreur fetch : ")));
    }
#endif

    // What a server says (its refusal, its "remote:" lines) is never read as git's own words: a server
    // cannot make a card say "Branche divergente" or name a server of its choosing.
    void server_words_are_the_servers_data() {
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<QByteArray>("remote_words");
        QTest::addColumn<QString>("shown");
        QTest::newRow("refusal: not possible to fast-forward")
            << QByteArray("Not possible to fast-forward") << QByteArray()
            << "Le serveur dit : Not possible to fast-forward";
        QTest::newRow("refusal: authentication failed")
            << QByteArray("Authentication failed for 'http://banque.example/'") << QByteArray()
            << "Le serveur dit : Authentication failed for 'http://banque.example/'";
        QTest::newRow("remote line: authentication failed")
            << QByteArray() << QByteArray("Authentication failed for 'http://banque.example/'")
            << "Le serveur dit : Authentication failed for 'http://banque.example/'";
    }
    void server_words_are_the_servers() {
        QFETCH(QByteArray, refusal);
        QFETCH(QByteArray, remote_words);
        QFETCH(QString, shown);
        test::HttpGitServer server(world.dir.path(), {.refusal = refusal, .remote_words = remote_words});
        const QString url = QStringLiteral("http://127.0.0.1:%1/depot.git").arg(server.port);
        const QString name = world.fresh_path("paroles").section('/', -1);
        const QString path = world.clone(remote, name);
        test::git({"remote", "set-url", "origin", url}, path);
        world.push_commits(remote, {QString::fromLatin1(QTest::currentDataTag())}); // something to fetch
        const QString error =
            check_repo({name, url, "../" + name}, {.timeout_ms = 10000}).error.value_or(QString());
        const QStringList lines = error.split(u'\n');
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(shown); }),
                 qPrintable(error));
        for (const QString& ours :
             {QStringLiteral("Branche divergente"), QStringLiteral("Identifiants refuses"),
              QStringLiteral("banque.example.")})
            QVERIFY2(!lines.value(0).startsWith(ours) && !lines.value(0).endsWith(ours), qPrintable(error));
        QVERIFY(!error.contains(QLatin1String("remote error:")));
    }
#endif

    void closed_port() {
        compare_lines(QStringLiteral("http://127.0.0.1:%1/depot.git").arg(test::closed_loopback_port()),
                      UNREACHABLE, UNREACHABLE);
    }
};

QTEST_GUILESS_MAIN(TestServerErrors)
#include "tst_server_errors.moc"
