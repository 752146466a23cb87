// An update and a self-update bring exactly the remote's branch: a tag (or any other ref) of the same
// short name never stands in for it, and a detached HEAD is no branch to update.
#include "core/log.h"
#include "repos/check.h"
#include "repos/compare.h"
#include "repos/update.h"
#include "selfupdate/self_update.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"

#include <QtTest>

using namespace vh;

class TestExactBranch : public QObject {
    Q_OBJECT
    test::GitWorld world;

    // A remote whose branch holds "file" = "v1" then, after the clone returned, "v2"; and a tag named
    // like the branch as layout says. The working copy is one commit behind on that branch. For the
    // self-update, "file" is the program itself.
    struct Layout {
        QString remote;
        QString work;
        QString branch_tip; // the remote branch's commit: what an update must end at
    };
    Layout make_layout(const QString& name, const QString& layout, const QString& branch, bool program) {
        const auto content = [&](const QByteArray& text) {
            return program ? test::program_bytes(text) : text + '\n';
        };
        const QString file = program ? QStringLiteral("varnholt.exe") : QStringLiteral("fichier.txt");
        Layout l;
        l.remote = world.path(name + ".git");
        test::git({"init", "--bare", "-q", l.remote}, world.dir.path());
        const QString scratch = world.path(name + "-scratch");
        test::git({"clone", "-q", l.remote, scratch}, world.dir.path());
        test::git({"checkout", "-q", "-b", branch}, scratch);
        const auto commit = [&](const QByteArray& text) {
            test::write_file(scratch + u'/' + file, content(text));
            test::git({"add", "--chmod=+x", file}, scratch);
            test::git({"commit", "-q", "-m", QString::fromUtf8(text)}, scratch);
            return test::git({"rev-parse", "HEAD"}, scratch);
        };
        const QString first = commit("v1");
        test::git({"push", "-q", "origin", "HEAD:refs/heads/" + branch}, scratch);
        l.work = world.path(name);
        test::git({"clone", "-q", "-b", branch, l.remote, l.work}, world.dir.path());
        l.branch_tip = commit("v2");
        test::git({"push", "-q", "origin", "HEAD:refs/heads/" + branch}, scratch);

        QString tagged;
        if (layout == "ahead") {
            tagged = commit("evil");
        } else if (layout == "behind") {
            tagged = first;
        } else { // an unrelated commit
            test::git({"checkout", "-q", "--orphan", "autre"}, scratch);
            tagged = commit("evil");
        }
        test::git({"tag", "-f", branch, tagged}, scratch);
        test::git({"push", "-q", "origin", "refs/tags/" + branch + ":refs/tags/" + branch}, scratch);
        return l;
    }

  private slots:
    void initTestCase() {
        test::isolate_git_environment();
        test::use_program_folder(world.path("programme"));
    }

