#include "core/log.h"
#include "core/paths.h"
#include "core/workers.h"
#include "repos/check_all.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"
#include "ui/controllers/check_controller.h"
#include "ui/widgets/palette.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#endif

using namespace vh;

class TestCheckCycle : public QObject {
    Q_OBJECT
    test::GitWorld world;
    QString remote;
    QString folder() { return world.fresh_path("programme"); }

    // Repository sections from "name=url=path" texts.
    static QByteArray config(const QStringList& sections) {
        QByteArray text;
        for (const QString& section : sections)
            text += test::repo_section(section.section('=', 0, 0), section.section('=', 1, 1),
                                       section.section('=', 2, 2));
        return text;
    }

  private slots:
    void initTestCase() {
        test::init_window_tests();
        remote = world.make_remote("depot");
        world.push_commits(remote, {"Deux", "Trois"});
        world.clone(remote, "a-jour");
        world.clone(remote, "a-jour-2");
        test::write_file(world.path("pas-un-depot/notes.txt"), "x");
        world.clone_behind(remote, "en-retard", 2);
    }

    // The typos of config.ini are shown above the cards, a line each with its line number (five at most),
    // and in the log, until the file is fixed; a file where they leave no repository says so.
    void config_problems_shown_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("status");
        const QByteArray good = test::repo_section("A", remote, "../a-jour");
        QTest::newRow("a section line without its ']'")
            << good + "[repo:B\nurl = x\npath = ../b\n"
            << QStringList{"config.ini ligne 4 : section sans ']', ignoree avec ses cles : [repo:B"}
            << "1/1 depots a jour";
        QTest::newRow("a misspelt key, and nothing left")
            << QByteArray("[repo:A]\nulr = x\npath = ../a-jour\n")
            << QStringList{"config.ini ligne 2 : cle inconnue 'ulr' dans [repo:A] (url ou path attendu)"}
            << "Aucun depot lu : config.ini contient des erreurs";
        QTest::newRow("a reference to nothing")
            << good + "[repo:B]\nurl = x\npath = %(racine)s/b\n"
            << QStringList{"config.ini ligne 6 : section [repo:B] ignoree, cle 'path' : "}
            << "1/1 depots a jour";
        QByteArray many = good;
        for (int i = 0; i < 7; ++i)
            many += "n'importe quoi\n";
        QStringList first_five;
        for (int line = 4; line < 9; ++line)
            first_five << QStringLiteral("config.ini ligne %1 : ligne illisible, ignoree : n'importe quoi")
                              .arg(line);
        QTest::newRow("seven problems: five, then the count")
            << many << (first_five << "... et 2 autres") << "1/1 depots a jour";
        QTest::newRow("a sound file: nothing shown") << good << QStringList{} << "1/1 depots a jour";
    }
    void config_problems_shown() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, shown);
        QFETCH(QString, status);
        test::RecordedDesktop desktop;
        const QString program = folder();
        test::use_program_folder(program);
        test::LogCapture capture;
        auto app = test::open_window(program, text, desktop);
        QVERIFY(app);
        // One line says how many, and opens on them.
        auto* toggle = app->findChild<QToolButton*>(QStringLiteral("configProblemsToggle"));
        auto* problems = app->findChild<QLabel*>(QStringLiteral("configProblems"));
        QCOMPARE(toggle->isVisible(), !shown.isEmpty());
        QVERIFY(!problems->isVisible());
        if (!shown.isEmpty()) {
            const qsizetype count =
                shown.last().startsWith(QLatin1String("... et 2")) ? shown.size() - 1 + 2 : shown.size();
            QCOMPARE(toggle->text(), QStringLiteral("config.ini : %1 probleme%2 a corriger")
                                         .arg(count)
                                         .arg(count == 1 ? "" : "s"));
            toggle->click();
            QVERIFY(problems->isVisible());
        }
        const QStringList lines = problems->text().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i)
            QVERIFY2(lines[i].startsWith(shown[i]), qPrintable(lines[i]));
        for (const QString& line : lines)
            if (!line.startsWith(QLatin1String("...")))
                QCOMPARE(capture.count_containing("WARNING", line), 1); // logged once, at start-up
        QCOMPARE(test::status(*app), status);
        // Fixed: the next check shows nothing more.
        test::write_file(get_config_path(), test::repo_section("A", remote, "../a-jour"));
        test::WindowWatch watch(*app);
        test::button(*app, "refresh")->click();
        QVERIFY(watch.settled());
        QVERIFY(!problems->isVisible());
        QVERIFY(!toggle->isVisible());
    }

