/*
 * Tests how the program updates itself through git: looking for a newer version, applying it with
 * or without the steps for a running Windows executable, undoing a failed update, and starting
 * again. The setup slot builds a bare remote with a first version. Tests then clone program
 * folders from it, publish versions through a separate clone named publication, and compare files,
 * messages and log records. The remote keeps growing from test to test, so whether a folder is
 * cloned before or after a publication decides what the update finds.
 */
#include "core/log.h"
#include "core/paths.h"
#include "selfupdate/relaunch.h"
#include "selfupdate/self_update.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/loopback.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace vh;

class TestSelfUpdate : public QObject {
    Q_OBJECT
    test::GitWorld world;
    // Bare repository in the role of the deploy server. Its latest program is whatever the
    // previous test published, including versions that do not run.
    QString remote;

    // A program folder cloned from the tool's remote, holding a tracked stand-in executable.
    SelfUpdateTarget program(bool windows_steps = true) {
        // The clone takes a name inside the world's folder, so just the last part of the fresh
        // path is passed. The Windows steps are on by default, which exercises the renaming on
        // other systems too.
        const QString folder = world.clone(remote, QFileInfo(world.fresh_path("programme")).fileName());
        return {folder, folder + QStringLiteral("/varnholt.exe"), windows_steps};
    }

    // Publishes commits versions of the program, marked marker0, marker1, ...
    void publish(const QByteArray& marker, int commits = 1) {
        // The number is appended to the marker: publish("v2-", 3) makes three commits holding
        // v2-0, v2-1 and v2-2. With the default count, a test finds its marker followed by 0.
        for (int i = 0; i < commits; ++i)
            publish_bytes(test::program_bytes(marker + QByteArray::number(i)));
    }
    // Publishes exactly these bytes as the program, executable or not.
    void publish_bytes(const QByteArray& exe, bool executable = true) {
        const QString scratch = world.path(QStringLiteral("publication"));
        // The publishing clone is made on first use and kept for the later calls.
        if (!QFileInfo::exists(scratch)) world.clone(remote, QStringLiteral("publication"));
        // Brings the clone up to the remote's tip first, so that the push below is a plain
        // fast-forward.
        test::git({"pull", "-q", "origin", "main"}, scratch);
        test::write_file(scratch + "/varnholt.exe", exe);
        // The executable bit is set in git's index and not on the file, so it is recorded the same
        // way on Windows, where files have no such bit.
        test::git({"add", executable ? "--chmod=+x" : "--chmod=-x", "varnholt.exe"}, scratch);
        // Git refuses a commit that changes nothing, so publishing the same bytes and mode twice
        // in a row would fail here.
        test::git({"commit", "-q", "-m", "Nouvelle version"}, scratch);
        test::git({"push", "-q", "origin", "HEAD"}, scratch);
    }

  private slots:
    void initTestCase() {
        test::isolate_git_environment();
        test::use_program_folder(world.path("logs"));
        remote = world.path("outil.git");
        // The remote has to be bare: by default git refuses a push to the branch that a normal
        // repository has checked out.
        test::git({"init", "--bare", "-q", remote}, world.dir.path());
        const QString seed = world.clone(remote, "graine");
        test::write_file(seed + "/varnholt.exe", test::program_bytes("v1"));
        test::write_file(seed + "/README.md", "outil\n");
        test::git({"add", "-A"}, seed);
        // Runs after the general add because it marks as executable a file that is already in the
        // index.
        test::git({"add", "--chmod=+x", "varnholt.exe"}, seed);
        test::git({"commit", "-q", "-m", "v1"}, seed);
        test::git({"push", "-q", "origin", "HEAD"}, seed);
    }

