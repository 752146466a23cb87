// The card list drawing what the list on screen says: a list that grows while its last page is
// released, and thousands of random steps of users and checks.
#include "support/sample_results.h"
#include "ui/models/list_on_screen.h"
#include "ui/widgets/card_list.h"

#include <QApplication>
#include <QFrame>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace vh;

class TestListOnScreen : public QObject {
    Q_OBJECT

  private slots:

    void growing_list_with_its_last_page_released() {
        QWidget window;
        window.resize(600, 300);
        auto* column = new QVBoxLayout(&window);
        auto* cards = new CardList(&window);
        column->addWidget(cards);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ListOnScreen list;
        const auto make_card = [&](qsizetype index) {
            auto* card = new QFrame;
            card->setProperty("repo", list.card(index).name);
            auto* layout = new QVBoxLayout(card);
            layout->addSpacing(30);
            return card;
        };
        const auto draw = [&](const CardsChange& change) {
            cards->apply(change, make_card, [] { return new QFrame; });
            QTRY_VERIFY(!cards->placing());
        };
        QStringList names;
        for (int i = 0; i < 112; ++i)
            names << QStringLiteral("depot-%1").arg(i, 4, 10, QChar(u'0'));
        draw(list.finish(test::sample_results(names.mid(0, 110))));
        cards->verticalScrollBar()->setValue(0); // the last pages far below: released
        QApplication::processEvents();
        draw(list.await_places(test::sample_results(names)));
        cards->verticalScrollBar()->setValue(cards->verticalScrollBar()->maximum());
        QApplication::processEvents();
        QStringList built;
        for (const QFrame* card : cards->built_cards())
            built << card->property("repo").toString();
        QVERIFY(!built.isEmpty());
        QCOMPARE(built.last(), names.last());
        QCOMPARE(built, names.mid(names.indexOf(built.first()), built.size()));
    }

    // Thousands of steps as users and checks take them (typed prefixes, the search emptied, state
    // toggles, places being checked, arrivals in any order, partial and whole checks, scrolling that
    // releases pages) over
    // 1,000 results, with the card list drawing each change: after every step each card built is one
    // the filter keeps, in order, once, and the counts are those of the results.
    void random_sequence() {
        QWidget window;
        window.resize(600, 500);
        auto* column = new QVBoxLayout(&window);
        auto* cards = new CardList(&window);
        column->addWidget(cards);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // A failure names its seed; SEED=n runs that sequence again.
        const quint32 seed = qEnvironmentVariableIsSet("SEED") ? qEnvironmentVariable("SEED").toUInt()
                                                               : QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        const auto pick = [&](int n) { return int(random.bounded(n)); };
        const auto state = [&] { return RepoState(pick(int(RepoState::Checking))); };
        const auto name = [](int i) { return QStringLiteral("depot-%1").arg(i, 4, 10, QChar(u'0')); };
        const auto results = [&](int count) {
            QList<RepoResult> list;
            for (int i = 0; i < count; ++i)
                list << test::sample_result(name(i), state());
            return list;
        };

        ListOnScreen list;
        const auto make_card = [&](qsizetype index) {
            auto* card = new QFrame;
            card->setProperty("repo", list.card(index).name);
            auto* layout = new QVBoxLayout(card);
            layout->addSpacing(20 + int(qHash(list.card(index).name) % 40)); // pages of unlike heights
            return card;
        };
        const auto no_match = [] {
            auto* card = new QFrame;
            new QVBoxLayout(card);
            return card;
        };
        const auto draw = [&](const CardsChange& change) { cards->apply(change, make_card, no_match); };
        draw(list.finish(results(1000)));

        constexpr int STEPS = 2000;
        for (int step = 0; step < STEPS; ++step) {
            const QString where = QStringLiteral("seed %1, step %2").arg(seed).arg(step);
            switch (pick(8)) {
            case 0: { // a prefix typed letter by letter
                const QString target = name(pick(1000));
                CardFilter filter = list.filter();
                filter.text = target.left(6 + pick(5));
                draw(list.set_filter(filter));
                break;
            }
            case 1: { // the search emptied
                CardFilter filter = list.filter();
                filter.text.clear();
                draw(list.set_filter(filter));
                break;
            }
            case 2: { // a state toggled
                CardFilter filter = list.filter();
                filter.state = filter.state || pick(2) ? std::nullopt : std::optional(state());
                draw(list.set_filter(filter));
                break;
            }
            case 3: { // a running check's results, in any order; the places it adds being checked
                const int count = int(list.results().size()) + pick(21) - 10;
                list.begin_check();
                if (pick(2)) draw(list.await_places(results(std::clamp(count, 0, 1000))));
                for (int i = 0; i < 5; ++i) {
                    const int first = pick(std::max(1, count));
                    QList<RepoResult> block;
                    for (int k = first; k < std::min(count, first + 1 + pick(30)); ++k)
                        block << test::sample_result(name(k), state());
                    (void)list.arrive(first, block);
                }
                draw(list.show_arrived());
                break;
            }
            case 4: // a whole check ends, its list a little longer or shorter
                draw(list.finish(results(std::clamp(int(list.results().size()) + pick(41) - 20, 0, 1000))));
                break;
            case 5: { // a partial check: a few results change in place
                QList<RepoResult> next = list.results();
                for (int i = 0; i < 3 && !next.isEmpty(); ++i)
                    next[pick(int(next.size()))] = test::sample_result(name(pick(int(next.size()))), state());
                for (qsizetype i = 0; i < next.size(); ++i)
                    next[i].name = name(int(i));
                draw(list.finish(next));
                break;
            }
            default: { // the view scrolled: pages far from it are released, near ones built again
                QScrollBar* bar = cards->verticalScrollBar();
                bar->setValue(pick(std::max(1, bar->maximum())));
                break;
            }
            }
            (void)list.take_end();
            QTRY_VERIFY2(!cards->placing(), qPrintable(where));

            QStringList kept;
            StateCounts counts{};
            for (const RepoResult& res : list.results()) {
                if (res.state() != RepoState::Checking) ++counts[std::size_t(res.state())];
                if (list.filter().matches(res)) kept << res.name;
            }
            QVERIFY2(list.counts() == counts, qPrintable(where));
            QCOMPARE(list.card_count(), kept.size());
            qsizetype at = -1;
            for (const QFrame* card : cards->built_cards()) {
                if (!card->property("repo").isValid()) { // the no-match card, alone
                    QVERIFY2(kept.isEmpty() && cards->built_cards().size() == 1, qPrintable(where));
                    continue;
                }
                const qsizetype next = kept.indexOf(card->property("repo").toString(), at + 1);
                QVERIFY2(next > at, qPrintable(where + QStringLiteral(": %1 out of place or twice")
                                                           .arg(card->property("repo").toString())));
                at = next;
            }
        }
    }
};

// The card list is a widget and needs a QApplication, which this macro creates; the guiless
// variant would not do.
QTEST_MAIN(TestListOnScreen)
#include "tst_list_on_screen.moc"
