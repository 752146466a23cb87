#include "core/git.h"
#include "core/log.h"
#include "repos/check.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/loopback.h"

#include <QDir>
#include <QtTest>

using namespace vh;

namespace {

QString state_of(const RepoResult& r) {
    if (r.error) return QStringLiteral("error");
    if (r.needs_clone) return QStringLiteral("clone");
    if (r.up_to_date) return QStringLiteral("uptodate");
    return QStringLiteral("update");
}

} // namespace

class TestCheck : public QObject {
    Q_OBJECT
    test::GitWorld world;
    QString remote;

    // Builds a state in world/<name> and returns the entry that points at it. The state is the name
    // up to its first '-', so that several tests can have their own copy of one state.
    RepoEntry make(const QString& folder) {
        const QString name = folder.section(u'-', 0, 0);
        const QString path = world.path(folder);
        const RepoEntry entry{folder, QStringLiteral("http://inutilise.invalid/x"), QStringLiteral("../") + folder};
        if (name == "missing") return entry;
        if (name == "empty") {
            QDir().mkpath(path);
        } else if (name == "plain_folder") {
            test::write_file(path + "/notes.txt", "x");
        } else if (name == "hidden_only") {
            test::write_file(path + "/.cache", "x");
        } else {
            world.clone(remote, folder);
        }
        if (name == "unreachable") {
            test::git({"remote", "set-url", "origin",
                       QStringLiteral("http://127.0.0.1:%1/absent.git").arg(test::closed_loopback_port())},
                      path);
        } else if (name == "local_only") {
            test::write_file(path + "/README.md", "change\n");
            test::write_file(path + "/change-1.txt", "change\n");
            QFile::remove(path + "/change-2.txt");
        } else if (name == "behind") {
            test::git({"reset", "-q", "--hard", "HEAD~3"}, path);
        } else if (name == "behind_and_local") {
            test::git({"reset", "-q", "--hard", "HEAD~1"}, path);
            test::write_file(path + "/README.md", "change\n");
        } else if (name == "detached") {
            test::git({"checkout", "-q", "--detach", "HEAD~1"}, path);
        } else if (name == "no_counterpart") {
            test::git({"checkout", "-q", "-b", "locale"}, path);
        } else if (name == "no_origin") {
            test::git({"remote", "rename", "origin", "amont"}, path);
        } else if (name == "ahead") {
            world.commit(path, {QStringLiteral("local.txt")}, QStringLiteral("Local seulement"));
        }
        return entry;
    }

private slots:
    void initTestCase() {
        test::isolate_git_environment();
        test::use_program_folder(world.path("programme"));
        remote = world.make_remote("depot");
        world.push_commits(remote, {QStringLiteral("Ajout | barre | verticale"), QStringLiteral("Élément été à jour"),
                                    QStringLiteral("Troisième")});
    }

    void states_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<int>("commits");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("local_changes");
        QTest::addColumn<bool>("git_run");

