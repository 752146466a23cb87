/*
 * Tests the check of git working copies from end to end: real repositories are prepared in a
 * scratch world, check_repo or check_repos examines them, and the result and the captured log are
 * compared with what each case expects. initTestCase builds one shared remote with three commits,
 * which most repository tests clone, so a test that pushes to it puts its history back afterwards.
 * make() turns a folder name into a prepared state. Further tests feed fixed git output straight
 * to the parsers and the failure explanations. Data functions supply rows, and the slot of the
 * same name reads them with QFETCH.
 */
#include "core/git.h"
#include "core/log.h"
#include "repos/actions.h"
#include "repos/check.h"
#include "repos/check_all.h"
#include "repos/explain.h"
#include "repos/watch.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"
#include "support/loopback.h"
#ifndef Q_OS_WIN
#include "support/real_servers.h"
#endif

#include <QDir>

#include <QtTest>
#include <algorithm>
#include <mutex>

using namespace vh;

// Needed for WorkInProgress to be the type of a test data column and to be read back with QFETCH.
Q_DECLARE_METATYPE(vh::WorkInProgress)

namespace {

// Turns the result's state into the short word that StateCase rows use, so that a failed
// comparison prints text in place of an enum number.
QString state_of(const RepoResult& r) {
    switch (r.state()) {
    case RepoState::Error:
        return QStringLiteral("error");
    case RepoState::ToClone:
        return QStringLiteral("clone");
    case RepoState::UpToDate:
        return QStringLiteral("uptodate");
    case RepoState::Checking:
        return QStringLiteral("checking");
    case RepoState::Diverged:
        return QStringLiteral("diverged");
    case RepoState::UpdateAvailable:
        // Leaves the switch for the return below it, which also gives the function a value to
        // return on its last path.
        break;
    }
    return QStringLiteral("update");
}

// git's NUL-separated output, written as a literal with its NULs.
template <std::size_t N> QString z(const char (&text)[N]) {
    // N counts the NUL that ends the literal, so N - 1 drops that one and keeps the NULs written
    // inside. "D\0old\0" has N = 7 and gives 6 characters, the last of them a NUL. Without the
    // explicit length the text would stop at the first NUL.
    return QString::fromUtf8(text, qsizetype(N - 1));
}

// Short names keep the expected FileChange lists in the rows readable.
constexpr ChangeKind Added = ChangeKind::Added;
constexpr ChangeKind Modified = ChangeKind::Modified;
constexpr ChangeKind Deleted = ChangeKind::Deleted;
constexpr ChangeKind Renamed = ChangeKind::Renamed;
constexpr ChangeKind Other = ChangeKind::Other;

// What a check of one prepared folder (setup) must find.
struct StateCase {
    // Passed to make(), so it names the state to build, the folder in the world and the entry all
    // at once.
    QString setup;
    // One of the words state_of returns.
    QString state;
    QString error; // how the card's error starts; empty: no error
    // Stays empty in rows where the check ends without a branch to report, such as a detached
    // HEAD.
    QString branch;
    // The three counts are the sizes of the result's lists: incoming commits, files those commits
    // change, and local changes against HEAD. Left out of a row, each must be 0.
    int commits = 0;
    int files = 0;
    int local_changes = 0;
    bool git_run = true; // git was asked at all
};

} // namespace

// Stands at global scope because the macro specializes a Qt template, which cannot be done from
// inside the unnamed namespace.
Q_DECLARE_METATYPE(StateCase)

class TestCheck : public QObject {
    Q_OBJECT
    test::GitWorld world;
    // Set once in initTestCase and shared by the tests. Clones count on its three commits (HEAD~3
    // must exist, and "behind" expects exactly three), so a commit left on it by one test would
    // change what later ones find.
    QString remote;

    // Builds a state in world/<name> and returns the entry that points at it. The state is the name
    // up to its first '-', so that several tests can have their own copy of one state.
    RepoEntry make(const QString& folder) {
        // Takes the part before the first '-': "behind-rondes-1" gives "behind", while the folder
        // keeps its full name. State names therefore use '_' inside, as in "behind_and_local".
        const QString name = folder.section(u'-', 0, 0);
        const QString path = world.path(folder);
        // The url is under .invalid, a domain reserved never to resolve. States that are expected
        // to be fine show that a check goes by the working copy's own origin and not by this
        // address. The path is relative to the program folder, a sibling of the clones, hence the
        // "../".
        const RepoEntry entry{folder, QStringLiteral("http://inutilise.invalid/x"),
                              QStringLiteral("../") + folder};
        // Returns before anything is created, so the entry points at a folder that does not exist.
        if (name == "missing") return entry;
        if (name == "unborn" || name == "unborn_reachable") {
            // A repository made by hand, never committed to, whose remote is out of reach or not.
            QDir().mkpath(path);
            // Only initialised, so HEAD names a branch that has no commit yet.
            test::git({"init", "-q"}, path);
            // Both variants get an origin. A closed loopback port refuses the connection at once,
            // so the failure needs neither the network nor a timeout.
            test::git(
                {"remote", "add", "origin",
                 name == "unborn"
                     ? QStringLiteral("http://127.0.0.1:%1/absent.git").arg(test::closed_loopback_port())
                     : remote},
                path);
        } else if (name == "empty") {
            // The folder exists with nothing in it, which must still read as something to clone.
            QDir().mkpath(path);
        } else if (name == "plain_folder") {
            test::write_file(path + "/notes.txt", "x");
        } else if (name == "hidden_only") {
            // A dot file alone must make the folder count as occupied. If the check listed only
            // visible files, it would take this folder for an empty one and offer to clone into
            // it.
            test::write_file(path + "/.cache", "x");
        } else {
            // Any other name starts as a full clone of the remote. A name that the chain below
            // does not know, "uptodate" among them, stays that way.
            world.clone(remote, folder);
        }
        if (name == "unreachable") {
            // The clone was made from the real remote first. Changing origin afterwards leaves a
            // sound working copy whose fetch alone fails.
            test::git({"remote", "set-url", "origin",
                       QStringLiteral("http://127.0.0.1:%1/absent.git").arg(test::closed_loopback_port())},
                      path);
        } else if (name == "local_only") {
            // Two files rewritten and one removed give the three local changes that the "local
            // changes only" row and its log line count.
            test::write_file(path + "/README.md", "change\n");
            test::write_file(path + "/change-1.txt", "change\n");
            QFile::remove(path + "/change-2.txt");
        } else if (name == "behind") {
            // Moves the branch back over the three pushed commits. Each of them adds one file, so
            // the check finds 3 commits and 3 files.
            test::git({"reset", "-q", "--hard", "HEAD~3"}, path);
        } else if (name == "behind_and_local") {
            // One commit back plus one edited file, so that incoming and local changes are both
            // present and each counts 1.
            test::git({"reset", "-q", "--hard", "HEAD~1"}, path);
            test::write_file(path + "/README.md", "change\n");
        } else if (name == "detached") {
            // HEAD then holds a commit and no branch name, which can be told by reading the file,
            // without git.
            test::git({"checkout", "-q", "--detach", "HEAD~1"}, path);
        } else if (name == "no_counterpart") {
            // The new branch has never been pushed, so origin/locale does not exist.
            test::git({"checkout", "-q", "-b", "locale"}, path);
        } else if (name == "odd_head") {
            // Git forbids ".." in a reference name. The file still has the form of a branch HEAD,
            // so the check goes on to ask git rather than calling it detached.
            test::write_file(path + "/.git/HEAD", "ref: refs/heads/a..b\n");
        } else if (name == "no_upstream") {
            test::git({"branch", "--unset-upstream"}, path);
        } else if (name == "tracks_other") {
            // The local name differs from the upstream's. A check that followed the upstream would
            // find origin/main and report no error.
            test::git({"checkout", "-q", "-b", "autre", "--track", "origin/main"}, path);
        } else if (name == "file_like_counterpart") {
            test::git({"checkout", "-q", "-b", "locale"}, path);
            // A file at origin/locale has the same spelling as the missing remote branch. A git
            // command given that word without saying it is a revision could take it for a path,
            // and the missing branch would go unnoticed.
            test::write_file(path + "/origin/locale", "un fichier, pas une branche\n");
        } else if (name == "no_origin") {
            // The remote is still configured and reachable but under another name, so fetching
            // from "origin" has nothing to use.
            test::git({"remote", "rename", "origin", "amont"}, path);
        } else if (name == "bad_diff") {
            // diff.renames takes a boolean or a copy setting, and git diff stops on any other
            // value.
            test::git({"config", "diff.renames", "pas-un-booleen"},
                      path); // diff refuses, fetch does not care
        } else if (name == "bad_log") {
            // One commit behind, so that there is an incoming commit to list when the bad date
            // format makes git log fail.
            test::git({"reset", "-q", "--hard", "HEAD~1"}, path);
            test::git({"config", "log.date", "nonsense"}, path);
        } else if (name == "ahead") {
            // The commit stays in the clone and is not sent to the remote, so the branch is ahead
            // by one with a clean tree.
            world.commit(path, {QStringLiteral("local.txt")}, QStringLiteral("Local seulement"));
        }
        return entry;
    }

