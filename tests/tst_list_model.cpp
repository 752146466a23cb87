// The list on screen as a model, without a widget: which cards the filter keeps, how arrivals and
// checks change them, what a failed clone leaves on its card.
#include "support/sample_results.h"
#include "ui/models/list_on_screen.h"

#include <QtTest>

using namespace vh;

namespace {

using Kind = CardsChange::Kind;

// A change as one line, so that a failing comparison shows both whole.
QString described(const CardsChange& c) {
    static const char* const KINDS[] = {"None", "Replace", "Set", "NoMatch", "Clear"};
    return QStringLiteral("%1 count=%2 kept=%3 first=%4 last=%5")
        .arg(QLatin1String(KINDS[int(c.kind)]))
        .arg(c.count)
        .arg(c.kept)
        .arg(c.first)
        .arg(c.last);
}

QStringList card_names(const ListOnScreen& list) {
    QStringList shown;
    for (qsizetype i = 0; i < list.card_count(); ++i)
        shown << list.card(i).name;
    return shown;
}

struct ChangeCase {
    QList<qsizetype> shown;
    QList<qsizetype> visible;
    qsizetype changed_from = 0;
    qsizetype changed_to = 0;
    bool filter_active = false;
    CardsChange expected;
};

// Results arriving during a check over the previous check's list, then its whole list.
struct Arrival {
    qsizetype first;
    QStringList names;
};
struct ArrivalCase {
    QStringList previous;
    QList<Arrival> arrivals;
    QStringList after_arrivals; // the list once the arrivals are shown
    CardsChange shown;          // how the cards followed the arrivals
    QStringList checked;        // the check's whole list
    CardsChange finished;       // how the cards follow it
};

} // namespace

Q_DECLARE_METATYPE(ChangeCase)
Q_DECLARE_METATYPE(ArrivalCase)

class TestListModel : public QObject {
    Q_OBJECT

  private slots:
    // Which cards stay, which are built anew: kept ones are above every new result and keep their places.
    void cards_change_data() {
        QTest::addColumn<ChangeCase>("c");
        QTest::newRow("same cards, new results in the middle")
            << ChangeCase{{0, 1, 2, 3}, {0, 1, 2, 3}, 1, 3, false, {Kind::Replace, 4, 0, 1, 3}};
        QTest::newRow("same cards, nothing new")
            << ChangeCase{{0, 1}, {0, 1}, 2, 2, false, {Kind::Replace, 2, 0, 2, 2}};
        QTest::newRow("a search keeps the top")
            << ChangeCase{{0, 1, 2, 3, 4}, {0, 1, 2}, 5, 5, true, {Kind::Set, 3, 3}};
        QTest::newRow("a search keeps the middle")
            << ChangeCase{{0, 1, 2, 3, 4}, {3, 4}, 5, 5, true, {Kind::Set, 2, 0}};
        QTest::newRow("the search widens") << ChangeCase{{0, 2}, {0, 1, 2}, 3, 3, true, {Kind::Set, 3, 1}};
        QTest::newRow("an arrival the filter now leaves out")
            << ChangeCase{{0, 1, 2}, {0, 2}, 1, 2, true, {Kind::Set, 2, 1}};
        QTest::newRow("new results above: nothing kept below them")
            << ChangeCase{{0, 1, 2, 3}, {0, 1, 3}, 0, 4, true, {Kind::Set, 3, 0}};
        QTest::newRow("nothing passes the filter") << ChangeCase{{0, 1}, {}, 2, 2, true, {Kind::NoMatch}};
        QTest::newRow("no result and no filter") << ChangeCase{{0, 1}, {}, 0, 0, false, {Kind::Set, 0, 0}};
        // config.ini emptied: a list cleared (its block kept) beside a list that never had one.
        QTest::newRow("two empty lists, one cleared") << ChangeCase{[] {
                                                                        QList<qsizetype> cleared{0, 1};
                                                                        cleared.clear();
                                                                        return cleared;
                                                                    }(),
                                                                    {},
                                                                    0,
                                                                    0,
                                                                    false,
                                                                    {Kind::Set, 0, 0}};
        // The fault of a search over many cards: what is kept never reaches past the new list's end.
        QTest::newRow("a prefix keeps 100 of 150") << ChangeCase{[] {
                                                                     QList<qsizetype> all;
                                                                     for (qsizetype i = 0; i < 150; ++i)
                                                                         all << i;
                                                                     return all;
                                                                 }(),
                                                                 [] {
                                                                     QList<qsizetype> top;
                                                                     for (qsizetype i = 0; i < 100; ++i)
                                                                         top << i;
                                                                     return top;
                                                                 }(),
                                                                 150,
                                                                 150,
                                                                 true,
                                                                 {Kind::Set, 100, 100}};
    }
    void cards_change() {
        QFETCH(ChangeCase, c);
        const CardsChange change =
            vh::cards_change(c.shown, c.visible, c.changed_from, c.changed_to, c.filter_active, true);
        QCOMPARE(described(change), described(c.expected));
        QVERIFY(change.kept <= change.count);
    }

