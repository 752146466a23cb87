// Core benchmarks: the git runner against a shell loop, a check of 50 repositories against the same
// git commands run by a shell script, a check over a slow network side by side against the same
// commands one after the other (and myrepos' fetch when it is installed), and the output parsers.
#include "core/git.h"
#include "repo_states.h"
#include "repos/actions.h"
#include "repos/check.h"
#include "repos/check_all.h"
#include "support/git_fixture.h"
#include "support/http_git_server.h"
#include "support/log_capture.h"
#include "support/real_servers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <map>
#include <memory>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

using namespace vh;

namespace {

test::GitWorld* world = nullptr;
QString repo;
QList<RepoEntry> fifty;
QString fifty_script; // the same git commands as the check of the fifty, back to back

void BM_run_git_rev_parse(benchmark::State& state) {
    for (auto _ : state) {
        const GitResult r = run_git({"rev-parse", "HEAD"}, {.cwd = repo});
        benchmark::DoNotOptimize(r.out.data());
    }
}
BENCHMARK(BM_run_git_rev_parse)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// The floor: the same command from a shell loop, time per call.
void BM_shell_loop_rev_parse(benchmark::State& state) {
    const int calls = 100;
    const QString script =
        QStringLiteral("cd '%1' && for i in $(seq %2); do git rev-parse HEAD; done").arg(repo).arg(calls);
    for (auto _ : state)
        state.SetIterationTime(bench::run_shell(script) / calls);
}
// Each iteration is 100 calls: a fixed count keeps the run short.
BENCHMARK(BM_shell_loop_rev_parse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_check_50_repositories(benchmark::State& state) {
    for (auto _ : state)
        for (const RepoEntry& entry : fifty)
            benchmark::DoNotOptimize(check_repo(entry).local_hash.data());
}
BENCHMARK(BM_check_50_repositories)->Unit(benchmark::kMillisecond)->MinTime(5)->UseRealTime();

void BM_shell_script_50_repositories(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(bench::run_shell(fifty_script));
}
BENCHMARK(BM_shell_script_50_repositories)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_parse_100k_status_entries(benchmark::State& state) {
    QString output;
    const char* codes[] = {"M", "D", "R100"};
    for (int i = 0; i < 100000; ++i)
        output +=
            QStringLiteral("%1%5src/module_%2/fichier_%3.cpp%5%4")
                .arg(QLatin1String(codes[i % 4]))
                .arg(i % 97)
                .arg(i)
                .arg(i % 4 == 3 ? QStringLiteral("src/nouveau_%1.cpp").arg(i) + QChar(u'\0') : QString())
                .arg(QChar(u'\0'));
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_name_status(output, ChangeSide::Remote).size());
}
BENCHMARK(BM_parse_100k_status_entries)->Unit(benchmark::kMillisecond);

void BM_parse_10k_commit_lines(benchmark::State& state) {
    QString output;
    for (int i = 0; i < 10000; ++i)
        output += QStringLiteral("%1|Camille Martin|%2 hours ago|Corrige le calcul | cas %3 | suite\n")
                      .arg(i * 7919, 7, 16, QChar(u'0'))
                      .arg(i % 24)
                      .arg(i);
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_commit_lines(output).size());
}
BENCHMARK(BM_parse_10k_commit_lines)->Unit(benchmark::kMillisecond);

// Fifty clones of one file:// remote: up to date, three behind, or with local changes.
void make_fifty() {
    const QString remote = world->make_remote("depot");
    world->push_commits(remote, {"Deux", "Trois", "Quatre"});
    const bench::RepoSet set = bench::make_repo_set(*world, remote, "depot", 50);
    fifty = set.entries;
    fifty_script = set.script;
}

// Repositories behind a smart-HTTP server on 127.0.0.1 that answers every request 150 ms late, as a Git
// server across a network: up to date, three behind, or with local changes. Made once per count.
struct NetworkSet {
    QList<RepoEntry> entries;
    QString script;    // the check's git commands, one repository after the other
    QString mr_config; // a myrepos configuration naming the same repositories
};
std::unique_ptr<test::HttpGitServer> slow_server;