  private slots:
    // QtTest runs this before the first test. The git environment is isolated before the first
    // repository is made, so that the remote is already built under the settings the tests run
    // with.
    void initTestCase() {
        test::isolate_git_environment();
        // Relative entry paths start from this folder, and the clones sit beside it in the world,
        // which is why entries say "../name".
        test::use_program_folder(world.path("programme"));
        remote = world.make_remote("depot");
        // The subjects are chosen for what they can break: the first contains the '|' that
        // separates fields in a log line, the second has accents. They are listed oldest first, so
        // a check reports them in the opposite order.
        world.push_commits(remote, {QStringLiteral("Ajout | barre | verticale"),
                                    QStringLiteral("Élément été à jour"), QStringLiteral("Troisième")});
    }

    // What is under way in a working copy is on its result before any click: a merge, a rebase, a
    // cherry-pick, stashed work, untracked files the incoming commits would write.
    void work_in_progress_data() {
        // The column types must be the ones named in QFETCH. "expected" is compared as a whole, so
        // a field that a row leaves out must come back with its default value.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<WorkInProgress>("expected");
        QTest::addColumn<int>("local_changes");
        QTest::newRow("nothing under way") << "none" << WorkInProgress{} << 0;
        // The conflicting file belongs to the work in progress and not to the local changes, hence
        // the 0 at the end.
        QTest::newRow("a merge with a conflict")
            << "merge" << WorkInProgress{.operation = "Fusion en cours", .conflicts = {"README.md"}} << 0;
        // No conflicts are expected here, unlike for the merge: the check ends with an error about
        // the rebase, and the result carries only the operation.
        QTest::newRow("a rebase stopped on a conflict")
            << "rebase" << WorkInProgress{.operation = "Rebase en cours"} << 0;
        QTest::newRow("a cherry-pick stopped on a conflict")
            << "cherry_pick"
            << WorkInProgress{.operation = "Cherry-pick en cours", .conflicts = {"README.md"}} << 0;
        QTest::newRow("two stash entries") << "stash" << WorkInProgress{.stashes = 2} << 0;
        // Three untracked files are written and two are expected: the third has a name that no
        // incoming commit writes.
        QTest::newRow("untracked files where the incoming commits write")
            << "untracked" << WorkInProgress{.untracked_in_the_way = {"change-1.txt", "change-2.txt"}} << 0;
    }
    void work_in_progress() {
        QFETCH(QString, setup);
        QFETCH(WorkInProgress, expected);
        QFETCH(int, local_changes);
        // Keeps the last part of a path not yet in use, because the clone and the entry below both
        // need the bare folder name.
        const QString name = world.fresh_path("en-cours-" + setup).section('/', -1);
        // The untracked case has to be 3 commits behind, so that change-1.txt and change-2.txt are
        // still to come from the remote. The others start level with it.
        const QString path = world.clone_behind(remote, name, setup == "untracked" ? 3 : 0);
        // A local commit and one of the remote's that both change README.md, for a conflict.
        const auto conflicting = [&] {
            // Branch autre leaves main one commit back and rewrites README.md; main then commits
            // another text for the same file. Joining the two in any way stops on that file. The
            // helper ends on main, which the three commands that follow rely on.
            test::git({"checkout", "-q", "-b", "autre", "HEAD~1"}, path);
            test::write_file(path + "/README.md", "autre\n");
            test::git({"commit", "-q", "-am", "Autre"}, path);
            test::git({"checkout", "-q", "main"}, path);
            test::write_file(path + "/README.md", "local\n");
            test::git({"commit", "-q", "-am", "Local"}, path);
        };
        // Git exits with an error when it stops on a conflict, and that is the state wanted here,
        // so the exit code is dropped. "-C" makes git work in the clone whatever the current
        // folder is.
        const auto may_fail = [&](const QStringList& args) {
            QProcess::execute("git", QStringList{"-C", path} + args);
        };
        if (setup == "merge") {
            conflicting();
            may_fail({"merge", "-q", "autre"});
        } else if (setup == "rebase") {
            conflicting();
            // Replays main's commit on top of autre. It stops halfway, with HEAD detached until
            // the rebase is continued or aborted.
            may_fail({"rebase", "-q", "autre"});
        } else if (setup == "cherry_pick") {
            conflicting();
            may_fail({"cherry-pick", "autre"});
        } else if (setup == "stash") {
            // Each stash returns README.md to HEAD, so the file has to be changed again before the
            // next one. Two entries are left, with no local change.
            for (const char* text : {"un\n", "deux\n"}) {
                test::write_file(path + "/README.md", text);
                test::git({"stash", "-q"}, path);
            }
        } else if (setup == "untracked") {
            test::write_file(path + "/change-1.txt", "a moi\n");
            test::write_file(path + "/change-2.txt", "a moi aussi\n");
            test::write_file(path + "/autre.txt", "sans rapport\n");
        }
        // The entry's path is relative to the program folder, like those from make().
        const RepoResult r = check_repo({name, remote, "../" + name}, {.timeout_ms = 10000});
        // A rebase detaches HEAD while it runs: the card says the rebase in place of the detached HEAD.
        QCOMPARE(r.error.value_or(QString()),
                 setup == "rebase" ? "Rebase en cours : a terminer (git rebase --continue) ou annuler (git "
                                     "rebase --abort) avant la mise a jour."
                                   : "");
        QCOMPARE(r.work, expected);
        // The rows expect 0 here: conflicts, stashes and untracked files are told through the work
        // in progress and are not counted as local changes.
        QCOMPARE(r.local_changes.size(), local_changes);
    }

