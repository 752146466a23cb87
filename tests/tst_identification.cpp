#include "core/askpass.h"
#include "core/git.h"
#include "core/log.h"
#include "core/paths.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#ifndef Q_OS_WIN
#include "support/real_servers.h"
#endif
#include "channels/password_channel.h"
#include "support/ui_fixture.h"
#include "ui/controllers/watch_controller.h"
#include "ui/widgets/identification_dialog.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <thread>

#ifndef Q_OS_WIN
#include "channels/channel_peer.h"
#include "channels/local_server.h"

#include <sys/resource.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace vh;

namespace {

const QString USER = QStringLiteral("bob");
const QString PASSWORD = QStringLiteral("mot-de-passe-42");

// The dialog answered as a person would: through the fields' and buttons' accessible names.
void answer(IdentificationDialog* dialog, const QString& user, const QString& password,
            const QString& button) {
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
        if (field->accessibleName() == QLatin1String("Utilisateur")) field->setText(user);
        if (field->accessibleName() == QLatin1String("Mot de passe")) field->setText(password);
    }
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->accessibleName() == button) b->click();
}

QString log_text() {
    QString all;
    for (const QString& name : QDir(get_log_dir()).entryList(QDir::Files))
        all += QString::fromUtf8(test::read_file(get_log_dir() + u'/' + name));
    return all;
}

// The program, beside the tests' folder.
QString helper_program() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../" VARNHOLT_EXE);
}

// The helper started as git starts it: the question as its argument, the command's ticket in its
// environment. Returns the line it printed (git reads up to the first CR or LF: Windows' console
// streams end it with CR LF), or "exit N" when it failed.
// The helper asked by git for a command; with `another_process`, from a git process of its own (a
// submodule's fetch): two shells between it and the test, a new one each time.
QString ask_helper(const PasswordTicket& ticket, const QString& question, bool another_process = false) {
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : ticket.environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    helper.setProcessEnvironment(env);
    if (another_process)
        helper.start("/bin/sh", {"-c", "sh -c '\"$0\" \"$1\"; exit $?' \"$0\" \"$1\"; exit $?",
                                 helper_program(), question});
    else
        helper.start(helper_program(), {question});
    if (!QTest::qWaitFor([&] { return helper.state() == QProcess::NotRunning; }, 30000)) return "hung";
    if (helper.exitCode() != 0) return QStringLiteral("exit %1").arg(helper.exitCode());
    const QByteArray out = helper.readAllStandardOutput();
    if (!out.endsWith('\n')) return QStringLiteral("no line end");
    return QString::fromUtf8(out.chopped(out.endsWith("\r\n") ? 2 : 1));
}

} // namespace

class TestIdentification : public QObject {
    Q_OBJECT
    test::GitWorld world;
#ifndef Q_OS_WIN
    std::unique_ptr<test::ApacheGitServer> server;
#endif
    QString host;

    std::unique_ptr<App> window(test::RecordedDesktop& desktop) {
        auto app = test::open_window(world.fresh_path("programme"), "[varnholt]\n", desktop);
        if (app) app->password_channel().use_helper(helper_program());
        return app;
    }

#ifndef Q_OS_WIN
    // A window whose git asks it for passwords, checking `count` clones of the served repository (at
    // url, Apache's unless given).
    std::unique_ptr<App> window_on_server(test::RecordedDesktop& desktop, int count, QString url = {}) {
        if (url.isEmpty()) url = server->url("depot");
        auto app = window(desktop);
        if (!app) return nullptr;
        QByteArray config;
        for (int i = 1; i <= count; ++i) {
            const QString name = QStringLiteral("servi%1").arg(i);
            const QString path =
                world.clone(world.path("depot.git"), world.fresh_path(name).section('/', -1));
            test::git({"remote", "set-url", "origin", url}, path);
            config += test::repo_section(name, url, path);
        }
        test::write_file(get_config_path(), config);
        return app;
    }
#endif

    // Presses "Rafraichir" and waits for the check on screen.
    static bool check_again(App& app) {
        test::WindowWatch watch(app);
        test::button(app, "refresh")->click();
        return watch.settled();
    }