const NetworkSet& network_set(int count) {
    static std::map<int, NetworkSet> sets;
    if (sets.count(count)) return sets[count];
    if (!slow_server) {
        world->make_remote("reseau");
        world->push_commits(world->path("reseau.git"), {"Deux", "Trois", "Quatre"});
        slow_server =
            std::make_unique<test::HttpGitServer>(world->dir.path(), test::HttpBehaviour{.delay_ms = 150});
    }
    NetworkSet& set = sets[count];
    const QString url = QStringLiteral("http://127.0.0.1:%1/reseau.git").arg(slow_server->port);
    const bench::RepoSet made = bench::make_repo_set(*world, world->path("reseau.git"),
                                                     QStringLiteral("reseau-%1").arg(count), count);
    set.script = made.script;
    QString mr;
    for (const RepoEntry& entry : made.entries) {
        const QString path = world->path(entry.name);
        test::git({"remote", "set-url", "origin", url}, path);
        set.entries << RepoEntry{entry.name, url, entry.path};
        mr += QStringLiteral("[%1]\ncheckout = true\n\n").arg(path);
    }
    set.mr_config = world->path(QStringLiteral("mrconfig-%1").arg(count));
    test::write_file(set.mr_config, mr.toUtf8());
    // myrepos reads only the configurations its user trusts.
    QFile trust(world->path("mr-home/.mrtrust"));
    QDir().mkpath(world->path("mr-home"));
    if (trust.open(QIODevice::Append)) trust.write(QFile::encodeName(set.mr_config) + "\n");
    return set;
}

// Processor time of this process (the test server included) and of every child that has ended (git on
// both sides): with the server on the same cores, what bounds a check side by side.
double processor_seconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        for (const timeval& t : {usage.ru_utime, usage.ru_stime})
            total += double(t.tv_sec) + double(t.tv_usec) / 1e6;
    }
    return total;
}

void count_processor_time(benchmark::State& state, double since) {
    state.counters["cpu_ms"] = 1000 * (processor_seconds() - since) / double(state.iterations());
}