    // The status git gives, read as the check reads it: changes against HEAD as "git diff HEAD" names
    // them, untracked files, stash entries, submodules whose commit moved.
    void status_entries_data() {
        // The rows follow git's "status --porcelain=v2 -z" format, with the stash header. They
        // need no repository: the text goes straight to the parser.
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("changes"); // "status|file"
        QTest::addColumn<QStringList>("untracked");
        QTest::addColumn<int>("stashes");
        QTest::addColumn<QStringList>("submodules");
        const QString zero = "0000000000000000000000000000000000000000";
        const QString h = "1111111111111111111111111111111111111111";
        // The fields an ordinary entry carries between its submodule field and its path: three
        // modes and two object names. The trailing space lets a path follow directly.
        const QString modes = "100644 100644 100644 " + h + " " + h + " ";
        // git's entries, each ended by a NUL.
        const auto z = [](const QStringList& entries) { return entries.join(QChar(0)) + QChar(0); };
        // The first letter of the pair is the index, the second the working tree, so ".M" and "M."
        // both read as modified. A path may hold spaces: it is all that follows the eighth field,
        // so "a b.txt" must come out whole. An added file keeps git's code "A".
        QTest::newRow("modified in the tree, staged, deleted, added")
            << z({"1 .M N... " + modes + "a b.txt", "1 M. N... " + modes + "c.txt",
                  "1 .D N... " + modes + "d.txt",
                  "1 A. N... 000000 100644 100644 " + zero + " " + h + " e.txt"})
            << QStringList{"Modifie localement|a b.txt", "Modifie localement|c.txt",
                           "Supprime localement|d.txt", "A|e.txt"}
            << QStringList{} << 0 << QStringList{};
        // Git writes the new path first and the old one as an entry of its own. The reader must
        // consume both and swap them, giving "ancien.txt", a tab, then "nouveau.txt". Were the
        // second left in the stream, it would be read as another entry.
        QTest::newRow("a staged rename names both paths")
            << z({"2 R. N... " + modes + "R100 nouveau.txt", "ancien.txt"})
            << QStringList{"R100|ancien.txt\tnouveau.txt"} << QStringList{} << 0 << QStringList{};
        // The file is in the index but neither in HEAD nor in the tree, so a comparison of the
        // tree with HEAD has nothing to show.
        QTest::newRow("added then deleted again: as in HEAD")
            << z({"1 AD N... 000000 100644 000000 " + zero + " " + h + " parti.txt"}) << QStringList{}
            << QStringList{} << 0 << QStringList{};
        // An untracked folder is one entry ending in '/', and the files in it are not listed. Of
        // the header lines, only the stash count is expected to leave a trace in the result.
        QTest::newRow("untracked, a folder, headers and the stash")
            << z({"# branch.oid " + h, "# branch.head main", "# stash 3", "? notes.txt", "? brouillons/"})
            << QStringList{} << QStringList{"notes.txt", "brouillons/"} << 3 << QStringList{};
        // After the S, a C says the submodule is at another commit and an M that it has edits
        // inside. Only lib/fmt has the C, so it alone is listed, and neither adds to the
        // repository's own changes.
        QTest::newRow("a submodule at another commit, one with edits only: neither an edit of the repository")
            << z({"1 .M SC.. 160000 160000 160000 " + h + " " + h + " lib/fmt",
                  "1 .M S.M. 160000 160000 160000 " + h + " " + h + " lib/autre"})
            << QStringList{} << QStringList{} << 0 << QStringList{"lib/fmt"};
        // An unmerged entry has four modes and three object names, two fields more than an
        // ordinary one, so its path begins after the tenth field.
        QTest::newRow("a conflict") << z({"u UU N... 100644 100644 100644 100644 " + h + " " + h + " " + h +
                                          " conflit.txt"})
                                    << QStringList{"conflit|conflit.txt"} << QStringList{} << 0
                                    << QStringList{};
    }
    void status_entries() {
        QFETCH(QString, output);
        QFETCH(QStringList, changes);
        QFETCH(QStringList, untracked);
        QFETCH(int, stashes);
        QFETCH(QStringList, submodules);
        // The vh:: is required: this class has a slot called parse_status, and inside the class
        // the plain name would find that one.
        const LocalStatus status = vh::parse_status(output);
        // Changes and conflicts are folded into one list of "status|file" texts, so that one
        // comparison covers both and a mismatch is readable.
        QStringList read;
        for (const FileChange& change : status.changes)
            read << change.status + u'|' + change.file;
        // An unmerged file is no change a restore could put back: a conflict of its own.
        for (const QString& file : status.conflicts)
            read << QStringLiteral("conflit|") + file;
        QCOMPARE(read, changes);
        QCOMPARE(status.untracked, untracked);
        // QCOMPARE wants the same type on both sides, and the column holds an int.
        QCOMPARE(status.stashes, qsizetype(stashes));
        QCOMPARE(status.submodules_off_commit, submodules);
    }

    // Sixteen repositories on one server that takes connections and never answers (hung, or behind a
    // VPN that drops), or that refuses them: once one has failed so, the others of that server not yet
    // started are not asked; their cards say the same French line at once, and the check says how many
    // it left unasked, in one line.
    void server_down_leaves_its_other_repositories_data() {
        QTest::addColumn<bool>("hung");
        QTest::addColumn<int>("simultaneous");
        QTest::addColumn<int>("unasked");
        // Eight checks start together and all wait on the silent server. By the time the first
        // gives up, eight of the sixteen have not started: those are the ones left unasked.
        QTest::newRow("a server that never answers, eight at a time") << true << 8 << 8;
        // With one at a time the first refusal already settles the matter for the 15 that follow.
        QTest::newRow("a server that refuses the connection, one at a time") << false << 1 << 15;
    }
    void server_down_leaves_its_other_repositories() {
        QFETCH(bool, hung);
        QFETCH(int, simultaneous);
        QFETCH(int, unasked);
        test::SilentServer silent;
        // The silent server lives until the end of the test, so its port stays taken while the
        // checks run. The other case uses a port on which nothing listens.
        const int port = hung ? silent.port : test::closed_loopback_port();
        const QString url = QStringLiteral("http://127.0.0.1:%1/depot.git").arg(port);
        QList<RepoEntry> entries;
        for (int i = 0; i < 16; ++i) {
            // Cloned from the real remote, since the address under test could not serve a clone;
            // origin is changed afterwards. These entries hold the full path, unlike those of
            // make().
            const QString path = world.clone(remote, world.fresh_path("en-panne").section('/', -1));
            test::git({"remote", "set-url", "origin", url}, path);
            entries << RepoEntry{QStringLiteral("panne-%1").arg(i), url, path};
        }
        // A repository of another server is asked all the same.
        entries << RepoEntry{"ailleurs", remote,
                             world.clone(remote, world.fresh_path("ailleurs").section('/', -1))};
        // Each call of the callback is kept, so a server announced twice would show as a second
        // pair.
        QList<std::pair<QString, int>> down;
        const CheckProgress progress{.servers_down = [&](const QString& server, int n) {
            down.append({server, n});
        }};
        const QList<RepoResult> results = check_repos(entries, simultaneous, progress, {.timeout_ms = 1500});
        // The text for a server that does not answer depends on the time limit, so it is built
        // from the same 1500 ms that the checks were given.
        const QString failure = hung ? unanswered_text(1500) : QStringLiteral("Serveur injoignable");
        for (const RepoResult& r : results.mid(0, 16))
            QVERIFY2(r.error.value_or(QString()).contains(failure), qPrintable(r.error.value_or(r.name)));
        QVERIFY2(!results.last().error, qPrintable(results.last().error.value_or(QString())));
        // One announcement for the one server that is down, named by host and port, with the count
        // of repositories skipped. The working remote must not appear.
        QCOMPARE(down, (QList<std::pair<QString, int>>{{QStringLiteral("127.0.0.1:%1").arg(port), unasked}}));
    }

    // A check runs as many git commands as before for a repository with none of these: the status
    // takes the place of the local diff.
    void git_commands_of_a_plain_check() {
        // One incoming commit and one local edit, so that the check has something to read on both
        // sides.
        const QString path = world.clone_behind(remote, "simple-compte", 1);
        test::write_file(path + "/README.md", "modifie\n");
        // Capture begins once the folder is ready, so that the records read below are those of the
        // check.
        test::LogCapture capture;
        const RepoResult r = check_repo({"simple-compte", remote, "../simple-compte"}, {.timeout_ms = 10000});
        QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
        // Keeps the first word after "git ", which is normally the subcommand: a record of "git
        // fetch ..." gives "fetch".
        QStringList commands;
        for (const QString& line : capture.lines())
            if (line.contains(QLatin1String("[DEBUG] git ")))
                commands << line.section(QLatin1String("[DEBUG] git "), 1).section(u' ', 0, 0);
        // The order counts as well as the number. "--no-optional-locks" is a global option written
        // ahead of its subcommand, so it stands here for the status command. A git call added to
        // or removed from the check must be reflected in this list.
        QCOMPARE(commands, (QStringList{"fetch", "rev-parse", "--no-optional-locks", "log", "log", "diff"}));
    }