#ifndef Q_OS_WIN
    // The demo (scripts/demo, what `./run demo` starts) shows every state: up to date, to update,
    // diverged, to clone, errors, a config.ini mistake, and a clone that fails once clicked.
    void demo_shows_every_state() {
        const QString root = world.fresh_path("demo");
        QProcess demo;
        demo.start(QStringLiteral("bash"),
                   {QStringLiteral(DEMO_SCRIPT), QCoreApplication::applicationFilePath(), root});
        QVERIFY(demo.waitForFinished(60000));
        QVERIFY2(demo.exitCode() == 0, demo.readAllStandardError().constData());
        test::RecordedDesktop desktop;
        auto app = test::open_window(root + "/programme", QByteArray(), desktop);
        QVERIFY(app);
        const auto badge = [&](const char* name) {
            return test::card_of(*app, QLatin1String(name))
                ->findChild<QLabel*>(QStringLiteral("badge"))
                ->text();
        };
        QCOMPARE(badge("a-jour"), QStringLiteral("A JOUR"));
        QCOMPARE(badge("en-retard"), QStringLiteral("MAJ DISPO (3)"));
        QCOMPARE(badge("modifs-locales"), QStringLiteral("MAJ DISPO (2)"));
        QCOMPARE(badge("retard-et-modifs"), QStringLiteral("MAJ DISPO (2)"));
        QCOMPARE(badge("diverge"), QStringLiteral("DIVERGE"));
        QCOMPARE(badge("a-cloner"), QStringLiteral("A CLONER"));
        QCOMPARE(badge("pas-un-depot"), QStringLiteral("ERREUR"));
        QCOMPARE(badge("injoignable"), QStringLiteral("ERREUR"));
        QCOMPARE(badge("clone-impossible"), QStringLiteral("A CLONER"));
        QCOMPARE(app->findChild<QToolButton*>(QStringLiteral("configProblemsToggle"))->text(),
                 QStringLiteral("config.ini : 1 probleme a corriger"));
        test::WindowWatch watch(*app);
        test::card_of(*app, QStringLiteral("clone-impossible"))
            ->findChild<QPushButton*>(QStringLiteral("cardAction"))
            ->click();
        QVERIFY(watch.settled(1));
        QVERIFY(test::card_summary(test::card_of(*app, QStringLiteral("clone-impossible")))
                    .contains(QLatin1String("Dernier clonage echoue : Serveur injoignable")));
    }