    // Answers every dialog in turn with the next password of the list (the last one from then on);
    // counts them and notes whom each was for when it closed.
    struct Answering {
        QStringList passwords;
        int asked = 0;
        QStringList repositories;
        QStringList plain_warnings;
    };
    void answer_dialogs(App& app, Answering& answering) {
        connect(&app, &App::identification_shown, this, [&answering](IdentificationDialog* d) {
            ++answering.asked;
            if (auto* warning = d->findChild<QLabel*>("plain")) answering.plain_warnings << warning->text();
            connect(d, &QDialog::finished, d, [&answering, d] {
                auto* repositories = d->findChild<QLabel*>("repositories");
                answering.repositories << (repositories->isVisibleTo(d) ? repositories->text() : QString());
            });
            const QString password =
                answering.passwords.value(answering.asked - 1, answering.passwords.last());
            QTimer::singleShot(300, d, [=] { answer(d, USER, password, "OK"); });
        });
    }

  private slots:
    void init() {
        forget_passwords(); // each test starts as a fresh session
    }

    void initTestCase() {
        test::init_window_tests();
        world.make_remote("depot");
#ifndef Q_OS_WIN
        server = std::make_unique<test::ApacheGitServer>(world.path(""), USER, PASSWORD);
        QVERIFY2(server->port, qPrintable(server->error));
        host = QStringLiteral("127.0.0.1:%1").arg(server->port);
#endif
    }

    // Git LFS asks per request and, refused, asks again from the same process, without end: that
    // process's question after its password went is a refusal. The answer is forgotten, never sent again
    // by itself, and a person is asked; a later command finds no answer kept. Another process of the
    // command (a submodule's fetch) asks afresh and gets the answer.
    void asked_again_is_a_refusal() {
        test::RecordedDesktop desktop;
        auto app = window(desktop);
        QVERIFY(app);
        int asked = 0;
        connect(app.get(), &App::identification_shown, this, [&](IdentificationDialog* d) {
            ++asked;
            QTimer::singleShot(50, d, [=] { answer(d, USER, PASSWORD, asked == 1 ? "OK" : "Annuler"); });
        });
        const PasswordTicket ticket = open_password_ticket();
        QCOMPARE(ask_helper(ticket, "Username for 'http://127.0.0.1:9': "), USER);
        QCOMPARE(ask_helper(ticket, "Password for 'http://bob@127.0.0.1:9': "), PASSWORD);
        QCOMPARE(asked, 1);
#ifndef Q_OS_WIN
        // Another git process of the command (a submodule's fetch) asks afresh: no refusal.
        QCOMPARE(ask_helper(ticket, "Username for 'http://127.0.0.1:9': ", true), USER);
        QCOMPARE(ask_helper(ticket, "Password for 'http://bob@127.0.0.1:9': ", true), PASSWORD);
        QCOMPARE(asked, 1);
#endif
        QCOMPARE(ask_helper(ticket, "Username for 'http://127.0.0.1:9': "), QStringLiteral("exit 1"));
        QCOMPARE(asked, 2);
        (void)close_password_ticket(ticket.secret);
        end_password_round();
        const PasswordTicket later = open_password_ticket();
        QCOMPARE(ask_helper(later, "Username for 'http://127.0.0.1:9': "), QStringLiteral("exit 1"));
        QCOMPARE(asked, 3);
        (void)close_password_ticket(later.secret);
        end_password_round();
    }

