// The window under a user who acts in no planned order: a seeded random sequence of keys and clicks
// (typing, Escape, Tab and Shift+Tab, Page Up and Down, Home and End, F5, the counts, the cards' buttons,
// boxes answered either way, resizing) on the real window, while the list changes under it (checks
// finishing, config.ini rewritten or removed, commits arriving, working copies vanishing). After every
// step the program is alive and answers, the focus is on a widget of the window, and every card shown is
// one of the list's results, once. SEED=n replays a sequence; MONKEY_STEPS=n runs longer.
#include "support/git_fixture.h"
#include "support/loopback.h"
#include "support/ui_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <QtTest>

using namespace vh;

namespace {

constexpr int DEFAULT_STEPS = 3000;
constexpr int CLONES = 64; // more than a few pages of cards: pages are released and built again

const char* const COUNTS[] = {"countUpdate", "countDiverged", "countError", "countClone", "countUpToDate"};

} // namespace

class TestMonkey : public QObject {
    Q_OBJECT
    test::GitWorld world;
    QString remote;
    QString scratch; // where the server's new commits are made
    QString program;
    QStringList sections; // every repository's section of config.ini

    void write_config(const QStringList& chosen) {
        QFile file(program + QStringLiteral("/config.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(chosen.join(QString()).toUtf8());
    }

  private slots:
    void initTestCase() {
        test::init_window_tests();
        remote = world.make_remote("depot");
        world.push_commits(remote, {"Deux", "Trois"});
        scratch = world.clone(remote, "depot-scratch");
        program = world.fresh_path("programme");
        QVERIFY(QDir().mkpath(program));
        const auto section = [&](const QString& name, const QString& url) {
            sections << QString::fromUtf8(test::repo_section(name, url, "../" + name));
        };
        world.clone(remote, "a-jour");
        section("a-jour", remote);
        world.clone_behind(remote, "en-retard", 2);
        section("en-retard", remote);
        const QString edited = world.clone_behind(remote, "modifie", 1);
        test::write_file(edited + "/README.md", "modifie\n");
        section("modifie", remote);
        const QString diverged = world.clone_behind(remote, "diverge", 1);
        world.commit(diverged, {"local.txt"}, "Local");
        section("diverge", remote);
        const QString unreachable = world.clone(remote, "injoignable");
        test::git({"remote", "set-url", "origin",
                   QStringLiteral("http://127.0.0.1:%1/x.git").arg(test::closed_loopback_port())},
                  unreachable);
        section("injoignable", remote);
        const QString merging = world.clone_behind(remote, "fusion", 1);
        world.commit_conflicting_branch(merging);
        QProcess::execute("git", {"-C", merging, "merge", "-q", "autre"});
        section("fusion", remote);
        for (int i = 0; i < CLONES; ++i)
            section(QStringLiteral("clone-%1").arg(i, 2, 10, QChar(u'0')), remote);
    }

    void random_use() {
        const quint32 seed = qEnvironmentVariableIsSet("SEED") ? qEnvironmentVariable("SEED").toUInt()
                                                               : QRandomGenerator::global()->generate();
        const int steps = qEnvironmentVariableIsSet("MONKEY_STEPS")
                              ? qEnvironmentVariable("MONKEY_STEPS").toInt()
                              : DEFAULT_STEPS;
        qInfo("seed %u (SEED=%u replays it), %d steps", seed, seed, steps);
        QRandomGenerator random(seed);
        const auto pick = [&](int n) { return n <= 0 ? 0 : int(random.bounded(n)); };

        test::RecordedDesktop desktop;
        auto app = test::open_window(program, sections.join(QString()).toUtf8(), desktop);
        QVERIFY(app);
        auto* search = app->findChild<QLineEdit*>(QStringLiteral("search"));
        QVERIFY(search);
        const auto focused = [&]() -> QWidget* {
            QWidget* focus = QApplication::focusWidget();
            return focus ? focus : app.get();
        };
        const auto key = [&](int k, Qt::KeyboardModifiers modifiers = {}) {
            QTest::keyClick(focused(), Qt::Key(k), modifiers);
        };
        const auto card_buttons = [&] {
            QList<QPushButton*> buttons;
            for (QWidget* card : test::cards(*app))
                for (QPushButton* button : card->findChildren<QPushButton*>())
                    if (button->isVisible() && button->isEnabled()) buttons << button;
            return buttons;
        };
        QString step_name;

        for (int step = 0; step < steps; ++step) {
            switch (pick(20)) {
            case 0:
            case 1:
                step_name = QStringLiteral("a letter typed");
                search->setFocus(Qt::OtherFocusReason);
                QTest::keyClick(search, QChar(u"acdefijmnortu-0123"[pick(18)]).toLatin1());
                break;
            case 2:
                step_name = QStringLiteral("Backspace in the search");
                QTest::keyClick(search, Qt::Key_Backspace);
                break;
            case 3:
                step_name = QStringLiteral("Escape");
                key(Qt::Key_Escape);
                break;
            case 4:
            case 5:
                step_name = QStringLiteral("Tab");
                key(Qt::Key_Tab);
                break;
            case 6:
                step_name = QStringLiteral("Shift+Tab");
                key(Qt::Key_Backtab, Qt::ShiftModifier);
                break;
            case 7: {
                constexpr int KEYS[] = {Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End};
                const int k = KEYS[pick(4)];
                step_name = QStringLiteral("list key %1").arg(k, 0, 16);
                key(k);
                break;
            }
            case 8:
                step_name = QStringLiteral("F5");
                key(Qt::Key_F5);
                break;
            case 9: {
                QPushButton* count = test::button(*app, COUNTS[pick(5)]);
                step_name = QStringLiteral("count %1").arg(count->objectName());
                count->click();
                break;
            }
            case 10:
            case 11: {
                const QList<QPushButton*> buttons = card_buttons();
                if (buttons.isEmpty()) break;
                QPushButton* button = buttons[pick(int(buttons.size()))];
                step_name = QStringLiteral("card button %1").arg(button->accessibleName());
                desktop.answer_yes = pick(2);
                button->click();
                break;
            }
            case 12: {
                const QList<QWidget*> cards = test::cards(*app);
                if (cards.isEmpty()) break;
                QWidget* card = cards[pick(int(cards.size()))];
                if (!card->isVisible()) break;
                step_name = QStringLiteral("click on card %1").arg(card->property("repo").toString());
                QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(4, 4));
                break;
            }
            case 13:
                step_name = QStringLiteral("resize");
                app->resize(640 + pick(800), 480 + pick(500));
                break;
            case 14: {
                step_name = QStringLiteral("Tout mettre a jour");
                QPushButton* all = test::button(*app, "updateAll");
                if (all->isEnabled()) all->click();
                break;
            }
            case 15: { // config.ini rewritten: some repositories, none, or no file at all
                const int how = pick(4);
                step_name = QStringLiteral("config.ini rewritten (%1)").arg(how);
                if (how == 0) {
                    QFile::remove(program + QStringLiteral("/config.ini"));
                } else if (how == 1) {
                    write_config({});
                } else {
                    QStringList chosen;
                    for (const QString& section : std::as_const(sections))
                        if (how == 3 || pick(2)) chosen << section;
                    write_config(chosen);
                }
                break;
            }
            case 16: // the server moves on
                step_name = QStringLiteral("a commit on the server");
                world.commit(scratch, {QStringLiteral("serveur-%1.txt").arg(step)}, "Serveur", true);
                break;
            case 17: { // a working copy goes away (one the user cloned, say)
                const QString name = QStringLiteral("clone-%1").arg(pick(CLONES), 2, 10, QChar(u'0'));
                step_name = QStringLiteral("%1 removed").arg(name);
                QDir(world.path(name)).removeRecursively();
                break;
            }
            default:
                step_name = QStringLiteral("a pause");
                QTest::qWait(pick(40));
                break;
            }
            QApplication::processEvents();
            const QString where = QStringLiteral("seed %1, step %2 (%3)").arg(seed).arg(step).arg(step_name);

            // Alive: the event loop runs a posted call.
            bool answered = false;
            QTimer::singleShot(0, app.get(), [&answered] { answered = true; });
            QVERIFY2(QTest::qWaitFor([&] { return answered; }, 10000), qPrintable(where));
            // The focus on a widget of the window that is still there.
            if (QWidget* focus = QApplication::focusWidget())
                QVERIFY2(focus == app.get() || app->isAncestorOf(focus), qPrintable(where));
            // Every card is a result of the list, once, in the list's order.
            QHash<QString, qsizetype> places;
            for (const RepoResult& res : app->results())
                places.insert(res.name, places.size());
            QSet<QString> seen;
            qsizetype above = -1;
            for (const QWidget* card : test::cards(*app)) {
                const QVariant repo = card->property("repo");
                if (!repo.isValid()) continue; // the no-match or no-repositories card
                QVERIFY2(places.value(repo.toString(), -1) > above || seen.contains(repo.toString()),
                         qPrintable(where + QStringLiteral(": card %1 out of order").arg(repo.toString())));
                above = places.value(repo.toString(), -1);
                QVERIFY2(places.contains(repo.toString()),
                         qPrintable(where + QStringLiteral(": card %1 of no result").arg(repo.toString())));
                QVERIFY2(!seen.contains(repo.toString()),
                         qPrintable(where + QStringLiteral(": card %1 twice").arg(repo.toString())));
                seen.insert(repo.toString());
            }
        }
        QVERIFY(test::wait_for_workers());
        // Whatever was pressed, the merge under way is as the user left it.
        QVERIFY(QFileInfo::exists(world.path("fusion/.git/MERGE_HEAD")));
    }
};

QTEST_MAIN(TestMonkey)
#include "tst_monkey.moc"
