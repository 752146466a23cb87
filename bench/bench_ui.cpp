// Window benchmarks, offscreen: building and showing 200 to 10,000 cards, appending 10,000 panel lines, a
// card of five commits with megabyte-long subjects, and the longest stall of the UI thread while a check of
// 200 repositories runs; the watch on 100 repositories.
#include "core/paths.h"
#include "repo_states.h"
#include "repos/check.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"
#include "ui/controllers/watch_controller.h"
#include "ui/widgets/palette.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

#include <sys/resource.h>
#include <unistd.h>

using namespace vh;

namespace {

test::GitWorld* world = nullptr;
App* window = nullptr;

QList<RepoResult> full_cards(int count) {
    QList<RepoResult> results;
    for (int i = 0; i < count; ++i) {
        RepoResult r{.name = QStringLiteral("depot-%1").arg(i),
                     .relative_path = QStringLiteral("../depot-%1").arg(i),
                     .branch = "main",
                     .local_hash = "0123abcd",
                     .remote_hash = "89ef4567"};
        for (int c = 0; c < 5; ++c)
            r.commits << CommitInfo{"a1b2c3d", QStringLiteral("Sujet du commit %1").arg(c)};
        for (int f = 0; f < 8; ++f) {
            r.files << FileChange{"Modifie", QStringLiteral("src/fichier_%1.cpp").arg(f),
                                  ChangeKind::Modified};
            r.local_changes << FileChange{"Modifie localement", QStringLiteral("src/local_%1.cpp").arg(f),
                                          ChangeKind::Modified};
        }
        results << r;
    }
    return results;
}

// Resident memory, in MiB.
double resident_mib() {
    const QList<QByteArray> fields = test::read_file("/proc/self/statm").split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Cards built and shown for n repositories (a check's results), with the longest time the UI thread
// spent without coming back to its event loop (counter max_stall_ms) and the process's resident memory
// with them on screen (rss_mb).
void BM_build_and_show_cards(benchmark::State& state) {
    const QList<RepoResult> results = full_cards(int(state.range(0)));
    qint64 worst = 0;
    for (auto _ : state) {
        QElapsedTimer stall;
        stall.start();
        test::button(*window, "refresh")->setEnabled(false);
        window->_display_results(results);
        worst = std::max(worst, stall.restart());
        while (!test::button(*window, "refresh")->isEnabled()) {
            QApplication::processEvents(); // every slice of cards
            worst = std::max(worst, stall.restart());
        }
        QApplication::processEvents(); // layout and the first paint of the visible part
        window->repaint();
        worst = std::max(worst, stall.restart());
    }
    state.counters["max_stall_ms"] = double(worst);
    state.counters["rss_mb"] = resident_mib();
}
BENCHMARK(BM_build_and_show_cards)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_build_and_show_cards)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// What git's log gives for five commits with 1 MB subjects, read and shown as a check does: the card's
// cost in time (the UI thread's stall) and in memory above the window before it (rss_above_mb).
void BM_card_with_megabyte_subjects(benchmark::State& state) {
    QString log_output;
    for (int i = 0; i < 5; ++i)
        log_output += QStringLiteral("h%1|Ana|now|").arg(i) + QString(1 << 20, QChar(u'a' + i)) + u'\n';
    RepoResult r{.name = "sujets-geants", .relative_path = "../sujets-geants", .branch = "main"};
    double above = 0;
    for (auto _ : state) {
        const double before = resident_mib();
        r.commits = parse_commit_lines(log_output);
        test::button(*window, "refresh")->setEnabled(false);
        window->_display_results({r});
        while (!test::button(*window, "refresh")->isEnabled())
            QApplication::processEvents();
        window->repaint();
        above = std::max(above, resident_mib() - before);
    }
    state.counters["rss_above_mb"] = above;
}
BENCHMARK(BM_card_with_megabyte_subjects)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_append_10000_panel_lines(benchmark::State& state) {
    for (auto _ : state) {
        test::panel(*window)->clear();
        for (int i = 0; i < 10000; ++i)
            window->_log_gui(QStringLiteral("[depot-%1] Pull OK : 3 commits telecharges.").arg(i),
                             PanelTag::success);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_append_10000_panel_lines)->Unit(benchmark::kMillisecond)->MinTime(1);

// The largest gap between ticks of a 5 ms timer on the UI thread while a check of 200 repositories runs
// in the background, reported as the counter max_gap_ms (the result display at the end included).
void make_200_repositories();

void BM_ui_stall_during_200_repository_check(benchmark::State& state) {
    static const bool made = (make_200_repositories(), true);
    (void)made;
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer since_tick;
        since_tick.start();
        qint64 max_gap = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { max_gap = std::max(max_gap, since_tick.restart()); });
        ticker.start(5);
        window->_start_check();
        while (!test::button(*window, "refresh")->isEnabled())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents); // sleeps until the next event
        max_gap = std::max(max_gap, since_tick.elapsed());
        worst = std::max(worst, double(max_gap));
    }
    state.counters["max_gap_ms"] = worst;
}
BENCHMARK(BM_ui_stall_during_200_repository_check)->Unit(benchmark::kMillisecond)->Iterations(3);

