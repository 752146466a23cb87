/*
 * Tests the main window and its parts: cards, log panel, split, wheel, message boxes, keyboard and
 * tray. One App is built in initTestCase and shared by the tests, which run in the order they are
 * declared, so each finds the cards, panel and split as the one before left them. Tests that need
 * a fresh start open another window on a program folder of their own, and a scope guard points the
 * program back to the shared folder. Card tests skip git: they hand made-up results to
 * build_repo_card and compare the card's text as a single line.
 */
#include "core/log.h"
#include "core/paths.h"
#include "core/version.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"
#include "ui/tray_notifier.h"
#include "ui/widgets/card.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/log_panel.h"
#include "ui/widgets/palette.h"
#include "ui/widgets/wheel.h"
#include "ui/widgets/window_parts.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <thread>

using namespace vh;

namespace {

// The user drags the split between the cards and the panel by dy pixels (up when negative).
void drag_split(QSplitter& split, int dy) {
    // A QSplitter hides its handle 0, so the bar between the first and second pane is number 1.
    QSplitterHandle* handle = split.handle(1);
    const QPoint middle = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, middle);
    QTest::mouseMove(handle, middle + QPoint(0, dy));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(0, dy));
}

// Makes a result without running git. A state other than the three tested below, such as "update",
// keeps the base value: neither up to date nor failed, with two different hashes and empty lists,
// which a card shows as MAJ DISPO (0). Callers then add the commits, files or work they need.
RepoResult result(const QString& state) {
    RepoResult r{.name = "depot",
                 .url = "http://127.0.0.1:1/d.git",
                 .local_path = "/tmp/depot",
                 .relative_path = "../depot",
                 .branch = "main",
                 .local_hash = "0123abcd",
                 .remote_hash = "89ef4567"};
    if (state == "uptodate") r.up_to_date = true;
    // The whole result is replaced, not amended: a repository still to clone has no branch, no
    // hashes and no local path, and its card shows the relative path alone.
    if (state == "clone") {
        r = RepoResult{.name = "depot", .relative_path = "../depot", .needs_clone = true};
    }
    if (state == "error") {
        r.error = QStringLiteral("Erreur fetch : fatal: unable to access");
        r.local_hash.clear();
        r.remote_hash.clear();
    }
    return r;
}

// Numbers from 0 in both fields: the first commit is h0 with Sujet0. The expected summaries are
// written with these names.
QList<CommitInfo> commits(int n, const QString& subject = QStringLiteral("Sujet")) {
    QList<CommitInfo> list;
    for (int i = 0; i < n; ++i)
        list << CommitInfo{QStringLiteral("h%1").arg(i), subject + QString::number(i)};
    return list;
}

// The status text is free, but the kind is Modified whatever the text says; rows that need another
// kind overwrite the entry.
QList<FileChange> files(int n, const QString& status = QStringLiteral("Modifie")) {
    QList<FileChange> list;
    for (int i = 0; i < n; ++i)
        list << FileChange{status, QStringLiteral("f%1.txt").arg(i), ChangeKind::Modified};
    return list;
}