        QTest::newRow("missing folder") << "missing" << "clone" << "" << "" << 0 << 0 << 0 << false;
        QTest::newRow("empty folder") << "empty" << "clone" << "" << "" << 0 << 0 << 0 << false;
        QTest::newRow("files without .git") << "plain_folder" << "error"
                                            << "Le dossier existe mais n'est pas un depot git." << "" << 0 << 0 << 0 << false;
        QTest::newRow("hidden file only") << "hidden_only" << "error"
                                          << "Le dossier existe mais n'est pas un depot git." << "" << 0 << 0 << 0 << false;
        QTest::newRow("up to date") << "uptodate" << "uptodate" << "" << "main" << 0 << 0 << 0 << true;
        QTest::newRow("unreachable remote") << "unreachable" << "error" << "Erreur fetch : " << "main" << 0 << 0 << 0 << true;
        QTest::newRow("local changes only") << "local_only" << "update" << "" << "main" << 0 << 0 << 3 << true;
        QTest::newRow("behind") << "behind" << "update" << "" << "main" << 3 << 3 << 0 << true;
        QTest::newRow("behind with local changes") << "behind_and_local" << "update" << "" << "main" << 1 << 1 << 1 << true;
        QTest::newRow("detached") << "detached" << "update" << "" << "HEAD" << 1 << 1 << 0 << true;
        QTest::newRow("no counterpart on origin") << "no_counterpart" << "error" << "Impossible de trouver origin/locale."
                                                  << "locale" << 0 << 0 << 0 << true;
        QTest::newRow("no remote named origin") << "no_origin" << "error" << "Erreur fetch : " << "main" << 0 << 0 << 0 << true;
        QTest::newRow("ahead of its remote") << "ahead" << "update" << "" << "main" << 0 << 0 << 0 << true;
    }

    void states() {
        QFETCH(QString, setup);
        QFETCH(QString, state);
        QFETCH(QString, error);
        QFETCH(QString, branch);
        QFETCH(int, commits);
        QFETCH(int, files);
        QFETCH(int, local_changes);
        QFETCH(bool, git_run);

        const RepoEntry entry = make(setup);
        test::LogCapture capture;
        const RepoResult r = check_repo(entry, 10000);

        QCOMPARE(state_of(r), state);
        QCOMPARE(r.name, setup);
        QCOMPARE(r.relative_path, entry.path);
        QCOMPARE(QDir::fromNativeSeparators(r.local_path), QDir(world.path(setup)).absolutePath());
        QCOMPARE(r.exists, git_run);
        if (error.startsWith(QLatin1String("Erreur fetch"))) QVERIFY(r.error->size() > error.size()); // git's text follows
        if (error.isEmpty())
            QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
        else
            QVERIFY2(r.error && r.error->startsWith(error), qPrintable(r.error.value_or(QString())));
        QCOMPARE(r.branch, branch);
        QCOMPARE(r.commits.size(), commits);
        QCOMPARE(r.files.size(), files);
        QCOMPARE(r.local_changes.size(), local_changes);
        QCOMPARE(r.local_only, state == "update" && commits == 0 && files == 0 && local_changes > 0);
        const bool compared = state != "error" && git_run;
        QCOMPARE(r.local_hash.size(), compared ? 8 : 0);
        QCOMPARE(r.remote_hash.size(), compared ? 8 : 0);
        QCOMPARE(capture.count_containing("DEBUG", "git ") > 0, git_run);
        QCOMPARE(capture.count("INFO", QStringLiteral("[%1] Verification - %2 -> %3").arg(setup, entry.url, r.local_path)), 1);
        if (state == "uptodate") QCOMPARE(capture.count("INFO", QStringLiteral("[%1] A jour (%2)").arg(setup, r.local_hash)), 1);
        if (r.local_only)
            QCOMPARE(capture.count("INFO", QStringLiteral("[%1] 3 fichier(s) locaux modifies/supprimes").arg(setup)), 1);
    }

    void incoming_commits_and_files() {
        const RepoResult r = check_repo(make("behind-detail"), 10000);
        QCOMPARE(r.commits.size(), 3);
        QCOMPARE(r.commits[0].message, QStringLiteral("Troisième"));
        QCOMPARE(r.commits[1].message, QStringLiteral("Élément été à jour"));
        QCOMPARE(r.commits[2].message, QStringLiteral("Ajout | barre | verticale"));
        QCOMPARE(r.commits[2].author, QStringLiteral("Varnholt Test"));
        QVERIFY(!r.commits[2].hash.isEmpty() && !r.commits[2].date.isEmpty());
        QCOMPARE(r.files,
                 (QList<FileChange>{{"Ajoute", "A", "change-1.txt"}, {"Ajoute", "A", "change-2.txt"},
                                    {"Ajoute", "A", "change-3.txt"}}));
    }

    void local_change_texts() {
        const RepoResult r = check_repo(make("local_only-detail"), 10000);
        QCOMPARE(r.local_changes,
                 (QList<FileChange>{{"Modifie localement", "M", "README.md"},
                                    {"Modifie localement", "M", "change-1.txt"},
                                    {"Supprime localement", "D", "change-2.txt"}}));
    }

    void remote_rename() {
        const RepoEntry entry = make("uptodate-rename");
        const QString scratch = world.clone(remote, "rename-scratch");
        test::git({"mv", "change-3.txt", "renomme.txt"}, scratch);
        test::git({"commit", "-q", "-m", "Renommage"}, scratch);
        test::git({"push", "-q", "origin", "HEAD"}, scratch);
        const RepoResult r = check_repo(entry, 10000);
        QCOMPARE(r.files, (QList<FileChange>{{"Renomme", "R", "change-3.txt\trenomme.txt"}}));
        test::git({"reset", "-q", "--hard", "HEAD~1"}, scratch);
        test::git({"push", "-q", "-f", "origin", "HEAD"}, scratch);
    }

    void parse_status_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("status_char");
        QTest::addColumn<QString>("file");
        QTest::newRow("added") << "A\tnew.txt" << true << "Ajoute" << "A" << "new.txt";
        QTest::newRow("modified") << "M\tsrc/a b.c" << true << "Modifie" << "M" << "src/a b.c";
        QTest::newRow("deleted") << "D\told" << true << "Supprime" << "D" << "old";
        QTest::newRow("renamed") << "R100\ta\tb" << true << "Renomme" << "R" << "a\tb";
        QTest::newRow("copy keeps its code") << "C075\ta\tb" << true << "C075" << "C" << "a\tb";
        QTest::newRow("type change keeps its code") << "T\tlien" << true << "T" << "T" << "lien";
        QTest::newRow("local modified") << "M\ta" << false << "Modifie localement" << "M" << "a";
        QTest::newRow("local deleted") << "D\ta" << false << "Supprime localement" << "D" << "a";
        QTest::newRow("local added keeps its code") << "A\ta" << false << "A" << "A" << "a";
        QTest::newRow("local rename keeps its code") << "R087\ta\tb" << false << "R087" << "R" << "a\tb";
        QTest::newRow("spaces trimmed") << " M \t  a  " << true << "Modifie" << "M" << "a";
    }
    void parse_status() {
        QFETCH(QString, line);
        QFETCH(bool, remote);
        QFETCH(QString, status);
        QFETCH(QString, status_char);
        QFETCH(QString, file);
        const auto change = parse_status_line(line, remote ? ChangeSide::Remote : ChangeSide::Local);
        QVERIFY(change);
        QCOMPARE(*change, (FileChange{status, status_char, file}));
    }

    void parse_lists() {
        QCOMPARE(parse_status_lines("M\ta\nsans tabulation\n\nD\tb", ChangeSide::Remote).size(), 2);
        const QList<CommitInfo> commits = parse_commit_lines("abc|Ana|2 days ago|Sujet | avec | barres\n"
                                                             "trop|peu|de parties\n"
                                                             "def|Bob|now|");
        QCOMPARE(commits, (QList<CommitInfo>{{"abc", "Ana", "2 days ago", "Sujet | avec | barres"},
                                            {"def", "Bob", "now", ""}}));
    }
};

QTEST_GUILESS_MAIN(TestCheck)
#include "tst_check.moc"