    void layouts_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<bool>("self_update");
        for (const bool self : {false, true}) {
            const char* who = self ? "self-update" : "update";
            QTest::addRow("%s, tag named like the branch, ahead of it", who) << "ahead"
                                                                             << "main" << self;
            QTest::addRow("%s, tag named like the branch, behind it", who) << "behind"
                                                                           << "main" << self;
            QTest::addRow("%s, tag named like the branch, unrelated", who) << "unrelated"
                                                                           << "main" << self;
            QTest::addRow("%s, branch and tag both named 2.0", who) << "ahead"
                                                                    << "2.0" << self;
        }
    }
    // The card and the question name origin/<branch>; the update ends exactly at the remote branch.
    void layouts() {
        QFETCH(QString, layout);
        QFETCH(QString, branch);
        QFETCH(bool, self_update);
        const QString name = QStringLiteral("%1-%2-%3").arg(self_update ? "outil" : "depot", layout, branch);
        const Layout l = make_layout(name, layout, branch, self_update);
        // The tag is also in the working copy, as the user's own git would have fetched it.
        test::git({"fetch", "-q", "origin", "refs/tags/" + branch + ":refs/tags/" + branch}, l.work);

        if (self_update) {
            const SelfUpdateTarget target{l.work, l.work + "/varnholt.exe", false};
            const SelfUpdateCheck check = check_self_update(target, 10000);
            QVERIFY(check.needs_update);
            QCOMPARE(check.info, QStringLiteral("1 commit(s) en retard sur origin/%1").arg(branch));
            const Expected<QString> outcome = do_self_update(target, 10000);
            QVERIFY2(outcome.ok(), qPrintable(outcome.error()));
            QCOMPARE(test::read_file(target.exe_path), test::program_bytes("v2"));
        } else {
            const RepoEntry entry{name, l.remote, "../" + name};
            const RepoResult before = check_repo(entry, {.timeout_ms = 10000});
            QVERIFY2(!before.error, qPrintable(before.error.value_or(QString())));
            QCOMPARE(before.branch, branch);
            QCOMPARE(before.commits.size(), 1);
            QCOMPARE(before.commits[0].message, QStringLiteral("v2"));
            const UpdateReport report = update_repo(before, {}, {.timeout_ms = 10000});
            QVERIFY2(report.outcome.ok(), qPrintable(report.messages.join('\n')));
            QCOMPARE(test::read_file(l.work + "/fichier.txt"), QByteArray("v2\n"));
            const RepoResult after = check_repo(entry, {.timeout_ms = 10000});
            QVERIFY2(after.up_to_date, qPrintable(after.error.value_or(QString())));
        }
        QCOMPARE(test::git({"rev-parse", "HEAD"}, l.work), l.branch_tip);
        QCOMPARE(test::git({"symbolic-ref", "HEAD"}, l.work), "refs/heads/" + branch);
    }

    // A detached HEAD has no branch to compare or update: an error card, and nothing run but reads;
    // for the program folder, no question and a record.
    void detached_head_data() {
        QTest::addColumn<bool>("self_update");
        QTest::newRow("working copy") << false;
        QTest::newRow("program folder") << true;
    }
    void detached_head() {
        QFETCH(bool, self_update);
        const QString name = self_update ? QStringLiteral("outil-detache") : QStringLiteral("depot-detache");
        const Layout l = make_layout(name, "ahead", "main", self_update);
        test::git({"checkout", "-q", "--detach"}, l.work);
        const QString file = l.work + (self_update ? "/varnholt.exe" : "/fichier.txt");
        test::write_file(file, "travail local\n");
        const QString head = test::git({"rev-parse", "HEAD"}, l.work);
        test::LogCapture capture;
        if (self_update) {
            const SelfUpdateTarget target{l.work, l.work + "/varnholt.exe", false};
            QVERIFY(!check_self_update(target, 10000).needs_update);
            QCOMPARE(capture.count("INFO", QStringLiteral("Auto-update: ") + DETACHED_HEAD_TEXT), 1);
            const Expected<QString> outcome = do_self_update(target, 10000);
            QVERIFY(!outcome.ok());
            QCOMPARE(outcome.error(), DETACHED_HEAD_TEXT);
        } else {
            const RepoResult r = check_repo({name, l.remote, "../" + name}, {.timeout_ms = 10000});
            QCOMPARE(
                r.error.value_or(QString()),
                QStringLiteral("HEAD detachee : aucune branche a mettre a jour (git switch <branche> pour "
                               "reprendre le suivi)."));
            QCOMPARE(r.state(), RepoState::Error);
        }
        QCOMPARE(capture.count_containing("DEBUG", "git fetch"), 0);
        QCOMPARE(test::git({"rev-parse", "HEAD"}, l.work), head);
        QCOMPARE(test::read_file(file), QByteArray("travail local\n"));
    }
};

QTEST_GUILESS_MAIN(TestExactBranch)
#include "tst_exact_branch.moc"