    void states_data() {
        // One StateCase per row in place of eight columns. The designated initializers must keep
        // the order in which the members are declared, and a member left out takes its default: no
        // error, counts of 0, git_run true.
        QTest::addColumn<StateCase>("expected");
        QTest::newRow("missing folder") << StateCase{.setup = "missing", .state = "clone", .git_run = false};
        QTest::newRow("empty folder") << StateCase{.setup = "empty", .state = "clone", .git_run = false};
        QTest::newRow("files without .git")
            << StateCase{.setup = "plain_folder",
                         .state = "error",
                         .error = "Le dossier existe mais n'est pas un depot git.",
                         .git_run = false};
        QTest::newRow("hidden file only")
            << StateCase{.setup = "hidden_only",
                         .state = "error",
                         .error = "Le dossier existe mais n'est pas un depot git.",
                         .git_run = false};
        QTest::newRow("up to date") << StateCase{.setup = "uptodate", .state = "uptodate", .branch = "main"};
        // The branch is known even though the fetch failed. The first line of the error is the
        // explanation for the user; git's own text comes after the ending given here.
        QTest::newRow("unreachable remote")
            << StateCase{.setup = "unreachable",
                         .state = "error",
                         .error = "Serveur injoignable : verifiez le reseau ou le VPN.\nErreur fetch : ",
                         .branch = "main"};
        // Nothing is incoming, yet the state is "update": local changes alone are enough to give
        // the repository something to put back.
        QTest::newRow("local changes only")
            << StateCase{.setup = "local_only", .state = "update", .branch = "main", .local_changes = 3};
        QTest::newRow("behind") << StateCase{
            .setup = "behind", .state = "update", .branch = "main", .commits = 3, .files = 3};
        QTest::newRow("behind with local changes") << StateCase{.setup = "behind_and_local",
                                                                .state = "update",
                                                                .branch = "main",
                                                                .commits = 1,
                                                                .files = 1,
                                                                .local_changes = 1};
        // No branch to compare: told from the files alone, before git runs at all.
        QTest::newRow("detached") << StateCase{
            .setup = "detached",
            .state = "error",
            .error = "HEAD detachee : aucune branche a mettre a jour (git switch <branche> "
                     "pour reprendre le suivi).",
            .git_run = false};
        QTest::newRow("no counterpart on origin")
            << StateCase{.setup = "no_counterpart",
                         .state = "error",
                         .error = "Impossible de trouver origin/locale.",
                         .branch = "locale"};
        // Its upstream is origin/main, yet a card compares a branch with its namesake on origin.
        // A HEAD file naming what git would not take for a branch is left to git, which refuses it.
        QTest::newRow("HEAD naming no valid branch") << StateCase{
            .setup = "odd_head", .state = "error", .error = "Impossible de lire la branche courante."};
        // Compared with its namesake on origin all the same, without a WARNING about the upstream.
        QTest::newRow("branch without upstream")
            << StateCase{.setup = "no_upstream", .state = "uptodate", .branch = "main"};
        QTest::newRow("tracks another branch of origin")
            << StateCase{.setup = "tracks_other",
                         .state = "error",
                         .error = "Impossible de trouver origin/autre.",
                         .branch = "autre"};
        // Told before the fetch's failure, which would not say what is wrong here.
        QTest::newRow("no commit yet, remote out of reach") << StateCase{
            .setup = "unborn", .state = "error", .error = "Impossible de lire la branche courante."};
        // The fetch works here, so the error comes from the missing commit alone, and the branch
        // name is reported although nothing is on it.
        QTest::newRow("no commit yet, remote reachable")
            << StateCase{.setup = "unborn_reachable",
                         .state = "error",
                         .error = "Impossible de lire la branche courante.",
                         .branch = "main"};
        QTest::newRow("no counterpart, a file of its name")
            << StateCase{.setup = "file_like_counterpart",
                         .state = "error",
                         .error = "Impossible de trouver origin/locale.",
                         .branch = "locale"};
        QTest::newRow("no remote named origin")
            << StateCase{.setup = "no_origin",
                         .state = "error",
                         .error = "Depot introuvable sur le serveur : verifiez l'adresse de origin de ce "
                                  "depot (ci-dessous).\nCe depot n'a pas de remote origin.\nErreur fetch : ",
                         .branch = "main"};
        // A command that fails after the comparison is an error, never an empty list.
        QTest::newRow("local diff fails") << StateCase{.setup = "bad_diff",
                                                       .state = "error",
                                                       .error = "Impossible de lire les fichiers locaux : ",
                                                       .branch = "main"};
        QTest::newRow("log of incoming commits fails")
            << StateCase{.setup = "bad_log",
                         .state = "error",
                         .error = "Impossible de lire les commits distants : ",
                         .branch = "main"};
        // The commit is local and already made, so incoming commits, files and local changes all
        // count 0, and still the branch is not reported as up to date.
        QTest::newRow("ahead of its remote")
            << StateCase{.setup = "ahead", .state = "update", .branch = "main"};
    }

    void states() {
        QFETCH(StateCase, expected);
        // The names bind to the members by position, so a member added to StateCase or moved in it
        // has to be added or moved here too.
        const auto& [setup, state, error, branch, commits, files, local_changes, git_run] = expected;

        // The folder is prepared before the capture starts. Git commands run for the setup must
        // not count as git having been asked by the check.
        const RepoEntry entry = make(setup);
        test::LogCapture capture;
        const RepoResult r = check_repo(entry, {.timeout_ms = 10000});

        QCOMPARE(state_of(r), state);
        QCOMPARE(r.name, setup);
        QCOMPARE(r.relative_path, entry.path);
        // The result holds the path with the platform's separators, so it is brought back to '/'
        // before the comparison.
        QCOMPARE(QDir::fromNativeSeparators(r.local_path), QDir(world.path(setup)).absolutePath());
        QCOMPARE(r.folder_there, QFileInfo(r.local_path).isDir()); // the card's "Ouvrir le dossier"
        if (error.contains(QLatin1String("Erreur fetch")))
            QVERIFY(r.error->size() > error.size()); // git's text follows
        if (error.isEmpty())
            QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
        else
            QVERIFY2(r.error && r.error->startsWith(error), qPrintable(r.error.value_or(QString())));
        QCOMPARE(r.branch, branch);
        QCOMPARE(r.commits.size(), commits);
        QCOMPARE(r.files.size(), files);
        QCOMPARE(r.local_changes.size(), local_changes);
        // Hashes are there once the branch has been compared with origin's, which takes in the two
        // errors that come later: "Impossible de lire les fichiers locaux" and "Impossible de lire
        // les commits distants". "Impossible de lire la branche courante" does not match the
        // prefix, and such a result has no hashes.
        const bool compared =
            git_run && (state != "error" || error.startsWith(QLatin1String("Impossible de lire les")));
        // Hashes are given shortened to 8 characters.
        QCOMPARE(r.local_hash.size(), compared ? 8 : 0);
        QCOMPARE(r.remote_hash.size(), compared ? 8 : 0);
        // Each git command leaves a DEBUG record, so their absence shows that git was not started
        // at all.
        QCOMPARE(capture.count_containing("DEBUG", "git ") > 0, git_run);
        // The check announces itself exactly once, with the entry's own url and the full local
        // path.
        QCOMPARE(
            capture.count("INFO",
                          QStringLiteral("[%1] Verification - %2 -> %3").arg(setup, entry.url, r.local_path)),
            1);
        // A repository that is fine, whatever its branch tracks (or without upstream), gets no WARNING.
        if (!r.error) QCOMPARE(capture.count_containing("WARNING", QString()), 0);
        if (state == "uptodate")
            QCOMPARE(capture.count("INFO", QStringLiteral("[%1] A jour (%2)").arg(setup, r.local_hash)), 1);
        // The 3 in the text is fixed: of all the rows only "local_only" gets here, since
        // "behind_and_local" has an incoming commit.
        if (state == "update" && commits == 0 && files == 0 && local_changes > 0) // local changes only
            QCOMPARE(capture.count("INFO",
                                   QStringLiteral("[%1] 3 fichier(s) locaux modifies/supprimes").arg(setup)),
                     1);
    }

