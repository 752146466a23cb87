// "Mettre a jour" never destroys the user's edits: each edited file goes to the trash, or a dated
// copy beside the program, before the restore writes the committed version over it.
#include "core/file_ops.h"
#include "core/log.h"
#include "core/paths.h"
#include "repos/actions.h"
#include "repos/check.h"
#include "repos/kept_edits.h"
#include "repos/update.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"

#include <QRegularExpression>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace vh;

namespace {

// An edit before an update, and how the update must end.
struct EditCase {
    QString situation;
    QString file;        // the file edited
    QString refuses;     // "", "trash", "both"
    bool at_tip = false; // the working copy ends at the remote's branch
    bool success = false;
    bool in_place = false; // git refused the pull before writing: the edit stays, nothing is put aside
};

} // namespace

Q_DECLARE_METATYPE(EditCase)

class TestKeptEdits : public QObject {
    Q_OBJECT
    test::GitWorld world;
    QString remote;
    QString program_folder;

    // Where the trash keeps its files (the test's own home trash; the Recycle Bin on Windows).
    static QString trash_files() {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
    }

  private slots:
    void initTestCase() {
        test::isolate_git_environment();
        program_folder = world.path("programme");
        test::use_program_folder(program_folder);
        remote = world.make_remote("depot");
        world.push_commits(remote, {QStringLiteral("Deux")}); // change-1.txt
        const QString scratch = world.clone(remote, "accents-scratch");
        world.commit(scratch, {QStringLiteral("dossier \u00e9t\u00e9/fiche.txt")}, QStringLiteral("Accents"),
                     true);
        world.push_commits(remote, {QStringLiteral("Trois")}); // change-1.txt again: the tip changes it
    }

