#include "core/log.h"
#include "core/paths.h"
#include "support/git_fixture.h"
#ifndef Q_OS_WIN
#include "support/http_git_server.h"
#endif
#include "support/log_capture.h"
#include "support/loopback.h"
#include "support/ui_fixture.h"
#include "ui/models/update_batch.h"
#include "ui/tray_notifier.h"
#include "ui/widgets/palette.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace vh;

Q_DECLARE_METATYPE(QList<vh::UpdateEnd>)

namespace {

QPushButton* action_of(const App& app, const QString& name) {
    QWidget* card = test::card_of(app, name);
    return card ? card->findChild<QPushButton*>(QStringLiteral("cardAction")) : nullptr;
}

QString badge_of(const App& app, const QString& name) {
    QWidget* card = test::card_of(app, name);
    return card ? card->findChild<QLabel*>(QStringLiteral("badge"))->text() : QString();
}

// The panel lines without their time stamps.
QStringList panel_messages(const App& app) {
    QStringList messages;
    for (const QString& line : test::panel_lines(app))
        messages << (line.startsWith(u'[') && line.indexOf(u']') == 9 ? line.mid(11) : line);
    return messages;
}

// Where a restore says the edits went, as its message ends: the trash; under wine, whose Recycle Bin
// takes nothing, the dated folder beside the program.
QString kept_in(const QString& text) {
#ifdef Q_OS_WIN
    const qsizetype at = text.indexOf(QLatin1String("(copies dans "));
    if (at >= 0 && text.contains(QLatin1String("\\sauvegardes\\")))
        return text.mid(at, text.indexOf(u'\n', at) - at);
#endif
    Q_UNUSED(text);
    return QStringLiteral("(copies dans la corbeille).");
}

} // namespace

class TestCommands : public QObject {
    Q_OBJECT
    test::GitWorld world;
    QString remote;
    QString folder() { return world.fresh_path("programme"); }

    // A clone of the remote two commits behind, with README.md modified locally when asked.
    QString behind_clone(const QString& name, bool local_change) {
        const QString path = world.clone_behind(remote, name, 2);
        if (local_change) test::write_file(path + "/README.md", "modifie\n");
        return path;
    }

  private slots:
    void initTestCase() {
        test::init_window_tests();
        remote = world.make_remote("depot");
        world.push_commits(remote, {"Deux", "Trois"});
    }