    // A share whose server is away (or a drive unplugged) is an error: it never reads as a folder to
    // clone, and a clone never writes to a folder of the current drive instead.
    void absent_share_or_drive() {
        // The same share in both spellings, because a path in the configuration may use either
        // kind of slash.
        for (const QString& path : {QStringLiteral("\\\\127.0.0.1\\partage-absent\\depot"),
                                    QStringLiteral("//127.0.0.1/partage-absent/depot")}) {
            // The url leads nowhere as well, so a clone that went ahead in spite of the absent
            // share would not fail with the same message.
            const RepoEntry entry{QStringLiteral("nas"), QStringLiteral("file:///nulle-part"), path};
            test::LogCapture capture;
            const RepoResult r = check_repo(entry, {.timeout_ms = 5000});
            QVERIFY(r.error);
            QVERIFY2(r.error->startsWith(QLatin1String("Emplacement inaccessible : ")), qPrintable(*r.error));
            // The message names the share itself, without the folder below it, in the platform's
            // separators.
            QVERIFY(
                r.error->contains(QDir::toNativeSeparators(QStringLiteral("//127.0.0.1/partage-absent"))));
            // Marking it as needing a clone is the mistake to avoid: a share that is merely
            // offline would look like a repository never fetched.
            QVERIFY(!r.needs_clone);
            QCOMPARE(capture.count_containing("DEBUG", "git "), 0);
            const Outcome clone = do_clone(entry, {.timeout_ms = 5000});
            QVERIFY(!clone.ok());
            // The clone applies the same test of the location and answers with the very same text,
            // before writing anything.
            QCOMPARE(clone.error(), *r.error);
        }
        QVERIFY(!QFileInfo::exists(QDir::rootPath() + QStringLiteral("127.0.0.1")));
    }

    // A repository's own configuration runs nothing during a check, whoever owns it: no fsmonitor,
    // no hook (from core.hooksPath or .git/hooks), no "ext::" transport.
    void repository_config_runs_nothing_data() {
        QTest::addColumn<QString>("setting");
        QTest::newRow("core.fsmonitor") << "fsmonitor";
        QTest::newRow("core.hooksPath") << "hooks_path";
        QTest::newRow(".git/hooks") << "hooks_folder";
        QTest::newRow("ext:: transport allowed by the repository") << "ext";
    }
    void repository_config_runs_nothing() {
#ifdef Q_OS_WIN
        QSKIP("shell scripts as hooks");
#else
        QFETCH(QString, setting);
        // The name starts with "uptodate", so make() gives a plain clone, and each setting works
        // in a folder of its own.
        const QString folder = QStringLiteral("uptodate-hostile-") + setting;
        const RepoEntry entry = make(folder);
        const QString path = world.path(folder);
        const QString marker = world.path(folder + "-marker");
        // Whatever git might be led to run leaves a trace: the script does nothing but create the
        // marker file.
        const QByteArray script = "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n";
        // The fetch has a reference to update, so that reference-transaction hooks would fire.
        test::git({"update-ref", "refs/remotes/origin/main", "HEAD~1"}, path);
        const auto executable = [&](const QString& file) { test::write_script(file, script); };
        // Git starts the configured monitor when it looks for changed files, so the marker would
        // appear at the status or diff step and not at the fetch.
        if (setting == "fsmonitor") {
            executable(path + "/.git/moniteur.sh");
            test::git({"config", "core.fsmonitor", path + "/.git/moniteur.sh"}, path);
            test::write_file(path + "/README.md", "modifie\n"); // something for the diff to look at
        }
        if (setting == "hooks_path") {
            // Hooks that a reference update, a checkout and a merge would run. A fetch alone can
            // trigger the first.
            for (const char* hook : {"reference-transaction", "post-checkout", "post-merge"})
                executable(path + "/.crochets/" + hook);
            test::git({"config", "core.hooksPath", path + "/.crochets"}, path);
        }
        // The default place for hooks, which needs no setting. Overriding the repository's
        // core.hooksPath must therefore cover this folder as well.
        if (setting == "hooks_folder")
            for (const char* hook : {"reference-transaction", "post-checkout", "post-merge"})
                executable(path + "/.git/hooks/" + hook);
        if (setting == "ext") {
            // The repository itself permits the transport; the check has to overrule that.
            test::git({"config", "protocol.ext.allow", "always"}, path);
            // In an ext:: address "% " is a space inside one argument, so sh -c receives "touch"
            // and the marker's path as a single command.
            test::git({"remote", "set-url", "origin", "ext::sh -c touch% " + marker}, path);
        }
        const RepoResult r = check_repo(entry, {.timeout_ms = 10000});
        QVERIFY(!QFileInfo::exists(marker));
        // Refusing the transport makes the fetch fail, which is the right outcome here. With the
        // other settings the check must still succeed, merely without running the script.
        if (setting == "ext")
            QVERIFY(r.error && r.error->startsWith(QLatin1String("Erreur fetch : ")));
        else
            QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
#endif
    }

    // Rounds of checks side by side with a server that never answers: every round ends with the silent
    // one timed out and the others checked, and the program lives through all of them (the Windows
    // build died when a thread that had timed a fetch out ended).
    void silent_server_rounds() {
        test::SilentServer silent;
        QList<RepoEntry> entries;
        // The list's current size makes the names distinct: uptodate-rondes-0, behind-rondes-1,
        // uptodate-rondes-2.
        for (const char* state : {"uptodate", "behind", "uptodate"})
            entries << make(QStringLiteral("%1-rondes-%2").arg(state).arg(entries.size()));
        const RepoEntry hung = make(QStringLiteral("uptodate-rondes-muet"));
        test::git(
            {"remote", "set-url", "origin", QStringLiteral("http://127.0.0.1:%1/muet.git").arg(silent.port)},
            world.path("uptodate-rondes-muet"));
        // Put in second place, so the results below read: 0 up to date, 1 silent, 2 behind, 3 up
        // to date.
        entries.insert(1, hung);
        // The limit is the silent server's wait in each round; the others answer well within it (a
        // local fetch takes some tens of milliseconds), also through wine's git stand-in, which is slower.
#ifdef Q_OS_WIN
        constexpr int ROUND_LIMIT_MS = 3000;
#else
        // Paid in full once per round, so the twenty rounds take at least about 30 seconds.
        // Raising it lengthens the test twentyfold.
        constexpr int ROUND_LIMIT_MS = 1500;
#endif
        for (int round = 0; round < 20; ++round) {
            // Four at a time for four entries, so the silent one waits while the others run beside
            // it.
            const QList<RepoResult> results = check_repos(entries, 4, {}, {.timeout_ms = ROUND_LIMIT_MS});
            QCOMPARE(results.size(), entries.size());
            // Prepared for the failure message: the round, and the first error found among the
            // three repositories that should have none.
            const QString seen =
                QStringLiteral("round %1: %2")
                    .arg(round)
                    .arg(results[2].error.value_or(results[0].error.value_or(results[3].error.value_or(""))));
            QVERIFY2(results[1].error, qPrintable(seen));
            QVERIFY2(state_of(results[0]) == "uptodate" && state_of(results[2]) == "update" &&
                         state_of(results[3]) == "uptodate",
                     qPrintable(seen));
        }
    }

