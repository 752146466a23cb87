// The window with many repositories: cards that fit the list, the search and the state counts, cards as
// a check finds them, the keyboard and screen readers, and the window on a small screen.
#include "core/git.h"
#include "core/paths.h"
#include "support/git_fixture.h"
#include "support/loopback.h"
#include "support/ui_fixture.h"
#include "ui/controllers/check_controller.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/palette.h"
#include "ui/widgets/window_parts.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace vh;

namespace {

RepoResult repo(const QString& name, RepoState state) {
    RepoResult r{.name = name,
                 .url = "http://127.0.0.1:1/" + name + ".git",
                 .local_path = "/tmp/" + name,
                 .relative_path = "../" + name,
                 .branch = "main",
                 .local_hash = "0123abcd",
                 .remote_hash = "89ef4567"};
    switch (state) {
    case RepoState::UpToDate:
        r.up_to_date = true;
        r.remote_hash = r.local_hash;
        break;
    case RepoState::ToClone:
        r = RepoResult{.name = name, .relative_path = "../" + name, .needs_clone = true};
        break;
    case RepoState::Error:
        r.error = QStringLiteral("Serveur injoignable : verifiez le reseau ou le VPN.");
        break;
    case RepoState::Checking:
        r.checking = true;
        break;
    case RepoState::UpdateAvailable:
    case RepoState::Diverged:
        r.commits = {{"a1b2c3d", "Corrige la remise"}, {"b2c3d4e", "Ajoute l'export"}};
        r.files = {{"Modifie", "src/un/chemin/assez/long/pour/etre/coupe/au/milieu/remises.py",
                    ChangeKind::Modified}};
        if (state == RepoState::Diverged) r.local_commits = {{"c3d4e5f", "Essai local"}};
        break;
    }
    return r;
}

// n repositories in the four states in turn: update, error, clone, up to date.
QList<RepoResult> many(int n) {
    constexpr RepoState STATES[] = {RepoState::UpdateAvailable, RepoState::Error, RepoState::ToClone,
                                    RepoState::UpToDate};
    QList<RepoResult> results;
    for (int i = 0; i < n; ++i)
        results << repo(QStringLiteral("depot-%1").arg(i, 4, 10, QChar(u'0')), STATES[i % 4]);
    return results;
}

// Shows that list and waits until it is on screen with its summary.
bool show(App& app, const QList<RepoResult>& results) {
    QSignalSpy shown(&app, &App::check_displayed);
    app._display_results(results);
    return shown.count() > 0 || shown.wait(20000);
}

QStringList card_names(const App& app) {
    QStringList names;
    for (QWidget* card : test::cards(app))
        if (card->property("repo").isValid()) names << card->property("repo").toString();
    return names;
}

QWidget* focused() {
    return QApplication::focusWidget();
}

// The card holding the focus (or that is the focus), by its repository's name.
QString focused_card() {
    for (QWidget* w = focused(); w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("card")) return w->property("repo").toString();
    return {};
}

// Relative luminance, for the contrast of two colours (WCAG).
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestManyRepos : public QObject {
    Q_OBJECT
    test::GitWorld world;
    test::RecordedDesktop desktop;
    std::unique_ptr<App> app;
    QRect start_frame_; // the window as it opened
    QSize start_size_;

  private slots:
    void initTestCase() {
        test::init_window_tests();
        app = test::open_window(world.fresh_path("programme"), "", desktop);
        QVERIFY(app);
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.get()));
        start_frame_ = app->frameGeometry();
        start_size_ = app->size();
    }
    void cleanupTestCase() {
        QVERIFY(test::wait_for_workers());
        app.reset();
    }
    void init() {
        app->activateWindow(); // a box of an earlier test may have had it
        QVERIFY(QTest::qWaitForWindowActive(app.get()));
        app->resize(820, 600);
        app->findChild<QLineEdit*>(QStringLiteral("search"))->clear();
        for (const char* name : {"countUpdate", "countDiverged", "countError", "countClone", "countUpToDate"})
            if (test::button(*app, name)->isChecked()) test::button(*app, name)->click();
        QTRY_VERIFY(!test::card_list(*app)->placing());
    }

    // Whatever the window's width, every card's badge is inside the list's view, a long name cut with
    // "..." and whole in its tooltip; every card is as wide as the list.
    void badges_always_visible_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1600 px") << 1600;
        QTest::newRow("820 px") << 820;
        QTest::newRow("700 px (the smallest)") << 700;
    }
    void badges_always_visible() {
        QFETCH(int, width);
        app->resize(width, 600);
        // Every card is as wide as the list, however short its content: no empty margin beside them.
        QList<RepoResult> results = many(20);
        QVERIFY(show(*app, results));
        QScrollBar* bar = test::card_list(*app)->verticalScrollBar();
        const QWidget* view = test::card_list(*app)->viewport();
        for (const QWidget* card : test::cards(*app))
            QCOMPARE(card->width(), view->width());

        const QString long_name = QStringLiteral("depot-au-nom-tres-long-") + QString(177, u'n');
        results[17].name = long_name;
        QVERIFY(show(*app, results));
        const auto badges_inside = [&] {
            QApplication::processEvents();
            for (QWidget* card : test::cards(*app)) {
                const auto* badge = card->findChild<QLabel*>(QStringLiteral("badge"));
                const QRect place(badge->mapTo(view, QPoint(0, 0)), badge->size());
                if (place.left() < 0 || place.right() >= view->width())
                    return card->property("repo").toString();
                if (badge->width() < badge->sizeHint().width()) return card->property("repo").toString();
            }
            return QString();
        };
        QCOMPARE(badges_inside(), QString());
        bar->setValue(bar->maximum());
        QCOMPARE(badges_inside(), QString());
        const auto* name = test::card_of(*app, long_name)->findChild<ElidedLabel*>(QStringLiteral("name"));
        QVERIFY(name->cut());
        QVERIFY(name->toolTip().contains(long_name));
        QCOMPARE(name->text(), long_name);
    }

    // Ten 200-character names that differ only at their end: each is cut in its middle, so that its
    // start and its end show and the ten stay apart on screen.
    void long_names_cut_in_their_middle() {
        app->resize(820, 600);
        QList<RepoResult> results = many(10);
        for (int i = 0; i < 10; ++i)
            results[i].name =
                QStringLiteral("projet-de-l-equipe-") + QString(175, u'x') + QStringLiteral("-%1").arg(i);
        QVERIFY(show(*app, results));
        QSet<QString> shown;
        for (const RepoResult& res : std::as_const(results)) {
            const auto* name = test::card_of(*app, res.name)->findChild<ElidedLabel*>(QStringLiteral("name"));
            QVERIFY(name->cut());
            QVERIFY2(name->shown().startsWith(QLatin1String("projet-de")), qPrintable(name->shown()));
            QVERIFY2(name->shown().endsWith(res.name.right(2)), qPrintable(name->shown()));
            shown.insert(name->shown());
        }
        QCOMPARE(shown.size(), 10);
    }

    // The counts name what needs attention and filter as toggles; the search takes names and paths; the
    // list keeps config.ini's order, and "Tout mettre a jour" still sees every repository.
    void filter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing chosen")
            << ""
            << "" << QStringList{"alpha", "beta", "gamma", "delta", "alphabet", "epsilon"};
        QTest::newRow("a name") << "ALPHA"
                                << "" << QStringList{"alpha", "alphabet"};
        QTest::newRow("a path") << "projets/"
                                << "" << QStringList{"epsilon"};
        QTest::newRow("updates") << ""
                                 << "countUpdate" << QStringList{"alpha", "epsilon"};
        QTest::newRow("errors") << ""
                                << "countError" << QStringList{"beta"};
        QTest::newRow("to clone") << ""
                                  << "countClone" << QStringList{"gamma"};
        QTest::newRow("up to date and a name") << "alpha"
                                               << "countUpToDate" << QStringList{"alphabet"};
        QTest::newRow("no match") << "zzz"
                                  << "" << QStringList{};
    }
    void filter() {
        QFETCH(QString, text);
        QFETCH(QString, count);
        QFETCH(QStringList, shown);
        RepoResult epsilon = repo("epsilon", RepoState::UpdateAvailable);
        epsilon.relative_path = "../projets/epsilon";
        QVERIFY(show(*app, {repo("alpha", RepoState::UpdateAvailable), repo("beta", RepoState::Error),
                            repo("gamma", RepoState::ToClone), repo("delta", RepoState::UpToDate),
                            repo("alphabet", RepoState::UpToDate), epsilon}));
        QCOMPARE(test::button(*app, "countUpdate")->text(), QStringLiteral("MAJ DISPO 2"));
        QCOMPARE(test::button(*app, "countError")->text(), QStringLiteral("ERREUR 1"));
        QCOMPARE(test::button(*app, "countClone")->text(), QStringLiteral("A CLONER 1"));
        QCOMPARE(test::button(*app, "countUpToDate")->text(), QStringLiteral("A JOUR 2"));
        const QString status = test::status(*app);

        auto* search = app->findChild<QLineEdit*>(QStringLiteral("search"));
        QTest::keyClick(app.get(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(focused(), search);
        QTest::keyClicks(search, text);
        if (!count.isEmpty()) test::button(*app, count.toLatin1().constData())->click();
        QTRY_COMPARE(card_names(*app), shown);
        if (shown.isEmpty()) {
            QCOMPARE(test::cards(*app).size(), 1);
            QCOMPARE(test::cards(*app)[0]->accessibleName(),
                     QStringLiteral("Aucun depot ne correspond au filtre."));
        }
        QCOMPARE(test::status(*app), status); // the summary is the whole list's
        QVERIFY(test::button(*app, "updateAll")->isEnabled());
        QCOMPARE(app->results().size(), 6);
        // While a filter is on, how many it shows of all.
        auto* shown_count = app->findChild<QLabel*>(QStringLiteral("shownCount"));
        QCOMPARE(shown_count->isVisible(), !text.isEmpty() || !count.isEmpty());
        if (shown_count->isVisible())
            QCOMPARE(shown_count->text(), QStringLiteral("%1 sur 6 affiches").arg(shown.size()));

        QTest::keyClick(search, Qt::Key_Escape); // the search empties, the chosen state stays
        QVERIFY(search->text().isEmpty());
        if (!count.isEmpty()) {
            test::button(*app, count.toLatin1().constData())->click(); // chosen again: every state
            QVERIFY(!test::button(*app, count.toLatin1().constData())->isChecked());
        }
        QTRY_COMPARE(card_names(*app).size(), 6);
        QVERIFY(!shown_count->isVisible());
    }

    // The search's clear button has a name for a screen reader; the tooltips name the keys.
    void keys_and_names_told() {
        auto* search = app->findChild<QLineEdit*>(QStringLiteral("search"));
        auto* clear = search->findChild<QToolButton*>();
        QVERIFY(clear);
        QCOMPARE(clear->accessibleName(), QStringLiteral("Vider la recherche"));
        QVERIFY(search->toolTip().contains(QLatin1String("Ctrl+F")));
        QVERIFY(test::button(*app, "refresh")->toolTip().contains(QLatin1String("F5")));
    }

    // Typing a prefix letter by letter over hundreds of cards whose lower pages are released: after each
    // letter the cards built are those the search keeps, in order, once (the list once rebuilt a released
    // page from the new, shorter list and read past its end).
    void typing_a_prefix_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("typed");
        QTest::newRow("150 cards") << 150 << "projet"
                                   << "projet-0";
        QTest::newRow("1,000 cards, depot-0") << 1000 << "depot"
                                              << "depot-0";
        QTest::newRow("1,000 cards, depot-003") << 1000 << "depot"
                                                << "depot-003";
    }
    void typing_a_prefix() {
        QFETCH(int, count);
        QFETCH(QString, prefix);
        QFETCH(QString, typed);
        QList<RepoResult> results;
        for (int i = 0; i < count; ++i)
            results << repo(QStringLiteral("%1-%2").arg(prefix).arg(i, count > 150 ? 4 : 3, 10, QChar(u'0')),
                            RepoState::UpToDate);
        QVERIFY(show(*app, results));
        auto* search = app->findChild<QLineEdit*>(QStringLiteral("search"));
        search->setFocus();
        for (qsizetype letters = 1; letters <= typed.size(); ++letters) {
            QTest::keyClick(search, typed[letters - 1].toLatin1());
            QTRY_VERIFY(!test::card_list(*app)->placing());
            QStringList kept;
            for (const RepoResult& res : results)
                if (res.name.contains(typed.left(letters))) kept << res.name;
            const QStringList built = card_names(*app);
            QVERIFY(!built.isEmpty());
            // The cards built are a run of the kept ones, in their order (pages far below are released).
            const qsizetype at = kept.indexOf(built.first());
            QVERIFY2(at >= 0, qPrintable(built.first()));
            QCOMPARE(built, kept.mid(at, built.size()));
        }
        QTest::keyClick(search, Qt::Key_Escape);
        QTRY_COMPARE(card_names(*app).value(0), results[0].name);
    }

    // During a check each card appears in its place as soon as its repository is examined: a slow one
    // in the middle holds nobody back. Places the list did not have show that they are being checked;
    // the previous check's cards stay in theirs until replaced; the summary comes at the end as always.
    void cards_arrive_in_their_places() {
        const QString remote = world.make_remote("arrivee");
        world.push_commits(remote, {"Premier"});
        test::SilentServer slow;
        const QString slow_url = QStringLiteral("http://127.0.0.1:%1/lent.git").arg(slow.port);
        QByteArray first;
        QByteArray config;
        for (const QString name : {"a1", "a2"}) {
            world.clone(remote, "arrivee-" + name);
            config += test::repo_section(name, remote, "../arrivee-" + name);
        }
        first = config;
        // A working copy whose server never answers: its check ends at the time limit.
        test::git({"remote", "set-url", "origin", slow_url}, world.clone(remote, "arrivee-lent"));
        config += test::repo_section("lent", slow_url, "../arrivee-lent");
        for (const QString name : {"b1", "b2"}) {
            world.clone(remote, "arrivee-" + name);
            config += test::repo_section(name, remote, "../arrivee-" + name);
        }
        app->checks().set_git_timeout_ms(3000);
        const auto back = qScopeGuard([this] { app->checks().set_git_timeout_ms(GIT_TIMEOUT_MS); });
        const auto check = [&](const QByteArray& listed, QSignalSpy& shown) {
            test::write_file(get_config_path(), listed);
            shown.clear();
            test::button(*app, "refresh")->click();
        };
        QSignalSpy shown(app.get(), &App::check_displayed);
        const auto badge = [&](const QString& name) {
            QWidget* card = test::card_of(*app, name);
            return card ? card->findChild<QLabel*>(QStringLiteral("badge"))->text() : QString();
        };
        check(first, shown);
        QVERIFY(shown.wait(20000));
        for (int round = 0; round < 2; ++round) {
            check(config, shown);
            // Those below the slow one come before it, in their places.
            QTRY_VERIFY_WITH_TIMEOUT(
                badge("b2") == QStringLiteral("A JOUR") && badge("b1") == QStringLiteral("A JOUR"), 10000);
            QCOMPARE(shown.count(), 0);
            QCOMPARE(test::status(*app), QStringLiteral("Verification en cours..."));
            QCOMPARE(card_names(*app), (QStringList{"a1", "a2", "lent", "b1", "b2"}));
            // A place the list did not have is being checked; after that, the previous check's card.
            QCOMPARE(badge("lent"),
                     round == 0 ? QStringLiteral("VERIFICATION...") : QStringLiteral("ERREUR"));
            QVERIFY(shown.wait(20000));
            QCOMPARE(badge("lent"), QStringLiteral("ERREUR"));
            QCOMPARE(test::status(*app), QStringLiteral("4/5 depots a jour"));
            // Counted in no state while being checked: the counts are the results'.
            QCOMPARE(test::button(*app, "countError")->text(), QStringLiteral("ERREUR 1"));
        }
        test::write_file(get_config_path(), "");
    }

    // Tab goes from card to card in list order, through pages not built yet, to the last of 1,000; Page
    // Down, Home and End move the list and the focus with it.
    void keyboard_reaches_every_card() {
        QList<RepoResult> results;
        for (int i = 0; i < 1000; ++i)
            results << repo(QStringLiteral("depot-%1").arg(i, 4, 10, QChar(u'0')), RepoState::UpToDate);
        QVERIFY(show(*app, results));
        test::cards(*app)[0]->setFocus(Qt::TabFocusReason);
        QCOMPARE(focused_card(), QStringLiteral("depot-0000"));
        for (int i = 1; i < 1000; ++i) {
            QTest::keyClick(focused(), Qt::Key_Tab);
            QCOMPARE(focused_card(), QStringLiteral("depot-%1").arg(i, 4, 10, QChar(u'0')));
        }
        QTest::keyClick(focused(), Qt::Key_Tab); // past the last card: the panel
        QCOMPARE(focused(), test::panel(*app));
        QTest::keyClick(focused(), Qt::Key_Backtab);
        QCOMPARE(focused_card(), QStringLiteral("depot-0999"));

        QScrollBar* bar = test::card_list(*app)->verticalScrollBar();
        QTest::keyClick(focused(), Qt::Key_Home);
        QCOMPARE(focused_card(), QStringLiteral("depot-0000"));
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(focused(), Qt::Key_PageDown);
        QVERIFY(bar->value() > 0);
        QVERIFY(focused_card() > QStringLiteral("depot-0000"));
        QTest::keyClick(focused(), Qt::Key_End);
        QCOMPARE(focused_card(), QStringLiteral("depot-0999"));
        QCOMPARE(bar->value(), bar->maximum());
    }

    // The faults a random run of keys and clicks met, as a user meets them. A search that matches
    // nothing, its card clicked, then Tab or Shift+Tab: the focus moves on along the window.
    void tab_from_the_no_match_card_data() {
        QTest::addColumn<bool>("forward");
        QTest::newRow("Tab") << true;
        QTest::newRow("Shift+Tab") << false;
    }
    void tab_from_the_no_match_card() {
        QFETCH(bool, forward);
        QVERIFY(show(*app, many(8)));
        auto* search = app->findChild<QLineEdit*>(QStringLiteral("search"));
        QTest::keyClicks(search, "aucun-nom-pareil");
        QTRY_VERIFY(!test::card_list(*app)->placing());
        const QList<QWidget*> shown = test::cards(*app);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0]->accessibleName(), QStringLiteral("Aucun depot ne correspond au filtre."));
        QTest::mouseClick(shown[0], Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(focused(), shown[0]);
        QTest::keyClick(focused(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
        QVERIFY(focused() && focused() != shown[0]);
        QVERIFY(app->isAncestorOf(focused()));
    }

    // Page Down to the end of a long list, the window made wider, a click on a card there, then Home: the
    // first page, built again, is shorter than when it was released (its error lines wrap less), the
    // scroll bar moves, and the view releases pages again while the focus goes to the first card, which
    // it reaches.
    void home_after_a_click_at_the_end() {
        QList<RepoResult> results;
        for (int i = 0; i < 120; ++i) {
            RepoResult r = repo(QStringLiteral("depot-%1").arg(i, 4, 10, QChar(u'0')), RepoState::Error);
            r.error = QStringLiteral("Erreur fetch : ") + (QString(40 + i % 7, u'x') + u' ').repeated(12);
            results << r;
        }
        app->resize(700, 600);
        QVERIFY(show(*app, results));
        test::cards(*app)[0]->setFocus(Qt::TabFocusReason);
        QScrollBar* bar = test::card_list(*app)->verticalScrollBar();
        while (bar->value() < bar->maximum())
            QTest::keyClick(focused(), Qt::Key_PageDown);
        app->resize(1400, 600);
        QApplication::processEvents();
        bar->setValue(bar->maximum());
        QWidget* near_end = test::card_of(*app, "depot-0118");
        QVERIFY(near_end);
        QTest::mouseClick(near_end, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(focused_card(), QStringLiteral("depot-0118"));
        QTest::keyClick(focused(), Qt::Key_Home);
        QCOMPARE(focused_card(), QStringLiteral("depot-0000"));
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(focused(), Qt::Key_End);
        QCOMPARE(focused_card(), QStringLiteral("depot-0119"));
    }

    // A card button's focus frame: 2 pixels, at least 3:1 against the card.
    void focus_frame() {
        QVERIFY(show(*app, {repo("cadre", RepoState::UpdateAvailable)}));
        QWidget* card = test::card_of(*app, "cadre");
        auto* action = card->findChild<QPushButton*>(QStringLiteral("cardAction"));
        action->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage picture = card->grab().toImage();
        const QPoint corner = action->mapTo(card, QPoint(0, action->height() / 2));
        const QColor card_colour(palette::bg_card);
        for (int x : {corner.x(), corner.x() + 1}) {
            const QColor edge =
                picture.pixelColor(x * picture.devicePixelRatio(), corner.y() * picture.devicePixelRatio());
            QVERIFY2(contrast(edge, card_colour) >= 3.0, qPrintable(edge.name()));
        }
    }

    // After a box, the focus is back where it was: on a card, a card's button or a window button.
    void focus_after_box_data() {
        QTest::addColumn<QString>("part");
        QTest::newRow("a card") << "card";
        QTest::newRow("a card's button") << "copyError";
        QTest::newRow("a window button") << "openLog";
    }
    void focus_after_box() {
        QFETCH(QString, part);
        QVERIFY(show(*app, {repo("boite", RepoState::Error)}));
        QWidget* card = test::card_of(*app, "boite");
        QWidget* target = part == "card"      ? card
                          : part == "openLog" ? static_cast<QWidget*>(test::button(*app, "openLog"))
                                              : card->findChild<QPushButton*>(part);
        target->setFocus(Qt::TabFocusReason);
        QTimer::singleShot(50, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
        });
        standard_desktop(app.get()).information(QStringLiteral("Titre"), QStringLiteral("Texte"));
        QTRY_COMPARE(app->focusWidget(), target);
    }

    // An update pressed from the keyboard: while it runs, its box and the check after it, the focus stays
    // on its card (never on the next button of the window, such as "Effacer", which one Space would press).
    void focus_stays_through_an_update() {
        const QString remote = world.make_remote("clavier");
        world.push_commits(remote, {"Un", "Deux", "Trois"});
        world.clone_behind(remote, "clavier-copie", 2);
        test::write_file(get_config_path(), test::repo_section("clavier", remote, "../clavier-copie"));
        test::WindowWatch checked(*app);
        test::button(*app, "refresh")->click();
        QVERIFY(checked.settled());
        auto* action = test::card_of(*app, "clavier")->findChild<QPushButton*>(QStringLiteral("cardAction"));
        action->setFocus(Qt::TabFocusReason);
        test::WindowWatch updated(*app);
        QTest::keyClick(action, Qt::Key_Space);
        QCOMPARE(focused_card(), QStringLiteral("clavier"));
        QVERIFY(updated.settled(1));
        QTRY_COMPARE(focused_card(), QStringLiteral("clavier"));
        QCOMPARE(desktop.boxes.last().title, QStringLiteral("Mise a jour"));
        test::write_file(get_config_path(), "");
    }

    // What a screen reader reads: each card's name and state, plain descriptions, and the end of a check
    // on a status line.
    void screen_reader_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::newRow("update") << int(RepoState::UpdateAvailable)
                                << "en-retard, MAJ DISPO, 2 nouveaux commits, 1 fichier local modifie";
        QTest::newRow("error") << int(RepoState::Error)
                               << "en-retard, ERREUR, Serveur injoignable : verifiez le reseau ou le VPN.";
        QTest::newRow("to clone") << int(RepoState::ToClone) << "en-retard, A CLONER";
        QTest::newRow("up to date") << int(RepoState::UpToDate) << "en-retard, A JOUR";
        QTest::newRow("diverged") << int(RepoState::Diverged)
                                  << "en-retard, DIVERGE, 1 commit local, 2 nouveaux commits";
    }
    void screen_reader() {
        QFETCH(int, state);
        QFETCH(QString, name);
        RepoResult res = repo("en-retard", RepoState(state));
        if (res.state() == RepoState::UpdateAvailable)
            res.local_changes = {{"Modifie localement", "<b>local</b>.txt", ChangeKind::Modified}};
        if (res.error) res.error = *res.error + QStringLiteral("\n<b>detail</b>");

        QVERIFY(show(*app, {res}));
        QWidget* card = test::card_of(*app, "en-retard");
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(card);
        QCOMPARE(spoken->text(QAccessible::Name), name);
        QVERIFY(card->focusPolicy() & Qt::TabFocus);
        for (QWidget* part : card->findChildren<QWidget*>()) {
            const QString description =
                QAccessible::queryAccessibleInterface(part)->text(QAccessible::Description);
            QVERIFY2(!description.contains(QLatin1String("<p")), qPrintable(description));
        }
        // The end of the check: the status line, a status bar for screen readers (which read out each new
        // name of one: the label tells them of it), says the summary. The offscreen platform has no
        // accessibility bridge to carry the event itself.
        QWidget* status = app->findChild<QLabel*>(QStringLiteral("status"));
        QAccessibleInterface* status_line = QAccessible::queryAccessibleInterface(status);
        QCOMPARE(status_line->role(), QAccessible::StatusBar);
        QCOMPARE(status_line->text(QAccessible::Name),
                 res.state() == RepoState::UpToDate ? "1/1 depots a jour" : "0/1 depots a jour");
    }

    // What a screen reader is told as checks end. A count's spoken name is set again only when the count
    // changes (a mark put in its place stays while nothing changes), and a focused card built anew takes
    // the focus straight from its old one: one focus change, which is what a bridge announces. (The
    // offscreen platform has no accessibility bridge, so no event reaches a handler.)
    void screen_reader_events() {
        QList<RepoResult> results = many(30);
        QVERIFY(show(*app, results));
        test::card_of(*app, results[4].name)->setFocus(Qt::TabFocusReason);
        QCOMPARE(focused_card(), results[4].name);
        const QStringList counts{"countUpdate", "countDiverged", "countError", "countClone", "countUpToDate"};
        const QString mark = QStringLiteral("(marque)");
        for (const QString& name : counts)
            test::button(*app, name.toLatin1().constData())->setAccessibleName(mark);
        const auto marked = [&] {
            QStringList still;
            for (const QString& name : counts)
                if (test::button(*app, name.toLatin1().constData())->accessibleName() == mark) still << name;
            return still;
        };
        QSignalSpy focus_moves(qApp, &QApplication::focusChanged);
        for (int i = 0; i < 5; ++i) // the same list again: nothing new to say
            QVERIFY(show(*app, results));
        QCOMPARE(marked(), counts);
        QCOMPARE(focus_moves.size(), 5); // each time once, from the old card to its new one
        results[4].commits.clear();
        results[4].up_to_date = true;
        QVERIFY(show(*app, results));
        QCOMPARE(focused_card(), results[4].name);
        QCOMPARE(focus_moves.size(), 6);
        QCOMPARE(marked(), (QStringList{"countDiverged", "countError", "countClone"}));
        QCOMPARE(QAccessible::queryAccessibleInterface(test::button(*app, "countUpToDate"))
                     ->text(QAccessible::Name),
                 QStringLiteral("Afficher seulement A JOUR : 8 depot(s)"));
    }

    // The panel takes the focus, and Ctrl+C copies what is selected there.
    void panel_copies() {
        app->_log_gui(QStringLiteral("Une ligne a copier"));
        QPlainTextEdit* panel = test::panel(*app);
        panel->setFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), panel);
        QTest::keyClick(panel, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(panel, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QApplication::clipboard()->text().contains(QLatin1String("Une ligne a copier")));
    }

    // The window and its frame within the screen's free area, whatever the screen and the scale factor
    // (the tests run this on a large screen, and on a small one at scale factor 2).
    void window_fits_screen() {
        const QRect room = app->screen()->availableGeometry();
        QVERIFY2(room.contains(start_frame_), qPrintable(QStringLiteral("%1 x %2 at %3, %4")
                                                             .arg(start_frame_.width())
                                                             .arg(start_frame_.height())
                                                             .arg(start_frame_.x())
                                                             .arg(start_frame_.y())));
        QCOMPARE(app->minimumSize(), fitted_size({700, 450}, room.size()));
        if (room.width() >= 820 && room.height() >= 600) QCOMPARE(start_size_, QSize(820, 600));
    }

    void fitted_sizes_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("room enough") << QSize(1920, 1080) << QSize(0, 30) << QSize(820, 600);
        QTest::newRow("800 x 500 (1600 x 1000 at 2)") << QSize(800, 500) << QSize(0, 0) << QSize(800, 500);
        QTest::newRow("with a title bar") << QSize(800, 500) << QSize(8, 38) << QSize(792, 462);
        QTest::newRow("only in height") << QSize(1280, 560) << QSize(0, 0) << QSize(820, 560);
    }
    void fitted_sizes() {
        QFETCH(QSize, available);
        QFETCH(QSize, frame);
        QFETCH(QSize, fitted);
        QCOMPARE(fitted_size({820, 600}, available, frame), fitted);
    }
};

QTEST_MAIN(TestManyRepos)
#include "tst_many_repos.moc"