    // Pull, then restore, each reported; one box with both messages; a fresh check shows it up to date.
    void update_with_commits_and_local_changes() {
        behind_clone("complet", true);
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), test::repo_section("complet", remote, "../complet"), desktop);
        QVERIFY(app);
        QCOMPARE(badge_of(*app, "complet"), QStringLiteral("MAJ DISPO (3)"));
        test::LogCapture capture;
        QPushButton* button = action_of(*app, "complet");
        const int panel_before = test::panel_lines(*app).size();
        test::WindowWatch watch(*app);
        button->click();
        QVERIFY(!button->isEnabled());
        QVERIFY(watch.settled(1));

        QCOMPARE(desktop.kinds(), QStringList{"information:Mise a jour"});
        const QString box = desktop.boxes[0].text;
        QCOMPARE(box,
                 QStringLiteral("complet\n\nPull OK : 2 commits telecharges.\nRestauration OK : 1 fichiers "
                                "restaures %1")
                     .arg(kept_in(box)));
        const QStringList panel = panel_messages(*app).mid(panel_before);
        QCOMPARE(
            panel.mid(0, 9),
            (QStringList{"[complet] Mise a jour en cours...", "[complet] Telechargement de 2 commit(s)...",
                         "[complet] Pull OK : 2 commits telecharges.", "  [   Ajoute] change-1.txt",
                         "  [   Ajoute] change-2.txt", "[complet] Restauration de 1 fichier(s)...",
                         "[complet] Restauration OK : 1 fichiers restaures " + kept_in(box),
                         "  [Restaure] README.md " + kept_in(box).replace("(copies", "(copie").chopped(1),
                         "[complet] Termine - SUCCES"}));
        QCOMPARE(test::panel_colour(*app, panel_before + 3), QColor(palette::green));  // file_add
        QCOMPARE(test::panel_colour(*app, panel_before + 7), QColor(palette::yellow)); // file_mod
        QCOMPARE(test::panel_colour(*app, panel_before + 8), QColor(palette::green));  // success
        QCOMPARE(capture.count("INFO", "[complet] MAJ unitaire demandee"), 1);
        QCOMPARE(capture.count("INFO", "[complet] Pull de 2 commit(s)..."), 1);
        QCOMPARE(capture.count("INFO", "[complet] MAJ unitaire terminee - SUCCES"), 1);
        QCOMPARE(badge_of(*app, "complet"), QStringLiteral("A JOUR")); // the fresh check after the box
    }

    void local_only_runs_no_pull() {
        const QString path = world.clone(remote, "local");
        test::write_file(path + "/README.md", "modifie\n");
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), test::repo_section("local", remote, "../local"), desktop);
        QVERIFY(app);
        test::LogCapture capture;
        test::WindowWatch watch(*app);
        action_of(*app, "local")->click();
        QVERIFY(watch.settled(1));
        // The restore alone: neither the update's own fetch nor its merge (the check after it fetches).
        QCOMPARE(capture.count_containing("DEBUG", "git checkout -- ."), 1);
        QCOMPARE(capture.count_containing("DEBUG", ":refs/remotes/origin/main"), 0);
        QCOMPARE(capture.count_containing("DEBUG", "git merge"), 0);
        QCOMPARE(desktop.boxes.size(), 1);
        QCOMPARE(desktop.boxes[0].text,
                 "local\n\nRestauration OK : 1 fichiers restaures " + kept_in(desktop.boxes[0].text));
        QCOMPARE(badge_of(*app, "local"), QStringLiteral("A JOUR"));
    }

    // Behind with nothing listed: nothing runs, SUCCES, and the box holds the name and an empty line.
    void nothing_to_do() {
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), QByteArray(), desktop);
        QVERIFY(app);
        test::LogCapture capture;
        test::WindowWatch watch(*app);
        app->_do_update(RepoResult{.name = "vide", .local_path = world.path("absent"), .branch = "main"});
        QVERIFY(watch.settled(1));
        QCOMPARE(capture.count_containing("DEBUG", "git "), 0);
        QCOMPARE(capture.count("INFO", "[vide] MAJ unitaire terminee - SUCCES"), 1);
        QCOMPARE(desktop.kinds(), QStringList{"information:Mise a jour"});
        QCOMPARE(desktop.boxes[0].text, QStringLiteral("vide\n\n"));
    }

    // An untracked file where an incoming commit writes stops the pull before git writes anything: it is
    // put aside as an edit in the way is (the box says where), the same click pulls, and the edit
    // beside it is restored as ever.
    // While a command's box is open, the tray's entries that would act behind it say why they wait;
    // "Afficher" stays; all are back once it is closed.
    void tray_menu_while_a_box_is_open() {
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), QByteArray(), desktop);
        QVERIFY(app);
        auto* tray = app->findChild<TrayNotifier*>();
        QVERIFY(tray);
        const auto entries = [&] {
            QStringList seen;
            for (const QAction* action : tray->menu()->actions())
                seen << (action->isEnabled() ? "" : "(off) ") + action->text();
            return seen;
        };
        QStringList during;
        desktop.while_showing = [&] { during = entries(); };
        test::WindowWatch watch(*app);
        app->_do_update(RepoResult{.name = "vide", .local_path = world.path("absent"), .branch = "main"});
        QVERIFY(watch.settled(1));
        QCOMPARE(during, (QStringList{"Afficher", "(off) Rafraichir (fermez d'abord la boite ouverte)",
                                      "(off) Tout mettre a jour (fermez d'abord la boite ouverte)",
                                      "(off) Quitter (fermez d'abord la boite ouverte)"}));
        QCOMPARE(entries(), (QStringList{"Afficher", "Rafraichir", "Tout mettre a jour", "Quitter"}));
        QVERIFY(tray->menu()->actions()[0]->font().bold());
    }

    void untracked_file_in_the_way_put_aside() {
        const QString path = behind_clone("conflit", false);
        test::write_file(path + "/change-1.txt", "travail local, non suivi\n"); // the pull would overwrite it
        test::write_file(path + "/README.md", "modifie\n");
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), test::repo_section("conflit", remote, "../conflit"), desktop);
        QVERIFY(app);
        QVERIFY(test::card_summary(test::card_of(*app, "conflit"))
                    .contains("Fichiers non suivis que les commits entrants ecraseraient : change-1.txt"));
        test::WindowWatch watch(*app);
        action_of(*app, "conflit")->click();
        QVERIFY(watch.settled(1));
        QCOMPARE(desktop.kinds(), QStringList{"information:Mise a jour"});
        const QStringList lines = desktop.boxes[0].text.split('\n');
        QCOMPARE(lines.mid(0, 2), (QStringList{"conflit", ""}));
        QCOMPARE(lines[2], "Fichiers non suivis mis de cote : change-1.txt " + kept_in(lines[2]));
        QCOMPARE(lines[3],
                 QStringLiteral("Pull OK : 2 commits telecharges apres mise de cote de 1 fichier(s)."));
        QCOMPARE(lines.last(), "Restauration OK : 1 fichiers restaures " + kept_in(lines.last()));
        QCOMPARE(test::git({"rev-parse", "HEAD"}, path), test::git({"rev-parse", "origin/main"}, path));
        QVERIFY(panel_messages(*app).contains("[conflit] Termine - SUCCES"));
    }

    // A pull that fails before git writes anything (the server gone since the check) puts nothing aside:
    // the edit stays in its file, the box says why.
    void failed_pull_keeps_the_edits() {
        const QString path = behind_clone("sans-serveur", true);
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), test::repo_section("sans-serveur", remote, "../sans-serveur"),
                                     desktop);
        QVERIFY(app);
        test::git({"remote", "set-url", "origin",
                   QStringLiteral("http://127.0.0.1:%1/x.git").arg(test::closed_loopback_port())},
                  path);
        test::LogCapture capture;
        test::WindowWatch watch(*app);
        action_of(*app, "sans-serveur")->click();
        QVERIFY(watch.settled(1));
        QCOMPARE(desktop.kinds(), QStringList{"information:Erreur"});
        QVERIFY2(!desktop.boxes[0].text.contains("Restauration"), qPrintable(desktop.boxes[0].text));
        QCOMPARE(test::read_file(path + "/README.md"), QByteArray("modifie\n"));
        QCOMPARE(capture.count_containing("INFO", "Copie de "), 0);
    }

    // A file name from the server cannot forge a line of the panel.
    void file_names_cannot_forge_panel_lines() {
#ifdef Q_OS_WIN
        QSKIP("Windows file names hold no line break");
#else
        const QString forging_remote = world.make_remote("faussaire");
        const QString path = world.clone(forging_remote, "faussaire");
        const QString scratch = world.clone(forging_remote, "faussaire-scratch");
        world.commit(scratch, {QStringLiteral("a\n[05:00:00] [Autre] Termine - SUCCES")}, "Nom piege", true);
        test::RecordedDesktop desktop;
        auto app = test::open_window(
            folder(), test::repo_section("faussaire", forging_remote, "../faussaire"), desktop);
        QVERIFY(app);
        test::WindowWatch watch(*app);
        action_of(*app, "faussaire")->click();
        QVERIFY(watch.settled(1));
        QVERIFY(QFileInfo::exists(path + "/a\n[05:00:00] [Autre] Termine - SUCCES"));
        const QStringList lines = test::panel_lines(*app);
        QVERIFY(lines.contains("    | [05:00:00] [Autre] Termine - SUCCES"));
        QVERIFY(lines.filter(QRegularExpression(R"(^\[05:00:00\])")).isEmpty());
#endif
    }

    // A pull of many files lists a screenful in the panel, then how many more.
    void many_files_listed_short() {
        const QString many_remote = world.make_remote("nombreux");
        const QString path = world.clone(many_remote, "nombreux");
        QStringList files;
        for (int i = 0; i < 30; ++i)
            files << QStringLiteral("f%1.txt").arg(i, 2, 10, QChar(u'0'));
        world.commit(world.path("nombreux-seed"), files, "Trente fichiers", true);
        test::RecordedDesktop desktop;
        auto app =
            test::open_window(folder(), test::repo_section("nombreux", many_remote, "../nombreux"), desktop);
        QVERIFY(app);
        test::WindowWatch watch(*app);
        action_of(*app, "nombreux")->click();
        QVERIFY(watch.settled(1));
        const QStringList panel = panel_messages(*app);
        QCOMPARE(panel.filter(QRegularExpression(QStringLiteral(R"(^  \[   Ajoute\] f\d\d\.txt$)"))).size(),
                 20);
        QVERIFY(panel.contains("  ... et 10 autres fichiers"));
        QCOMPARE(test::git({"rev-parse", "HEAD"}, path),
                 test::git({"rev-parse", "HEAD"}, world.path("nombreux-seed")));
    }

    // What one box says of a batch: how many were updated, then each that was not with its reason (a
    // screenful of them, the rest by name).
    void batch_box_data() {
        QTest::addColumn<QList<UpdateEnd>>("ends");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        const auto ok = [](const QString& name) { return UpdateEnd{name, Outcome::success()}; };
        const auto failed = [](const QString& name) {
            return UpdateEnd{name,
                             Outcome::failure(QStringLiteral("Erreur pull : refus\nFermez le fichier."))};
        };
        QTest::newRow("all updated") << QList<UpdateEnd>{ok("a"), ok("b"), ok("c")} << "information"
                                     << "3 depots mis a jour.";
        QTest::newRow("one not updated")
            << QList<UpdateEnd>{ok("a"), failed("b"), ok("c")} << "warning"
            << "2 depots mis a jour, 1 non mis a jour :\n\nb : Erreur pull : refus\nFermez le fichier.";
        QTest::newRow("none updated")
            << QList<UpdateEnd>{failed("a"), failed("b")} << "warning"
            << "Aucun depot mis a jour, 2 en echec :\n\na : Erreur pull : refus\nFermez "
               "le fichier.\n\nb : Erreur pull : refus\nFermez le fichier.";
        QList<UpdateEnd> many{ok("seul")};
        QString explained;
        for (int i = 0; i < 10; ++i) {
            many << failed(QStringLiteral("d%1").arg(i));
            if (i < 8)
                explained += QStringLiteral("\n\nd%1 : Erreur pull : refus\nFermez le fichier.").arg(i);
        }
        // The edits put aside are named as a single update's box names them, whatever else happened.
        UpdateEnd kept_in_trash = ok("site");
        kept_in_trash.files_kept = 2;
        kept_in_trash.kept_where = {"(copies dans la corbeille)"};
        UpdateEnd kept_failed = failed("plans");
        kept_failed.files_kept = 1;
        kept_failed.kept_where = {"(copies dans /p/sauvegardes/plans/2027-01-04_100000)"};
        QTest::newRow("edits put aside, named with where they went")
            << QList<UpdateEnd>{kept_in_trash, ok("b"), kept_failed} << "warning"
            << "2 depots mis a jour, 1 non mis a jour :\n\nplans : Erreur pull : refus\nFermez le fichier."
               "\n\nFichiers mis de cote :\nsite : 2 fichiers (copies dans la corbeille)\nplans : 1 fichier "
               "(copies dans /p/sauvegardes/plans/2027-01-04_100000)";
        QTest::newRow("all updated, edits put aside")
            << QList<UpdateEnd>{kept_in_trash, ok("b")} << "information"
            << "2 depots mis a jour.\n\nFichiers mis de cote :\nsite : 2 fichiers (copies dans la corbeille)";
        QTest::newRow("many not updated: the rest by name")
            << many << "warning"
            << "1 depot mis a jour, 10 non mis a jour :" + explained +
                   "\n\nAussi non mis a jour (raisons dans le panneau) : d8, d9.";
    }
    // The box of a single card's update and of a clone: what ends a command, as a pure function.
    void command_boxes_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("update, two steps") << "update ok"
                                           << "information"
                                           << "Mise a jour"
                                           << "site\n\nPull OK : 2 commits telecharges.\nRestauration OK.";
        QTest::newRow("update that failed: information all the same") << "update failed"
                                                                      << "information"
                                                                      << "Erreur"
                                                                      << "site\n\nErreur pull : refus";
        QTest::newRow("update with nothing to do") << "update empty"
                                                   << "information"
                                                   << "Mise a jour"
                                                   << "site\n\n";
        QTest::newRow("clone") << "clone ok"
                               << "information"
                               << "Clonage"
                               << "Depot 'site' clone avec succes !";
        QTest::newRow("clone that failed") << "clone failed"
                                           << "warning"
                                           << "Clonage"
                                           << "Erreur de clonage : refus";
    }
    void command_boxes() {
        QFETCH(QString, command);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        UpdateReport report;
        if (command == "update ok")
            report.messages = {"Pull OK : 2 commits telecharges.", "Restauration OK."};
        if (command == "update failed") {
            report.messages = {"Erreur pull : refus"};
            report.outcome = Outcome::failure("Erreur pull : refus");
        }
        const WaitingBox box =
            command == "clone ok"       ? clone_box(QStringLiteral("Depot 'site' clone avec succes !"))
            : command == "clone failed" ? clone_box(Expected<QString>::failure("Erreur de clonage : refus"))
                                        : update_box("site", report);
        QCOMPARE(box.kind == BoxKind::Information ? "information" : "warning", kind);
        QCOMPARE(box.title, title);
        QCOMPARE(box.text, text);
    }

    void batch_box() {
        QFETCH(QList<UpdateEnd>, ends);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        const WaitingBox box = vh::batch_box(ends);
        QCOMPARE(box.kind == BoxKind::Information ? "information" : "warning", kind);
        QCOMPARE(box.title, QStringLiteral("Mise a jour"));
        QCOMPARE(box.text, text);
    }

    // Two to update, one to clone and one diverged: two workers, then one box once both have ended,
    // which the check does not wait for; the clone and the diverged branch (told on its card, without a
    // button) are left alone. A failed update is named in that box with its reason.
    void update_all_data() {
        QTest::addColumn<bool>("one_fails");
        QTest::newRow("both updated") << false;
        QTest::newRow("one fails") << true;
    }
    void update_all() {
        QFETCH(bool, one_fails);
        const QString tag = one_fails ? "tout-ko" : "tout-ok";
        const auto name = [&](int i) { return QStringLiteral("%1-%2").arg(tag).arg(i); };
        behind_clone(name(1), false);
        const QString second = behind_clone(name(2), true);
        const QString diverged = behind_clone(name(4), false);
        world.commit(diverged, {QStringLiteral("local.txt")}, QStringLiteral("Local"));
        const QString diverged_head = test::git({"rev-parse", "HEAD"}, diverged);
        // A merge under way, its conflict resolved and staged: the user's to commit.
        const QString merging = behind_clone(name(5), false);
        world.commit_conflicting_branch(merging);
        QProcess::execute("git", {"-C", merging, "merge", "-q", "autre"});
        test::write_file(merging + "/README.md", "resolu\n");
        test::git({"add", "README.md"}, merging);
        const QString merging_state = test::git({"status", "--porcelain=v2", "--branch"}, merging);
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(),
                                     test::repo_section(name(1), remote, "../" + name(1)) +
                                         test::repo_section(name(2), remote, "../" + name(2)) +
                                         test::repo_section(name(3), remote, "../" + name(3)) +
                                         test::repo_section(name(4), remote, "../" + name(4)) +
                                         test::repo_section(name(5), remote, "../" + name(5)),
                                     desktop);
        QVERIFY(app);
        QVERIFY(!action_of(*app, name(5)));
        QVERIFY(test::card_summary(test::card_of(*app, name(5)))
                    .contains(QLatin1String("Fusion en cours : a terminer (git commit) ou annuler (git merge "
                                            "--abort) avant la mise a jour.")));
        QCOMPARE(badge_of(*app, name(4)), QStringLiteral("DIVERGE"));
        QVERIFY(!action_of(*app, name(4)));
        QVERIFY(test::card_summary(test::card_of(*app, name(4)))
                    .contains(QLatin1String("Branche divergente : 1 commit(s) locaux absents du serveur, 2 "
                                            "entrant(s) : fusion a faire a la main.")));
        QVERIFY(test::button(*app, "updateAll")->isEnabled());
        QCOMPARE(test::button(*app, "updateAll")->toolTip(),
                 QStringLiteral("Mettre a jour les 2 depots en retard"));
        if (one_fails) // the server gone since the check
            test::git({"remote", "set-url", "origin",
                       QStringLiteral("http://127.0.0.1:%1/x.git").arg(test::closed_loopback_port())},
                      second);
        test::LogCapture capture;
        test::WindowWatch watch(*app);
        // A person reads the box: the fresh check has already put the cards right behind it.
        QStringList badges_behind_the_box;
        QSignalSpy displayed(app.get(), &App::check_displayed);
        desktop.while_showing = [&] {
            QVERIFY(QTest::qWaitFor([&] { return displayed.size() == 1; }, 20000));
            badges_behind_the_box = {badge_of(*app, name(1)), badge_of(*app, name(2))};
        };
        test::button(*app, "updateAll")->click();
        test::button(*app, "updateAll")->click(); // a double click: each working copy is updated once
        QVERIFY(panel_messages(*app).contains("MAJ globale : 2 depot(s) a mettre a jour"));
        QVERIFY(panel_messages(*app).contains(repo_prefix(name(1)) +
                                              "Commande deja en cours sur ce depot : demande ignoree"));
        QCOMPARE(capture.count("INFO", "MAJ globale demandee - 2 depot(s) a mettre a jour"), 2);
        QCOMPARE(capture.count_containing("INFO", repo_prefix(name(1)) + "MAJ unitaire demandee"), 1);
        QVERIFY(watch.settled(1));
        QCOMPARE(desktop.boxes.size(), 1);
        const QString box = desktop.boxes[0].text;
        if (one_fails) {
            QCOMPARE(desktop.kinds(), QStringList{"warning:Mise a jour"});
            QVERIFY2(box.startsWith("1 depot mis a jour, 1 non mis a jour :\n\n" + name(2) +
                                    " : Serveur injoignable : verifiez le reseau ou le VPN.\nErreur pull : "),
                     qPrintable(box));
            QVERIFY(panel_messages(*app).contains(
                "MAJ globale terminee : 1 depot mis a jour, 1 non mis a jour :"));
        } else {
            QCOMPARE(desktop.kinds(), QStringList{"information:Mise a jour"});
            // The edit put aside is named with where it went, as a single update's box names it.
            QString where = kept_in(box);
            if (where.endsWith(u'.')) where.chop(1); // the restore's sentence ends there, not this line
            QCOMPARE(box,
                     "2 depots mis a jour.\n\nFichiers mis de cote :\n" + name(2) + " : 1 fichier " + where);
            QVERIFY(panel_messages(*app).contains("MAJ globale terminee : 2 depots mis a jour."));
        }
        // The panel keeps each repository's lines.
        QVERIFY(panel_messages(*app).filter(QRegularExpression("^\\[" + name(1) + "\\] Pull OK")).size() ==
                1);
        QCOMPARE(badges_behind_the_box,
                 (QStringList{"A JOUR", one_fails ? QStringLiteral("ERREUR") : QStringLiteral("A JOUR")}));
        // One fresh check, not waiting for the box.
        QCOMPARE(capture.count_containing("INFO", repo_prefix(name(1)) + "Verification - "), 1);
        QCOMPARE(capture.count_containing("INFO", "Resultat: "), 1);
        QVERIFY(!QFileInfo::exists(world.path(name(3))));
        QCOMPARE(badge_of(*app, name(3)), QStringLiteral("A CLONER"));
        QCOMPARE(test::git({"rev-parse", "HEAD"}, diverged), diverged_head);
        QCOMPARE(capture.count_containing("INFO", repo_prefix(name(4)) + "MAJ unitaire demandee"), 0);
        QCOMPARE(capture.count_containing("INFO", repo_prefix(name(5)) + "MAJ unitaire demandee"), 0);
        QCOMPARE(test::git({"status", "--porcelain=v2", "--branch"}, merging), merging_state);
        QVERIFY(QFileInfo::exists(merging + "/.git/MERGE_HEAD"));
        if (one_fails) return;
        // Only a diverged branch and a clone are left: nothing the button could do, and it says why.
        QVERIFY(!test::button(*app, "updateAll")->isEnabled());
        QCOMPARE(test::button(*app, "updateAll")->toolTip(),
                 QStringLiteral("Rien a mettre a jour : les branches divergentes se fusionnent a la main"));
    }

    void clone_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("clone succeeds") << true;
        QTest::newRow("clone fails") << false;
    }
    void clone() {
        QFETCH(bool, reachable);
        const QString name = reachable ? "clone-ok" : "clone-ko";
        const QString url =
            reachable ? remote
                      : QStringLiteral("http://127.0.0.1:%1/x.git").arg(test::closed_loopback_port());
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), test::repo_section(name, url, "../" + name), desktop);
        QVERIFY(app);
        QCOMPARE(badge_of(*app, name), QStringLiteral("A CLONER"));
        test::LogCapture capture;
        test::WindowWatch watch(*app);
        // The clone's check follows it a moment later, while its box is still open.
        QSignalSpy displayed(app.get(), &App::check_displayed);
        QString badge_behind_the_box;
        desktop.while_showing = [&] {
            QVERIFY(QTest::qWaitFor([&] { return displayed.size() == 1; }, 20000));
            badge_behind_the_box = badge_of(*app, name);
        };
        action_of(*app, name)->click();
        QVERIFY(panel_messages(*app).contains(
            QStringLiteral("[%1] Clonage en cours depuis %2...").arg(name, url)));
        QCOMPARE(capture.count("INFO", QStringLiteral("[%1] Clonage demande - %2").arg(name, url)), 1);
        QVERIFY(watch.settled(1));
        QCOMPARE(desktop.kinds(), QStringList{reachable ? "information:Clonage" : "warning:Clonage"});
        QCOMPARE(badge_behind_the_box, reachable ? QStringLiteral("A JOUR") : QStringLiteral("A CLONER"));
        desktop.while_showing = nullptr;
        const QString remembered =
            QStringLiteral("  Dernier clonage echoue : Serveur injoignable : verifiez le reseau ou le VPN.");
        if (reachable) {
            QCOMPARE(desktop.boxes[0].text, QStringLiteral("Depot 'clone-ok' clone avec succes !"));
            QCOMPARE(badge_of(*app, name), QStringLiteral("A JOUR"));
        } else {
            QVERIFY(desktop.boxes[0].text.startsWith(
                QLatin1String("Serveur injoignable : verifiez le reseau ou le VPN.\nErreur de clonage : ")));
            QVERIFY(desktop.boxes[0].text.contains(QLatin1String("127.0.0.1")));
            QCOMPARE(badge_of(*app, name), QStringLiteral("A CLONER"));
            // The card remembers the failure, check after check, until config.ini changes the section.
            QVERIFY(test::card_summary(test::card_of(*app, name)).contains(remembered));
            const auto refresh = [&] {
                test::WindowWatch again(*app);
                test::button(*app, "refresh")->click();
                return again.settled();
            };
            QVERIFY(refresh());
            QVERIFY(test::card_summary(test::card_of(*app, name)).contains(remembered));
            test::write_file(get_config_path(), test::repo_section(name, remote, "../" + name));
            QVERIFY(refresh());
            QVERIFY(
                !test::card_summary(test::card_of(*app, name)).contains(QLatin1String("Dernier clonage")));
            return;
        }
        QCOMPARE(capture.count_containing("INFO", "Resultat: "), 1); // the fresh check after the clone
    }