    // The rows fix the naming rule: the last extension of the file name, if there is one, gives
    // way to .exe.old. A name such as tool.bin therefore ends up as tool.exe.old.
    void old_path_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("old");
        QTest::newRow("exe") << "/p/tool.exe"
                             << "/p/tool.exe.old";
        QTest::newRow("no extension") << "/p/tool"
                                      << "/p/tool.exe.old";
        QTest::newRow("other extension") << "/p/tool.bin"
                                         << "/p/tool.exe.old";
        QTest::newRow("several dots") << "/p/mon.outil.exe"
                                      << "/p/mon.outil.exe.old";
        // The dot belongs to the folder, so cutting at the last dot of the whole path would
        // destroy the folder name.
        QTest::newRow("dotted folder") << "/p.q/tool"
                                       << "/p.q/tool.exe.old";
        // A dot at the start of a name does not begin an extension, so .tool is kept whole.
        QTest::newRow("leading dot only") << "/p/.tool"
                                          << "/p/.tool.exe.old";
    }
    void old_path() {
        QFETCH(QString, exe);
        QFETCH(QString, old);
        QCOMPARE(old_exe_path(exe), old);
    }

    void check_without_git_folder() {
        QTemporaryDir plain;
        test::LogCapture capture;
        const SelfUpdateCheck check = check_self_update({plain.path(), plain.filePath("varnholt.exe"), true});
        QVERIFY(!check.needs_update);
        QCOMPARE(capture.count("INFO", "Auto-update: pas de .git dans le dossier de l'exe, skip"), 1);
        // Git commands leave a DEBUG record, as other tests here rely on, so a count of zero means
        // that none was started.
        QCOMPARE(capture.count_containing("DEBUG", "git "), 0);
    }

    // The record column holds a level, a bar and a part of the message, which check_states splits
    // again. An empty record means that no particular line is looked for.
    void check_states_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("needs_update");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("record");
        QTest::newRow("up to date") << "uptodate" << false << ""
                                    << "INFO|Auto-update: programme a jour";
        QTest::newRow("three behind")
            << "behind" << true << "3 commit(s) en retard sur origin/main"
            << "INFO|Auto-update: MAJ disponible - 3 commit(s) en retard sur origin/main";
        // A network failure must not look like an update: the check answers no, gives no text for
        // the user and leaves a warning in the log.
        QTest::newRow("fetch fails") << "unreachable" << false << ""
                                     << "WARNING|Auto-update: fetch echoue: ";
        QTest::newRow("no counterpart") << "local_branch" << false << ""
                                        << "";
    }
    void check_states() {
        QFETCH(QString, situation);
        QFETCH(bool, needs_update);
        QFETCH(QString, info);
        QFETCH(QString, record);
        // The folder is cloned before anything is published, so the three commits of the behind
        // row are exactly those it lacks.
        const SelfUpdateTarget target = program();
        if (situation == "behind") publish("v2-", 3);
        // Nothing listens on this port, so the connection is refused at once and the row does not
        // have to wait for the time-out.
        if (situation == "unreachable")
            test::git({"remote", "set-url", "origin",
                       QStringLiteral("http://127.0.0.1:%1/x.git").arg(test::closed_loopback_port())},
                      target.program_folder);
        // The new branch exists locally and has no origin/essai to be compared with.
        if (situation == "local_branch") test::git({"checkout", "-q", "-b", "essai"}, target.program_folder);
        test::LogCapture capture;
        const SelfUpdateCheck check = check_self_update(target, 10000);
        QCOMPARE(check.needs_update, needs_update);
        QCOMPARE(check.info, info);
        QCOMPARE(capture.count("INFO", "Auto-update: verification..."), 1);
        // The first section is the level; the second call takes everything after the first bar, so
        // a message may itself contain bars.
        if (!record.isEmpty())
            QCOMPARE(capture.count_containing(record.section('|', 0, 0), record.section('|', 1)), 1);
        QCOMPARE(capture.count_containing("INFO", "Auto-update: MAJ disponible"), needs_update ? 1 : 0);
    }

    // The usual office: the deploy repository is a bare repository on a share that the administrator's
    // account owns. The new version is seen and pulled all the same.
    void deploy_repository_of_another_account() {
#ifdef Q_OS_WIN
        QSKIP("giving a folder to another account needs chown");
#else
        // Giving files to another account is reserved to root, so an ordinary test run skips this
        // case.
        if (::geteuid() != 0) QSKIP("giving a folder to another account needs chown, as root");
        // Works on a bare copy of its own, because changing the owner of the shared remote would
        // disturb the other tests.
        const QString shared = world.fresh_path("partage.git");
        test::git({"clone", "-q", "--bare", remote, shared}, world.dir.path());
        const QString folder = world.fresh_path("programme-partage");
        test::git({"clone", "-q", shared, folder}, world.dir.path());
        const QString scratch = world.fresh_path("publication-partage");
        test::git({"clone", "-q", shared, scratch}, world.dir.path());
        test::write_file(scratch + "/varnholt.exe", test::program_bytes("partage"));
        test::git({"commit", "-q", "-am", "Nouvelle version"}, scratch);
        test::git({"push", "-q", "origin", "HEAD"}, scratch);
        // The owner changes after the push, since git may refuse to work in a repository that
        // belongs to someone else. The ids are given as numbers, so no account with that number
        // has to exist.
        QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", shared}), 0);

        const SelfUpdateTarget target{folder, folder + QStringLiteral("/varnholt.exe"), false};
        const SelfUpdateCheck check = check_self_update(target, 10000);
        QVERIFY(check.needs_update);
        QCOMPARE(check.info, QStringLiteral("1 commit(s) en retard sur origin/main"));
        const Expected<QString> outcome = do_self_update(target, 10000);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error()));
        QCOMPARE(test::read_file(target.exe_path), test::program_bytes("partage"));