    void arrivals_data() {
        QTest::addColumn<ArrivalCase>("c");
        QTest::newRow("in order over a longer previous list")
            << ArrivalCase{.previous = {"p0", "p1", "p2", "p3", "p4"},
                           .arrivals = {{0, {"a0", "a1"}}},
                           .after_arrivals = {"a0", "a1", "p2", "p3", "p4"},
                           .shown = {Kind::Replace, 5, 0, 0, 2},
                           .checked = {"a0", "a1", "a2"},
                           .finished = {Kind::Set, 3, 0}};
        QTest::newRow("every result came: the check's end keeps the cards")
            << ArrivalCase{.previous = {"p0", "p1", "p2"},
                           .arrivals = {{0, {"a0"}}, {1, {"a1"}}},
                           .after_arrivals = {"a0", "a1", "p2"},
                           .shown = {Kind::Replace, 3, 0, 0, 2},
                           .checked = {"a0", "a1"},
                           .finished = {Kind::Set, 2, 2}};
        QTest::newRow("out of order, past the end of the previous list")
            << ArrivalCase{.previous = {"p0"},
                           .arrivals = {{2, {"a2"}}, {0, {"a0"}}, {1, {"a1"}}},
                           .after_arrivals = {"a0", "a1", "a2"},
                           .shown = {Kind::Set, 3, 0},
                           .checked = {"a0", "a1", "a2"},
                           .finished = {Kind::Replace, 3, 0, 3, 3}};
        QTest::newRow("out of order within the previous list")
            << ArrivalCase{.previous = {"p0", "p1", "p2", "p3"},
                           .arrivals = {{2, {"a2"}}, {1, {"a1"}}},
                           .after_arrivals = {"p0", "a1", "a2", "p3"},
                           .shown = {Kind::Replace, 4, 0, 1, 3},
                           .checked = {"a0", "a1", "a2", "a3"},
                           .finished = {Kind::Replace, 4, 0, 0, 4}};
        QTest::newRow("a later result waiting for a gap shows nothing yet")
            << ArrivalCase{.previous = {},
                           .arrivals = {{1, {"a1"}}},
                           .after_arrivals = {},
                           .shown = {},
                           .checked = {"a0", "a1"},
                           .finished = {Kind::Set, 2, 0}};
    }
    void arrivals() {
        QFETCH(ArrivalCase, c);
        ListOnScreen list;
        (void)list.finish(test::sample_results(c.previous));
        QVERIFY(list.take_end());
        list.begin_check();
        for (const Arrival& arrival : c.arrivals)
            (void)list.arrive(arrival.first, test::sample_results(arrival.names));
        const CardsChange shown = list.show_arrived();
        QCOMPARE(test::names_of(list.results()), c.after_arrivals);
        QCOMPARE(described(shown), described(c.shown));
        const CardsChange finished = list.finish(test::sample_results(c.checked));
        QCOMPARE(test::names_of(list.results()), c.checked);
        QCOMPARE(described(finished), described(c.finished));
        QVERIFY(list.end_due());
    }

