/*
 * Checks the two list computations behind a partial check, with no git, network or window.
 * plan_check() takes the configured entries, the results on screen and the names that moved, and
 * gives the entries to examine and the results to keep. merge_checked() then takes kept results
 * and fresh ones and gives the list to show. The two are tested apart, each from a table of cases
 * built by small helpers, and the results are reduced to strings so that a failed comparison can
 * be read.
 */
#include "repos/partial_check.h"

#include <QtTest>

using namespace vh;

namespace {

// A configured repository named name, at ../name, from a remote of that name.
RepoEntry entry(const QString& name) {
    // The url and path follow from the name alone, by the same rule as in shown(). The cases that
    // keep the screen need both to match: if one helper changed without the other, each entry
    // would look changed and every repository would be examined.
    return {name, QStringLiteral("/srv/") + name + QStringLiteral(".git"), QStringLiteral("../") + name};
}

// Its result on screen; marked tells the copy on screen from a fresh one.
RepoResult shown(const QString& name, const QString& marked = QStringLiteral("ecran")) {
    RepoResult res;
    res.name = name;
    res.url = QStringLiteral("/srv/") + name + QStringLiteral(".git");
    res.relative_path = QStringLiteral("../") + name;
    // The hash field only carries the mark here: "ecran" for a result already on screen, "neuf"
    // for one just checked. marks() reads it back to tell which copy a merge took.
    res.local_hash = marked;
    return res;
}

QStringList names(const QList<RepoEntry>& entries) {
    QStringList out;
    for (const RepoEntry& e : entries)
        out << e.name;
    return out;
}

// Each result as "name:mark".
QStringList marks(const QList<RepoResult>& results) {
    QStringList out;
    for (const RepoResult& r : results)
        out << r.name + u':' + r.local_hash;
    return out;
}

// One row of plan(). A list left out of a row's initialiser is empty, and an empty moved stands
// for a check of everything.
struct PlanCase {
    QStringList configured;
    QStringList on_screen;
    QStringList moved;
    QStringList examined;
    bool keeps_screen = false; // the list on screen is kept for the merge
};

} // namespace

// Lets QTest store a PlanCase in a table column. It stays outside the unnamed namespace because
// the macro specialises a Qt template declared at global scope.
Q_DECLARE_METATYPE(PlanCase)

// After the watch's news only the repositories that moved are checked, and their results take their
// place in the list on screen, in config.ini's order.
class TestPartialCheck : public QObject {
    Q_OBJECT

  private slots:
    void plan_data() {
        QTest::addColumn<PlanCase>("c");
        QTest::newRow("a check asked for: every repository") << PlanCase{
            .configured = {"a", "b", "c"}, .on_screen = {"a", "b", "c"}, .examined = {"a", "b", "c"}};
        QTest::newRow("news of one: that one, the screen kept") << PlanCase{.configured = {"a", "b", "c"},
                                                                            .on_screen = {"a", "b", "c"},
                                                                            .moved = {"b"},
                                                                            .examined = {"b"},
                                                                            .keeps_screen = true};
        // The news comes as c, a but a, c is expected: the order is taken from the configured
        // list, not from the news.
        QTest::newRow("news of two, in config.ini's order") << PlanCase{.configured = {"a", "b", "c"},
                                                                        .on_screen = {"a", "b", "c"},
                                                                        .moved = {"c", "a"},
                                                                        .examined = {"a", "c"},
                                                                        .keeps_screen = true};
        // Only b moved, but c has no result on screen to keep, so the plan falls back to all three
        // and keeps nothing.
        QTest::newRow("config.ini gained a repository: every one") << PlanCase{.configured = {"a", "b", "c"},
                                                                               .on_screen = {"a", "b"},
                                                                               .moved = {"b"},
                                                                               .examined = {"a", "b", "c"}};
        // Both lists hold the same two names, so comparing them as sets would not be enough: the
        // order counts too.
        QTest::newRow("config.ini reordered: every one") << PlanCase{
            .configured = {"b", "a"}, .on_screen = {"a", "b"}, .moved = {"b"}, .examined = {"b", "a"}};
        QTest::newRow("nothing on screen: every one")
            << PlanCase{.configured = {"a"}, .moved = {"a"}, .examined = {"a"}};
    }
    void plan() {
        QFETCH(PlanCase, c);
        QList<RepoEntry> configured;
        for (const QString& name : c.configured)
            configured << entry(name);
        QList<RepoResult> on_screen;
        for (const QString& name : c.on_screen)
            on_screen << shown(name);
        const CheckPlan plan = plan_check(configured, on_screen, c.moved);
        QCOMPARE(names(plan.examined), c.examined);
        // Only the number kept is compared: the whole screen or nothing, never a part of it.
        QCOMPARE(plan.kept.size(), c.keeps_screen ? on_screen.size() : 0);
    }

    // A repository whose url or path changed is not the one on screen.
    void plan_sees_a_changed_entry() {
        const QList<RepoResult> on_screen{shown("a"), shown("b")};
        QList<RepoEntry> configured{entry("a"), entry("b")};
        configured[1].url = QStringLiteral("/srv/ailleurs.git");
        QCOMPARE(names(plan_check(configured, on_screen, {"b"}).examined), QStringList({"a", "b"}));
        // The second entry is made whole again before its path changes, so that each half tests
        // one field. With both fields intact, news of b would examine b alone.
        configured[1] = entry("b");
        configured[1].path = QStringLiteral("../ailleurs");
        QCOMPARE(names(plan_check(configured, on_screen, {"b"}).examined), QStringList({"a", "b"}));
    }

    void merge_data() {
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QStringList>("merged");
        // Goes with a plan that keeps nothing: the fresh results become the whole list.
        QTest::newRow("nothing kept: the check alone")
            << QStringList{} << QStringList{"a", "b"} << QStringList{"a:neuf", "b:neuf"};
        QTest::newRow("one in the middle")
            << QStringList{"a", "b", "c"} << QStringList{"b"} << QStringList{"a:ecran", "b:neuf", "c:ecran"};
        QTest::newRow("the first and the last") << QStringList{"a", "b", "c"} << QStringList{"a", "c"}
                                                << QStringList{"a:neuf", "b:ecran", "c:neuf"};
        // The fresh x has no place among the kept results, so it is not appended, and a and b stay
        // as they were.
        QTest::newRow("a name no longer on screen is dropped")
            << QStringList{"a", "b"} << QStringList{"x"} << QStringList{"a:ecran", "b:ecran"};
    }
    void merge() {
        QFETCH(QStringList, kept);
        QFETCH(QStringList, checked);
        QFETCH(QStringList, merged);
        QList<RepoResult> on_screen;
        for (const QString& name : kept)
            on_screen << shown(name);
        QList<RepoResult> fresh;
        for (const QString& name : checked)
            fresh << shown(name, QStringLiteral("neuf"));
        // One comparison covers the names, their order and which copy was taken, as in "a:ecran",
        // "b:neuf", "c:ecran".
        QCOMPARE(marks(merge_checked(on_screen, fresh)), merged);
    }
};

QTEST_GUILESS_MAIN(TestPartialCheck)
#include "tst_partial_check.moc"