#endif
    }

    // The program folder itself belongs to the administrator's account (deployed on a share): its
    // executable comes from there, so git works there whoever owns it, as for no working copy.
    void program_folder_of_another_account() {
#ifdef Q_OS_WIN
        QSKIP("giving a folder to another account needs chown");
#else
        if (::geteuid() != 0) QSKIP("giving a folder to another account needs chown, as root");
        const QString folder = world.fresh_path("programme-admin");
        test::git({"clone", "-q", remote, folder}, world.dir.path());
        // Published after the clone, so the folder is one version behind. Its bytes are those of
        // admin-0.
        publish("admin-");
        QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", folder}), 0);
        const QString running = get_exe_path();
        // Makes the cloned folder the program's own for the length of the test. That is what sets
        // it apart from a user's working copy, where the owner still counts.
        set_exe_path(folder + QStringLiteral("/varnholt.exe"));
        const SelfUpdateTarget target{folder, folder + QStringLiteral("/varnholt.exe"), false};
        const SelfUpdateCheck check = check_self_update(target, 10000);
        const Expected<QString> outcome = do_self_update(target, 10000);
        // The former path returns before the assertions, because a failing one leaves the slot and
        // the later tests would run with the wrong program folder.
        set_exe_path(running);
        QVERIFY2(check.needs_update, qPrintable(check.info));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error()));
        QCOMPARE(test::read_file(target.exe_path), test::program_bytes("admin-0"));
