#include "core/bounded_output.h"
#include "core/git.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/transfer_trace.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/loopback.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif
#include <thread>
#include <vector>

using namespace vh;

namespace {} // namespace

class TestGit : public QObject {
    Q_OBJECT
    test::GitWorld world;
    QString remote;
    QString repo;

  private slots:
    void initTestCase() {
        test::isolate_git_environment();
        test::use_program_folder(world.path("programme"));
        remote = world.make_remote("depot");
        repo = world.clone(remote, "clone");
    }

    void output_trimmed() {
        const GitResult branch = run_git({"rev-parse", "--abbrev-ref", "HEAD"}, {.cwd = repo});
        QCOMPARE(branch.code, 0);
        QCOMPARE(branch.out, QStringLiteral("main"));
        QCOMPARE(branch.err, QString());
        const GitResult padded = run_git({"log", "-1", "--format=%n  %s%n%n%n"}, {.cwd = repo});
        QCOMPARE(padded.out, QStringLiteral("Premier commit"));
    }

    void debug_line_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("with_cwd");
        QTest::addColumn<QString>("expected");
        QTest::newRow("in a folder") << QStringList{"rev-parse", "HEAD"} << true
                                     << "git rev-parse HEAD (cwd=@REPO@)";
        QTest::newRow("no folder") << QStringList{"--version"} << false << "git --version (cwd=None)";
        QTest::newRow("password masked")
            << QStringList{"ls-remote", "http://user:secret@127.0.0.1:1/x.git"} << false
            << "git ls-remote http://user:***@127.0.0.1:1/x.git (cwd=None)";
    }
    // The -c options stay out of the DEBUG line.
    void debug_line() {
        QFETCH(QStringList, args);
        QFETCH(bool, with_cwd);
        QFETCH(QString, expected);
        expected.replace(QLatin1String("@REPO@"), repo);
        test::LogCapture capture;
        run_git(args, {.cwd = with_cwd ? repo : QString(), .timeout_ms = 5000});
        QCOMPARE(capture.count(QStringLiteral("DEBUG"), expected), 1);
        QVERIFY(!capture.text().contains(QLatin1String("safe.directory")));
        QVERIFY(!capture.text().contains(QLatin1String("secret")));
    }

    // Git's own ownership rule holds for working copies: no safe.directory of the program's. Only the
    // program folder has one, under the name git gives it (reached through a link too).
    void safe_directory_only_for_the_program_folder() {
        QVERIFY(!git_options(repo, 5000).join(u' ').contains(QLatin1String("safe.directory")));
        QTemporaryDir links;
        const QString link = links.filePath("lien vers programme");
        const QString program = QFileInfo(get_exe_path()).absolutePath();
        if (!QFile::link(program, link) || !QFileInfo(link).isSymLink()) QSKIP("no symbolic link here");
        const QStringList options = git_options(link, 5000);
        QVERIFY(options.contains("safe.directory=" + QFileInfo(program).canonicalFilePath()));
        QVERIFY(!options.contains("safe.directory=" + link));
    }

    // A transfer's standard error read as it comes: the server has answered once a packet is read or
    // it speaks ("remote: "); object data once git reports receiving; the trace's lines never shown.
    void transfer_signs_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("receiving");
        QTest::addColumn<QByteArray>("shown");
        const QByteArray sent =
            "12:00:00.000001 pkt-line.c:80           packet:        fetch> command=fetch\n";
        const QByteArray read = "12:00:00.000002 pkt-line.c:80           packet:        fetch< version 2\n";
        QTest::newRow("only what git sent") << QList<QByteArray>{sent} << false << false << QByteArray();
        QTest::newRow("a packet read, cut between two chunks")
            << QList<QByteArray>{sent + read.left(40), read.mid(40)} << true << false << QByteArray();
        QTest::newRow("the server's words, no trace")
            << QList<QByteArray>{"remote: Counting objects: 3\r"} << true << false
            << QByteArray("remote: Counting objects: 3\r");
        QTest::newRow("objects coming") << QList<QByteArray>{read, "Receiving objects:  45% (9/20)\r"} << true
                                        << true << QByteArray("Receiving objects:  45% (9/20)\r");
    }
    void transfer_signs() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, answered);
        QFETCH(bool, receiving);
        QFETCH(QByteArray, shown);
        TransferReader reader;
        TransferSigns signs;
        QByteArray kept;
        for (const QByteArray& chunk : chunks) {
            const TransferSigns now = reader.read(chunk);
            signs.answered = signs.answered || now.answered;
            signs.receiving = signs.receiving || now.receiving;
            kept += reader.without_trace(chunk);
        }
        QCOMPARE(signs.answered, answered);
        QCOMPARE(signs.receiving, receiving);
        QCOMPARE(kept, shown);
        QCOMPARE(without_packet_trace(chunks.join()), shown);
    }

    // Subjects are read as UTF-8 whatever the user's console settings; on Windows deep trees are written.
    void reading_options() {
        const QStringList options = git_options(repo, 5000);
        QVERIFY(options.contains("i18n.logOutputEncoding=UTF-8"));
#ifdef Q_OS_WIN
        QVERIFY(options.contains("core.longpaths=true"));
#else
        QVERIFY(!options.contains("core.longpaths=true"));
#endif
    }

    // ssh asks on a console nobody sees (Windows): the user's own OpenSSH command is put in batch mode.
    void ssh_command_in_batch_mode_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("batch");
        QTest::newRow("ssh with options") << "ssh -i cle"
                                          << "ssh -i cle -o BatchMode=yes";
        QTest::newRow("Windows OpenSSH by path") << "C:/Windows/System32/OpenSSH/ssh.exe"
                                                 << "C:/Windows/System32/OpenSSH/ssh.exe -o BatchMode=yes";
        QTest::newRow("quoted path with spaces")
            << "\"C:\\Program Files\\OpenSSH\\ssh.exe\" -v"
            << "\"C:\\Program Files\\OpenSSH\\ssh.exe\" -v -o BatchMode=yes";
        QTest::newRow("already says BatchMode") << "ssh -o batchmode=no"
                                                << "";
        QTest::newRow("plink") << "plink -batch"
                               << "";
    }
    void ssh_command_in_batch_mode() {
        QFETCH(QString, command);
        QFETCH(QString, batch);
        QCOMPARE(vh::ssh_command_in_batch_mode(command), batch);
    }

    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("warning");
        QTest::newRow("error with message") << QStringList{"rev-parse", "origin/absente"} << true;
        QTest::newRow("silent failure") << QStringList{"rev-parse", "--verify", "-q", "absente"} << false;
    }
    // WARNING only for a non-zero code with something on standard error.
    void failures() {
        QFETCH(QStringList, args);
        QFETCH(bool, warning);
        test::LogCapture capture;
        const GitResult result = run_git(args, {.cwd = repo});
        QVERIFY(result.code != 0);
        QCOMPARE(!result.err.isEmpty(), warning);
        const int warnings = capture.count_containing(QStringLiteral("WARNING"), QString());
        QCOMPARE(warnings, warning ? 1 : 0);
        if (warning)
            QCOMPARE(capture.count(QStringLiteral("WARNING"),
                                   QStringLiteral("git rev-parse erreur: ") + result.err),
                     1);
    }

    // On a French desk git still answers us in English (what we read of it: a refusal, an edit in the
    // way), while names and subjects stay UTF-8.
    void git_answers_in_english() {
#ifdef Q_OS_WIN
        QSKIP("the git stand-in under wine does not pass the environment on: the Linux run is the test");
#endif
        const test::GitInFrench french;
        if (!french.why_not.isEmpty()) QSKIP(qPrintable(french.why_not));
        const GitResult wrong = run_git({"frobnicate"}, {.cwd = repo});
        QCOMPARE(wrong.err, QStringLiteral("git: 'frobnicate' is not a git command. See 'git --help'."));
        world.commit(repo, {QStringLiteral("\u00e9t\u00e9.txt")},
                     QStringLiteral("R\u00e9sum\u00e9 d'\u00e9t\u00e9"));
        QCOMPARE(run_git({"log", "-1", "--format=%s", "--name-only"}, {.cwd = repo}).out,
                 QStringLiteral("R\u00e9sum\u00e9 d'\u00e9t\u00e9\n\n\u00e9t\u00e9.txt"));
    }

    // fetch writes its progress to standard error and succeeds: no WARNING.
    void fetch_with_progress_is_quiet() {
        world.push_commits(remote, {QStringLiteral("Nouveau")});
        test::LogCapture capture;
        const GitResult fetch = run_git({"fetch", "origin"}, {.cwd = repo});
        QCOMPARE(fetch.code, 0);
        QVERIFY(!fetch.err.isEmpty());
        QCOMPARE(capture.count_containing(QStringLiteral("WARNING"), QString()), 0);
    }

    // A set-up call that fails is named in the error: here the pipes, with no descriptor left.
    void setup_failure_named() {
#ifndef Q_OS_LINUX
        QSKIP("the POSIX runner's set-up");
#else
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
        const int lowest_free = ::dup(0);
        ::close(lowest_free);
        rlimit tight = before;
        tight.rlim_cur = rlim_t(lowest_free + 1); // room for one end of one pipe
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        const ProcessOutcome run = run_process(QStringLiteral("/bin/true"), {}, {.timeout_ms = 5000});
        ::setrlimit(RLIMIT_NOFILE, &before);
        QVERIFY(!run.started);
        QVERIFY2(run.start_error.startsWith(QLatin1String("pipe2 : ")), qPrintable(run.start_error));
#endif
    }

    void git_missing() {
        QTemporaryDir empty;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QDir::toNativeSeparators(empty.path()).toLocal8Bit());
        test::LogCapture capture;
        const GitResult first = run_git({"status"}, {.cwd = repo});
        const GitResult second = run_git({"clone", "--", "x", "y"});
        qputenv("PATH", path);
        for (const GitResult& r : {first, second}) {
            QCOMPARE(r.end, GitEnd::GitMissing);
            QCOMPARE(r.code, -1);
            QCOMPARE(r.out, QString());
            QCOMPARE(r.err, QStringLiteral("Git n'est pas installe ou pas dans le PATH."));
        }
        QCOMPARE(capture.count(QStringLiteral("ERROR"), QStringLiteral("Git non trouve dans le PATH")), 2);
    }

    // The git found is kept from one command to the next, never past a change of PATH or its removal.
    void git_found_anew() {
#ifdef Q_OS_WIN
        QSKIP("a shell script as git's stand-in");
#else
        QTemporaryDir folder;
        const QString stand_in = folder.filePath("git");
        test::write_script(stand_in, "#!/bin/sh\necho remplacant\n");
        const QByteArray path = qgetenv("PATH");
        QCOMPARE(run_git({"rev-parse", "HEAD"}, {.cwd = repo}).out.size(), 40);
        qputenv("PATH", QFile::encodeName(folder.path()) + ':' + path);
        const GitResult first_on_path = run_git({"rev-parse", "HEAD"}, {.cwd = repo});
        QFile::remove(stand_in);
        const GitResult removed = run_git({"rev-parse", "HEAD"}, {.cwd = repo});
        qputenv("PATH", path);
        QCOMPARE(first_on_path.out, QStringLiteral("remplacant"));
        QCOMPARE(removed.out.size(), 40);
#endif
    }

    void vanished_folder() {
        const GitResult r = run_git({"status"}, {.cwd = world.path("disparu")});
        QVERIFY(r.code != 0);
        QVERIFY(r.err.startsWith(QLatin1String("Le dossier de travail n'existe pas")));
    }

    // A remote that accepts and never answers: killed at the limit with everything it started, and
    // the next command runs normally.
    void timeout_kills_tree() {
        test::SilentServer server;
        const QString url = QStringLiteral("http://127.0.0.1:%1/muet.git").arg(server.port);
        test::LogCapture capture;
        QElapsedTimer timer;
        timer.start();
        const GitResult r = run_git({"ls-remote", url}, {.cwd = repo, .timeout_ms = 1500});
        QVERIFY(timer.elapsed() < 10000);
        QCOMPARE(r.end, GitEnd::TimedOut);
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err, QStringLiteral("Timeout"));
        QCOMPARE(capture.count(QStringLiteral("ERROR"), QStringLiteral("Timeout: git ls-remote ") + url), 1);
        QTRY_COMPARE_WITH_TIMEOUT(test::live_processes_mentioning(url), 0, 3000);
        QCOMPARE(run_git({"rev-parse", "--abbrev-ref", "HEAD"}, {.cwd = repo}).out, QStringLiteral("main"));
    }

    void threads_at_once() {
        const QString head = run_git({"rev-parse", "HEAD"}, {.cwd = repo}).out;
        std::atomic<int> good{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 5; ++i) {
                    const GitResult r = run_git({"rev-parse", "HEAD"}, {.cwd = repo});
                    if (r.code == 0 && r.out == head) ++good;
                }
            });
        for (auto& thread : threads)
            thread.join();
        QCOMPARE(good.load(), 40);
    }

    // Megabytes on both pipes at once never block.
    void large_output_on_both_pipes() {
#ifdef Q_OS_WIN
        QSKIP("uses a POSIX shell alias");
#endif
        const int size = 3 * 1024 * 1024;
        const QString alias =
            QStringLiteral(
                "alias.flood=!f() { head -c %1 /dev/zero | tr '\\0' e >&2 & head -c %1 /dev/zero | "
                "tr '\\0' o; wait; }; f")
                .arg(size);
        const GitResult r = run_git({"-c", alias, "flood"}, {.cwd = repo});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.size(), size);
        // Standard error keeps its tail, with what was cut said first.
        const QString note = QStringLiteral("[... %1 octets coupes ...]\n").arg(size - ERR_KEPT_BYTES);
        QCOMPARE(r.err.size(), note.size() + ERR_KEPT_BYTES);
        QVERIFY(r.err.startsWith(note));
    }

    // What is kept of a stream stays bounded however much comes: the head of standard output, the
    // tail of standard error.
    void bounded_output_data() {
        QTest::addColumn<bool>("tail");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("chunks");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<qint64>("cut");
        QTest::newRow("head, within") << false << 8 << QList<int>{3, 4} << QByteArray("abcabcd") << qint64(0);
        QTest::newRow("head, beyond") << false << 4 << QList<int>{3, 4} << QByteArray("abca") << qint64(3);
        QTest::newRow("tail, within") << true << 8 << QList<int>{3, 4} << QByteArray("abcabcd") << qint64(0);
        QTest::newRow("tail, beyond") << true << 4 << QList<int>{3, 4, 2} << QByteArray("cdab") << qint64(5);
        QTest::newRow("tail, far beyond")
            << true << 2 << QList<int>{5, 5, 5} << QByteArray("de") << qint64(13);
    }
    void bounded_output() {
        QFETCH(bool, tail);
        QFETCH(int, limit);
        QFETCH(QList<int>, chunks);
        QFETCH(QByteArray, kept);
        QFETCH(qint64, cut);
        BoundedOutput sink{tail ? BoundedOutput::Keep::Tail : BoundedOutput::Keep::Head, limit, {}, 0};
        for (int n : chunks)
            sink.append("abcde", n);
        QCOMPARE(sink.kept(), kept);
        QCOMPARE(sink.cut, cut);
    }

    // git gets no descriptor of ours but the standard three, whether we mark them or not: a
    // listening socket or a file kept open by a child would outlive its purpose.
    void no_descriptor_inherited() {
#ifndef Q_OS_LINUX
        QSKIP("looks for the descriptor in /proc");
#else
        const int fd = ::open("/dev/null", O_RDONLY); // no close-on-exec
        QVERIFY(fd > 2);
        const QString alias = QStringLiteral("alias.fd=!f() { test -e /proc/$$/fd/%1; }; f").arg(fd);
        const GitResult r = run_git({"-c", alias, "fd"}, {.cwd = repo});
        ::close(fd);
        QCOMPARE(r.code, 1); // not there
#endif
    }

    void clone_progress_data() {
        QTest::addColumn<QByteArray>("progress");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("percent");
        const auto row = [](const char* name, const QByteArray& progress, ClonePhase phase, int percent) {
            QTest::newRow(name) << progress << int(phase) << percent;
        };
        row("nothing yet", "Cloning into 'x'...\n", ClonePhase::Starting, -1);
        row("the server counts",
            "remote: Enumerating objects: 1200, done.\nremote: Counting objects:  40% (480/1200)\r",
            ClonePhase::Preparing, 40);
        row("a few objects, no percentage", "remote: Counting objects: 3, done.\n", ClonePhase::Preparing,
            -1);
        row("receiving", "remote: Total 3\nReceiving objects:  45% (450/1000)\r", ClonePhase::Receiving, 45);
        row("the last report counts", "Receiving objects:   5% (5/100)\rReceiving objects:  60% (60/100)\r",
            ClonePhase::Receiving, 60);
        row("a report cut before its sign", "Receiving objects:  60% (60/100)\rReceiving objects:  6",
            ClonePhase::Receiving, 60);
        row("resolving", "Receiving objects: 100% (3/3), done.\nResolving deltas:  50% (1/2)\r",
            ClonePhase::Resolving, 50);
        row("checking out", "Resolving deltas: 100% (2/2), done.\nUpdating files:  30% (3/10)\r",
            ClonePhase::CheckingOut, 30);
    }
    void clone_progress() {
        QFETCH(QByteArray, progress);
        QFETCH(int, phase);
        QFETCH(int, percent);
        QCOMPARE(vh::clone_progress(progress), (CloneProgress{ClonePhase(phase), percent}));
    }

    // Left to finish at its limit (as a pull's checkout is), git still ends on its own when the server
    // sends nothing: nobody is left to kill it once the program has gone.
    void stalled_transfer_ends_alone() {
#ifndef Q_OS_LINUX
        QSKIP("looks for the process in /proc");
#endif
        test::SilentServer server;
        const QString url = QStringLiteral("http://127.0.0.1:%1/muet.git").arg(server.port);
        const GitResult r = run_git({"ls-remote", url},
                                    {.cwd = repo, .timeout_ms = 1000, .at_limit = AtTimeLimit::LetFinish});
        QCOMPARE(r.end, GitEnd::LeftRunning);
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.startsWith(QLatin1String("Timeout")));
        QVERIFY(test::live_processes_mentioning(url) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(test::live_processes_mentioning(url), 0, 6000);
    }

    // Accented names and subjects come back as written, neither quoted nor garbled.
    void utf8_output() {
        const QString name = QStringLiteral("données été.txt");
        const QString subject = QStringLiteral("Corrigé : l'été à Noël | ça marche");
        world.commit(repo, {name}, subject);
        QCOMPARE(run_git({"log", "-1", "--format=%s"}, {.cwd = repo}).out, subject);
        QCOMPARE(run_git({"diff", "--name-status", "HEAD~1", "HEAD"}, {.cwd = repo}).out,
                 QStringLiteral("A\t") + name);
    }

    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n\r\n") << "a\nb";
        QTest::newRow("invalid utf-8 kept as U+FFFD")
            << QByteArray("caf\xe9 ok") << QString::fromUtf8("caf\xef\xbf\xbd ok");
        QTest::newRow("blank lines around") << QByteArray("\n\n  main \n\n") << "main";
    }
    void decode() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decode_git_output(bytes), text);
    }
};

QTEST_GUILESS_MAIN(TestGit)
#include "tst_git.moc"