#endif

    void summary_data() {
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("update_all");
        QTest::newRow("up to date, error, behind")
            << QStringList{"A=" + remote + "=../a-jour", "E=" + remote + "=../pas-un-depot",
                           "B=" + remote + "=../en-retard"}
            << "1/3" << palette::yellow << true;
        QTest::newRow("all up to date")
            << QStringList{"A=" + remote + "=../a-jour", "A2=" + remote + "=../a-jour-2"} << "2/2"
            << palette::green << false;
        QTest::newRow("one to clone: the card's own button")
            << QStringList{"C=" + remote + "=../a-cloner"} << "0/1" << palette::yellow << false;
        QTest::newRow("only an error")
            << QStringList{"E=" + remote + "=../pas-un-depot"} << "0/1" << palette::yellow << false;
    }
    void summary() {
        QFETCH(QStringList, sections);
        QFETCH(QString, status);
        QFETCH(QString, colour);
        QFETCH(bool, update_all);
        test::RecordedDesktop desktop;
        const QString program = folder();
        test::use_program_folder(program);
        test::LogCapture capture;
        auto app = test::open_window(program, config(sections), desktop);
        QVERIFY(app);
        QCOMPARE(test::status(*app), status + " depots a jour");
        const QStringList lines = test::panel_lines(*app);
        QVERIFY(lines.last().endsWith("] Verification terminee : " + status + " depots a jour"));
        QCOMPARE(test::panel_colour(*app, lines.size() - 1), QColor(colour));
        QCOMPARE(capture.count("INFO", "Resultat: " + status + " depots a jour"), 1);
        QVERIFY(test::button(*app, "refresh")->isEnabled());
        QCOMPARE(test::button(*app, "updateAll")->isEnabled(), update_all);
        QCOMPARE(test::cards(*app).size(), sections.size());
        QVERIFY(desktop.boxes.isEmpty());
    }

    void no_repositories_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty list") << QByteArray("; rien\n[general]\nx = 1\n");
        QTest::newRow("no file") << QByteArray();
    }
    void no_repositories() {
        QFETCH(QByteArray, content);
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), content.isEmpty() ? QByteArray() : content, desktop);
        QVERIFY(app);
        if (content.isEmpty()) QFile::remove(get_config_path()); // the start-up wrote the example file
        app->_start_check();
        if (!content.isEmpty()) {
            QCOMPARE(running_workers(), 0);
            QCOMPARE(test::status(*app), QStringLiteral("Aucun depot configure"));
            QVERIFY(test::button(*app, "refresh")->isEnabled());
            QVERIFY(!test::button(*app, "updateAll")->isEnabled());
            QCOMPARE(test::cards(*app).size(), 1);
            QCOMPARE(test::card_summary(test::cards(*app)[0]),
                     QStringLiteral(
                         "Aucun depot configure | Edite config.ini pour ajouter des depots : | "
                         "[repo:MonRepo]\nurl = http://192.168.1.10:3000/user/repo\npath = ../MonRepo"));
        } else {
            // A missing file is written again and shows nothing until the next reading.
            QCOMPARE(running_workers(), 0);
            QCOMPARE(test::status(*app), QStringLiteral("Aucun depot configure"));
            QVERIFY(QFileInfo::exists(get_config_path()));
        }
    }

    // config.ini is read once at start: its warnings are written once, after the start record.
    void read_once_at_start() {
        const QString program = folder();
        test::use_program_folder(program); // the log file the capture reads
        test::LogCapture capture;
        test::RecordedDesktop desktop;
        auto app = test::open_window(program, config({"A=" + remote + "=../a-jour"}) + "bizarre\n", desktop);
        QVERIFY(app);
        const QStringList lines = capture.lines();
        const auto first = [&](const QString& text) {
            return std::find_if(lines.begin(), lines.end(),
                                [&](const QString& l) { return l.contains(text); });
        };
        QCOMPARE(capture.count_containing("WARNING", "config.ini ligne 4"), 1);
        QVERIFY(first("=== Demarrage") < first("config.ini ligne 4"));
        QVERIFY(test::card_of(*app, "A"));
    }

    // A log that could not even be opened at start (here a file where its folder goes) is said in the
    // panel as a log that can no longer be written.
    void log_that_cannot_open_is_told() {
        const QString program = world.fresh_path("journal-impossible");
        QVERIFY(QDir().mkpath(program));
        test::write_file(program + "/log", "un fichier a la place du dossier");
        test::use_program_folder(program);
        test::write_file(get_config_path(), config({}));
        test::RecordedDesktop desktop;
        auto app = std::make_unique<App>();
        desktop.install(*app);
        test::WindowWatch watch(*app);
        app->show();
        QVERIFY(watch.settled());
        const QStringList told = test::panel_lines(*app).filter(
            QStringLiteral("Journal : ecriture impossible (Impossible de creer le dossier des logs"));
        QCOMPARE(told.size(), 1);
        app.reset();
        test::use_program_folder(folder());
    }

    // A log file that can no longer be written (a full disk) is said once in the panel, with the
    // system's reason, whether the disk filled during the run or was full before the window opened.
    void log_write_failure_shown_once_data() {
        QTest::addColumn<bool>("full_at_start");
        QTest::newRow("full during the run") << false;
        QTest::newRow("full before the start") << true;
    }
    void log_write_failure_shown_once() {
#ifndef Q_OS_LINUX
        QSKIP("a file size limit stands for the full disk");
#else
        QFETCH(bool, full_at_start);
        const auto ignored = ::signal(SIGXFSZ, SIG_IGN);
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        // The log file cannot grow: writes fail with EFBIG, "File too large".
        const auto fill_disk = [&] {
            rlimit full = before;
            full.rlim_cur = rlim_t(QFileInfo(vh::log.file_path()).size());
            ::setrlimit(RLIMIT_FSIZE, &full);
        };
        test::RecordedDesktop desktop;
        std::unique_ptr<App> app;
        if (full_at_start) {
            test::use_program_folder(folder());
            test::write_file(get_config_path(), config({}));
            fill_disk();
            app = std::make_unique<App>();
            desktop.install(*app);
            test::WindowWatch watch(*app);
            app->show();
            QVERIFY(watch.settled());
        } else {
            app = test::open_window(folder(), config({}), desktop);
            QVERIFY(app);
            fill_disk();
        }
        vh::log.info(QStringLiteral("perdu"));
        vh::log.info(QStringLiteral("perdu aussi"));
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, ignored);
        const QString notice = QStringLiteral("Journal : ecriture impossible (%1)")
                                   .arg(QString::fromLocal8Bit(std::strerror(EFBIG)));
        const auto told = [&] { return test::panel_lines(*app).filter(notice).size(); };
        QVERIFY(QTest::qWaitFor([&] { return told() > 0; }, 5000));
        // A line posted from another thread now comes after any notice of the records lost before it.
        std::thread([&] { app->_log_gui(QStringLiteral("repere")); }).join();
        QVERIFY(QTest::qWaitFor(
            [&] { return test::panel_lines(*app).last().endsWith(QLatin1String("repere")); }));
        QCOMPARE(test::panel_lines(*app).filter(QStringLiteral("Journal : ecriture impossible")).size(), 1);