#ifndef Q_OS_WIN
    // A server that lists its refs, then prepares its pack for seconds without a word (dulwich does for
    // minutes): the clone's button says that the server prepares the data, with the seconds waited.
    void clone_while_the_server_prepares() {
        test::HttpGitServer server(world.dir.path(), {.pack_delay_ms = 6000});
        const QString url = QStringLiteral("http://127.0.0.1:%1/depot.git").arg(server.port);
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), test::repo_section("lent", url, "../lent"), desktop);
        QVERIFY(app);
        test::WindowWatch watch(*app);
        QPushButton* button = action_of(*app, "lent");
        button->click();
        const QRegularExpression waiting(
            QStringLiteral("^Clonage\\.\\.\\. le serveur prepare les donnees \\((\\d+) s\\)$"));
        QTRY_VERIFY_WITH_TIMEOUT(waiting.match(button->text()).hasMatch(), 10000);
        const int first = waiting.match(button->text()).captured(1).toInt();
        QTRY_VERIFY_WITH_TIMEOUT(waiting.match(button->text()).captured(1).toInt() > first, 5000);
        // A screen reader hears the same, with the repository it is for.
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
                 button->text() + QStringLiteral(" : lent"));
        QVERIFY(watch.settled(1));
        QCOMPARE(desktop.kinds(), QStringList{"information:Clonage"});
    }