    // The search takes names and paths, any case; a state chosen keeps that state; the counts are of all.
    void filter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state"); // -1: every state
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("everything") << "" << -1 << QStringList{"alpha", "beta", "gamma", "alphabet", "delta"};
        QTest::newRow("a name, any case") << "ALPHA" << -1 << QStringList{"alpha", "alphabet"};
        QTest::newRow("a state") << "" << int(RepoState::Error) << QStringList{"beta"};
        QTest::newRow("diverged, a state of its own")
            << "" << int(RepoState::Diverged) << QStringList{"delta"};
        QTest::newRow("a name and a state") << "alpha" << int(RepoState::UpToDate) << QStringList{"alphabet"};
        QTest::newRow("nothing") << "zzz" << -1 << QStringList{};
    }
    void filter() {
        QFETCH(QString, text);
        QFETCH(int, state);
        QFETCH(QStringList, shown);
        ListOnScreen list;
        (void)list.finish({test::sample_result("alpha", RepoState::UpdateAvailable),
                           test::sample_result("beta", RepoState::Error),
                           test::sample_result("gamma", RepoState::ToClone), test::sample_result("alphabet"),
                           test::sample_result("delta", RepoState::Diverged)});
        const CardsChange change =
            list.set_filter({text, state < 0 ? std::nullopt : std::optional(RepoState(state))});
        QCOMPARE(card_names(list), shown);
        // The same cards as before the filter, built again in place; or another list; or none at all.
        QCOMPARE(change.kind, shown.isEmpty()               ? Kind::NoMatch
                              : text.isEmpty() && state < 0 ? Kind::Replace
                                                            : Kind::Set);
        QCOMPARE(list.counts(), (StateCounts{1, 1, 1, 1, 1}));
        QCOMPARE(list.summary().up, 1);
        QCOMPARE(list.summary().updatable, 1);
        QCOMPARE(list.summary().diverged, 1);
        QCOMPARE(list.summary().waiting, 2);
    }

    // A failed clone stays on its card until config.ini changes its section or the copy is there.
    void failed_clone_remembered_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("still to clone") << "clone" << true;
        QTest::newRow("cloned by hand") << "uptodate" << false;
        QTest::newRow("another url") << "url" << false;
        QTest::newRow("gone from config.ini") << "gone" << false;
    }
    void failed_clone_remembered() {
        QFETCH(QString, then);
        QFETCH(bool, remembered);
        ListOnScreen list;
        const RepoResult missing = test::sample_result("neuf", RepoState::ToClone);
        (void)list.finish({missing});
        list.clone_failed(missing, QStringLiteral("Erreur de clonage : refuse"));
        QCOMPARE(list.failed_clone("neuf"),
                 std::optional<QString>(QStringLiteral("Erreur de clonage : refuse")));
        RepoResult next = then == "uptodate" ? test::sample_result("neuf") : missing;
        if (then == "url") next.url = "http://127.0.0.1:1/ailleurs.git";
        (void)list.finish(then == "gone" ? QList<RepoResult>{test::sample_result("autre")}
                                         : QList<RepoResult>{next});
        QCOMPARE(list.failed_clone("neuf").has_value(), remembered);
    }

    // A list that grows by a few places while its last page, not full, is released far above the view
    // (a check adding places being checked): the new cards join that page once, after its own.
    // config.ini rewritten between two checks: until the new check's results come, a place keeps the
    // previous check's card only where it is the same repository; no repository is shown twice.
    void places_of_a_rewritten_config_data() {
        QTest::addColumn<QStringList>("previous");
        QTest::addColumn<QStringList>("places");
        QTest::addColumn<QStringList>("waiting"); // "name" kept from the previous check, "name?" checking
        QTest::newRow("a repository moved up")
            << QStringList{"a", "b", "c", "d"} << QStringList{"d", "b"} << QStringList{"d?", "b"};
        QTest::newRow("one added in the middle")
            << QStringList{"a", "b", "c"} << QStringList{"a", "x", "b", "c"}
            << QStringList{"a", "x?", "b?", "c?"};
        QTest::newRow("the same list")
            << QStringList{"a", "b"} << QStringList{"a", "b"} << QStringList{"a", "b"};
        QTest::newRow("longer") << QStringList{"a"} << QStringList{"a", "b"} << QStringList{"a", "b?"};
    }
    void places_of_a_rewritten_config() {
        QFETCH(QStringList, previous);
        QFETCH(QStringList, places);
        QFETCH(QStringList, waiting);
        ListOnScreen list;
        (void)list.finish(test::sample_results(previous));
        (void)list.take_end();
        list.begin_check();
        QList<RepoResult> checking = test::sample_results(places);
        for (RepoResult& place : checking)
            place.checking = true;
        (void)list.await_places(checking);
        QStringList shown;
        for (const RepoResult& res : list.results())
            shown << res.name + (res.checking ? "?" : "");
        QCOMPARE(shown, waiting);
        QCOMPARE(card_names(list), test::names_of(list.results()));
    }
};

QTEST_GUILESS_MAIN(TestListModel)
#include "tst_list_model.moc"