// Delivers the event straight to the widget, wherever the pointer is, and returns once it has been
// handled, so a scroll bar can be read on the next line. A notch is 120; a negative delta turns
// toward the user and scrolls down.
void send_wheel(QWidget* target, int delta) {
    QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // A pointer, because the window may be built only once initTestCase has pointed the program at
    // its temporary folder.
    std::unique_ptr<App> app;
    std::unique_ptr<test::WindowWatch> watch;
    test::RecordedDesktop desktop;

  private slots:
    // The order matters. The program folder is set before the App exists, or the window would read
    // and write another config.ini; the file must be absent for this to be a first start. The
    // recorder and the watch are attached before events run, so the end of the first check cannot
    // be missed.
    void initTestCase() {
        test::init_window_tests();
        test::use_program_folder(dir.filePath("programme"));
        QVERIFY(!QFileInfo::exists(get_config_path()));
        app = std::make_unique<App>();
        desktop.install(*app);
        watch = std::make_unique<test::WindowWatch>(*app);
        app->show();
    }
    // The workers are finished before the window goes, since they can still post lines to it.
    void cleanupTestCase() {
        QVERIFY(test::wait_for_workers());
        app.reset();
    }

    // Right after construction, before the first check.
    void after_construction() {
        // These checks hold only while no event has been handled since the window was built: once
        // settled() lets the check run, the status is no longer "Verification en cours...". This
        // test therefore has to stay the first one.
        QCOMPARE(app->windowTitle(), QStringLiteral("Varnholt v") + QLatin1String(VERSION));
        QCOMPARE(test::status(*app), QStringLiteral("Verification en cours..."));
        QVERIFY(QRegularExpression(R"(^  \d\d/\d\d/\d{4} \d\d:\d\d:\d\d$)")
                    .match(app->findChild<QLabel*>(QStringLiteral("startDate"))->text())
                    .hasMatch());
        QVERIFY(test::button(*app, "refresh")->isEnabled());
        QVERIFY(!test::button(*app, "updateAll")->isEnabled());
        // initTestCase made sure the file was absent, so the program itself has written it by now.
        QVERIFY(QFileInfo::exists(get_config_path()));
        QCOMPARE(app->minimumSize(), QSize(700, 450));
        QVERIFY(watch->settled());
        // The first check reads the example file again: its repository is there to clone, and nothing
        // has contacted its address.
        QCOMPARE(test::status(*app), QStringLiteral("0/1 depots a jour"));
        QCOMPARE(test::cards(*app).size(), 1);
        QCOMPARE(test::card_summary(test::cards(*app)[0]),
                 QStringLiteral("Exemple | A CLONER | Chemin : ../MonRepo | [Cloner le depot]"));
    }

    // A first start says above the example card that config.ini was written with it and how to fill
    // it, with a button that opens the file; the line goes once the file is the user's own.
    void first_start_says_how_to_fill_config() {
        // Hides the class's own recorder of the same name, so the list of opened addresses starts
        // empty and holds this window's clicks alone.
        test::RecordedDesktop desktop;
        auto first = test::open_window(dir.filePath("premier"), QByteArray(), desktop);
        const auto back = qScopeGuard([this] { test::use_program_folder(dir.filePath("programme")); });
        QVERIFY(first);
        auto* notice = first->findChild<QLabel*>(QStringLiteral("exampleNotice"));
        QVERIFY(notice->isVisible());
        QVERIFY(notice->text().startsWith(QLatin1String("config.ini a ete cree avec un depot d'exemple")));
        // Both positions are mapped to the window first, since the y of a widget is relative to
        // its own parent.
        QVERIFY(notice->mapTo(first.get(), QPoint(0, 0)).y() <
                test::card_list(*first)->mapTo(first.get(), QPoint(0, 0)).y());
        QVERIFY(!test::button(*first, "updateAll")->isEnabled());
        first->findChild<QPushButton*>(QStringLiteral("openConfigNotice"))->click();
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(get_config_path())});

        // Replaces the example with a file of the user's own. The window learns of it only through
        // the refresh, which reads config.ini again, so the notice is tested after that check has
        // settled.
        test::write_file(get_config_path(),
                         test::repo_section("mien", "http://127.0.0.1:1/mien.git", "../mien"));
        test::WindowWatch watch(*first);
        test::button(*first, "refresh")->click();
        QVERIFY(watch.settled());
        QVERIFY(!notice->isVisible());
    }

    // Closed at 1200 x 700 with the split moved, the window opens again so, within the screen; a first
    // start (nothing remembered) is 820 x 600.
    void window_place_remembered() {
        test::RecordedDesktop desktop;
        auto first = test::open_window(dir.filePath("place"), "[varnholt]\n", desktop);
        // Drops the remembered place as well as the folder, even when a check fails midway;
        // otherwise a window opened by a later test could start at 1200 x 700.
        const auto back = qScopeGuard([this] {
            test::forget_window_place();
            test::use_program_folder(dir.filePath("programme"));
        });
        QVERIFY(first);
        QCOMPARE(first->size(), QSize(820, 600));
        first->resize(1200, 700);
        QSplitter* split = first->findChild<QSplitter*>();
        QTRY_COMPARE(first->size(), QSize(1200, 700));
        const int panel = split->sizes()[1];
        // Dragged up by 100 pixels, the split gives those pixels to the lower pane, the panel,
        // which is entry 1 of sizes().
        drag_split(*split, -100);
        const QList<int> sizes = split->sizes();
        QCOMPARE(sizes[1], panel + 100);
        // The first window is closed and destroyed before the second is built, so the second can
        // learn its size and split only from what was stored.
        first->close();
        first.reset();
        QVERIFY(test::wait_for_workers());

        App again;
        desktop.install(again);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        // The size and the split may settle some events after show(), so both are retried rather
        // than read once.
        QTRY_COMPARE(again.size(), QSize(1200, 700));
        QTRY_COMPARE(again.findChild<QSplitter*>()->sizes(), sizes);
        QVERIFY(again.screen()->availableGeometry().contains(again.geometry()));
        again.close();
        QVERIFY(test::wait_for_workers());
    }

    // The panel is as high as its lines, two to eight, and the cards have the rest. Once the user drags
    // the split, the panel keeps that height. A larger window gives what it gains to the cards.
    void panel_as_high_as_its_lines() {
        // The pixel sums below start from the default size, so no earlier test may leave the
        // shared window resized or its split dragged.
        QCOMPARE(app->size(), QSize(820, 600));
        QPlainTextEdit* text = test::panel(*app);
        auto* split = app->findChild<QSplitter*>();
        const QWidget* list = test::card_list(*app);
        // Whole lines only: the division drops a line that is partly visible.
        const auto shown_lines = [&] {
            return text->viewport()->height() / text->fontMetrics().lineSpacing();
        };
        // Handles the pending events after adding the lines, since the new height is laid out from
        // the event loop.
        const auto add_lines = [&](int n) {
            for (int i = 0; i < n; ++i)
                app->_log_gui(QStringLiteral("ligne %1").arg(i));
            QApplication::processEvents();
        };
        // Emptied, the panel falls to its minimum of two lines. Five lines then give a height of
        // five, and twenty more make 25, which stops at the maximum of eight.
        app->findChild<QPushButton*>(QStringLiteral("clearLog"))->click();
        QTRY_COMPARE(shown_lines(), 2);
        const int two_lines_list = list->height();
        add_lines(5);
        QTRY_COMPARE(shown_lines(), 5);
        add_lines(20);
        QTRY_COMPARE(shown_lines(), 8);
        const int eight_lines_list = list->height();
        // The six lines the panel does not need are the list's.
        QCOMPARE(two_lines_list - eight_lines_list, 6 * text->fontMetrics().lineSpacing());

        app->resize(1000, 800); // the cards take it all
        // The window grew from 600 to 800 pixels in height; all 200 go to the list and the panel
        // stays at eight lines.
        QTRY_COMPARE(list->height(), eight_lines_list + 200);
        QCOMPARE(shown_lines(), 8);
        app->resize(820, 600);
        QTRY_COMPARE(list->height(), eight_lines_list);

        // Dragged by the user: emptied, the panel keeps the height given.
        drag_split(*split, -40);
        QTRY_VERIFY(shown_lines() > 8);
        // Without the drag, clearing would bring the panel back to two lines. The height given by
        // hand now wins, and it stays so for the later tests on this window.
        const int dragged = split->sizes()[1];
        app->findChild<QPushButton*>(QStringLiteral("clearLog"))->click();
        QApplication::processEvents();
        QCOMPARE(split->sizes()[1], dragged);
    }

    // The summary joins the card's texts with " | " and puts buttons in square brackets. result()
    // does not mark the folder as found, so no "Ouvrir le dossier" button appears in these rows.
    // Spaces count: file states are padded on the left to a fixed width.
    void card_data() {
        QTest::addColumn<RepoResult>("res");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("badge_state");

        QTest::newRow("up to date: no lists, no button")
            << result("uptodate") << "depot | A JOUR | Chemin : ../depot\nBranche : main  |  0123abcd"
            << "uptodate";
        QTest::newRow("to clone: path only, clone button")
            << result("clone") << "depot | A CLONER | Chemin : ../depot | [Cloner le depot]"
            << "clone";
        QTest::newRow("fetch error: empty hash, red line, no button")
            << result("error")
            << "depot | ERREUR | Chemin : ../depot\nBranche : main  |   |   Erreur fetch : fatal: unable to "
               "access | [Copier l'erreur]"
            << "error";

        // Five commits are listed and 12 - 5 = 7 are counted in the line after them, while the
        // title and the badge keep the full 12.
        RepoResult twelve = result("update");
        twelve.commits = commits(12);
        QTest::newRow("twelve commits: five shown") << twelve
                                                    << "depot | MAJ DISPO (12) | Chemin : ../depot\nBranche "
                                                       ": main  |  0123abcd | Nouveaux commits (12) : | "
                                                       "h0 |  Sujet0 | h1 |  Sujet1 | h2 |  Sujet2 | h3 |  "
                                                       "Sujet3 | h4 |  Sujet4 |   ... et 7 autres commits | "
                                                       "[Mettre a jour]"
                                                    << "update";

        // With no commit, the badge counts the three local changes. Local states are padded to 20
        // characters: "Modifie localement" has 18 and gets two spaces, "Supprime localement" has
        // 19 and gets one.
        RepoResult local = result("update");
        local.local_changes = {{"Modifie localement", "a.txt", ChangeKind::Modified},
                               {"Modifie localement", "b.txt", ChangeKind::Modified},
                               {"Supprime localement", "c.txt", ChangeKind::Deleted}};
        QTest::newRow("local only: three changes")
            << local
            << "depot | MAJ DISPO (3) | Chemin : ../depot\nBranche : main  |  0123abcd | Fichiers locaux a "
               "restaurer (3) : | "
               "[  Modifie localement] |  a.txt | [  Modifie localement] |  b.txt | [ Supprime localement] | "
               " c.txt | [Mettre a jour]"
            << "update";

        // The badge says 1, for the commit: the ten remote files do not add to it. Eight files are
        // listed and two are counted after them. States are padded to 9 characters, so C075 gets
        // five spaces, and a longer one is shown whole.
        RepoResult many = result("update");
        many.commits = commits(1);
        many.files = files(10);
        // A tab separates the old name from the new one and shows as an arrow. This holds for
        // kinds Renamed and Other; for Modified a tab is part of the name, as the row "names as on
        // disk" shows.
        many.files[0] = {"Renomme", "vieux.txt\tneuf.txt", ChangeKind::Renamed};
        many.files[1] = {"C075", "a\tb", ChangeKind::Other};
        many.files[2] = {"StatutTresLong", "x", ChangeKind::Other};
        QTest::newRow("remote files: widths, more than eight")
            << many
            << "depot | MAJ DISPO (1) | Chemin : ../depot\nBranche : main  |  0123abcd | Nouveaux commits "
               "(1) : | h0 |  Sujet0 | "
               "Fichiers distants modifies (10) : | [  Renomme] |  vieux.txt -> neuf.txt | [     C075] |  a "
               "-> b "
               "| "
               "[StatutTresLong] |  x | [  Modifie] |  f3.txt | [  Modifie] |  f4.txt | [  Modifie] |  "
               "f5.txt | "
               "[  Modifie] |  f6.txt | [  Modifie] |  f7.txt |   ... et 2 autres fichiers | [Mettre a jour]"
            << "update";

        RepoResult locals = result("update");
        locals.local_changes = files(9, "Modifie localement");
        QTest::newRow("local files: more than eight")
            << locals
            << "depot | MAJ DISPO (9) | Chemin : ../depot\nBranche : main  |  0123abcd | Fichiers locaux a "
               "restaurer (9) : | "
               "[  Modifie localement] |  f0.txt | [  Modifie localement] |  f1.txt | [  Modifie localement] "
               "|  f2.txt | "
               "[  Modifie localement] |  f3.txt | [  Modifie localement] |  f4.txt | [  Modifie localement] "
               "|  f5.txt | "
               "[  Modifie localement] |  f6.txt | [  Modifie localement] |  f7.txt |   ... et 1 autres "
               "fichiers | [Mettre a jour]"
            << "update";

        // Quotes, backslashes, tabs and line breaks belong to the file names and reach the card
        // unchanged. The badge shows 1, for the one local change, not the three remote files.
        RepoResult names = result("update");
        names.files = {{"Ajoute", "a\"b.txt", ChangeKind::Added},
                       {"Modifie", "tab\there.txt", ChangeKind::Modified},
                       {"Supprime", "dos\\sier.txt", ChangeKind::Deleted}};
        names.local_changes = {{"Modifie localement", "ligne\nsuite.txt", ChangeKind::Modified}};
        QTest::newRow("names as on disk")
            << names
            << "depot | MAJ DISPO (1) | Chemin : ../depot\nBranche : main  |  0123abcd | Fichiers distants "
               "modifies (3) : | "
               "[   Ajoute] |  a\"b.txt | [  Modifie] |  tab\there.txt | [ Supprime] |  dos\\sier.txt | "
               "Fichiers locaux a restaurer (1) : | [  Modifie localement] |  ligne\nsuite.txt | [Mettre a "
               "jour]"
            << "update";

        // Six lines of error become four and a final "...", so that a long message does not
        // stretch the card.
        RepoResult long_error = result("error");
        long_error.error = QStringLiteral("Erreur fetch : l1\nl2\nl3\nl4\nl5\nl6");
        QTest::newRow("long error: a few lines on the card")
            << long_error
            << "depot | ERREUR | Chemin : ../depot\nBranche : main  |   |   Erreur fetch : "
               "l1\nl2\nl3\nl4\n... | [Copier l'erreur]"
            << "error";

        // Commits on both sides make the branch diverged. The card then offers a copy button in
        // place of the update, because the merge is left to the user.
        RepoResult diverged = result("update");
        diverged.commits = commits(1);
        diverged.local_commits = {{"l0", "Local0"}, {"l1", "Local1"}};
        QTest::newRow("diverged branch: its own state, both sides listed")
            << diverged
            << "depot | DIVERGE | Chemin : ../depot\nBranche : main  |  0123abcd | "
               "  Branche divergente : 2 commit(s) locaux absents du serveur, 1 entrant(s) : fusion a faire "
               "a la main. | Commits locaux absents du serveur (2) : | l0 |  Local0 | l1 |  Local1 | "
               "Nouveaux commits (1) : | h0 |  Sujet0 | [Copier]"
            << "diverged";

        // Six untracked files show five names and "et 1 autre". The badge reads 2, one commit and
        // one submodule: the two stashes and the untracked files do not add to it. None of this
        // takes the update button away.
        RepoResult busy = result("update");
        busy.commits = commits(1);
        busy.work = {.stashes = 2,
                     .untracked_in_the_way = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"},
                     .submodules_off_commit = {"lib/fmt"}};
        QTest::newRow("work under way: said before any click")
            << busy
            << "depot | MAJ DISPO (2) | Chemin : ../depot\nBranche : main  |  0123abcd | "
               "  2 modifications mises de cote (stash) | "
               "  Fichiers non suivis que les commits entrants ecraseraient : a.txt, b.txt, c.txt, d.txt, "
               "e.txt et 1 autre | "
               "  Sous-modules pas a leur commit : lib/fmt | "
               "Nouveaux commits (1) : | h0 |  Sujet0 | [Mettre a jour]"
            << "update";

        // A merge under way, one conflict left and one resolution staged: the user's to finish, so no
        // button; the files are not "to restore".
        RepoResult merging = result("update");
        merging.commits = commits(1);
        merging.local_changes = {{"Modifie localement", "a.txt", ChangeKind::Modified}};
        // The badge counts the commit and the local change, which makes 2; the conflict is told in
        // a line of its own and not counted.
        merging.work = {.operation = "Fusion en cours", .conflicts = {"README.md"}};
        QTest::newRow("a merge under way: what to finish, no button")
            << merging
            << "depot | MAJ DISPO (2) | Chemin : ../depot\nBranche : main  |  0123abcd | "
               "  Fusion en cours : a terminer (git commit) ou annuler (git merge --abort) avant la mise a "
               "jour. |   Conflits non resolus dans : README.md. Resolvez-les (puis git add), ou annulez "
               "l'operation, avant la mise a jour. | Nouveaux commits (1) : | h0 |  Sujet0 | Fichiers locaux "
               "modifies (1) : | [  Modifie localement] |  a.txt"
            << "update";

        // The missing git-lfs is a note, not a state: the badge stays A JOUR and no button is
        // added.
        RepoResult lfs = result("uptodate");
        lfs.work.lfs_missing = true;
        QTest::newRow("LFS files without git-lfs: said on the card")
            << lfs
            << "depot | A JOUR | Chemin : ../depot\nBranche : main  |  0123abcd | "
               "  Ce depot range des fichiers avec Git LFS : installez git-lfs (puis git lfs install), puis "
               "git lfs pull dans ce dossier, pour recevoir leur contenu."
            << "uptodate";

        // Both lists are empty, yet the result is not up to date, so the card still offers the
        // update, with a count of 0.
        RepoResult ahead = result("update");
        QTest::newRow("ahead: update available, empty lists")
            << ahead
            << "depot | MAJ DISPO (0) | Chemin : ../depot\nBranche : main  |  0123abcd | [Mettre a jour]"
            << "update";

        RepoResult markup = result("update");
        markup.name = "<b>nom</b>";
        markup.commits = {{"<i>h</i>", "<img src=x> <b>gras</b>"}};
        markup.files = {{"Ajoute", "<a href='x'>lien</a>.txt", ChangeKind::Added}};
        QTest::newRow("markup shows as typed")
            << markup
            << "<b>nom</b> | MAJ DISPO (1) | Chemin : ../depot\nBranche : main  |  0123abcd | Nouveaux "
               "commits (1) : | "
               "<i>h</i> |  <img src=x> <b>gras</b> | Fichiers distants modifies (1) : | [   Ajoute] |  <a "
               "href='x'>lien</a>.txt | "
               "[Mettre a jour]"
            << "update";

        // U+202E turns the reading direction, so that depot followed by txt.exe would be seen
        // ending in exe.txt. Such characters are written out as \x{...} with their code in
        // lower-case hexadecimal, in the name as in the subjects.
        RepoResult bidi = result("update");
        bidi.name = QString::fromUtf8("depot\u202Etxt.exe");
        bidi.commits = {{"h0", QString::fromUtf8("Sujet\u2066cache\u2069 \u200B")}};
        QTest::newRow("bidirectional and invisible characters shown escaped")
            << bidi
            << "depot\\x{202e}txt.exe | MAJ DISPO (1) | Chemin : ../depot\nBranche : main  |  0123abcd | "
               "Nouveaux commits (1) : | h0 |  Sujet\\x{2066}cache\\x{2069} \\x{200b} | [Mettre a jour]"
            << "update";
    }

    void card() {
        QFETCH(RepoResult, res);
        QFETCH(QString, summary);
        QFETCH(QString, badge_state);
        // The card is built with no parent, so this test owns it and deletes it at the end.
        const RepoCard built = build_repo_card(res);
        QFrame* card = built.frame;
        QCOMPARE(test::card_summary(card), summary);
        const QList<QLabel*> labels = card->findChildren<QLabel*>();
        // The default format of a QLabel guesses whether its text is markup, and a commit subject
        // holding tags would then be rendered. Every label must be set to plain text for that
        // reason.
        for (QLabel* label : labels)
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("badge"))->property("state").toString(),
                 badge_state);
        // The main button is missing exactly when there is nothing the program may do: up to date,
        // failed, diverged, or an operation the user has to finish. A repository still to clone
        // keeps its button.
        QCOMPARE(built.action == nullptr,
                 res.up_to_date || res.error.has_value() || res.diverged() || res.work_under_way());
        delete card;
    }

    // "Ouvrir le dossier" on every card whose folder the check found, whatever its state; never for a
    // folder that is not there.
    void open_folder_where_it_exists_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("exists");
        // Four states, each with and without the folder, make eight rows. The unlikely pairs, such
        // as a clone card whose folder exists, prove that the state plays no part.
        for (const char* state : {"uptodate", "update", "error", "clone"}) {
            QTest::addRow("%s, folder there", state) << state << true;
            QTest::addRow("%s, no folder", state) << state << false;
        }
    }
    void open_folder_where_it_exists() {
        QFETCH(QString, state);
        QFETCH(bool, exists);
        QTemporaryDir folder;
        RepoResult res = result(state);
        if (state == "update") res.commits = commits(1);
        // The absent path lies inside a fresh temporary folder, so it surely does not exist. The
        // path and the flag are set together so that they never contradict each other.
        res.local_path = exists ? folder.path() : folder.filePath("absent");
        res.folder_there = exists;
        const RepoCard built = build_repo_card(res);
        QCOMPARE(built.open_folder != nullptr, exists);
        if (exists)
            QCOMPARE(built.open_folder->accessibleName(), QStringLiteral("Ouvrir le dossier : depot"));
        delete built.frame;
    }

    void log_panel_lines() {
        // Lines left by earlier tests would break the count and the line numbers used below.
        test::panel(*app)->clear();
        app->_log_gui(QStringLiteral("premiere ligne\nsuite"), PanelTag::success);
        QStringList lines = test::panel_lines(*app);
        QCOMPARE(lines.size(), 2);
        QVERIFY(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\] premiere ligne$)").match(lines[0]).hasMatch());
        // One message with a line break gives two panel lines: the first carries the time, the
        // second is indented behind a bar and has none.
        QCOMPARE(lines[1], QStringLiteral("    | suite"));
        QCOMPARE(test::panel_colour(*app, 0), QColor(palette::green));

        // "Effacer" empties the panel; the next line starts on the first line.
        app->findChild<QPushButton*>(QStringLiteral("clearLog"))->click();
        QCOMPARE(test::panel(*app)->toPlainText(), QString());
        app->_log_gui(QStringLiteral("apres"), PanelTag::error);
        lines = test::panel_lines(*app);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].endsWith(QLatin1String("] apres")));
        QCOMPARE(test::panel_colour(*app, 0), QColor(palette::red));
    }

    // Lines posted from a worker arrive in the order they were posted.
    void log_panel_from_worker() {
        test::panel(*app)->clear();
        App* window = app.get();
        std::thread worker([window] {
            for (int i = 0; i < 200; ++i)
                window->_log_gui(QStringLiteral("ligne %1").arg(i), PanelTag::info);
        });
        // The window's thread is blocked in join() and handles no event, so _log_gui must return
        // without waiting for it, or the test would hang. The lines reach the panel afterwards,
        // while QTRY_COMPARE runs the event loop.
        worker.join();
        QTRY_COMPARE(test::panel_lines(*app).size(), 200);
        const QStringList lines = test::panel_lines(*app);
        for (int i = 0; i < 200; ++i)
            QVERIFY(lines[i].endsWith(QStringLiteral("] ligne %1").arg(i)));
    }

    void wheel_arithmetic_data() {
        // Each delta in a row is one event, and steps holds what each gives, counted downward: a
        // delta of -120 scrolls by +1. Less than 120 is kept for the next event.
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("one notch toward the user") << QList<int>{-120} << QList<int>{1};
        QTest::newRow("one notch away") << QList<int>{120} << QList<int>{-1};
        QTest::newRow("two notches") << QList<int>{-240} << QList<int>{2};
        QTest::newRow("two halves make a notch") << QList<int>{60, 60} << QList<int>{0, -1};
        QTest::newRow("just short of a notch") << QList<int>{119} << QList<int>{0};
        // Four times -30 reaches -120 at the fourth event and gives its step there; the fifth
        // begins a new sum.
        QTest::newRow("touchpad, many small")
            << QList<int>{-30, -30, -30, -30, -30} << QList<int>{0, 0, 0, 1, 0};
        // 90 then -90 give no step in either direction, and the full notch after them gives
        // exactly one.
        QTest::newRow("direction change") << QList<int>{90, -90, -120} << QList<int>{0, 0, 1};
    }
    void wheel_arithmetic() {
        QFETCH(QList<int>, deltas);
        QFETCH(QList<int>, steps);
        // Passed by reference and kept for the whole row, since the unused part of a notch has to
        // survive from one call to the next.
        int remainder = 0;
        QList<int> got;
        for (int delta : deltas)
            got << wheel_steps(remainder, delta);
        QCOMPARE(got, steps);
    }

    // Over the card list the list scrolls once; over the log panel both scroll.
    void wheel_scrolls_cards() {
        QList<RepoResult> many;
        for (int i = 0; i < 30; ++i)
            many << result("uptodate");
        QSignalSpy placed(test::card_list(*app), &CardList::placed);
        app->_display_results(many);
        // wait() accepts just an emission that comes after it starts, so the list has to place its
        // cards from the event loop and not inside _display_results.
        QVERIFY(placed.wait());
        // The panel needs more lines than it can show, or it would have nothing to scroll when the
        // wheel turns over it.
        for (int i = 0; i < 300; ++i)
            app->_log_gui(QStringLiteral("remplissage %1").arg(i));
        QApplication::processEvents();
        QScrollBar* cards = test::card_list(*app)->verticalScrollBar();
        QScrollBar* panel = test::panel(*app)->verticalScrollBar();
        // Makes sure there is room: the values below go up to three steps, and a bar stopped by
        // its maximum would falsify them.
        QVERIFY(cards->maximum() > 10 * cards->singleStep());

        cards->setValue(0);
        // Sent to a label deep inside a card. The event must move the list by one step, not once
        // for each parent it passes through.
        send_wheel(test::cards(*app)[0]->findChild<QLabel*>(), -120);
        QCOMPARE(cards->value(), cards->singleStep());
        send_wheel(test::card_list(*app)->viewport(), -240);
        QCOMPARE(cards->value(), 3 * cards->singleStep());
        // Half a notch moves nothing; the second half completes it and takes the list from three
        // steps back to two. The part in between is kept from one event to the next.
        send_wheel(test::card_list(*app)->viewport(), 60);
        QCOMPARE(cards->value(), 3 * cards->singleStep());
        send_wheel(test::card_list(*app)->viewport(), 60);
        QCOMPARE(cards->value(), 2 * cards->singleStep());

        panel->setValue(0);
        send_wheel(test::panel(*app)->viewport(), -120);
        QCOMPARE(cards->value(), 3 * cards->singleStep());
        QVERIFY(panel->value() > 0);
        // The wheel works over the buttons too: one notch away from the user brings the cards back
        // up by one step.
        send_wheel(test::button(*app, "refresh"), 120);
        QCOMPARE(cards->value(), 2 * cards->singleStep());
    }

    // A long list builds the cards near the view only; scrolled to its end, the last cards are built and
    // the first released, in places that do not move.
    void long_list_builds_what_is_near() {
        QVERIFY(watch->settled()); // the start-up check's list is on screen before this one
        QList<RepoResult> many;
        for (int i = 0; i < 2000; ++i) {
            // Clone results are the shortest cards and need no repository on disk; the number in
            // each name lets a card be looked up.
            RepoResult clone = result("clone");
            clone.name = QStringLiteral("depot-%1").arg(i);
            many << clone;
        }
        QSignalSpy placed(test::card_list(*app), &CardList::placed);
        app->_display_results(many);
        QVERIFY(placed.wait(20000));
        QCOMPARE(app->results().size(), 2000);
        const qsizetype built = test::cards(*app).size();
        QVERIFY2(built > 0 && built < 200, qPrintable(QString::number(built)));
        QVERIFY(test::card_of(*app, "depot-0"));
        QVERIFY(!test::card_of(*app, "depot-1999"));

        QScrollBar* bar = test::card_list(*app)->verticalScrollBar();
        const int end = bar->maximum();
        // The last card is looked up right after this call with no event handled between, so cards
        // near the view must be built while the bar moves.
        bar->setValue(end);
        QVERIFY(test::card_of(*app, "depot-1999"));
        QVERIFY(!test::card_of(*app, "depot-0"));
        QVERIFY(test::cards(*app).size() < 200);
        QApplication::processEvents();
        // The maximum is the same once the last cards exist and events have run: a card takes up
        // the place that was reserved for it before it was built.
        QCOMPARE(bar->maximum(), end);
        // A card built again is the same card: its button works as the first one did.
        QWidget* last = test::card_of(*app, "depot-1999");
        QCOMPARE(test::card_summary(last),
                 QStringLiteral("depot-1999 | A CLONER | Chemin : ../depot | [Cloner le depot]"));
        bar->setValue(0);
        QVERIFY(test::card_of(*app, "depot-0"));
    }

    void open_buttons() {
        desktop.opened.clear();
        // Removed on purpose: the button must write config.ini again before opening it, or the
        // desktop would be handed a file that is not there.
        QFile::remove(get_config_path());
        test::button(*app, "openConfig")->click();
        QVERIFY(QFileInfo::exists(get_config_path())); // written again before it opens
        test::button(*app, "openLog")->click();
        QCOMPARE(desktop.opened,
                 (QList<QUrl>{QUrl::fromLocalFile(get_config_path()), QUrl::fromLocalFile(get_log_dir())}));
    }

    // Every box the program shows: French buttons (texts and accessible names), Escape gives "no"
    // where there is one, and body text readable on the background the box really paints.
    void boxes_data() {
        // The kind travels as an int, which QTest can store without declaring BoxKind to Qt's type
        // system; boxes() turns it back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        // The last entry is also the answer that boxes() expects from Escape: Non for a question,
        // OK where it is the only button.
        const QStringList yes_no{"Oui", "Non"};
        QTest::newRow("self-update question") << int(BoxKind::Question)
                                              << "Une mise a jour du programme est disponible !\n\n1 "
                                                 "commit(s) en retard sur origin/main\n\nMettre a "
                                                 "jour maintenant ?"
                                              << yes_no;
        QTest::newRow("update result")
            << int(BoxKind::Information) << "depot\n\nPull OK : 2 commits telecharges." << QStringList{"OK"};
        QTest::newRow("self-update done")
            << int(BoxKind::Information) << "Mise a jour reussie !\nLe programme va redemarrer."
            << QStringList{"OK"};
        QTest::newRow("self-update failed")
            << int(BoxKind::Warning) << "Erreur pull: fatal: x" << QStringList{"OK"};
        QTest::newRow("relaunch failed")
            << int(BoxKind::Warning)
            << "La mise a jour est installee, mais le programme n'a pas pu redemarrer." << QStringList{"OK"};
    }
    void boxes() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);
        const auto box = make_box(app.get(), BoxKind(kind), QStringLiteral("Titre"), text);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QStringList texts;
        QStringList names;
        for (QAbstractButton* b : box->buttons()) {
            texts << b->text();
            names << b->accessibleName();
        }
        // Sorted on both sides, because the order of the buttons depends on the platform's style.
        texts.sort();
        names.sort();
        QStringList expected = buttons;
        expected.sort();
        QCOMPARE(texts, expected);
        QCOMPARE(names, expected);

        // The name is the one QMessageBox gives to its own text label.
        const auto* body = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(body);
        // Taken from the box at the label's place, not from the label alone, so that the
        // background behind the letters is the one the box paints.
        const QImage picture = box->grab(QRect(body->mapTo(box.get(), QPoint(0, 0)), body->size())).toImage();
        const double ratio = test::text_contrast(picture);
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));

        // Modal to the window only: the tray's menu answers while it is open.
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QTest::keyClick(box.get(), Qt::Key_Escape);
        QCOMPARE(box->clickedButton() ? box->clickedButton()->text() : QString(), buttons.last());
    }

    // The panel's context menu is French.
    void log_menu_in_french() {
        app->_log_gui(QStringLiteral("une ligne"));
        QStringList seen;
        // show_menu returns only once the menu is closed, so the reading is set up before it. The
        // timer fires inside the menu's own event loop, notes the texts and closes it; without the
        // close the test would stay there.
        QTimer::singleShot(0, this, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions())
                    seen << action->text();
                menu->close();
            }
        });
        app->findChild<LogPanel*>()->show_menu(QPoint(5, 5));
        QCOMPARE(seen, (QStringList{"Copier", "Tout selectionner"}));
    }

    // Tab goes through the cards and their buttons, then the panel, "Effacer" and the button row, left to
    // right; Enter presses the button that has the focus.
    void keyboard() {
        RepoResult clone = result("clone");
        clone.name = "b";
        RepoResult update = result("update");
        update.name = "a";
        update.commits = commits(1);
        app->_display_results({update, clone});
        // Retried, because the list of an earlier test is replaced from the event loop.
        QTRY_COMPARE(test::cards(*app).size(), 2);
        QStringList chain;
        QWidget* w = test::cards(*app)[0];
        // Ten stops: two cards, a button on each, the panel, "Effacer" and the four buttons of the
        // row.
        for (int i = 0; i < 10; ++i) {
            chain << w->accessibleName();
            // The focus chain of Qt links every widget, labels included; those that Tab does not
            // reach are skipped.
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus));
        }
        QCOMPARE(chain, (QStringList{"a, MAJ DISPO, 1 nouveau commit", "Mettre a jour : a", "b, A CLONER",
                                     "Cloner le depot : b", "Journal des operations", "Effacer", "Rafraichir",
                                     "Tout mettre a jour", "Ouvrir les logs", "Ouvrir config.ini"}));
        desktop.opened.clear();
        test::button(*app, "openLog")->setFocus();
        // Both Return and Space press the button, so the folder is opened twice.
        QTest::keyClick(test::button(*app, "openLog"), Qt::Key_Return);
        QTest::keyClick(test::button(*app, "openLog"), Qt::Key_Space);
        QCOMPARE(desktop.opened.size(), 2);
    }

    // One long error or subject never makes a card wider than the card list of the default window.
    void long_text_keeps_cards_narrow() {
        RepoResult error = result("error");
        error.error = QStringLiteral(
            "Erreur fetch : fatal: unable to access 'http://serveur.example/equipe/un-depot-au-"
            "nom-long.git/': Failed to connect to serveur.example port 3000 after 21045 ms: "
            "Could not connect to server, connection timed out");
        RepoResult subject = result("update");
        // 400 letters without a space cannot be wrapped, so the card has to cut them. The tags at
        // the end show whether the tooltip reads them as markup.
        subject.commits = commits(1, QString(400, u'x') + QStringLiteral(" <b>gras</b>"));
        error.error = *error.error + QStringLiteral(" <b>gras</b>");
        for (const RepoResult& res : {error, subject}) {
            QFrame* card = build_repo_card(res).frame;
            // 700 is also the minimum width of the window, as after_construction tests, so the
            // card must ask for less than that.
            QVERIFY2(card->sizeHint().width() < 700, qPrintable(QString::number(card->sizeHint().width())));
            card->show(); // laid out at that width: what it cuts, it says in a tooltip
            QCoreApplication::processEvents();
            // The whole text in a tooltip, never read as markup.
            QStringList tooltips;
            for (const QWidget* part : card->findChildren<QWidget*>())
                if (!part->toolTip().isEmpty()) tooltips << part->toolTip();
            // One tooltip per card, on the single text that was cut; parts that fit get none.
            QCOMPARE(tooltips.size(), 1);
            QVERIFY(tooltips[0].contains(QLatin1String("gras")));
            // A tooltip has no plain-text setting and Qt guesses from its content. The text must
            // be there with its tags escaped, so "gras" is found and a raw "<b>" is not.
            QVERIFY(!tooltips[0].contains(QLatin1String("<b>")));
            delete card;
        }
    }

    void window_icon() {
        QVERIFY(!app->windowIcon().isNull());
        const QList<QSize> sizes = app->windowIcon().availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(256, 256)));
    }

    void accessible_names() {
        QCOMPARE(test::button(*app, "refresh")->accessibleName(), QStringLiteral("Rafraichir"));
        const RepoCard clone = build_repo_card(result("clone"));
        QCOMPARE(clone.frame->accessibleName(), QStringLiteral("depot, A CLONER"));
        QCOMPARE(clone.action->accessibleName(), QStringLiteral("Cloner le depot : depot"));
        delete clone.frame;
    }

    // A window whose log cannot be written still runs, and says why once, in red. (In this class: one
    // test class per executable keeps every result in the report a run writes.)
    void log_failure_shown_once() {
        QTemporaryDir other;
        // A plain file stands where the log folder should be, so the folder cannot be created,
        // whatever rights the tests run with.
        test::write_file(other.filePath("log"), "un fichier a la place du dossier");
        test::use_program_folder(other.path());
        const auto back = qScopeGuard([this] { test::use_program_folder(dir.filePath("programme")); });
        App window;
        test::WindowWatch settled(window);
        // Read right after construction, before any event: the failure has to be in the panel by
        // then, as its single line.
        const QStringList lines = test::panel_lines(window);
        QCOMPARE(lines.size(), 1);
        QVERIFY(vh::log.failure() && lines[0].contains(*vh::log.failure()));
        QCOMPARE(test::panel_colour(window, 0), QColor(palette::red));
        // The check is left to finish while the window still exists; the window is then destroyed
        // before the guard sets the folder back.
        QVERIFY(settled.settled());
    }

    // The tray's menu: Afficher, Rafraichir, Tout mettre a jour, Quitter, each doing what the window's
    // own button or close does.
    void tray_menu() {
        auto* tray = app->findChild<TrayNotifier*>();
        QVERIFY(tray);
        QStringList texts;
        for (const QAction* action : tray->menu()->actions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{"Afficher", "Rafraichir", "Tout mettre a jour", "Quitter"}));
        QSignalSpy shown(app.get(), &App::check_displayed);
        // Entries are triggered by position, 1 for Rafraichir and 3 for Quitter, which the
        // comparison of the texts has just confirmed.
        tray->menu()->actions()[1]->trigger();
        QVERIFY(shown.wait(20000));
        tray->menu()->actions()[3]->trigger();
        QTRY_VERIFY(!app->isVisible());
        // Shown again for the tests that follow, since the window is shared; the place remembered
        // when it closed is dropped as well.
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        test::forget_window_place();
    }

    // The tray's notice says what came to each repository that moved, a few of them, as the rest of the
    // window does: U+202E escaped.
    void tray_notice_data() {
        QTest::addColumn<QList<RepoResult>>("moved");
        QTest::addColumn<QString>("notice");
        // Counts down, so the newest commit comes first: three commits give Sujet 3, Sujet 2,
        // Sujet 1, and the notice names the first of the list.
        const auto moved = [](const QString& name, int commits) {
            RepoResult res = result("update");
            res.name = name;
            res.commits = {};
            for (int i = commits; i > 0; --i)
                res.commits << CommitInfo{QStringLiteral("h%1").arg(i), QStringLiteral("Sujet %1").arg(i)};
            return res;
        };
        QTest::newRow("one commit") << QList<RepoResult>{moved("site", 1)}
                                    << "site : 1 nouveau commit, Sujet 1";
        QTest::newRow("several, the newest named")
            << QList<RepoResult>{moved("site", 3), moved("outils", 1)}
            << "site : 3 nouveaux commits, dont Sujet 3\noutils : 1 nouveau commit, Sujet 1";
        // With an empty list there is no subject to name, so the notice falls back to a general
        // sentence instead of reading a first commit.
        QTest::newRow("no commit read (an error since)")
            << QList<RepoResult>{moved("site", 0)} << "site : du nouveau sur le serveur";
        // Chained calls of QString::arg would put a later value in place of the %2 that came with
        // the name. The name must come out as it went in.
        QTest::newRow("a name holding %2")
            << QList<RepoResult>{moved("site-%2", 2)} << "site-%2 : 2 nouveaux commits, dont Sujet 2";
        QTest::newRow("escaped") << QList<RepoResult>{moved(QString::fromUtf8("depot\u202Etxt.exe"), 1)}
                                 << "depot\\x{202e}txt.exe : 1 nouveau commit, Sujet 1";
        // Six repositories: four get a line each, and 6 - 4 = 2 are counted in the last.
        QTest::newRow("many: four, then how many more")
            << QList<RepoResult>{moved("a", 1), moved("b", 1), moved("c", 1),
                                 moved("d", 1), moved("e", 1), moved("f", 1)}
            << "a : 1 nouveau commit, Sujet 1\nb : 1 nouveau commit, Sujet 1\nc : 1 nouveau commit, Sujet "
               "1\nd : 1 nouveau commit, Sujet 1\n... et 2 autres depots";
    }
    void tray_notice() {
        QFETCH(QList<RepoResult>, moved);
        QFETCH(QString, notice);
        QCOMPARE(news_notice(moved), notice);
    }
};

// The moc output is included after it because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