#endif
    }

    // While a check runs the two left-hand buttons are off; the old cards stay until the new ones come.
    void during_a_check() {
        test::RecordedDesktop desktop;
        auto app = test::open_window(
            folder(), config({"A=" + remote + "=../a-jour", "B=" + remote + "=../en-retard"}), desktop);
        QVERIFY(app);
        const QList<QWidget*> before = test::cards(*app);
        test::WindowWatch watch(*app);
        test::button(*app, "refresh")->click();
        QVERIFY(!test::button(*app, "refresh")->isEnabled());
        QVERIFY(!test::button(*app, "updateAll")->isEnabled());
        QCOMPARE(test::status(*app), QStringLiteral("Verification en cours..."));
        QVERIFY(test::panel_lines(*app).last().endsWith(QLatin1String("] Verification des depots...")));
        QCOMPARE(test::cards(*app), before);
        QVERIFY(test::check_progress(*app)->isVisible()); // "n / 2 depots examines"
        QCOMPARE(test::check_progress(*app)->maximum(), 2);
        QVERIFY(watch.settled());
        QCOMPARE(test::cards(*app).size(), 2);
        QCOMPARE(test::check_progress(*app)->value(), 2);
        QVERIFY(!test::check_progress(*app)->isVisible()); // gone with the cards
    }

    // The server's admitted silence comes from config.ini at each check, for the check's fetches and
    // the commands after it.
    void server_wait_setting() {
        test::RecordedDesktop desktop;
        auto app = test::open_window(
            folder(), "[varnholt]\nattente_serveur_secondes = 45\n" + config({"A=" + remote + "=../a-jour"}),
            desktop);
        QVERIFY(app);
        QCOMPARE(app->checks().limits().silence_ms, 45000);
        test::write_file(get_config_path(), config({"A=" + remote + "=../a-jour"}));
        test::WindowWatch watch(*app);
        app->_start_check();
        QVERIFY(watch.settled());
        QCOMPARE(app->checks().limits().silence_ms, DEFAULT_SERVER_WAIT_SECONDS * 1000);
    }

    // Checks asked while one runs make one more check after it; one set of cards remains, from the last.
    void overlapping_checks() {
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), config({"A=" + remote + "=../a-jour"}), desktop);
        QVERIFY(app);
        test::WindowWatch watch(*app);
        app->_start_check();
        test::write_file(get_config_path(),
                         config({"A=" + remote + "=../a-jour", "B=" + remote + "=../en-retard"}));
        app->_start_check();
        QVERIFY(watch.settled());
        // The second check's list, which read the file with both repositories.
        QCOMPARE(test::cards(*app).size(), 2);
        QCOMPARE(app->results().size(), 2);
        QVERIFY(test::card_of(*app, "A"));
        QVERIFY(test::card_of(*app, "B"));
    }

    // The newest check wins: a list that comes back while a newer check runs is shown but leaves the
    // buttons and the status line to the newer one; a list older than the one on screen is dropped.
    void newest_check_wins() {
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), config({"A=" + remote + "=../a-jour"}), desktop);
        QVERIFY(app);
        const int shown = 1;                                                  // the start-up check
        const QList<RepoEntry> older{{"Ancien", remote, "../absent-ancien"}}; // to clone: no git, at once
        test::WindowWatch watch(*app);
        test::LogCapture capture;

        app->_start_check(); // check 2
        const QList<RepoResult> late{check_repos(older, 1).value(0)};
        // A late list of check 1, before check 2's.
        QMetaObject::invokeMethod(
            &app->checks(), [&] { app->checks().receive(shown, late); }, Qt::QueuedConnection);
        bool buttons_on = true;
        QString status;
        QMetaObject::invokeMethod(
            app.get(),
            [&] {
                buttons_on = test::button(*app, "refresh")->isEnabled() ||
                             test::button(*app, "updateAll")->isEnabled();
                status = test::status(*app);
            },
            Qt::QueuedConnection);
        QVERIFY(watch.settled());
        QVERIFY(!buttons_on);
        QCOMPARE(status, QStringLiteral("Verification en cours..."));
        QCOMPARE(capture.count("INFO", "Resultat: 0/1 depots a jour"), 1); // the late list was shown
        QVERIFY(test::card_of(*app, "A"));
        QVERIFY(!test::card_of(*app, "Ancien"));
        QCOMPARE(test::status(*app), QStringLiteral("1/1 depots a jour"));

        // Older than check 2 on screen: dropped.
        QMetaObject::invokeMethod(
            &app->checks(), [&] { app->checks().receive(shown, late); }, Qt::QueuedConnection);
        QVERIFY(QTest::qWaitFor(
            [&] { return capture.count_containing("DEBUG", "Verification 1 ignoree") == 1; }));
        QVERIFY(test::card_of(*app, "A"));
        QVERIFY(!test::card_of(*app, "Ancien"));
        QVERIFY(test::button(*app, "refresh")->isEnabled());
    }
};

QTEST_MAIN(TestCheckCycle)
#include "tst_check_cycle.moc"
