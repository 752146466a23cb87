// Core benchmarks: the git runner against a shell loop, a check of 50 repositories against the same
// git commands run by a shell script, and the output parsers.
#include "core/git.h"
#include "repos/check.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

using namespace vh;

namespace {

test::GitWorld* world = nullptr;
QString repo;
QList<RepoEntry> fifty;
QString fifty_script; // the same git commands as the check of the fifty, back to back

double run_shell(const QString& script) {
    QElapsedTimer timer;
    timer.start();
    QProcess sh;
    sh.setStandardOutputFile(QProcess::nullDevice());
    sh.setStandardErrorFile(QProcess::nullDevice());
    sh.start("sh", {"-c", script});
    sh.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

void BM_run_git_rev_parse(benchmark::State& state) {
    for (auto _ : state) {
        const GitResult r = run_git({"rev-parse", "HEAD"}, repo);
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
        state.SetIterationTime(run_shell(script) / calls);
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
        state.SetIterationTime(run_shell(fifty_script));
}
BENCHMARK(BM_shell_script_50_repositories)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_parse_100k_status_entries(benchmark::State& state) {
    QString output;
    const char* codes[] = {"M", "A", "D", "R100"};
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
    for (int i = 0; i < 50; ++i) {
        const QString name = QStringLiteral("depot-%1").arg(i);
        const QString path = world->clone(remote, name);
        QString commands =
            QStringLiteral("cd '%1'; git rev-parse --abbrev-ref HEAD; git fetch origin; git rev-parse HEAD; "
                           "git rev-parse origin/main; git diff --name-status HEAD; ")
                .arg(path);
        if (i % 3 == 1) {
            test::git({"reset", "-q", "--hard", "HEAD~3"}, path);
            commands += "git log --oneline '--format=%h|%an|%ar|%s' HEAD..origin/main; git diff "
                        "--name-status HEAD...origin/main; ";
        } else if (i % 3 == 2) {
            test::write_file(path + "/README.md", "modifie\n");
        }
        fifty << RepoEntry{name, remote, "../" + name};
        fifty_script += commands;
    }
}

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
    return 0;
}