    // A server with one branch and 20,000 tags (build tags pile up so): the check's fetch asks for
    // branches only, the watch for heads only, and neither reads the tags' listing (protocol v2 sends
    // only what is asked for). Counted in git's packet trace.
    void many_tags_cost_nothing_data() {
        QTest::addColumn<bool>("watch");
        QTest::newRow("the check's fetch") << false;
        QTest::newRow("the watch's question") << true;
    }
    void many_tags_cost_nothing() {
#ifdef Q_OS_WIN
        QSKIP("the git stand-in under wine does not pass GIT_TRACE_PACKET on: the Linux run is the test");
#endif
        QFETCH(bool, watch);
        // Each row has a remote of its own, so the 20,000 tags stay out of the shared one.
        const QString tagged = world.make_remote(QStringLiteral("etiquettes-%1").arg(watch));
        const QString copy = world.clone(tagged, QStringLiteral("etiquettes-copie-%1").arg(watch));
        const QString head = test::git({"rev-parse", "HEAD"}, copy);
        // Writing the packed reference file at once avoids 20,000 git commands. The header
        // promises sorted names, and the numbering from 100000 to 119999 keeps it: all have six
        // digits, so order as text is order as numbers.
        QByteArray packed = "# pack-refs with: peeled fully-peeled sorted \n";
        for (int i = 0; i < 20000; ++i)
            packed += head.toLatin1() + " refs/tags/build-" + QByteArray::number(100000 + i) + '\n';
        test::write_file(tagged + "/packed-refs", packed);
        // Shows that the server really offers the tags, without which the test would prove
        // nothing. The count is one below 20,000 because the text comes back without its last line
        // break. It runs before the trace is set, so this listing is not in the trace.
        QCOMPARE(test::git({"ls-remote", "--tags", "origin"}, copy).count(u'\n'), 19999);

        QTemporaryDir trace_dir;
        const QString trace = trace_dir.filePath("paquets.txt");
        // The git processes started from here on inherit the variable, and given a full path git
        // writes its trace to that file.
        qputenv("GIT_TRACE_PACKET", QFile::encodeName(trace));
        // A failed QVERIFY returns from the function at once. The guard clears the variable on
        // that path too, so that later tests do not go on tracing.
        const auto stop_trace = qScopeGuard([] { qunsetenv("GIT_TRACE_PACKET"); });
        if (watch) {
            // The copy is described as up to date with the remote's current commit, and the
            // question is put to the remote directly.
            const QList<WatchAnswer> answers = ask_remotes({{.name = "etiquettes",
                                                             .local_path = copy,
                                                             .branch = "main",
                                                             .remote_hash = head,
                                                             .url = tagged}},
                                                           1);
            QCOMPARE(answers.size(), 1);
            QVERIFY2(answers[0].ok(), qPrintable(answers[0].error()));
        } else {
            const RepoResult r =
                check_repo({"etiquettes", tagged, QFileInfo(copy).fileName().prepend("../")});
            QVERIFY2(r.up_to_date, qPrintable(r.error.value_or(QString())));
        }
        // The trace has a line for each packet, so a tag listing would add lines by the thousand.
        const QList<QByteArray> lines = test::read_file(trace).split('\n');
        const qsizetype tag_lines = std::count_if(
            lines.begin(), lines.end(), [](const QByteArray& l) { return l.contains("refs/tags/"); });
        QVERIFY2(tag_lines == 0, qPrintable(QString::number(tag_lines)));
        // A second measure that does not depend on how a reference is spelled: 400 lines leave
        // room for the exchange itself and are far below 20,000.
        QVERIFY2(lines.size() < 400, qPrintable(QString::number(lines.size())));
    }

    // Side by side or one after the other: the same results in configuration order, and each
    // repository's records together, repositories in that order, as the file reads one by one.
    void side_by_side_data() {
        QTest::addColumn<int>("simultaneous");
        QTest::newRow("one after the other") << 1;
        QTest::newRow("four at once") << 4;
        // 32 is above the six entries, so the limit does not bind and all of them may run at once.
        QTest::newRow("more than the repositories") << 32;
    }
    void side_by_side() {
        QFETCH(int, simultaneous);
        const QStringList states{"behind",     "uptodate",    "missing",
                                 "local_only", "unreachable", "behind_and_local"};
        QList<RepoEntry> entries;
        // The number in the name gives each row fresh clones: a check fetches, so a reused folder
        // would not start from the same state.
        for (const QString& state : states)
            entries << make(QStringLiteral("%1-ensemble-%2").arg(state).arg(simultaneous));
        test::LogCapture capture;
        QList<int> progress;
        // Keyed by place, since results may arrive in any order when several checks run.
        QMap<qsizetype, RepoResult> arrived; // each result as it came, by its place
        int arrivals = 0;
        // Guards the two containers and the counter, which the callbacks fill while checks run
        // side by side.
        std::mutex progress_mutex;
        const QList<RepoResult> results = check_repos(entries, simultaneous,
                                                      {.examined =
                                                           [&](int examined) {
                                                               std::lock_guard lock(progress_mutex);
                                                               progress << examined;
                                                           },
                                                       .done =
                                                           [&](qsizetype index, const RepoResult& result) {
                                                               std::lock_guard lock(progress_mutex);
                                                               arrived.insert(index, result);
                                                               ++arrivals;
                                                           }});
        // Whatever order the checks finish in, the count reported must rise by one each time, from
        // 1 to 6 for the six entries.
        QCOMPARE(progress, (QList<int>{1, 2, 3, 4, 5, 6}));
        // Counted apart from the map, because a second delivery for the same place would replace
        // the first there and leave its size unchanged.
        QCOMPARE(arrivals, entries.size()); // each once
        QCOMPARE(arrived.size(), entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i)
            QCOMPARE(arrived[i].state(), results[i].state());
        // Which repository each record belongs to: its "[name]" or the folder its git ran in.
        QList<qsizetype> owners;
        // A line that names no repository is passed over. The brackets and the closing parenthesis
        // are part of the search, so a name that begins another name cannot match in its place.
        for (const QString& line : capture.lines()) {
            for (qsizetype i = 0; i < entries.size(); ++i)
                if (line.contains(QStringLiteral("[%1]").arg(entries[i].name)) ||
                    line.contains(QStringLiteral("(cwd=%1)").arg(results[i].local_path))) {
                    owners << i;
                    break;
                }
        }
        // Guards against an empty list, which would count as sorted.
        QVERIFY(owners.size() >= entries.size());
        // Sorted means grouped and in configuration order at once: 0, 0, 1, 2 passes, while 0, 1,
        // 0 shows records of two repositories mixed.
        QVERIFY2(std::is_sorted(owners.begin(), owners.end()), qPrintable(capture.text()));
        QCOMPARE(results.size(), entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            QCOMPARE(results[i].name, entries[i].name);
            // The reference to compare with is the same entry checked by itself, after the joint
            // check is over.
            const RepoResult alone = check_repo(entries[i], {.timeout_ms = 10000});
            QVERIFY2(state_of(results[i]) == state_of(alone),
                     qPrintable(QStringLiteral("%1: %2 side by side (%3), %4 alone (%5)")
                                    .arg(entries[i].name, state_of(results[i]), results[i].error.value_or(""),
                                         state_of(alone), alone.error.value_or(""))));
            QCOMPARE(results[i].commits.size(), alone.commits.size());
        }
    }

    // A console setting of the user's (i18n.logOutputEncoding=cp850, to fix accents in a console) does
    // not garble the subjects read here.
    void incoming_commits_and_files_data() {
        QTest::addColumn<QString>("log_encoding");
        QTest::newRow("default") << "";
        // With this setting git log would write its text in cp850, and the accented subjects would
        // no longer be valid UTF-8.
        QTest::newRow("i18n.logOutputEncoding=cp850") << "cp850";
    }
    void incoming_commits_and_files() {
        QFETCH(QString, log_encoding);
        const QString folder = "behind-detail" + log_encoding;
        const RepoEntry entry = make(folder);
        if (!log_encoding.isEmpty())
            test::git({"config", "i18n.logOutputEncoding", log_encoding}, world.path(folder));
        const RepoResult r = check_repo(entry, {.timeout_ms = 10000});
        // The newest commit comes first, the reverse of the order in which initTestCase pushed
        // them.
        QCOMPARE(r.commits.size(), 3);
        QCOMPARE(r.commits[0].message, QStringLiteral("Troisième"));
        QCOMPARE(r.commits[1].message, QStringLiteral("Élément été à jour"));
        QCOMPARE(r.commits[2].message, QStringLiteral("Ajout | barre | verticale"));
        QVERIFY(!r.commits[2].hash.isEmpty());
        QCOMPARE(r.files, (QList<FileChange>{{"Ajoute", "change-1.txt", Added},
                                             {"Ajoute", "change-2.txt", Added},
                                             {"Ajoute", "change-3.txt", Added}}));
    }

    // A local commit and incoming ones: the branch has diverged, which the card tells.
    void diverged_branch() {
        const RepoEntry entry = make("behind-diverged");
        // Three commits behind plus one of its own: 3 incoming and 1 local is what makes the
        // branch diverged.
        world.commit(world.path("behind-diverged"), {QStringLiteral("local.txt")}, QStringLiteral("Local"));
        const RepoResult r = check_repo(entry, {.timeout_ms = 10000});
        QCOMPARE(r.state(), RepoState::Diverged);
        QCOMPARE(r.commits.size(), 3);
        QCOMPARE(r.local_commits.size(), 1);
        QCOMPARE(r.local_commits[0].message, QStringLiteral("Local"));
        QVERIFY(r.diverged());
        // A local commit with nothing incoming does not count as diverged.
        QVERIFY(!check_repo(make("ahead-only"), {.timeout_ms = 10000}).diverged());
    }

