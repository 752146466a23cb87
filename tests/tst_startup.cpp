#include "core/instance_lock.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/version.h"
#include "selfupdate/self_update.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"
#include "ui/widgets/palette.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace vh;

// The start-up self-update, on program folders cloned from the tool's own remote. The tracked
// stand-in executable (test::program_bytes) writes which version was started again.
class TestStartup : public QObject {
    Q_OBJECT
    test::GitWorld world;
    QString remote;

    // A version of the program; one that does not start is cut short.
    void publish(const QByteArray& version, bool starts = true) {
        const QString scratch = world.path("publication");
        if (!test::git({"branch", "-r"}, scratch).isEmpty())
            test::git({"pull", "-q", "origin", "main"}, scratch);
        const QByteArray program = test::program_bytes(version);
        test::write_file(scratch + "/varnholt.exe", starts ? program : program.left(1000));
        test::git({"add", "-A"}, scratch);
        test::git({"update-index", "--chmod=+x", "varnholt.exe"}, scratch);
        test::git({"commit", "-q", "-m", "Version " + QString::fromLatin1(version)}, scratch);
        test::git({"push", "-q", "origin", "HEAD"}, scratch);
    }

    QString program_folder() {
        return world.clone(remote, QFileInfo(world.fresh_path("programme")).fileName());
    }

  private slots:
    void initTestCase() {
        test::init_window_tests();
        remote = world.path("outil.git");
        test::git({"init", "--bare", "-q", remote}, world.dir.path());
        world.clone(remote, "publication");
        test::write_file(world.path("publication/.gitignore"), "config.ini\nlog/\n");
        publish("v1");
    }