    // git asks the user name, then the password: one dialog, each answer printed for git; a command
    // cancelled prints nothing and says so; a closed ticket is answered no more.
    void helper_answers_as_git_asks() {
        test::RecordedDesktop desktop;
        auto app = window(desktop);
        QVERIFY(app);
        QString button = "OK";
        int asked = 0;
        connect(app.get(), &App::identification_shown, this, [&](IdentificationDialog* d) {
            ++asked;
            QTimer::singleShot(50, d, [=] { answer(d, USER, PASSWORD, button); });
        });
        const PasswordTicket ticket = open_password_ticket();
        QCOMPARE(ask_helper(ticket, "Username for 'http://127.0.0.1:9': "), USER);
        QCOMPARE(ask_helper(ticket, "Password for 'http://bob@127.0.0.1:9': "), PASSWORD);
        QCOMPARE(asked, 1);
        QCOMPARE(close_password_ticket(ticket.secret).answered_host, QStringLiteral("127.0.0.1:9"));
        QCOMPARE(ask_helper(ticket, "Username for 'http://127.0.0.1:9': "), QStringLiteral("exit 1"));
        // The next round is answered from the session, for that scheme only; refused, it is forgotten
        // and the dialog comes again.
        button = "Annuler";
        const PasswordTicket next = open_password_ticket();
        QCOMPARE(ask_helper(next, "Username for 'http://127.0.0.1:9': "), USER);
        QCOMPARE(ask_helper(next, "Password for 'http://bob@127.0.0.1:9': "), PASSWORD);
        QCOMPARE(asked, 1);
        QCOMPARE(ask_helper(next, "Password for 'https://bob@127.0.0.1:9': "), QStringLiteral("exit 1"));
        QCOMPARE(asked, 2);
        QCOMPARE(close_password_ticket(next.secret, true).answered_host, QStringLiteral("127.0.0.1:9"));
        end_password_round();

        const PasswordTicket cancelled = open_password_ticket();
        QCOMPARE(ask_helper(cancelled, "Username for 'http://127.0.0.1:9': "), QStringLiteral("exit 1"));
        QCOMPARE(asked, 3);
        QCOMPARE(close_password_ticket(cancelled.secret).cancelled_host, QStringLiteral("127.0.0.1:9"));
        end_password_round();
    }

#ifndef Q_OS_WIN
    // One dialog for the server, however many repositories of it the check reaches side by side;
    // what it comes to on every card; the password never in the log.
    void one_question_per_server_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("button"); // empty: nobody answers
        QTest::addColumn<QString>("error");  // the start of every card's error; empty: up to date
        QTest::addColumn<int>("dialogs");    // a refusal asks once more
        QTest::newRow("right password") << USER << PASSWORD << "OK"
                                        << "" << 1;
        QTest::newRow("wrong password") << USER << "faux"
                                        << "OK"
                                        << "Identifiants refuses par %1.\nErreur fetch : " << 2;
        QTest::newRow("cancelled") << USER << PASSWORD << "Annuler"
                                   << "Erreur fetch : Identification annulee pour %1." << 1;
        QTest::newRow("nobody at the desk") << ""
                                            << ""
                                            << ""
                                            << "Erreur fetch : Identification annulee pour %1." << 1;
    }
    void one_question_per_server() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, button);
        QFETCH(QString, error);
        QFETCH(int, dialogs);
        test::RecordedDesktop desktop;
        auto app = window_on_server(desktop, 3);
        QVERIFY(app);
        app->password_channel().question_ms = 500;
        QStringList hosts_asked;
        connect(app.get(), &App::identification_shown, this, [&](IdentificationDialog* d) {
            hosts_asked << d->findChild<QLabel*>()->text();
            if (!button.isEmpty()) QTimer::singleShot(50, d, [=] { answer(d, user, password, button); });
        });
        QVERIFY(check_again(*app));

        QCOMPARE(hosts_asked,
                 QStringList(dialogs, QStringLiteral("Le serveur %1 demande un identifiant.").arg(host)));
        QCOMPARE(app->results().size(), 3);
        for (const RepoResult& res : app->results()) {
            if (error.isEmpty())
                QVERIFY2(!res.error, qPrintable(res.error.value_or(QString())));
            else
                QVERIFY2(res.error && res.error->startsWith(error.arg(host)),
                         qPrintable(res.error.value_or(QString())));
        }
        QVERIFY(!log_text().contains(PASSWORD));
        QVERIFY(!log_text().contains(QLatin1String("faux")));
    }

    // A mistyped password: the dialog that comes back says that the server refused the answer and keeps
    // the user name typed, the password field empty and focused.
    void asked_again_after_a_refusal() {
        test::RecordedDesktop desktop;
        auto app = window_on_server(desktop, 1);
        QVERIFY(app);
        struct Seen {
            bool refused = false;
            QString user;
            QString password;
            bool password_focused = false;
        };
        QList<Seen> seen;
        connect(app.get(), &App::identification_shown, this, [&](IdentificationDialog* d) {
            Seen shown{.refused = d->findChild<QLabel*>(QStringLiteral("refused")) != nullptr};
            for (QLineEdit* field : d->findChildren<QLineEdit*>()) {
                if (field->accessibleName() == QLatin1String("Utilisateur")) shown.user = field->text();
                if (field->accessibleName() == QLatin1String("Mot de passe")) {
                    shown.password = field->text();
                    shown.password_focused = field->hasFocus() || d->focusWidget() == field;
                }
            }
            seen << shown;
            QTimer::singleShot(50, d,
                               [=, n = seen.size()] { answer(d, USER, n == 1 ? "faux" : PASSWORD, "OK"); });
        });
        QVERIFY(check_again(*app));
        QCOMPARE(seen.size(), 2);
        QVERIFY(!seen[0].refused);
        QCOMPARE(seen[0].user, QString());
        QVERIFY(seen[1].refused);
        QCOMPARE(seen[1].user, USER);
        QCOMPARE(seen[1].password, QString());
        QVERIFY(seen[1].password_focused);
        QVERIFY2(!app->results().value(0).error,
                 qPrintable(app->results().value(0).error.value_or(QString())));
    }

    // A dialog left open (a user who started the program and walked away), its server first in
    // config.ini: the other repositories are checked meanwhile and their cards shown in their places;
    // the server's own waits for the answer, shown as being checked.
    void dialog_left_open_holds_its_server_only() {
        test::RecordedDesktop desktop;
        auto app = window(desktop);
        QVERIFY(app);
        app->password_channel().question_ms = 120000;
        QByteArray config;
        const QString url = server->url("depot");
        const QString asked_path =
            world.clone(world.path("depot.git"), world.fresh_path("attend").section('/', -1));
        test::git({"remote", "set-url", "origin", url}, asked_path);
        config += test::repo_section("attend", url, asked_path);
        QStringList others;
        for (int i = 0; i < 12; ++i) {
            const QString name = QStringLiteral("local%1").arg(i);
            config += test::repo_section(
                name, world.path("depot.git"),
                world.clone(world.path("depot.git"), world.fresh_path(name).section('/', -1)));
            others << name;
        }
        test::write_file(get_config_path(), config);
        QPointer<IdentificationDialog> open;
        connect(app.get(), &App::identification_shown, this, [&](IdentificationDialog* d) { open = d; });
        test::WindowWatch watch(*app);
        test::button(*app, "refresh")->click();
        const auto badge = [&](const QString& name) {
            QWidget* card = test::card_of(*app, name);
            return card ? card->findChild<QLabel*>(QStringLiteral("badge"))->text() : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(open, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(others.begin(), others.end(),
                                             [&](const QString& name) { return badge(name) == "A JOUR"; }),
                                 20000);
        QVERIFY(open && open->isVisible()); // nobody answered yet
        QCOMPARE(badge("attend"), QStringLiteral("VERIFICATION..."));
        answer(open, USER, PASSWORD, "OK");
        QVERIFY(watch.settled());
        QCOMPARE(badge("attend"), QStringLiteral("A JOUR"));
    }

    // One dialog for the whole session: the check, the update and the checks after it use the accepted
    // answer; a refused one is asked again in the same check. The dialog says whom it is for, and that
    // http carries the password in the clear.
    void asked_once_per_session() {
        test::RecordedDesktop desktop;
        auto app = window_on_server(desktop, 3);
        QVERIFY(app);
        Answering answering{{QStringLiteral("faux"), PASSWORD}};
        answer_dialogs(*app, answering);
        QVERIFY(check_again(*app));
        QCOMPARE(answering.asked, 2);
        QCOMPARE(answering.repositories, QStringList(2, QStringLiteral("3 depots")));
        QCOMPARE(
            answering.plain_warnings,
            QStringList(2, QStringLiteral("Connexion non chiffree : le mot de passe circule en clair.")));
        for (const RepoResult& res : app->results())
            QVERIFY2(!res.error, qPrintable(res.error.value_or(QString())));

        world.push_commits(world.path("depot.git"), {QStringLiteral("Nouveau")});
        QVERIFY(check_again(*app));
        test::WindowWatch watch(*app);
        test::button(*app, "updateAll")->click();
        QVERIFY(watch.settled(1)); // one box for the three
        QCOMPARE(desktop.boxes.last().text, QStringLiteral("3 depots mis a jour."));
        QCOMPARE(answering.asked, 2);
        QCOMPARE(app->results().size(), 3);
        for (const RepoResult& res : app->results())
            QVERIFY2(res.up_to_date, qPrintable(res.error.value_or(res.name)));
        QVERIFY(!log_text().contains(PASSWORD));
    }

    // A password stored by the user's credential helper and since changed on the server: the first
    // command sends it alone, git erases it, and every repository of the server gets the one typed.
    void stale_stored_password() {
        QTemporaryDir store;
        test::write_file(store.filePath("identifiants"),
                         QStringLiteral("http://%1:ancien@%2\n").arg(USER, host).toUtf8());
        test::GlobalGitConfig config(
            "[credential]\n\thelper = store --file=" + store.filePath("identifiants").toUtf8() + "\n");
        test::RecordedDesktop desktop;
        auto app = window_on_server(desktop, 5);
        QVERIFY(app);
        Answering answering{{PASSWORD}};
        answer_dialogs(*app, answering);
        QVERIFY(check_again(*app));
        QCOMPARE(answering.asked, 1);
        QCOMPARE(app->results().size(), 5);
        for (const RepoResult& res : app->results())
            QVERIFY2(!res.error, qPrintable(res.error.value_or(QString())));
        // git told the helper: the typed password replaced the old one.
        const QByteArray stored = test::read_file(store.filePath("identifiants"));
        QVERIFY(stored.contains(PASSWORD.toUtf8()));
        QVERIFY(!stored.contains("ancien"));
    }

    // With a credential helper, git keeps the answer: the next check asks nothing.
    void credential_helper_keeps_the_answer() {
        QTemporaryDir store;
        test::GlobalGitConfig config(
            "[credential]\n\thelper = store --file=" + store.filePath("identifiants").toUtf8() + "\n");
        test::RecordedDesktop desktop;
        auto app = window_on_server(desktop, 1);
        QVERIFY(app);
        int asked = 0;
        connect(app.get(), &App::identification_shown, this, [&](IdentificationDialog* d) {
            ++asked;
            QTimer::singleShot(50, d, [=] { answer(d, USER, PASSWORD, "OK"); });
        });
        QVERIFY(check_again(*app));
        QVERIFY(check_again(*app));
        QCOMPARE(asked, 1);
        QVERIFY(!app->results().value(0).error);
    }

    // The watch's questions open no dialog and start no askpass program of the desktop's (SSH_ASKPASS
    // with DISPLAY): a server that wants a password gets the one typed this session; without it, or
    // from an ssh server that refuses the key, they fail at once, and say so once (the repositories
    // waiting for a password in one line); the check the user starts asks as before.
    void watch_never_asks_data() {
        QTest::addColumn<QString>("server_kind");
        QTest::newRow("http server, its password typed this session") << "http";
        QTest::newRow("http server, the session's password gone") << "http_forgotten";
        QTest::newRow("ssh server refusing the key") << "ssh";
    }
    void watch_never_asks() {
        QFETCH(QString, server_kind);
        const QString marker = world.fresh_path("askpass-lance");
        const QString askpass = world.fresh_path("askpass.sh");
        test::write_script(askpass, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\necho secret\n");
        std::unique_ptr<test::SshServer> ssh;
        if (server_kind == "ssh") {
            ssh = std::make_unique<test::SshServer>();
            QVERIFY2(ssh->port, qPrintable(ssh->error));
            ssh->trust_host_key();
            qputenv("GIT_SSH_COMMAND", ssh->ssh_command().toUtf8());
        }
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":0");
        qputenv("SSH_ASKPASS", QFile::encodeName(askpass));
        const auto back = qScopeGuard([&] {
            qunsetenv("GIT_SSH_COMMAND");
            qunsetenv("SSH_ASKPASS");
            if (display.isNull())
                qunsetenv("DISPLAY");
            else
                qputenv("DISPLAY", display);
        });
        test::RecordedDesktop desktop;
        auto app = window_on_server(desktop, 1, ssh ? ssh->url(world.path("depot.git")) : QString());
        QVERIFY(app);
        app->set_watch_minute_ms(100); // a round a second
        int asked = 0;
        connect(app.get(), &App::identification_shown, this, [&](IdentificationDialog* d) {
            ++asked;
            QTimer::singleShot(50, d, [=] { answer(d, USER, PASSWORD, "OK"); });
        });
        QVERIFY(check_again(*app));
        QCOMPARE(asked, ssh ? 0 : 1);
        QVERIFY2(!app->results().value(0).error, qPrintable(app->results().value(0).error.value_or("")));
        // From now on the ssh server refuses the key the watch's commands offer.
        if (ssh) qputenv("GIT_SSH_COMMAND", ssh->ssh_command_with_other_key().toUtf8());
        if (server_kind == "http_forgotten") forget_passwords();
        test::LogCapture capture;
        const int panel_before = test::panel_lines(*app).size();
        QSignalSpy rounds(&app->watch(), &WatchController::round_done);
        QTRY_VERIFY_WITH_TIMEOUT(rounds.count() >= 3, 30000);
        QCOMPARE(asked, ssh ? 0 : 1);
        QCOMPARE(
            capture.count_containing("WARNING", "[servi1] Surveillance : question au serveur impossible"),
            ssh ? 1 : 0);
        const QString password_line = QStringLiteral("Surveillance : 1 depots demandent un mot de passe");
        const int told = server_kind == "http_forgotten" ? 1 : 0;
        QCOMPARE(capture.count("WARNING", password_line), told);
        QCOMPARE(test::panel_lines(*app).mid(panel_before).filter(password_line).size(), told);
        QVERIFY(!QFileInfo::exists(marker));
    }

    // 1,500 idle connections of the user's own account to the password channel: each closed within a
    // few seconds, a few dozen at most waiting at once; a question during and after the flood still
    // gets its dialog and its answer.
    void password_channel_survives_a_flood() {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
        ::setrlimit(RLIMIT_NOFILE, &files);
        const int flood = files.rlim_cur >= 4096 ? 1500 : 300;
        test::RecordedDesktop desktop;
        auto app = window(desktop);
        QVERIFY(app);
        int asked = 0;
        connect(app.get(), &App::identification_shown, this, [&](IdentificationDialog* d) {
            ++asked;
            QTimer::singleShot(50, d, [=] { answer(d, USER, PASSWORD, "OK"); });
        });
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < flood; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(app->password_channel().server_name());
            if (i % 20 == 0) QCoreApplication::processEvents();
        }
        const PasswordTicket during = open_password_ticket();
        QCOMPARE(ask_helper(during, "Username for 'http://127.0.0.1:9': "), USER);
        QCOMPARE(asked, 1);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(idle.begin(), idle.end(),
                        [](const auto& s) { return s->state() == QLocalSocket::UnconnectedState; }),
            ConnectionLimit::REQUEST_MS + 15000);
        (void)close_password_ticket(during.secret);
        forget_passwords();
        const PasswordTicket after = open_password_ticket();
        QCOMPARE(ask_helper(after, "Username for 'http://127.0.0.1:9': "), USER);
        QCOMPARE(asked, 2);
        (void)close_password_ticket(after.secret);
        end_password_round();
    }

    // The time limit stands still while the user answers: an answer after it still reaches git.
    void time_limit_waits_for_the_user() {
        test::RecordedDesktop desktop;
        auto app = window(desktop);
        QVERIFY(app);
        connect(app.get(), &App::identification_shown, this, [&](IdentificationDialog* d) {
            QTimer::singleShot(4500, d, [=] { answer(d, USER, PASSWORD, "OK"); });
        });
        GitResult result;
        bool done = false;
        std::thread command([&] {
            result = run_git({"ls-remote", server->url("depot")}, {.timeout_ms = 3000});
            done = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
        command.join();
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QVERIFY(result.out.contains(QLatin1String("refs/heads/main")));
        end_password_round();
    }

    // Another account listening first where a channel of ours would be: it is told apart from ours,
    // the helper gives it neither the secret nor git's question, and our channels live in a folder no
    // other account can enter.
    void channels_of_another_account() {
        if (::geteuid() != 0) QSKIP("needs root, to listen as another account");
        QTemporaryDir shared(QStringLiteral("/tmp/varnholt-partage-XXXXXX"));
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 0777) == 0);
        const QString squatted = shared.filePath("canal");
        const QString heard = shared.filePath("entendu");
        test::write_file(heard, "");
        QVERIFY(::chmod(QFile::encodeName(heard).constData(), 0666) == 0);
        const pid_t squatter = ::fork();
        if (squatter == 0) {
            // The other account: listens, answers "ok" to anyone, notes what it hears.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, QFile::encodeName(squatted).constData(),
                         sizeof address.sun_path - 1);
            if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
            ::chmod(address.sun_path, 0777);
            ::listen(listening, 4);
            for (int i = 0; i < 2; ++i) {
                const int peer = ::accept(listening, nullptr, nullptr);
                if (::write(peer, "ok\n", 3) != 3) ::_exit(4);
                char buffer[4096];
                const ssize_t n = ::read(peer, buffer, sizeof buffer);
                QFile out(heard);
                if (n > 0 && out.open(QIODevice::Append)) out.write(buffer, n);
                ::close(peer);
            }
            ::_exit(0);
        }
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(squatted); }, 5000));

        QLocalSocket theirs;
        theirs.connectToServer(squatted);
        QVERIFY(theirs.waitForConnected(5000));
        QVERIFY(!peer_is_this_user(theirs));
        theirs.abort();

        QLocalServer ours_server;
        QVERIFY(
            ours_server.listen(private_channel_name(QStringLiteral("varnholt-essai-%1").arg(::getpid()))));
        QLocalSocket ours;
        ours.connectToServer(ours_server.fullServerName());
        QVERIFY(ours.waitForConnected(5000));
        QVERIFY(peer_is_this_user(ours));
        const QFileInfo folder(QFileInfo(ours_server.fullServerName()).path());
        QCOMPARE(folder.ownerId(), ::getuid());
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());

        // A channel of this user, but not the window's that opened the command: nothing sent either.
        PasswordTicket elsewhere;
        elsewhere.environment = {
            QStringLiteral("%1=%2").arg(QLatin1String(CHANNEL_VARIABLE), ours_server.fullServerName()),
            QStringLiteral("%1=secret-du-jour").arg(QLatin1String(SECRET_VARIABLE)),
            QStringLiteral("%1=1").arg(QLatin1String(WINDOW_VARIABLE))};
        QCOMPARE(ask_helper(elsewhere, "Password for 'http://bob@127.0.0.1:9': "), QStringLiteral("exit 1"));

        PasswordTicket ticket;
        ticket.environment = {QStringLiteral("%1=%2").arg(QLatin1String(CHANNEL_VARIABLE), squatted),
                              QStringLiteral("%1=secret-du-jour").arg(QLatin1String(SECRET_VARIABLE))};
        QCOMPARE(ask_helper(ticket, "Password for 'http://bob@127.0.0.1:9': "), QStringLiteral("exit 1"));
        int status = 0;
        QCOMPARE(::waitpid(squatter, &status, 0), squatter);
        QCOMPARE(test::read_file(heard), QByteArray());
    }