    void edits_data() {
        QTest::addColumn<EditCase>("expected");
        // Put aside, it no longer blocks: the same click pulls once more.
        QTest::newRow("edit that blocks the pull")
            << EditCase{.situation = "behind", .file = "change-1.txt", .at_tip = true, .success = true};
        QTest::newRow("edit with a diverged branch")
            << EditCase{.situation = "diverged", .file = "change-1.txt", .in_place = true};
        QTest::newRow("staged edit") << EditCase{
            .situation = "staged", .file = "README.md", .at_tip = true, .success = true};
        QTest::newRow("edit in a file the pull does not touch")
            << EditCase{.situation = "behind", .file = "README.md", .at_tip = true, .success = true};
        QTest::newRow("file in a folder with accents")
            << EditCase{.situation = "behind",
                        .file = QStringLiteral("dossier \u00e9t\u00e9/fiche.txt"),
                        .at_tip = true,
                        .success = true};
        QTest::newRow("a trash that refuses") << EditCase{
            .situation = "behind", .file = "README.md", .refuses = "trash", .at_tip = true, .success = true};
        QTest::newRow("a trash and a backup folder that both refuse")
            << EditCase{.situation = "behind", .file = "README.md", .refuses = "both", .at_tip = true};
    }
    // The edit is found afterwards where the message says; the working copy is at the expected commit;
    // the fresh check agrees.
    void edits() {
        QFETCH(EditCase, expected);
        const auto& [situation, file, refuses, at_tip, success, in_place] = expected;
#ifdef Q_OS_WIN
        if (!refuses.isEmpty()) QSKIP("the Recycle Bin cannot be made to refuse here");
#endif
        const QString name = QStringLiteral("depot-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        const QString repo = world.clone_behind(remote, name, situation == "staged" ? 0 : 1);
        if (situation == "diverged")
            world.commit(repo, {QStringLiteral("local.txt")}, QStringLiteral("Commit local"));
        const QByteArray edit = "travail de l'utilisateur\n";
        test::write_file(repo + u'/' + file, edit);
        if (situation == "staged") test::git({"add", file}, repo);
        const QString start = test::git({"rev-parse", "HEAD"}, repo);
        const QString tip = test::git({"rev-parse", "origin/main"}, repo);

        const QByteArray data_home = qgetenv("XDG_DATA_HOME");
        const QString backups = program_folder + QStringLiteral("/sauvegardes");
        if (!refuses.isEmpty()) qputenv("XDG_DATA_HOME", QFile::encodeName(world.path("pas-de-donnees")));
        if (refuses == "both") {
            QDir(backups).removeRecursively();
            test::write_file(backups, "un fichier a la place du dossier");
        }
        const RepoEntry entry{name, remote, "../" + name};
        const RepoResult before = check_repo(entry, {.timeout_ms = 10000});
        const RepoState behind = situation == "diverged" ? RepoState::Diverged : RepoState::UpdateAvailable;
        QCOMPARE(before.state(), behind);
        test::LogCapture capture;
        const UpdateReport report = update_repo(before, {}, {.timeout_ms = 10000});
        qputenv("XDG_DATA_HOME", data_home);
        QFile::remove(backups);

        QCOMPARE(report.outcome.ok(), success);
        const QString restore_message =
            report.messages.filter(QRegularExpression(QStringLiteral("^(Erreur r|R)estauration"))).value(0);
        if (file == "change-1.txt" && situation == "behind")
            QCOMPARE(report.messages.last(),
                     QStringLiteral("Pull OK : 1 commits telecharges apres mise de cote de 1 fichier(s)."));
        const QString prefix = QStringLiteral("[%1] ").arg(name);
        if (in_place) {
            QVERIFY2(restore_message.isEmpty(), qPrintable(restore_message));
            QCOMPARE(capture.count_containing("INFO", "Copie de "), 0);
            QCOMPARE(test::read_file(repo + u'/' + file), edit);
        } else if (refuses == "both") {
            // Nothing restored, nothing lost: the edit is where it was, and the message says why.
            QVERIFY2(restore_message.startsWith(QLatin1String("Erreur restauration : restauration annulee")),
                     qPrintable(restore_message));
            QVERIFY2(restore_message.contains(file), qPrintable(restore_message));
            QCOMPARE(test::read_file(repo + u'/' + file), edit);
        } else {
            const QString copy_record = capture.lines().filter(QStringLiteral("Copie de ")).value(0);
            QVERIFY2(!copy_record.isEmpty(), qPrintable(capture.text()));
            const QString copy = copy_record.section(QStringLiteral(" : "), -1);
            QCOMPARE(test::read_file(copy), edit);
            const bool in_trash = !QDir::fromNativeSeparators(copy).startsWith(backups + u'/');
#ifndef Q_OS_WIN
            // The Recycle Bin gives a file a name of its own, and wine's may refuse: either is told.
            QCOMPARE(in_trash, refuses.isEmpty());
            if (in_trash) QCOMPARE(QFileInfo(copy).path(), trash_files());
#endif
            if (in_trash) {
                QCOMPARE(
                    restore_message,
                    QStringLiteral("Restauration OK : 1 fichiers restaures (copies dans la corbeille)."));
            } else {
                const QString dated = QDir::fromNativeSeparators(copy).chopped(file.size() + 1);
                QCOMPARE(QFileInfo(dated).path(), backups + u'/' + name);
                QVERIFY(QDateTime::fromString(QFileInfo(dated).fileName(), "yyyy-MM-dd_HHmmss").isValid());
                QCOMPARE(restore_message,
                         QStringLiteral("Restauration OK : 1 fichiers restaures (copies dans %1).")
                             .arg(QDir::toNativeSeparators(dated)));
            }
            QCOMPARE(test::read_file(repo + u'/' + file),
                     test::git({"show", "HEAD:" + file}, repo).toUtf8() + '\n');
        }
        QVERIFY(capture.count("INFO", prefix + QStringLiteral("MAJ unitaire terminee - ") +
                                          (success ? "SUCCES" : "ECHEC")) == 1);

        QCOMPARE(test::git({"rev-parse", "HEAD"}, repo), at_tip ? tip : start);
        const RepoResult after = check_repo(entry, {.timeout_ms = 10000});
        if (refuses == "both" || in_place) {
            QCOMPARE(after.local_changes.size(), 1);
        } else {
            QVERIFY(after.local_changes.isEmpty());
            QCOMPARE(after.state(), at_tip ? RepoState::UpToDate : behind);
        }
    }

    // A merge, rebase, cherry-pick or revert under way (conflict resolved and staged, or still open, and
    // an unstaged edit beside it) is the user's work: neither the update nor the restore touch its index,
    // its files or git's own records of it, and both say what to finish.
    void work_under_way_left_as_it_is_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("line");
        const struct {
            const char* operation;
            const char* line;
        } operations[] = {
            {"merge", "Fusion en cours : a terminer (git commit) ou annuler (git merge --abort)"},
            {"rebase",
             "Rebase en cours : a terminer (git rebase --continue) ou annuler (git rebase --abort)"},
            {"cherry-pick",
             "Cherry-pick en cours : a terminer (git cherry-pick --continue) ou annuler (git cherry-pick "
             "--abort)"},
            {"revert",
             "Revert en cours : a terminer (git revert --continue) ou annuler (git revert --abort)"},
        };
        for (const auto& [operation, line] : operations) {
            QTest::addRow("%s, conflict resolved and staged", operation) << operation << true << line;
            QTest::addRow("%s, conflict open", operation) << operation << false << line;
        }
    }
    void work_under_way_left_as_it_is() {
        QFETCH(QString, operation);
        QFETCH(bool, resolved);
        QFETCH(QString, line);
        const QString name = QStringLiteral("en-cours-%1-%2").arg(operation).arg(resolved);
        const QString repo = world.clone_behind(remote, name, 1);
        // Two commits that change README.md apart: the operation stops on their conflict.
        test::write_file(repo + "/notes.txt", "notes\n");
        test::git({"add", "notes.txt"}, repo);
        test::git({"commit", "-q", "-m", "Notes"}, repo);
        world.commit_conflicting_branch(repo);
        QStringList start{operation, "autre"};
        if (operation == "revert") { // "Local" reverted under a later change of the same line
            test::write_file(repo + "/README.md", "plus tard\n");
            test::git({"commit", "-q", "-am", "Plus tard"}, repo);
            start = {"revert", "--no-edit", "HEAD~1"};
        }
        QProcess::execute("git", QStringList{"-C", repo, "-c", "core.editor=true"} + start);
        if (resolved) {
            test::write_file(repo + "/README.md", "resolu\n");
            test::git({"add", "README.md"}, repo);
        }
        test::write_file(repo + "/notes.txt", "en cours\n"); // tracked, edited, unstaged
        const auto state = [&] {
            QStringList seen{test::git({"status", "--porcelain=v2", "--branch"}, repo),
                             test::git({"diff", "--cached"}, repo), test::git({"diff"}, repo),
                             QString::fromUtf8(test::read_file(repo + "/README.md")),
                             QString::fromUtf8(test::read_file(repo + "/notes.txt"))};
            for (const char* kept : {"MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD", "rebase-merge"})
                seen << QString::number(QFileInfo::exists(repo + "/.git/" + kept));
            return seen;
        };
        const QStringList before = state();
        QVERIFY2(before.filter("1").size() >= 1, qPrintable(before.join('\n')));

        // As the check found it before the operation began: behind, with edits.
        RepoResult res = check_repo({name, remote, "../" + name}, {.timeout_ms = 10000});
        res.error.reset();
        res.branch = "main";
        res.commits = {{"abc", "Entrant"}};
        res.local_changes = {{"Modifie localement", "notes.txt", ChangeKind::Modified}};
        test::LogCapture capture;
        const UpdateReport report = update_repo(res, {}, {.timeout_ms = 10000});
        QVERIFY(!report.outcome.ok());
        QVERIFY2(report.outcome.error().startsWith("Depot laisse tel quel : " + line),
                 qPrintable(report.outcome.error()));
        QCOMPARE(state(), before);
        const Expected<Restored> restore = do_restore(repo, backup_root(name));
        QVERIFY(!restore.ok());
        QVERIFY2(restore.error().contains(line), qPrintable(restore.error()));
        QCOMPARE(state(), before);
        QCOMPARE(capture.count_containing("INFO", "Copie de "), 0);
    }