    // The program itself passes what a self-update asks of a new version: it prints its version and
    // exits 0, and writes nothing (no log, no config.ini) in its folder.
    void program_answers_version() {
        const QString folder = world.path("version");
        QDir().mkpath(folder);
        const QString exe = folder + "/" VARNHOLT_EXE;
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/../" VARNHOLT_EXE, exe));
        QCOMPARE(version_probe(exe, folder).error(), QString());
        QProcess program;
        program.start(exe, {"--version"});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.readAllStandardOutput().trimmed(), QByteArray("Varnholt ") + VERSION);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{VARNHOLT_EXE});
    }

    // A second start from the same folder brings the open window forward and ends at once: no second
    // window, no lock taken, nothing fighting over git's locks.
    void second_start_brings_window_forward() {
        const QString folder = world.path("deux-fois");
        QDir().mkpath(folder);
        const QString exe = folder + "/" VARNHOLT_EXE;
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/../" VARNHOLT_EXE, exe));
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder, "", desktop);
        QVERIFY(app);
        QSignalSpy forward(app.get(), &App::brought_forward);
        QProcess second;
        second.start(exe, {});
        QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(forward.count(), 1);
        QVERIFY(!QFileInfo::exists(folder + "/" + INSTANCE_LOCK_NAME));
    }

    void without_git_folder() {
        test::RecordedDesktop desktop;
        const QString folder = world.path("sans-git");
        test::use_program_folder(folder);
        test::LogCapture capture;
        auto app = test::open_window(folder, "", desktop);
        QVERIFY(app);
        QVERIFY(desktop.boxes.isEmpty());
        QCOMPARE(capture.count("INFO", "Auto-update: pas de .git dans le dossier de l'exe, skip"), 1);
        QCOMPARE(test::status(*app), QStringLiteral("Aucun depot configure"));
    }

    void up_to_date_asks_nothing() {
        test::RecordedDesktop desktop;
        auto app = test::open_window(program_folder(), "", desktop);
        QVERIFY(app);
        QVERIFY(desktop.boxes.isEmpty());
        QCOMPARE(test::status(*app), QStringLiteral("Aucun depot configure"));
    }

    // "No": the repository check goes on, and the question is not asked again in this run.
    void answer_no() {
        const QString folder = program_folder();
        publish("v2");
        test::RecordedDesktop desktop;
        desktop.answer_yes = false;
        auto app = test::open_window(folder, "", desktop);
        QVERIFY(app);
        QCOMPARE(desktop.kinds(), QStringList{"question:Mise a jour du programme"});
        QCOMPARE(desktop.boxes[0].text,
                 QStringLiteral("Une mise a jour du programme est disponible !\n\n"
                                "1 commit(s) en retard sur origin/main\n\nMettre a jour maintenant ?"));
        QCOMPARE(test::status(*app), QStringLiteral("Aucun depot configure"));
        test::WindowWatch watch(*app);
        test::button(*app, "refresh")->click();
        QVERIFY(watch.settled());
        QCOMPARE(desktop.boxes.size(), 1);
        QVERIFY(app->isVisible());
    }

    // config.ini edited while the question was open: the first check reads it as it is then.
    void config_edited_during_the_question() {
        const QString folder = program_folder();
        publish("v2-edit");
        test::RecordedDesktop desktop;
        desktop.answer_yes = false;
        desktop.while_asking = [&] {
            test::write_file(folder + "/config.ini",
                             test::repo_section("Nouveau", remote, "../nouveau-absent"));
        };
        auto app = test::open_window(folder, "", desktop);
        QVERIFY(app);
        QCOMPARE(desktop.kinds(), QStringList{"question:Mise a jour du programme"});
        QCOMPARE(test::status(*app), QStringLiteral("0/1 depots a jour"));
        QVERIFY(test::card_of(*app, "Nouveau"));
    }

    // "Yes": the update, its box, the relaunch of the new version, and the window closes.
    void answer_yes() {
        const QString folder = program_folder();
        publish("v3");
        test::RecordedDesktop desktop;
        desktop.answer_yes = true;
        test::use_program_folder(folder);
        test::LogCapture capture;
        auto app = test::open_window(folder, "", desktop, test::Until::Closed);
        QVERIFY(app);
        QCOMPARE(desktop.kinds(),
                 (QStringList{"question:Mise a jour du programme", "information:Auto-update"}));
        QCOMPARE(desktop.boxes[1].text, QStringLiteral("Mise a jour reussie !\nLe programme va redemarrer."));
        QCOMPARE(capture.count("INFO", "Auto-update appliquee, relance..."), 1);
        QTRY_COMPARE(test::read_file(folder + "/relance.txt"), QByteArray("v3\n"));
        QVERIFY(!app->isVisible());
        QCOMPARE(capture.count_containing("INFO", "Resultat: "), 0); // no repository check after an update
    }

    // The new program cannot start: the update is undone, the user is told, and the old program goes on
    // with the repository check.
    void new_program_does_not_start() {
        const QString folder = program_folder();
        const QString head = test::git({"rev-parse", "HEAD"}, folder);
        publish("v4", false);
        test::RecordedDesktop desktop;
        desktop.answer_yes = true;
        test::use_program_folder(folder);
        test::LogCapture capture;
        auto app = test::open_window(folder, "", desktop);
        QVERIFY(app);
        QCOMPARE(desktop.kinds(), (QStringList{"question:Mise a jour du programme", "warning:Auto-update"}));
        QVERIFY2(
            desktop.boxes[1].text.startsWith(QLatin1String("La nouvelle version du programme varnholt.exe ")),
            qPrintable(desktop.boxes[1].text));
        QVERIFY(desktop.boxes[1].text.endsWith(QLatin1String(": mise a jour annulee.")));
        QCOMPARE(capture.count_containing("ERROR", "Auto-update: la nouvelle version de varnholt.exe"), 1);
        QCOMPARE(test::git({"rev-parse", "HEAD"}, folder), head);
        QCOMPARE(version_probe(folder + "/varnholt.exe", folder).error(), QString()); // the old one, whole
        QVERIFY(!QFileInfo::exists(folder + "/relance.txt"));
        QVERIFY(app->isVisible());
        QCOMPARE(test::status(*app), QStringLiteral("Aucun depot configure"));
        publish("v5"); // executable again for the next tests
    }

    // A failed pull: a warning box with git's message, then the repository check.
    void failed_pull() {
        const QString folder = program_folder();
        test::write_file(folder + "/README.md", "version locale\n");
        test::git({"add", "README.md"}, folder);
        test::git({"commit", "-q", "-m", "Commit local"}, folder);
        const QString scratch = world.path("publication");
        test::write_file(scratch + "/README.md", "version distante\n");
        test::git({"add", "README.md"}, scratch);
        test::git({"commit", "-q", "-m", "Commit distant"}, scratch);
        test::git({"push", "-q", "origin", "HEAD"}, scratch);
        test::RecordedDesktop desktop;
        desktop.answer_yes = true;
        auto app = test::open_window(folder, "", desktop);
        QVERIFY(app);
        QCOMPARE(desktop.kinds(), (QStringList{"question:Mise a jour du programme", "warning:Auto-update"}));
        QVERIFY(desktop.boxes[1].text.startsWith(QLatin1String("Erreur pull: ")));
        QVERIFY(desktop.boxes[1].text.size() > 13);
        QCOMPARE(test::status(*app), QStringLiteral("Aucun depot configure"));
        QVERIFY(app->isVisible());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