void BM_check_network_side_by_side(benchmark::State& state) {
    const NetworkSet& set = network_set(int(state.range(0)));
    const double start = processor_seconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(check_repos(set.entries, DEFAULT_SIMULTANEOUS_CHECKS).size());
    count_processor_time(state, start);
}
BENCHMARK(BM_check_network_side_by_side)
    ->Arg(16)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_shell_network_one_by_one(benchmark::State& state) {
    const NetworkSet& set = network_set(int(state.range(0)));
    const double start = processor_seconds();
    for (auto _ : state)
        state.SetIterationTime(bench::run_shell(set.script));
    count_processor_time(state, start);
}
BENCHMARK(BM_shell_network_one_by_one)
    ->Arg(16)
    ->Arg(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// What a user would pick instead: myrepos, which only fetches.
void BM_mr_fetch_network(benchmark::State& state) {
    if (QStandardPaths::findExecutable("mr").isEmpty()) {
        state.SkipWithError("myrepos (mr) is not installed");
        return;
    }
    const NetworkSet& set = network_set(int(state.range(0)));
    const QString script = QStringLiteral("cd '%1' && HOME='%2' mr -q -c '%3' -j %4 run git fetch origin")
                               .arg(world->dir.path(), world->path("mr-home"), set.mr_config)
                               .arg(state.range(1));
    for (auto _ : state)
        state.SetIterationTime(bench::run_shell(script));
}
BENCHMARK(BM_mr_fetch_network)
    ->Args({16, 4})
    ->Args({16, 8})
    ->Args({50, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A repository of some size for the clone benchmark: 5,000 files of 2 KB, then 3,000 commits that each
// change one of them, written by git fast-import. Made once.
QString big_repository() {
    static QString made;
    if (!made.isEmpty()) return made;
    made = world->path("gros.git");
    test::git({"init", "-q", "--bare", made}, world->dir.path());
    QByteArray stream;
    const auto blob = [](int file, int version) {
        QByteArray text;
        for (int line = 0; text.size() < 2048; ++line)
            text +=
                QStringLiteral("fichier %1, version %2, ligne %3 : du texte qui se compresse a peine %4\n")
                    .arg(file)
                    .arg(version)
                    .arg(line)
                    .arg(qHash(QString::number(file * 7919 + line * 31 + version)))
                    .toUtf8();
        return text;
    };
    const auto commit = [&](int n, const QByteArray& changes) {
        const QByteArray message = "Commit " + QByteArray::number(n) + "\n";
        stream += "commit refs/heads/main\ncommitter Bench <b@varnholt.invalid> " +
                  QByteArray::number(1700000000 + n) + " +0000\ndata " + QByteArray::number(message.size()) +
                  "\n" + message;
        stream += changes;
    };
    QByteArray first;
    for (int f = 0; f < 5000; ++f) {
        const QByteArray text = blob(f, 0);
        first += "M 100644 inline src/dossier" + QByteArray::number(f / 100) + "/fichier" +
                 QByteArray::number(f) + ".txt\ndata " + QByteArray::number(text.size()) + "\n" + text;
    }
    commit(0, first);
    for (int n = 1; n <= 3000; ++n) {
        const int f = (n * 37) % 5000;
        const QByteArray text = blob(f, n);
        commit(n, "M 100644 inline src/dossier" + QByteArray::number(f / 100) + "/fichier" +
                      QByteArray::number(f) + ".txt\ndata " + QByteArray::number(text.size()) + "\n" + text);
    }
    QProcess import;
    import.setWorkingDirectory(made);
    import.start(QStringLiteral("git"), {"fast-import", "--quiet"});
    import.write(stream);
    import.closeWriteChannel();
    import.waitForFinished(-1);
    test::git({"repack", "-a", "-d", "-q"}, made);
    test::write_file(made + "/git-daemon-export-ok", "");
    return made;
}

// A clone of that repository served by git daemon on 127.0.0.1, by the program (do_clone) and by
// `git clone` of the same url, one after the other in each iteration (each first in turn): counters
// ours_ms, git_ms and ratio (the goal is 1.05 at most).
void BM_clone_vs_git_clone(benchmark::State& state) {
    big_repository();
    test::GitDaemon daemon(world->dir.path());
    if (!daemon.port) {
        state.SkipWithError(qPrintable(daemon.error));
        return;
    }
    const QString url = daemon.url(QStringLiteral("gros"));
    double ours = 0, theirs = 0;
    int n = 0;
    const auto program_clone = [&](const QString& name) {
        const Outcome cloned = do_clone({name, url, "../" + name}, {}, [](const CloneProgress&) {});
        return cloned.ok() && QFileInfo::exists(world->path(name + "/src/dossier49/fichier4999.txt"));
    };
    const auto git_clone = [&](const QString& name) {
        QProcess git;
        git.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        git.start(QStringLiteral("git"), {"clone", "-q", url, world->path(name)});
        return git.waitForFinished(-1) && git.exitCode() == 0;
    };
    const auto timed = [](const std::function<bool()>& clone) {
        QElapsedTimer timer;
        timer.start();
        return clone() ? double(timer.nsecsElapsed()) / 1e6 : -1.0;
    };
    for (auto _ : state) {
        const QString name = QStringLiteral("clone-%1").arg(++n);
        // Each goes first in turn: the second may find the server's files in the system's cache.
        double ours_now = 0, theirs_now = 0;
        if (n % 2) {
            ours_now = timed([&] { return program_clone(name); });
            theirs_now = timed([&] { return git_clone("git-" + name); });
        } else {
            theirs_now = timed([&] { return git_clone("git-" + name); });
            ours_now = timed([&] { return program_clone(name); });
        }
        if (ours_now < 0 || theirs_now < 0) {
            state.SkipWithError("a clone failed");
            return;
        }
        ours += ours_now;
        theirs += theirs_now;
        state.SetIterationTime(ours_now / 1000);
        QDir(world->path(name)).removeRecursively();
        QDir(world->path("git-" + name)).removeRecursively();
    }
    state.counters["ours_ms"] = ours / n;
    state.counters["git_ms"] = theirs / n;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_clone_vs_git_clone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    test::isolate_git_environment();
    test::GitWorld fixture;
    world = &fixture;
    test::use_program_folder(fixture.path("programme"));
    repo = fixture.clone(fixture.make_remote("seul"), "seul");
    make_fifty();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    slow_server.reset();
    return 0;
}
