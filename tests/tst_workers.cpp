#include "core/side_by_side.h"
#include "core/workers.h"

#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace vh;

namespace {

// Counts the thread-exit destructors of the threads that used it, as Qt's own per-thread state (the
// regular expression stack) has one.
std::atomic<int> thread_ends{0};
struct ThreadEnd {
    bool used = false;
    ~ThreadEnd() {
        if (used) ++thread_ends;
    }
};
thread_local ThreadEnd thread_end;

// What a check's work does on its thread: a regular expression, and the thread seen.
void work_like_a_check(std::mutex& mutex, std::set<std::thread::id>& seen) {
    thread_end.used = true;
    static const QRegularExpression words(QStringLiteral("(\\w+) (\\w+)"));
    QVERIFY(words.match(QStringLiteral("depot a jour")).hasMatch());
    std::lock_guard lock(mutex);
    seen.insert(std::this_thread::get_id());
}

} // namespace

class TestWorkers : public QObject {
    Q_OBJECT

  private slots:
    // Rounds of checks side by side and of workers: no thread of ours ends (none runs its thread-exit
    // destructors, which mingw's emulated thread storage turns into a crash), and the threads are
    // taken again rather than made anew each round.
    void threads_outlive_their_work() {
        std::mutex mutex;
        std::set<std::thread::id> seen;
        constexpr int ROUNDS = 20;
        constexpr int AT_ONCE = 4;
        for (int round = 0; round < ROUNDS; ++round) {
            std::atomic<int> done{0};
            run_side_by_side(8, AT_ONCE, [&](qsizetype) {
                work_like_a_check(mutex, seen);
                std::this_thread::sleep_for(std::chrono::milliseconds(2)); // so that every thread takes some
                ++done;
            });
            QCOMPARE(done.load(), 8);
            std::atomic<bool> worker_done{false};
            start_worker([&] {
                work_like_a_check(mutex, seen);
                worker_done = true;
            });
            QTRY_VERIFY(worker_done.load());
            QTRY_COMPARE(running_workers(), 0);
        }
        QCOMPARE(thread_ends.load(), 0);
        // This thread, the helpers of one round and the worker: never one per round.
        std::lock_guard lock(mutex);
        QVERIFY2(seen.size() <= std::size_t(AT_ONCE + 2), qPrintable(QString::number(seen.size())));
    }

    // Work posted while every lasting thread is busy gets a thread of its own: a worker that waits on
    // another never waits for a thread.
    void busy_threads_make_room() {
        // Shared with the held threads, which may still read it after this function has returned.
        struct Held {
            std::atomic<int> waiting{0};
            std::atomic<int> left{0};
            std::atomic<bool> release{false};
        };
        const auto held = std::make_shared<Held>();
        constexpr int HELD = 6;
        for (int i = 0; i < HELD; ++i)
            run_on_lasting_thread([held] {
                ++held->waiting;
                while (!held->release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++held->left;
            });
        QTRY_COMPARE(held->waiting.load(), HELD);
        std::atomic<bool> ran{false};
        run_on_lasting_thread([&ran] { ran = true; });
        QTRY_VERIFY(ran.load());
        held->release = true;
        QTRY_COMPARE(held->left.load(), HELD);
    }

    // Every index once, however many threads, and the call returns only when all are done.
    void side_by_side_runs_each_index_once_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("at_most");
        QTest::newRow("one after the other") << 10 << 1;
        QTest::newRow("fewer threads than items") << 50 << 8;
        QTest::newRow("more threads than items") << 3 << 16;
        QTest::newRow("nothing") << 0 << 4;
    }
    void side_by_side_runs_each_index_once() {
        QFETCH(int, count);
        QFETCH(int, at_most);
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        run_side_by_side(count, at_most, [&](qsizetype i) { ++runs[std::size_t(i)]; });
        for (int i = 0; i < count; ++i)
            QCOMPARE(runs[std::size_t(i)].load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWorkers)
#include "tst_workers.moc"