    void local_change_texts() {
        const RepoResult r = check_repo(make("local_only-detail"), {.timeout_ms = 10000});
        // Git lists paths in byte order, so the capital R puts README.md ahead of the others.
        QCOMPARE(r.local_changes, (QList<FileChange>{{"Modifie localement", "README.md", Modified},
                                                     {"Modifie localement", "change-1.txt", Modified},
                                                     {"Supprime localement", "change-2.txt", Deleted}}));
    }

    void remote_rename() {
        // Cloned before the rename is pushed, so the rename is the one incoming commit.
        const RepoEntry entry = make("uptodate-rename");
        const QString scratch = world.clone(remote, "rename-scratch");
        test::git({"mv", "change-3.txt", "renomme.txt"}, scratch);
        test::git({"commit", "-q", "-m", "Renommage"}, scratch);
        test::git({"push", "-q", "origin", "HEAD"}, scratch);
        const RepoResult r = check_repo(entry, {.timeout_ms = 10000});
        // A rename is one change whose file field holds both paths, the old one first, joined by a
        // tab.
        QCOMPARE(r.files, (QList<FileChange>{{"Renomme", "change-3.txt\trenomme.txt", Renamed}}));
        // Takes the commit off the shared remote again. The push has to be forced, because it
        // moves the branch backwards.
        test::git({"reset", "-q", "--hard", "HEAD~1"}, scratch);
        test::git({"push", "-q", "-f", "origin", "HEAD"}, scratch);
    }

    // git's NUL-separated entries: code, path (two for a rename or copy), each ended by NUL.
    // The failures users meet most get a line in their words, from one table; git's own text follows.
    void explanations_data() {
        QTest::addColumn<QString>("git_text");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("credentials missing")
            << "fatal: could not read Username for 'http://127.0.0.1:18765': terminal prompts disabled"
            << "Le serveur demande un identifiant valide.";
        QTest::newRow("credentials refused") << "fatal: Authentication failed for 'http://srv:3000/x.git/'"
                                             << "Identifiants refuses par srv:3000.";
        // The last line is the same as in the "ssh host key" row, so the explanation must be
        // chosen by the first line and not by "Could not read from remote repository".
        QTest::newRow("ssh key refused")
            << "git@srv: Permission denied (publickey).\nfatal: Could not read from "
               "remote repository."
            << "Le serveur demande un identifiant valide.";
        // The same sentence as for a 500, so the number decides: 404 means the address is wrong,
        // while a 5xx code is repeated in the explanation as the server's own failure.
        QTest::newRow("404")
            << "fatal: unable to access 'http://srv/x.git/': The requested URL returned error: 404"
            << "Depot introuvable sur le serveur : verifiez l'adresse (url) dans config.ini.";
        QTest::newRow("folder that is no repository")
            << "fatal: '/srv/x.git' does not appear to be a git repository"
            << "Depot introuvable sur le serveur : verifiez l'adresse (url) dans config.ini.";
        QTest::newRow("500")
            << "fatal: unable to access 'http://srv/x.git/': The requested URL returned error: 500"
            << "Le serveur a repondu par une erreur (500) : reessayez plus tard.";
        QTest::newRow("503") << "error: RPC failed; HTTP 503 curl 22 The requested URL returned error: 503"
                             << "Le serveur a repondu par une erreur (503) : reessayez plus tard.";
        QTest::newRow("connection refused")
            << "fatal: unable to access 'http://127.0.0.1:1/x/': Failed to connect to 127.0.0.1 port 1: "
               "Connection refused"
            << "Serveur injoignable : verifiez le reseau ou le VPN.";
        QTest::newRow("host not found")
            << "fatal: unable to access 'http://nas/x/': Could not resolve host: nas"
            << "Serveur injoignable : verifiez le reseau ou le VPN.";
        QTest::newRow("certificate") << "fatal: unable to access 'https://srv/x/': SSL certificate problem: "
                                        "self-signed certificate"
                                     << "Certificat du serveur refuse.";
        QTest::newRow("lock")
            << "fatal: Unable to create '/d/.git/index.lock': File exists."
            << "Une autre operation git est en cours dans ce depot : reessayez quand elle sera "
               "finie.";
        QTest::newRow("disk full") << "error: unable to write file x: No space left on device"
                                   << "Disque plein.";
        QTest::newRow("ssh host key")
            << "Host key verification failed.\nfatal: Could not read from remote repository."
            << "Cle du serveur SSH inconnue : connectez-vous une fois avec ssh pour "
               "l'accepter.";
        QTest::newRow("diverged")
            << "fatal: Not possible to fast-forward, aborting."
            << "Branche divergente : des commits locaux sont absents du serveur, fusion a "
               "faire a la main.";
        // A text that the table does not know gives an empty explanation, and no guess.
        QTest::newRow("something else") << "fatal: bad object HEAD"
                                        << "";
    }
    void explanations() {
        QFETCH(QString, git_text);
        QFETCH(QString, explanation);
        QCOMPARE(explain_git_failure(git_text, Address::Config), explanation);
        // The messages that get explained begin with the program's own words, so git's text has to
        // be recognised in the middle of a message too.
        const QString failure = "Erreur de clonage : " + git_text;
        // The explanation goes on a line of its own in front, and the failure is kept whole behind
        // it. Without an explanation the message stays unchanged, with no blank line added.
        QCOMPARE(with_explanation(failure, Address::Config),
                 explanation.isEmpty() ? failure : explanation + '\n' + failure);
    }

    // A repository that is not there: a clone names config.ini's url, a check the working copy's origin,
    // which is the address it used.
    void not_found_names_the_address() {
        const QString text = "fatal: repository 'http://srv/x.git/' not found";
        // One and the same git text gives two answers: the second argument alone decides which
        // address the user is told to correct.
        QCOMPARE(
            explain_git_failure(text, Address::Config),
            QStringLiteral("Depot introuvable sur le serveur : verifiez l'adresse (url) dans config.ini."));
        QCOMPARE(explain_git_failure(text, Address::Origin),
                 QStringLiteral("Depot introuvable sur le serveur : verifiez l'adresse de origin de ce depot "
                                "(ci-dessous)."));
    }

#ifndef Q_OS_WIN
    // The servers the users have, as git meets them without a window to ask: Apache asking for an
    // account, sshd with a host key the user has not accepted yet, then accepted.
    void real_servers_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("error");
        QTest::newRow("apache asks for an account")
            << "apache"
            << "Le serveur demande un identifiant valide.\nErreur fetch : ";
        QTest::newRow("ssh host key unknown")
            << "ssh"
            << "Cle du serveur SSH inconnue : connectez-vous une fois avec ssh pour l'accepter.\n"
               "Erreur fetch : ";
        QTest::newRow("ssh host key accepted") << "ssh-known"
                                               << "";
    }
    void real_servers() {
        QFETCH(QString, server);
        QFETCH(QString, error);
        // "served" is none of the states make() knows, so this is a plain clone that needs no
        // update.
        const RepoEntry entry = make(world.fresh_path("served").section('/', -1));
        // Held by pointers declared out here, so that only the server a row needs is started and
        // it keeps running until the test ends.
        std::unique_ptr<test::ApacheGitServer> apache;
        std::unique_ptr<test::SshServer> ssh;
        QString url;
        if (server == "apache") {
            apache = std::make_unique<test::ApacheGitServer>(world.path(""), "bob", "s3cret");
            // The port is zero when the server could not start, and its error text then explains
            // the failure.
            QVERIFY2(apache->port, qPrintable(apache->error));
            url = apache->url("depot");
        } else {
            ssh = std::make_unique<test::SshServer>();
            QVERIFY2(ssh->port, qPrintable(ssh->error));
            // The one difference between the two ssh rows: with the key accepted beforehand, the
            // same fetch succeeds.
            if (server == "ssh-known") ssh->trust_host_key();
            // Git takes its ssh command from this variable, which lets the test reach its own
            // server without touching the user's ssh settings.
            qputenv("GIT_SSH_COMMAND", ssh->ssh_command().toUtf8());
            url = ssh->url(remote);
        }
        const QString path = world.path(entry.name);
        test::git({"remote", "set-url", "origin", url}, path);
        const RepoResult r = check_repo(entry, {.timeout_ms = 10000});
        // Cleared before the first assertion after the check, because a failing one would return
        // and leave the variable set for the tests that follow.
        qunsetenv("GIT_SSH_COMMAND");
        if (error.isEmpty()) {
            QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
            QCOMPARE(state_of(r), QStringLiteral("uptodate"));
        } else {
            QVERIFY2(r.error && r.error->startsWith(error), qPrintable(r.error.value_or(QString())));
        }
    }