    // A change no restore removes (here a file committed with CRLF that the attributes now convert) is
    // named, never reported as restored.
    void changes_no_restore_removes() {
#ifdef Q_OS_WIN
        QSKIP("git's own line-ending behaviour, which the git stand-in under wine does not reproduce (cause "
              "not found)");
#endif
        const QString repo = world.clone(remote, "fantome");
        test::write_file(repo + "/crlf.txt", "ligne\r\n");
        test::git({"-c", "core.autocrlf=false", "add", "crlf.txt"}, repo);
        test::git({"commit", "-q", "-m", "CRLF"}, repo);
        test::write_file(repo + "/.git/info/attributes", "crlf.txt text\n");
        // A time the index does not hold: git reads the file again and meets the conversion. Without it,
        // a file written a second before the index was would pass on its size and time alone.
        QFile file(repo + "/crlf.txt");
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        const Expected<Restored> restore = do_restore(repo, backup_root("fantome"));
        QVERIFY(!restore.ok());
        // The file went to the trash (or the backup folder) first: the message says so too.
        const QStringList lines = restore.error().split(u'\n');
        QCOMPARE(lines.value(0),
                 QStringLiteral("1 fichier(s) toujours modifies apres la restauration : crlf.txt"));
        QVERIFY(lines.value(1).startsWith(QLatin1String("(copies dans ")));
    }