#endif

    // A name from config.ini with U+202E in the clone's closing box: escaped as in the log, the panel
    // and the cards, so that it cannot reorder the box's text.
    void box_text_escaped() {
        const QString name = QString::fromUtf8("facture\u202Etxt.exe");
        test::RecordedDesktop desktop;
        auto app =
            test::open_window(folder(), test::repo_section(name, remote, "../boite-echappee"), desktop);
        QVERIFY(app);
        test::WindowWatch watch(*app);
        action_of(*app, name)->click();
        QVERIFY(watch.settled(1));
        QCOMPARE(desktop.boxes.value(0).text,
                 QStringLiteral("Depot 'facture\\x{202e}txt.exe' clone avec succes !"));
    }

    // The buttons of a card without an action: its folder opened through the desktop, and what a
    // helper needs copied (an error's whole text; a divergence with its commits on both sides).
    void card_without_action_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("not a repository") << "error";
        QTest::newRow("diverged branch") << "diverged";
    }
    void card_without_action() {
        QFETCH(QString, state);
        const QString name = "sans-action-" + state;
        QString path = world.fresh_path(name);
        if (state == "error") {
            test::write_file(path + "/fichier.txt", "contenu\n");
        } else {
            path = behind_clone(name, false);
            world.commit(path, {QStringLiteral("local.txt")}, QStringLiteral("Essai local"));
        }
        test::RecordedDesktop desktop;
        auto app = test::open_window(folder(), test::repo_section(name, remote, path), desktop);
        QVERIFY(app);
        const RepoResult res = app->results().value(0);
        QWidget* card = test::card_of(*app, name);
        QVERIFY(!action_of(*app, name));
        card->findChild<QPushButton*>(QStringLiteral("openFolder"))->click();
        QCOMPARE(desktop.opened.value(0), QUrl::fromLocalFile(QDir(path).absolutePath()));
        const QString head = name + u'\n' + QDir::toNativeSeparators(res.local_path) + u'\n';
        if (state == "error") {
            QCOMPARE(badge_of(*app, name), QStringLiteral("ERREUR"));
            auto* error = card->findChild<QLabel*>(QStringLiteral("error"));
            QVERIFY(error->textInteractionFlags() & Qt::TextSelectableByMouse);
            card->findChild<QPushButton*>(QStringLiteral("copyError"))->click();
            QCOMPARE(QGuiApplication::clipboard()->text(), head + res.error.value_or(QString()));
            QVERIFY(
                panel_messages(*app).contains(repo_prefix(name) + "Erreur copiee dans le presse-papiers"));
            return;
        }
        // Its own badge and count, its commits on both sides, nothing to click that would fail.
        QCOMPARE(badge_of(*app, name), QStringLiteral("DIVERGE"));
        QCOMPARE(test::button(*app, "countDiverged")->text(), QStringLiteral("DIVERGE 1"));
        QCOMPARE(test::button(*app, "countUpdate")->text(), QStringLiteral("MAJ DISPO 0"));
        QVERIFY(!test::button(*app, "updateAll")->isEnabled());
        QVERIFY(test::card_summary(card).contains(
            QLatin1String("Commits locaux absents du serveur (1) : | %1 |  Essai local")
                .arg(res.local_commits[0].hash)));
        QVERIFY(test::card_summary(card).contains(QLatin1String("Nouveaux commits (2) :")));
        QCOMPARE(card->accessibleName(),
                 name + QStringLiteral(", DIVERGE, 1 commit local, 2 nouveaux commits"));
        card->findChild<QPushButton*>(QStringLiteral("copyDivergence"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 head + QStringLiteral(
                            "Branche divergente : 1 commit(s) locaux absents du serveur, 2 entrant(s) : "
                            "fusion a faire a la main.\n\nCommits locaux absents du serveur (1) :\n  %1 "
                            "Essai local\n\nNouveaux commits (2) :\n  %2 Trois\n  %3 Deux\n")
                            .arg(res.local_commits[0].hash, res.commits[0].hash, res.commits[1].hash));
        QVERIFY(
            panel_messages(*app).contains(repo_prefix(name) + "Divergence copiee dans le presse-papiers"));
    }

    // Another account's working copy: its card says whose it is and offers the trust; the question
    // says what trusting means and, refused, writes nothing; accepted, git's own list gets the folder
    // and the repository is checked at once.
    void trusting_another_accounts_copy() {
#ifdef Q_OS_WIN
        QSKIP("giving a folder to another account needs chown");
#else
        if (::geteuid() != 0) QSKIP("giving a folder to another account needs chown, as root");
        const QString path = behind_clone("collegue", false);
        QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", path}), 0);
        test::GlobalGitConfig user_config("");
        test::RecordedDesktop desktop;
        auto app =
            test::open_window(folder(), test::repo_section("collegue", remote, "../collegue"), desktop);
        QVERIFY(app);
        QCOMPARE(badge_of(*app, "collegue"), QStringLiteral("ERREUR"));
        auto* trust = test::card_of(*app, "collegue")->findChild<QPushButton*>(QStringLiteral("trustRepo"));
        QVERIFY(trust);
        QCOMPARE(trust->text(), QStringLiteral("Faire confiance a ce depot"));
        const QString global = QString::fromLocal8Bit(qgetenv("GIT_CONFIG_GLOBAL"));

        trust->click();
        QCOMPARE(desktop.kinds(), QStringList{"question:Faire confiance a ce depot"});
        QVERIFY(desktop.boxes[0].text.contains(QStringLiteral("lancer des programmes sous votre compte")));
        QVERIFY(desktop.boxes[0].text.contains("git config --global --add safe.directory " +
                                               QFileInfo(path).canonicalFilePath()));
        QCOMPARE(test::read_file(global), QByteArray());

        desktop.answer_yes = true;
        QSignalSpy checked(app.get(), &App::check_displayed);
        trust->click();
        QVERIFY(checked.wait(30000));
        QVERIFY(test::read_file(global).contains(QFileInfo(path).canonicalFilePath().toUtf8()));
        QCOMPARE(badge_of(*app, "collegue"), QStringLiteral("MAJ DISPO (2)"));
        QVERIFY(
            panel_messages(*app).contains(QStringLiteral("[collegue] Depot de confiance (safe.directory %1)")
                                              .arg(QFileInfo(path).canonicalFilePath())));
#endif
    }

    // A password in the URL shows nowhere: not in the panel, the cards, the boxes or the log file.
    void password_never_shown() {
        const int port = test::closed_loopback_port();
        const QString url = QStringLiteral("http://marie:s3cr3t@127.0.0.1:%1/x.git").arg(port);
        test::RecordedDesktop desktop;
        const QString program = folder();
        test::use_program_folder(program);
        test::LogCapture capture;
        auto app = test::open_window(program, test::repo_section("secret", url, "../secret"), desktop);
        QVERIFY(app);
        test::WindowWatch watch(*app);
        action_of(*app, "secret")->click();
        QVERIFY(watch.settled(1));
        QVERIFY(!capture.text().contains(QLatin1String("s3cr3t")));
        QVERIFY(!test::panel(*app)->toPlainText().contains(QLatin1String("s3cr3t")));
        for (const auto& box : desktop.boxes)
            QVERIFY(!box.text.contains(QLatin1String("s3cr3t")));
        QVERIFY(test::panel(*app)->toPlainText().contains(QLatin1String("marie:***@")));
    }
};

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