#endif

    // Only a question with a command's live secret gets a dialog, and only over the user's own socket.
    void foreign_questions_get_nothing_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("no secret") << QByteArray("\nUsername for 'http://127.0.0.1:1': \n");
        QTest::newRow("made-up secret")
            << QByteArray("0123456789abcdef\nUsername for 'http://127.0.0.1:1': \n");
        QTest::newRow("not a question") << QByteArray("x");
    }
    void foreign_questions_get_nothing() {
        QFETCH(QByteArray, request);
        test::RecordedDesktop desktop;
        auto app = window(desktop);
        QVERIFY(app);
        int asked = 0;
        connect(app.get(), &App::identification_shown, this, [&] { ++asked; });
        QLocalSocket socket;
        socket.connectToServer(app->password_channel().server_name());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(request);
        socket.flush();
        QByteArray reply;
        // A request cut short is never closed by the window: what matters is that nothing came back.
        [[maybe_unused]] const bool closed = QTest::qWaitFor(
            [&] {
                reply += socket.readAll();
                return socket.state() == QLocalSocket::UnconnectedState;
            },
            request.endsWith('\n') ? 5000 : 500);
        QCOMPARE(reply, QByteArray());
        QCOMPARE(asked, 0);
#ifndef Q_OS_WIN
        const QFile::Permissions others =
            QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        QCOMPARE(QFileInfo(app->password_channel().server_name()).permissions() & others,
                 QFile::Permissions());
#endif
    }
};

QTEST_MAIN(TestIdentification)
#include "tst_identification.moc"