    // Folder names from repository names stay one folder inside "sauvegardes".
    void safe_folder_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "Site de l'atelier"
                               << "Site de l'atelier";
        QTest::newRow("parent folder") << ".."
                                       << "_";
        QTest::newRow("separators") << "../../etc/x"
                                    << ".._.._etc_x";
        QTest::newRow("Windows' reserved characters") << "a<b>c:d\"e|f?g*h\\i"
                                                      << "a_b_c_d_e_f_g_h_i";
        QTest::newRow("device name") << "con.txt"
                                     << "_con.txt";
        QTest::newRow("trailing dots and spaces") << "depot. ."
                                                  << "depot";
        QTest::newRow("control character") << "a\nb"
                                           << "a_b";
    }
    void safe_folder_names() {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QCOMPARE(safe_folder_name(name), folder);
    }

#ifndef Q_OS_WIN
    // What stands in a working copy is kept as it is, never followed: a link as a link (whatever it
    // points to: a file only the user can read, an endless device, a FIFO), odd names as they are; a
    // FIFO itself stops the restore with a line that says so, nothing opened. The trash refuses here, so
    // that each goes to the backup folder.
    void kept_as_they_are_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("made");  // "link:<target>", "fifo", or the file's text
        QTest::addColumn<QString>("error"); // the start of the refusal; empty: kept
        QTest::newRow("link to a private file") << "lien"
                                                << "link:/root/.prive"
                                                << "";
        QTest::newRow("link to an endless device") << "lien"
                                                   << "link:/dev/zero"
                                                   << "";
        QTest::newRow("link to a FIFO") << "lien"
                                        << "link:tube-a-cote"
                                        << "";
        QTest::newRow("a FIFO") << "tube"
                                << "fifo"
                                << "tube n'est ni un fichier ni un lien (tube, peripherique ou socket)";
        QTest::newRow("a name like an option") << "-n"
                                               << "texte"
                                               << "";
        QTest::newRow("a line break in the name") << "a\nb"
                                                  << "texte"
                                                  << "";
    }
    void kept_as_they_are() {
        QFETCH(QString, file);
        QFETCH(QString, made);
        QFETCH(QString, error);
        const QString tree = world.fresh_path("tel-quel");
        QVERIFY(QDir().mkpath(tree));
        QVERIFY(::mkfifo(QFile::encodeName(tree + "/tube-a-cote").constData(), 0600) == 0);
        const QString path = tree + u'/' + file;
        if (made.startsWith("link:"))
            QVERIFY(QFile::link(made.mid(5), path));
        else if (made == "fifo")
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else
            test::write_file(path, made.toUtf8());
        const QString root = world.fresh_path("copies");
        const Trash refusing = [](const QString&) {
            return Expected<QString>::failure(QStringLiteral("pas de corbeille"));
        };
        const KeptEdits kept = keep_edits(tree, {.files = {file}, .root = root, .trash = refusing});
        if (!error.isEmpty()) {
            QVERIFY2(kept.error.startsWith(error), qPrintable(kept.error));
            QVERIFY(kept.kept.isEmpty());
            QCOMPARE(file_kind(path), FileKind::Special);
            return;
        }
        QVERIFY2(kept.error.isEmpty(), qPrintable(kept.error));
        QCOMPARE(kept.kept.size(), 1);
        const QString copy = kept.kept.first().copy;
        QCOMPARE(copy, kept.backup_folder + u'/' + file);
        if (made.startsWith("link:")) {
            QCOMPARE(file_kind(copy), FileKind::Link);
            const auto link_text = [](const QString& link) {
                char text[4096];
                const ssize_t n = ::readlink(QFile::encodeName(link).constData(), text, sizeof text);
                return n < 0 ? QByteArray() : QByteArray(text, n);
            };
            QCOMPARE(link_text(copy), made.mid(5).toUtf8());
        } else {
            QCOMPARE(test::read_file(copy), made.toUtf8());
        }
    }