#endif

    // A failed clone's message without git's progress meter.
    void clone_message_without_progress() {
        // Git redraws its progress on one line with carriage returns, so one stretch between line
        // breaks holds several states of the meter. The finished "100% ... done." line must go as
        // well, leaving the opening line and the actual failure.
        const QString err =
            "Cloning into 'x'...\nremote: Counting objects: 100% (3/3), done.\r\n"
            "Receiving objects:  10% (1/10)\rReceiving objects:  45% (450/1000), 1.2 MiB | 64 KiB/s\r"
            "\nfatal: the remote end hung up unexpectedly";
        QCOMPARE(without_progress(err),
                 QStringLiteral("Cloning into 'x'...\nfatal: the remote end hung up unexpectedly"));
    }

    void parse_status_data() {
        // The literals go through z(), which keeps their inner NULs. After a \0 the next character
        // must not be a digit from 0 to 7, or the language would read it as part of the same octal
        // escape.
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QList<FileChange>>("changes");
        QTest::newRow("added") << z("A\0new.txt\0") << true
                               << QList<FileChange>{{"Ajoute", "new.txt", Added}};
        QTest::newRow("modified") << z("M\0src/a b.c\0") << true
                                  << QList<FileChange>{{"Modifie", "src/a b.c", Modified}};
        QTest::newRow("deleted") << z("D\0old\0") << true << QList<FileChange>{{"Supprime", "old", Deleted}};
        // A rename is followed by two paths, so the reader must take three pieces here and two for
        // the other codes, or it loses its place for all that follows.
        QTest::newRow("renamed") << z("R100\0a\0b\0") << true
                                 << QList<FileChange>{{"Renomme", "a\tb", Renamed}};
        // A copy also has two paths. It has no wording of its own, so git's code is shown as it
        // is, with the kind Other.
        QTest::newRow("copy keeps its code")
            << z("C075\0a\0b\0") << true << QList<FileChange>{{"C075", "a\tb", Other}};
        QTest::newRow("type change keeps its code")
            << z("T\0lien\0") << true << QList<FileChange>{{"T", "lien", Other}};
        QTest::newRow("local modified")
            << z("M\0a\0") << false << QList<FileChange>{{"Modifie localement", "a", Modified}};
        QTest::newRow("local deleted")
            << z("D\0a\0") << false << QList<FileChange>{{"Supprime localement", "a", Deleted}};
        // The text and the kind are separate: the local side has no wording for an added file, yet
        // the kind is still Added. The local rename in the next row works the same way.
        QTest::newRow("local added keeps its code")
            << z("A\0a\0") << false << QList<FileChange>{{"A", "a", Added}};
        QTest::newRow("local rename keeps its code")
            << z("R087\0a\0b\0") << false << QList<FileChange>{{"R087", "a\tb", Renamed}};
        QTest::newRow("quote in a name")
            << z("A\0a\"b.txt\0") << true << QList<FileChange>{{"Ajoute", "a\"b.txt", Added}};
        // The resulting text has the same shape as a rename's "old, tab, new", so only the kind
        // tells a tab in a name from two paths.
        QTest::newRow("tab in a name")
            << z("M\0a\tb.txt\0") << true << QList<FileChange>{{"Modifie", "a\tb.txt", Modified}};
        QTest::newRow("backslash in a name") << z("D\0dos\\fichier.txt\0") << true
                                             << QList<FileChange>{{"Supprime", "dos\\fichier.txt", Deleted}};
        QTest::newRow("line break in a name") << z("A\0ligne\r\nsuite.txt\0") << true
                                              << QList<FileChange>{{"Ajoute", "ligne\r\nsuite.txt", Added}};
        QTest::newRow("spaces kept") << z("M\0 a \0") << true
                                     << QList<FileChange>{{"Modifie", " a ", Modified}};
        QTest::newRow("accents") << z("A\0été.txt\0") << true
                                 << QList<FileChange>{{"Ajoute", "été.txt", Added}};
        // Checks that the place is kept after a two-path entry: the D must be read as a code and
        // not as a path.
        QTest::newRow("several") << z("M\0a\0R100\0b\0c\0D\0d\0") << true
                                 << QList<FileChange>{{"Modifie", "a", Modified},
                                                      {"Renomme", "b\tc", Renamed},
                                                      {"Supprime", "d", Deleted}};
        // The output ends before the second path. The incomplete entry is left out, and the one
        // before it still counts.
        QTest::newRow("truncated rename dropped")
            << z("M\0a\0R100\0b\0") << true << QList<FileChange>{{"Modifie", "a", Modified}};
        QTest::newRow("empty") << QString() << true << QList<FileChange>{};
    }
    void parse_status() {
        QFETCH(QString, output);
        QFETCH(bool, remote);
        QFETCH(QList<FileChange>, changes);
        // The side chooses the wording: the same "M" reads "Modifie" for the remote and "Modifie
        // localement" for the working copy.
        QCOMPARE(parse_name_status(output, remote ? ChangeSide::Remote : ChangeSide::Local), changes);
    }

    // Names that git would quote in its line output arrive as they are on disk.
    void names_as_on_disk() {
#ifdef Q_OS_WIN
        QSKIP("quotes, tabs, backslashes and line breaks cannot be in a Windows file name");
#endif
        const RepoEntry entry = make("uptodate-names");
        const QString scratch = world.clone(remote, "names-scratch");
        // A quote, a tab, a backslash, a line break and an accent: git puts such names in quotes
        // with escapes when its output is not NUL-separated.
        const QStringList names{"a\"b.txt", "tab\there.txt", "dos\\sier.txt", "ligne\nsuite.txt", "été.txt"};
        world.commit(scratch, names, QStringLiteral("Noms speciaux"), true);
        for (const QString& name : names)
            test::write_file(world.path("uptodate-names/") + name, "local\n");
        // Staged, because files merely written would be untracked and so not among the local
        // changes. The same five names thus appear on both sides of the check.
        test::git({"add", "-A"}, world.path("uptodate-names"));
        const RepoResult r = check_repo(entry, {.timeout_ms = 10000});
        QStringList remote_names;
        for (const FileChange& change : r.files)
            remote_names << change.file;
        QStringList local_names;
        for (const FileChange& change : r.local_changes)
            local_names << change.file;
        // The three lists are sorted alike, so the comparison is about the names and not about the
        // order git gives them in.
        QStringList sorted = names;
        sorted.sort();
        remote_names.sort();
        local_names.sort();
        QCOMPARE(remote_names, sorted);
        QCOMPARE(local_names, sorted);
        // Returns the shared remote to its three commits, as after the rename test.
        test::git({"reset", "-q", "--hard", "HEAD~1"}, scratch);
        test::git({"push", "-q", "-f", "origin", "HEAD"}, scratch);
    }

    // A subject is only ever shown short: a megabyte-long one is cut when it is read.
    void long_subject_cut() {
        // 1 << 20 is 1,048,576 characters, far more than any subject shown.
        const QString huge(1 << 20, u'x');
        const auto commit = parse_commit_line(QStringLiteral("abc|Ana|now|") + huge);
        QVERIFY(commit);
        // Exactly MAX_SUBJECT_CHARS characters are kept and the dots come on top of them, so a cut
        // subject is three characters longer than the limit.
        QCOMPARE(commit->message, QString(MAX_SUBJECT_CHARS, u'x') + QStringLiteral("..."));
    }

    void parse_lists() {
        // Only the first three bars separate fields (hash, author, date), and the rest is the
        // subject, bars included. The second line has two bars, one too few, and is dropped
        // without affecting its neighbours. The third has an empty subject and is still a commit.
        const QList<CommitInfo> commits = parse_commit_lines("abc|Ana|2 days ago|Sujet | avec | barres\n"
                                                             "trop|peu|de parties\n"
                                                             "def|Bob|now|");
        QCOMPARE(commits, (QList<CommitInfo>{{"abc", "Sujet | avec | barres"}, {"def", ""}}));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCheck)
#include "tst_check.moc"