#endif
    }

    // Windows flow: a stale old file goes, the running file moves aside, local edits are put back
    // before the pull, the new version lands at the executable's path.
    void apply_with_windows_steps() {
        const SelfUpdateTarget target = program();
        // Read before the update so that the file moved aside can be compared with it afterwards.
        const QByteArray running = test::read_file(target.exe_path);
        publish("v3-");
        // Leftover of an earlier update at the very path the running file must move to. The old
        // file is later expected to hold the running version instead of this text.
        test::write_file(target.program_folder + "/varnholt.exe.old", "reste d'une mise a jour");
        test::write_file(target.program_folder + "/README.md", "modifie localement\n");
        test::LogCapture capture;
        const Expected<QString> outcome = do_self_update(target, 10000);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error()));
        QCOMPARE(outcome.value(), QStringLiteral("Mise a jour reussie !\nLe programme va redemarrer."));
        QCOMPARE(test::read_file(target.exe_path), test::program_bytes("v3-0"));
        QCOMPARE(test::read_file(target.program_folder + "/varnholt.exe.old"), running);
        // The local edit is gone and the committed text is back, although the new version did not
        // touch README.md.
        QCOMPARE(test::read_file(target.program_folder + "/README.md"), QByteArray("outil\n"));
        QCOMPARE(capture.count("INFO", "Auto-update: exe renomme varnholt.exe -> varnholt.exe.old"), 1);
        QCOMPARE(capture.count("INFO", "Auto-update: pull OK"), 1);
        // The restore's records are the self-update's too.
        QCOMPARE(capture.count("INFO", "Auto-update: Restauration: " + target.program_folder), 1);
        QCOMPARE(capture.count("INFO", "Auto-update: Restauration reussie: " + target.program_folder), 1);
        // A restore started by the user would log without the Auto-update prefix. No such line may
        // appear here, or the log would mix up the two kinds of restore.
        QCOMPARE(capture.count_containing("INFO", "] Restauration"), 0);
        const QStringList lines = capture.lines();
        // Gives the position of the first log line that contains the text, or -1 if there is none.
        const auto index_of = [&](const QString& text) {
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].contains(text)) return i;
            return -1;
        };
        // Git refuses a merge that would overwrite files with local edits, so these have to be put
        // back before the fast-forward.
        QVERIFY(index_of("git checkout -- .") < index_of("git merge --ff-only refs/remotes/origin/main"));
    }

    // A desk switched off at any moment of the update leaves a program that starts at the executable's
    // path: the running one is copied back as soon as it is moved aside, and git overwrites the copy.
    void every_step_leaves_a_program_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("update that works") << true;
        QTest::newRow("update whose pull fails") << false;
    }
    void every_step_leaves_a_program() {
        QFETCH(bool, reachable);
        SelfUpdateTarget target = program();
        // The row's name is part of the marker, so the second row publishes bytes that differ from
        // the first and git accepts the commit.
        const QByteArray marker = QByteArray("etapes-") + QTest::currentDataTag();
        publish(marker);
        if (!reachable)
            test::git({"remote", "set-url", "origin",
                       QStringLiteral("http://127.0.0.1:%1/x.git").arg(test::closed_loopback_port())},
                      target.program_folder);
        QStringList steps;
        // Called by do_self_update between its steps. Each call starts whatever lies at the
        // executable's path at that moment and notes either success or the error, so a step that
        // leaves a gap shows up in the list with its reason.
        target.at_each_step = [&] {
            const Outcome starts = version_probe(target.exe_path, target.program_folder);
            steps << (starts.ok() ? QStringLiteral("demarre") : starts.error());
        };
        const Expected<QString> outcome = do_self_update(target, 10000);
        QCOMPARE(outcome.ok(), reachable);
        // Moved aside with its copy in place, restored, pulled (or not).
        QCOMPARE(steps, QStringList(3, QStringLiteral("demarre")));
        // After a failed pull the path holds the copy of the running program, so it must equal the
        // file that was moved aside. After a successful one it holds the marker followed by 0.
        QCOMPARE(test::read_file(target.exe_path), reachable
                                                       ? test::program_bytes(marker + "0")
                                                       : test::read_file(old_exe_path(target.exe_path)));
    }

    void apply_without_windows_steps() {
        // Without the Windows steps the executable is not renamed and git replaces it in place, so
        // no .old file may appear.
        const SelfUpdateTarget target = program(false);
        publish("v4-");
        const Expected<QString> outcome = do_self_update(target, 10000);
        QVERIFY(outcome.ok());
        QCOMPARE(test::read_file(target.exe_path), test::program_bytes("v4-0"));
        QVERIFY(!QFileInfo::exists(target.program_folder + "/varnholt.exe.old"));
    }

    // Whatever fails, a program is left at the executable's path, and the message says why.
    void failure_leaves_a_program_data() {
        // The fault column selects the damage done in the test below. The message column is
        // compared as a beginning, because the text after it can depend on git or the system.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("old_left"); // the running file stays moved aside, its copy in its place
        QTest::newRow("unreachable remote") << "unreachable"
                                            << "Erreur pull: "
                                            << "Auto-update: pull echoue: " << true;
        QTest::newRow("restore fails: the copy of the old executable stays")
            << "restore"
            << "Erreur restauration: "
            << "Auto-update: restauration echouee: " << true;
        QTest::newRow("diverged deploy branch, pull.rebase=false") << "diverged"
                                                                   << "Erreur pull: "
                                                                   << "Auto-update: pull echoue: " << true;
        // Here the pull itself works and the fault shows afterwards, so the update must go back to
        // the earlier commit and not just stop.
        QTest::newRow("new version without the program: undone")
            << "no_program"
            << "La nouvelle version ne contient pas le programme varnholt.exe : mise a jour annulee."
            << "Auto-update: la nouvelle version ne contient pas varnholt.exe" << true;
        // A new program that cannot run would leave a program that never starts, nor updates again.
        QTest::newRow("new program cut to 1,000 bytes: undone")
            << "truncated"
            << "La nouvelle version du programme varnholt.exe "
            << "Auto-update: la nouvelle version de varnholt.exe " << true;
        QTest::newRow("new program exits 1: undone")
            << "exits_1"
            << "La nouvelle version du programme varnholt.exe se termine avec le code 1 : mise a jour "
               "annulee."
            << "Auto-update: la nouvelle version de varnholt.exe se termine avec le code 1" << true;
#ifndef Q_OS_WIN
        QTest::newRow("new program not executable: undone")
            << "not_executable"
            << "La nouvelle version du programme varnholt.exe ne demarre pas"
            << "Auto-update: la nouvelle version de varnholt.exe ne demarre pas" << true;
#endif
    }
    void failure_leaves_a_program() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(QString, record);
        QFETCH(bool, old_left);
        // Earlier rows may have left a broken program at the remote's tip, so a good version is
        // published before the folder is cloned. The other order would start this row from a
        // program that cannot run.
        publish(QByteArray("bon-") + QTest::currentDataTag()); // the folder starts from a version that runs
        const SelfUpdateTarget target = program();
        const QString& folder = target.program_folder;
        const QString scratch = world.path(QStringLiteral("publication"));
        QByteArray expected_exe = test::read_file(target.exe_path);
        // With this setting a plain git pull would merge diverged branches. The update must fail
        // instead of making a merge commit, whatever the user has configured.
        test::GlobalGitConfig user_config("[pull]\n\trebase = false\n");
        if (fault == "unreachable")
            test::git({"remote", "set-url", "origin",
                       QStringLiteral("http://127.0.0.1:%1/x.git").arg(test::closed_loopback_port())},
                      folder);
        // The edit gives the restore something to do, and the lock file keeps git from doing it.
        if (fault == "restore") { // a local edit to put back, and git's index locked
            test::write_file(folder + "/README.md", "modifie localement\n");
            test::write_file(folder + "/.git/index.lock", "");
        }
        // The folder and the remote each get a commit the other lacks, so no fast-forward exists.
        // The program to keep is then the locally committed one.
        if (fault == "diverged") {
            expected_exe = test::program_bytes("version locale");
            test::write_file(target.exe_path, expected_exe);
            test::git({"commit", "-q", "-am", "Commit local"}, folder);
            publish("distante-");
        }
        // The folder first catches up with the last version that has a program, so the commit that
        // removes it is the only one left to pull.
        if (fault == "no_program") {
            publish("avant-suppression-");
            test::git({"pull", "-q", "origin", "main"}, folder);
            expected_exe = test::read_file(target.exe_path);
            test::git({"rm", "-q", "varnholt.exe"}, scratch);
            test::git({"commit", "-q", "-m", "Sans programme"}, scratch);
            test::git({"push", "-q", "origin", "HEAD"}, scratch);
        }
        // Keeps the first 1,000 bytes of a program and still marks them as executable, so the
        // fault lies in the content and not in the mode.
        if (fault == "truncated") publish_bytes(test::program_bytes("coupe").left(1000));
        if (fault == "exits_1") publish_bytes(test::program_bytes("exit1"));
        if (fault == "not_executable") publish_bytes(test::program_bytes("sans-droits"), false);
        // Read after the faults are set up, since the diverged and no_program cases move HEAD
        // themselves.
        const QString head_before = test::git({"rev-parse", "HEAD"}, folder);
        test::LogCapture capture;
        const Expected<QString> outcome = do_self_update(target, 10000);
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.error().startsWith(message), qPrintable(outcome.error()));
        // The old program is back, and it runs.
        QCOMPARE(version_probe(target.exe_path, folder).error(), QString());
        QCOMPARE(capture.count_containing("ERROR", record), 1);
        QVERIFY(QFileInfo(target.exe_path).isFile());
        QCOMPARE(test::read_file(target.exe_path), expected_exe);
        QCOMPARE(QFileInfo::exists(old_exe_path(target.exe_path)), old_left);
        // The kept .old file and this record exclude each other. In each row above the old file
        // stays, so the record must be absent.
        QCOMPARE(capture.count("INFO", "Auto-update: exe restaure apres echec"), old_left ? 0 : 1);
        QCOMPARE(test::git({"rev-parse", "HEAD"}, folder), head_before);
        // Git keeps this file while a merge is unfinished, so finding it would mean that the
        // folder was left halfway.
        QVERIFY(!QFileInfo::exists(folder + "/.git/MERGE_HEAD"));
        // The lock of the restore case has to go before git can put README.md back below. In the
        // other cases there is nothing to remove.
        QFile::remove(folder + "/.git/index.lock");
        if (fault == "restore") test::git({"checkout", "--", "README.md"}, folder); // the edit, kept
        QCOMPARE(test::git({"status", "--porcelain", "--untracked-files=no"}, folder), QString());
        // The remote is shared, so the program is put back for the clones made after this row.
        if (fault == "no_program") {
            test::write_file(scratch + "/varnholt.exe", test::program_bytes("de retour"));
            test::git({"add", "--chmod=+x", "varnholt.exe"}, scratch);
            test::git({"commit", "-q", "-m", "Programme de retour"}, scratch);
            test::git({"push", "-q", "origin", "HEAD"}, scratch);
        }
    }

    // An executable git does not track would be lost once moved aside: nothing is done at all.
    void untracked_executable_refused() {
        SelfUpdateTarget target = program();
        // The file lies in the program folder but was never added to git, so no version in the
        // history could bring it back.
        target.exe_path = target.program_folder + "/local.exe";
        test::write_file(target.exe_path, "local");
        publish("v5-");
        test::LogCapture capture;
        const Expected<QString> outcome = do_self_update(target, 10000);
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error(),
                 QStringLiteral("Le programme local.exe n'est pas suivi par git dans son dossier : "
                                "la mise a jour le perdrait."));
        QCOMPARE(test::read_file(target.exe_path), QByteArray("local"));
        QVERIFY(!QFileInfo::exists(old_exe_path(target.exe_path)));
        // The refusal comes before the fetch, so neither the network nor the files are touched.
        QCOMPARE(capture.count_containing("DEBUG", "git fetch"), 0);
    }

    // A previous version that cannot be deleted (still running from a shared folder, scanned) moves
    // aside to the first free ".old-N"; the update goes on, and a later start removes it.
    void previous_version_held_data() {
        QTest::addColumn<int>("taken"); // ".old-N" already there
        QTest::newRow("first aside") << 0;
        QTest::newRow("next free name") << 1;
    }
    void previous_version_held() {
        QFETCH(int, taken);
        const SelfUpdateTarget target = program();
        publish(QByteArray("v6-") + QTest::currentDataTag());
        const QString old = old_exe_path(target.exe_path);
        // A folder with a file in it stands for a version that cannot be deleted: removing it as a
        // file fails on any system, while renaming it still works.
        test::write_file(old + "/occupe.txt", "un dossier a la place"); // cannot be deleted as a file
        for (int n = 1; n <= taken; ++n)
            test::write_file(old + QStringLiteral("-%1").arg(n), "deja la");
        // With taken = 0 the old version must move to .old-1. With taken = 1 that name is in use,
        // so .old-2 is expected.
        const QString aside = old + QStringLiteral("-%1").arg(taken + 1);
        test::LogCapture capture;
        const Expected<QString> outcome = do_self_update(target, 10000);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error()));
        // The file inside came along, which shows that the old version was moved as a whole.
        QVERIFY(QFileInfo::exists(aside + "/occupe.txt"));
        QCOMPARE(capture.count("INFO",
                               QStringLiteral("Auto-update: varnholt.exe.old encore ouvert, deplace vers ") +
                                   QFileInfo(aside).fileName()),
                 1);
        // Does the cleaning that a later start performs. The loop below looks at the names that
        // were already taken, so it has nothing to check in the first row.
        remove_old_versions_aside(target.exe_path);
        for (int n = 1; n <= taken; ++n)
            QVERIFY(!QFileInfo::exists(old + QStringLiteral("-%1").arg(n)));
        QVERIFY(QFileInfo::exists(target.exe_path));
    }

    // The running executable cannot be copied nor moved aside: nothing is fetched, and the message names
    // the file.
    void rename_fails() {
        const SelfUpdateTarget target = program();
        // Git still tracks the file, so the update gets past the refusal of untracked programs and
        // fails at the copy.
        QVERIFY(QFile::remove(target.exe_path)); // tracked, yet nothing there to copy and rename
        test::LogCapture capture;
        const Expected<QString> outcome = do_self_update(target, 10000);
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.error().startsWith(
                     QLatin1String("Impossible de copier varnholt.exe avant la mise a jour : ")),
                 qPrintable(outcome.error()));
        // The fixed beginning is 57 characters long, so more than 60 means that a reason follows
        // it.
        QVERIFY(outcome.error().size() > 60);
        QCOMPARE(capture.count_containing("ERROR", "Auto-update: copie de varnholt.exe impossible: "), 1);
        QCOMPARE(capture.count_containing("DEBUG", "git fetch"), 0);
        // The failed copy must not leave its intermediate file behind.
        QVERIFY(!QFileInfo::exists(target.exe_path + ".copie"));
    }

    void branch_unreadable() {
        QTemporaryDir broken;
        QDir().mkpath(broken.filePath(".git")); // a .git folder git does not accept
        // A .git folder is present, so the update goes ahead and fails when it asks git for the
        // branch.
        const Expected<QString> outcome =
            do_self_update({broken.path(), broken.filePath("x.exe"), true}, 10000);
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error(), QStringLiteral("Impossible de lire la branche"));
    }

    void script_text_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        // Builds the expected batch file from three paths written as the script must show them,
        // with percent signs already doubled. All three go to one call of arg, which fills the
        // places in a single pass, so a percent sign inside a path is not taken for a place to
        // fill.
        const auto script = [](const char* old, const char* folder, const char* exe) {
            // The script tries to delete the old program, which Windows refuses while it still
            // runs. It waits about one second between tries and gives up after the thirtieth, so
            // the new program starts after some 29 seconds at the latest. The empty quotes after
            // start are the window title; without them the quoted program path would be taken for
            // it. The last line deletes the script itself.
            return QStringLiteral("@echo off\r\nchcp 850 >nul\r\nsetlocal\r\nset /a essais=0\r\n:attente\r\n"
                                  "del \"%1\" 2>nul\r\n"
                                  "if not exist \"%1\" goto relance\r\n"
                                  "set /a essais+=1\r\nif %essais% geq 30 goto relance\r\n"
                                  "timeout /t 1 /nobreak >nul\r\ngoto attente\r\n:relance\r\n"
                                  "start \"\" /d \"%2\" \"%3\"\r\n"
                                  "del \"%~f0\"\r\n")
                .arg(QString::fromUtf8(old), QString::fromUtf8(folder), QString::fromUtf8(exe));
        };
        QTest::newRow("spaces") << "C:\\Program Files\\Varnholt"
                                << script("C:\\Program Files\\Varnholt\\varnholt.exe.old",
                                          "C:\\Program Files\\Varnholt",
                                          "C:\\Program Files\\Varnholt\\varnholt.exe");
        // In a batch file a percent sign starts a variable even between quotes, so it must be
        // doubled. The other signs are plain text inside quotes.
        QTest::newRow("percent doubled, & ^ ( ) ! kept")
            << "C:\\a 100% & ^(x)!"
            << script("C:\\a 100%% & ^(x)!\\varnholt.exe.old", "C:\\a 100%% & ^(x)!",
                      "C:\\a 100%% & ^(x)!\\varnholt.exe");
        // C: without its backslash would mean the current folder of that drive, so the root keeps
        // it while other folders lose a final one.
        QTest::newRow("drive root: never the drive's current folder")
            << "C:\\" << script("C:\\varnholt.exe.old", "C:\\", "C:\\varnholt.exe");
        // The folder comes with a final backslash. It must not be doubled when the file names are
        // added, nor stay in the folder given to start.
        QTest::newRow("share") << "\\\\nas\\outils\\"
                               << script("\\\\nas\\outils\\varnholt.exe.old", "\\\\nas\\outils",
                                         "\\\\nas\\outils\\varnholt.exe");
    }
    void script_text() {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(relaunch_script(folder, "varnholt.exe", "varnholt.exe.old", 850), expected);
    }

    // Windows refuses best-fit flags and a used-default pointer for UTF-8 ("Use Unicode UTF-8 for
    // worldwide language support") and a few other pages: with them every self-update was refused.
    void code_page_conversion_data() {
        QTest::addColumn<uint>("page");
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<bool>("report_default");
        // Best fit would replace a character missing from the page by a similar one, and the
        // script would then name another file. With the flag and the report, such a path can be
        // detected.
        QTest::newRow("850, a French console") << 850u << qulonglong(NO_BEST_FIT_CHARS) << true;
        QTest::newRow("1252, Western Windows") << 1252u << qulonglong(NO_BEST_FIT_CHARS) << true;
        QTest::newRow("65001, UTF-8") << 65001u << qulonglong(0) << false;
        QTest::newRow("54936, GB18030") << 54936u << qulonglong(0) << false;
        QTest::newRow("50220, ISO-2022-JP") << 50220u << qulonglong(0) << false;
    }
    void code_page_conversion() {
        QFETCH(uint, page);
        QFETCH(qulonglong, flags);
        QFETCH(bool, report_default);
        const CodePageConversion how = vh::code_page_conversion(page);
        // Both sides are cast to the same type because QCOMPARE does not compare different ones.
        QCOMPARE(qulonglong(how.flags), flags);
        QCOMPARE(how.report_default, report_default);
    }

    // Without cmd (any system but Windows) the script is still written, and the failure is reported.
    void relaunch_through_script_without_cmd() {
#ifdef Q_OS_WIN
        QSKIP("cmd exists here; the relaunch through cmd has its own Windows test");
#else
        const SelfUpdateTarget target = program();
        // A script from an earlier update is in the way: the comparison below requires it to be
        // replaced entirely and not appended to.
        test::write_file(target.program_folder + "/_update.bat", "ancien");
        test::LogCapture capture;
        const Outcome outcome = relaunch_program(target);
        QVERIFY(!outcome.ok());
        QVERIFY(outcome.error().contains(QLatin1String("cmd")));
        QCOMPARE(test::read_file(target.program_folder + "/_update.bat"),
                 relaunch_script_bytes(target.exe_path).value());
        QCOMPARE(capture.count("INFO", "Auto-update: relance de " + target.exe_path), 1);
        QCOMPARE(capture.count_containing("ERROR", "Auto-update: relance impossible: "), 1);
#endif
    }

    void relaunch_script_cannot_be_written() {
        QTemporaryDir gone;
        // filePath just builds the text and creates nothing, so the script has no folder to be
        // written in.
        const QString folder = gone.filePath("absent");
        const Outcome outcome = relaunch_program({folder, folder + "/varnholt.exe", true});
        QVERIFY(!outcome.ok());
        QVERIFY(outcome.error().startsWith(QLatin1String("Impossible d'ecrire")));
    }

    // Elsewhere the executable starts again, detached, in the program folder.
    void relaunch_directly() {
#ifdef Q_OS_WIN
        QSKIP("POSIX shell stand-in");
#else
        QTemporaryDir folder;
        const QString exe = folder.filePath("varnholt");
        test::write_script(exe, "#!/bin/sh\npwd > relance.txt\n");
        const Outcome outcome = relaunch_program({folder.path(), exe, false});
        QVERIFY2(outcome.ok(), qPrintable(outcome.error()));
        // The program runs detached and nothing waits for its end, so the test polls for the file.
        QTRY_VERIFY(QFileInfo::exists(folder.filePath("relance.txt")));
        // The shell creates the file before pwd writes to it, so the content has to be polled as
        // well. Trimming removes the final line break.
        QTRY_COMPARE(test::read_file(folder.filePath("relance.txt")).trimmed(), folder.path().toLocal8Bit());
        QVERIFY(!QFileInfo::exists(folder.filePath("_update.bat")));
#endif
    }

    // A relaunch script still there well after an update never ran (a security rule blocked it): the
    // next start says so, once; the one that has just started this program is left to delete itself.
    void relaunch_that_did_not_happen_data() {
        QTest::addColumn<int>("age_s"); // of _update.bat; -1: none
        QTest::addColumn<bool>("told");
        QTest::newRow("no script") << -1 << false;
        // Five seconds is short enough to be the script still at work and ten minutes is not; the
        // limit lies somewhere between the two rows.
        QTest::newRow("the script that just started this program") << 5 << false;
        QTest::newRow("a script that never ran") << 600 << true;
    }
    void relaunch_that_did_not_happen() {
        QFETCH(int, age_s);
        QFETCH(bool, told);
        QTemporaryDir folder;
        const QString script = folder.filePath(RELAUNCH_SCRIPT_NAME);
        if (age_s >= 0) test::write_file(script, "@echo off\r\n");
        // The present is computed from the script's own time stamp, so its age is exactly 5 or 600
        // seconds, however slowly the test runs. For the row without a script the age of -1 is
        // raised to 0.
        const QDateTime now = QFileInfo(script).lastModified().addSecs(std::max(age_s, 0));
        const std::optional<QString> missed = vh::relaunch_that_did_not_happen(folder.path(), now);
        QCOMPARE(missed.has_value(), told);
        if (told) {
            QVERIFY(missed->startsWith(
                QLatin1String("Le redemarrage apres la mise a jour du programme n'a pas eu lieu")));
            // Reporting also removes the script, and this is why the second call below has nothing
            // left to tell.
            QVERIFY(!QFileInfo::exists(script));
            QVERIFY(!vh::relaunch_that_did_not_happen(folder.path(), now));
        }
        // The script remains just in the row of 5 seconds: at -1 it never existed, and at 600 it
        // was reported and removed.
        QCOMPARE(QFileInfo::exists(script), age_s >= 0 && !told);
    }
};

// Update and relaunch need no window, so a core application is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(TestSelfUpdate)
#include "tst_self_update.moc"