#endif

    // A trash that says it took a file still in the working copy (Qt's Windows trash on a share or a USB
    // stick reports the shell's answer alone) is not believed: the copy goes to the backup folder.
    void trash_that_claims_success() {
        const QString tree = world.fresh_path("corbeille-menteuse");
        test::write_file(tree + "/fiche.txt", "travail\n");
        const QString root = world.fresh_path("copies");
        const Trash lying = [](const QString&) {
            return Expected<QString>(QStringLiteral("/corbeille/fiche.txt"));
        };
        const KeptEdits kept = keep_edits(tree, {.files = {"fiche.txt"}, .root = root, .trash = lying});
        QVERIFY2(kept.error.isEmpty(), qPrintable(kept.error));
        QCOMPARE(kept.kept.size(), 1);
        QVERIFY(!kept.kept.first().in_trash);
        QCOMPARE(kept.kept.first().copy, kept.backup_folder + "/fiche.txt");
        QCOMPARE(test::read_file(kept.kept.first().copy), QByteArray("travail\n"));
    }

    // Staged, then edited again: the restore keeps both texts, the file's and the staged one.
    void staged_then_edited_keeps_both() {
        const QString repo = world.clone(remote, "deux-textes");
        test::write_file(repo + "/README.md", "texte indexe\n");
        test::git({"add", "README.md"}, repo);
        test::write_file(repo + "/README.md", "texte modifie apres\n");
        const Expected<Restored> restore = do_restore(repo, backup_root("deux-textes"));
        QVERIFY2(restore.ok(), qPrintable(restore.ok() ? QString() : restore.error()));
        QStringList copies;
        for (const KeptEdit& kept : restore.value().kept.kept)
            copies << QString::fromUtf8(test::read_file(kept.copy));
        copies.sort();
        QCOMPARE(copies, (QStringList{"texte indexe\n", "texte modifie apres\n"}));
        const QString index_copy = restore.value().kept.backup_folder + "/README.md.index";
        QCOMPARE(test::read_file(index_copy), QByteArray("texte indexe\n"));
        QCOMPARE(test::git({"status", "--porcelain"}, repo), QString());
    }

    // Copies are kept 30 days, like the logs; anything not dated by the program stays.
    void old_backups_swept() {
        const QString root = world.path("balayage");
        const QDateTime now(QDate(2026, 12, 16), QTime(12, 0));
        for (const QString& dated : QStringList{"Depot/2026-11-15_115959", "Depot/2026-11-17_000000",
                                                "Depot/notes", "Vieux/2026-01-01_000000-2"})
            test::write_file(root + u'/' + dated + "/a.txt", "x");
        sweep_old_backups(root, now);
        QVERIFY(!QFileInfo::exists(root + "/Depot/2026-11-15_115959"));
        QVERIFY(QFileInfo::exists(root + "/Depot/2026-11-17_000000/a.txt"));
        QVERIFY(QFileInfo::exists(root + "/Depot/notes/a.txt"));
        QVERIFY(!QFileInfo::exists(root + "/Vieux"));

        // "sauvegardes" itself a link: what it points to is not the program's to sweep.
        const QString elsewhere = world.path("ailleurs");
        test::write_file(elsewhere + "/Depot/2026-01-01_000000/a.txt", "x");
        const QString linked = world.path("balayage-lien");
        QVERIFY(QFile::link(elsewhere, linked));
        sweep_old_backups(linked, now);
        QVERIFY(QFileInfo::exists(elsewhere + "/Depot/2026-01-01_000000/a.txt"));
    }
};

QTEST_GUILESS_MAIN(TestKeptEdits)
#include "tst_kept_edits.moc"