// Typing a repository's name into the search field over 10,000 cards, a key at a time as a person types
// (every 100 ms), then emptying it: the longest the UI thread went without coming back to its event loop
// (counter max_stall_ms; the goal is 50 ms at most) and the time until the list is placed after the last
// key (settle_ms).
void BM_filter_typing_10000(benchmark::State& state) {
    const QList<RepoResult> results = full_cards(10000);
    window->_display_results(results);
    while (test::card_list(*window)->placing())
        QApplication::processEvents();
    auto* search = window->findChild<QLineEdit*>(QStringLiteral("search"));
    qint64 worst = 0;
    double settle = 0;
    for (auto _ : state) {
        QElapsedTimer stall;
        const auto pump_for = [&](int ms) {
            QElapsedTimer spent;
            spent.start();
            while (spent.elapsed() < ms) {
                stall.restart();
                QApplication::processEvents();
                worst = std::max(worst, stall.elapsed());
            }
        };
        for (const QChar key : QStringLiteral("depot-12")) {
            stall.start();
            QTest::keyClick(search, key.toLatin1());
            worst = std::max(worst, stall.elapsed());
            pump_for(100);
        }
        QElapsedTimer placed;
        placed.start();
        while (test::card_list(*window)->placing()) {
            stall.restart();
            QApplication::processEvents();
            worst = std::max(worst, stall.elapsed());
        }
        settle = double(placed.elapsed());
        stall.restart();
        search->clear();
        worst = std::max(worst, stall.elapsed());
        pump_for(100);
    }
    state.counters["max_stall_ms"] = double(worst);
    state.counters["settle_ms"] = settle;
}
BENCHMARK(BM_filter_typing_10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Resident memory at its peak so far, in MiB.
double peak_resident_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

qsizetype entries_in(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

// One check through the window, F5 to the summary on screen, in wall seconds.
double window_check() {
    QElapsedTimer timer;
    timer.start();
    window->_start_check();
    while (!test::button(*window, "refresh")->isEnabled())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents); // sleeps until the next event
    return timer.nsecsElapsed() / 1e9;
}

// n repositories of file:// remotes in mixed states, their config.ini sections and the same git commands
// as a script. Made once per n.
const bench::RepoSet& window_set(int n) {
    static std::map<int, bench::RepoSet> sets;
    if (!sets.count(n)) {
        const QString remote = world->make_remote(QStringLiteral("fichiers-%1").arg(n));
        world->push_commits(remote, {"Deux", "Trois", "Quatre"});
        sets[n] = bench::make_repo_set(*world, remote, QStringLiteral("fichiers-%1").arg(n), n);
    }
    return sets[n];
}

// A check of n repositories through the window, start to summary, with the given
// verifications_simultanees (1: one at a time; 8: as by default), against the same git commands from a
// shell script, one after the other, alternately in each iteration: counters ratio (window / shell),
// shell_ms and the process's peak resident memory.
void BM_window_check_vs_shell(benchmark::State& state) {
    const bench::RepoSet& set = window_set(int(state.range(0)));
    test::write_file(
        get_config_path(),
        QStringLiteral("[varnholt]\nverifications_simultanees = %1\n").arg(state.range(1)).toUtf8() +
            set.config);
    double shell = 0, ours = 0;
    for (auto _ : state) {
        const double ours_now = window_check();
        ours += ours_now;
        shell += bench::run_shell(set.script);
        state.SetIterationTime(ours_now);
    }
    state.counters["shell_ms"] = 1000 * shell / double(state.iterations());
    state.counters["ratio"] = ours / shell;
    state.counters["peak_rss_mb"] = peak_resident_mib();
}
// A check of 1,000 repositories through the window, from an empty list: the time from the start to the
// first card on screen (counter first_card_ms; the goal is a second at most) and to the summary.
void BM_first_card_1000(benchmark::State& state) {
    const bench::RepoSet& set = window_set(1000);
    test::write_file(get_config_path(), set.config);
    double first = 0;
    for (auto _ : state) {
        window->_display_results({});
        while (!test::button(*window, "refresh")->isEnabled())
            QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        window->_start_check();
        first = 0;
        while (!test::button(*window, "refresh")->isEnabled()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (first == 0 && !test::cards(*window).isEmpty()) first = double(timer.elapsed());
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["first_card_ms"] = first;
}
BENCHMARK(BM_first_card_1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Ten pairs: on a shared machine one check of a hundred can take 15 % more or less than the next.
BENCHMARK(BM_window_check_vs_shell)
    ->Args({100, 1})
    ->Args({100, DEFAULT_SIMULTANEOUS_CHECKS})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_window_check_vs_shell)
    ->Args({1000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// F5 pressed state.range(0) times in a row on 50 repositories (checked side by side, as by default):
// resident memory, threads and open descriptors after the first 10 checks and at the end.
void BM_soak_checks(benchmark::State& state) {
    const bench::RepoSet& set = window_set(50);
    test::write_file(get_config_path(), set.config);
    const auto threads = [] { return entries_in("/proc/self/task"); };
    const auto descriptors = [] { return entries_in("/proc/self/fd"); };
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i)
            window_check();
        test::panel(*window)->clear();
        const double rss_first = resident_mib();
        const qsizetype threads_first = threads(), fds_first = descriptors();
        for (int i = 10; i < state.range(0); ++i) {
            window_check();
            if (i % 100 == 0) test::panel(*window)->clear(); // as a user would, now and then
        }
        test::panel(*window)->clear();
        state.counters["rss_first_mb"] = rss_first;
        state.counters["rss_last_mb"] = resident_mib();
        state.counters["rss_growth_pct"] = 100 * (resident_mib() - rss_first) / rss_first;
        state.counters["threads_left"] = double(threads() - threads_first);
        state.counters["fds_left"] = double(descriptors() - fds_first);
    }
}
BENCHMARK(BM_soak_checks)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(1);

// Processor time of this process (every thread) and of the children it waited for, in seconds.
std::pair<double, double> processor_seconds() {
    const auto seconds = [](int who) {
        rusage usage{};
        getrusage(who, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    return {seconds(RUSAGE_SELF), seconds(RUSAGE_CHILDREN)};
}

// The watch on 100 repositories, each with a remote of its own, every state.range(0) ms (a minute, as a
// user sets it): ten rounds with nothing new, then a commit pushed to one remote. Counters: git_per_round
// (git commands the program started per repository and round; the goal is one), other_git (any other
// command meanwhile: none), cpu_pct (the program's processor time over the wall time; at most 1),
// git_cpu_pct (that of the git commands), rss_growth_pct (from the first round to the tenth; within 5)
// and delay_s (from the push to the commit on its card; at most an interval and 5 s).
void BM_watch(benchmark::State& state) {
    const int interval_ms = int(state.range(0));
    QStringList remotes;
    QByteArray config = "[varnholt]\nsurveillance_minutes = 1\n";
    for (int i = 0; i < 100; ++i) {
        const QString name = QStringLiteral("veille-%1").arg(i);
        remotes << world->make_remote(name);
        config += test::repo_section(name, remotes.last(), world->clone(remotes.last(), name + "-copie"));
    }
    test::write_file(get_config_path(), config);
    // Every git command the program starts is noted by a stand-in first on PATH.
    const QString noted = world->path("commandes-git");
    const QString bin = world->path("bin-veille");
    QDir().mkpath(bin);
    test::write_file(bin + "/git", QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nexec '%2' \"$@\"\n")
                                       .arg(noted, QStandardPaths::findExecutable("git"))
                                       .toUtf8());
    QFile::setPermissions(bin + "/git", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + path);
    window->set_watch_minute_ms(interval_ms);
    window_check(); // the check whose repositories the watch follows

    for (auto _ : state) {
        QFile::remove(noted);
        int rounds = 0;
        double rss_first = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&window->watch(), &WatchController::round_done, [&] {
                if (++rounds == 1) rss_first = resident_mib();
            });
        const auto [self_before, children_before] = processor_seconds();
        QElapsedTimer wall;
        wall.start();
        while (rounds < 10)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const auto [self_after, children_after] = processor_seconds();
        const double rss_last = resident_mib();
        QObject::disconnect(counting);
        const QList<QByteArray> commands = test::read_file(noted).split('\n');
        const auto asked = std::count_if(commands.begin(), commands.end(), [](const QByteArray& line) {
            return line.contains(" ls-remote origin ");
        });

        world->push_commits(remotes[0], {"Nouveau"});
        QElapsedTimer delay;
        delay.start();
        while (window->results().value(0).commits.isEmpty())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.counters["git_per_round"] = double(asked) / (100.0 * rounds);
        state.counters["other_git"] = double(commands.size() - 1 - asked); // the last line is empty
        state.counters["cpu_pct"] = 100 * (self_after - self_before) / seconds;
        state.counters["git_cpu_pct"] = 100 * (children_after - children_before) / seconds;
        state.counters["rss_growth_pct"] = 100 * (rss_last - rss_first) / rss_first;
        state.counters["delay_s"] = double(delay.nsecsElapsed()) / 1e9;
    }
    qputenv("PATH", path);
    window->set_watch_minute_ms(60 * 1000);
}
// Two seconds: the same in twenty, for a quick look.
BENCHMARK(BM_watch)->Arg(2 * 1000)->Arg(60 * 1000)->Unit(benchmark::kSecond)->Iterations(1);

void make_200_repositories() {
    const QString remote = world->make_remote("depot");
    world->push_commits(remote, {"Deux", "Trois"});
    QByteArray config;
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("depot-%1").arg(i);
        const QString path = world->clone(remote, name);
        if (i % 2) test::git({"reset", "-q", "--hard", "HEAD~2"}, path);
        config += QStringLiteral("[repo:%1]\nurl = %2\npath = ../%1\n").arg(name, remote).toUtf8();
    }
    test::write_file(get_config_path(), config);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    palette::apply_theme(app);
    test::isolate_git_environment();
    test::GitWorld fixture;
    world = &fixture;
    test::use_program_folder(fixture.path("programme"));
    test::RecordedDesktop desktop;
    App main_window;
    desktop.install(main_window);
    main_window.resize(820, 600);
    test::WindowWatch watch(main_window);
    main_window.show();
    window = &main_window;
    if (!watch.settled(0, 600000)) return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
