// What a repository holds besides its files: submodules (served over HTTP, as file:// submodules are
// refused by default) and Git LFS files, brought with a clone and an update, or said on the card when
// they cannot be.
#include "repos/actions.h"
#include "repos/check.h"
#include "repos/update.h"
#include "support/git_fixture.h"
#include "support/http_git_server.h"
#include "support/log_capture.h"
#include "support/real_servers.h"

#include "core/askpass.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <optional>

using namespace vh;

namespace {

// As "git lfs install" writes it in the user's own configuration.
const QByteArray LFS_FILTER = "[filter \"lfs\"]\n\tclean = git-lfs clean -- %f\n\tsmudge = git-lfs smudge -- "
                              "%f\n\tprocess = git-lfs filter-process\n\trequired = true\n";

} // namespace

class TestContents : public QObject {
    Q_OBJECT
    test::GitWorld world;
    std::unique_ptr<test::HttpGitServer> server;
    QString project; // http url of a repository with the submodule lib/fmt
    QString library; // bare repository of that submodule
    QString project_seed;

    QString url_of(const QString& name) const {
        return QStringLiteral("http://127.0.0.1:%1/%2.git").arg(server->port).arg(name);
    }

    // A colleague commits to the library and moves the project's submodule to it.
    void move_submodule(const QString& file) {
        world.commit(world.path("fmt-seed"), {file}, "Bibliotheque " + file, true);
        const QString inside = project_seed + "/lib/fmt";
        test::git({"pull", "-q", "origin", "main"}, inside);
        test::git({"add", "lib/fmt"}, project_seed);
        test::git({"commit", "-q", "-m", "Sous-module vers " + file}, project_seed);
        test::git({"push", "-q", "origin", "HEAD"}, project_seed);
    }

    RepoResult checked(const QString& name) {
        return check_repo({name, project, "../" + name}, {.timeout_ms = 20000});
    }

  private slots:
    void initTestCase() {
        test::isolate_git_environment();
        test::use_program_folder(world.path("programme"));
        server = std::make_unique<test::HttpGitServer>(world.dir.path());
        library = world.make_remote("fmt");
        world.make_remote("projet");
        project = url_of("projet");
        project_seed = world.path("projet-seed");
        test::git({"submodule", "add", "-q", url_of("fmt"), "lib/fmt"}, project_seed);
        test::git({"commit", "-q", "-m", "Sous-module"}, project_seed);
        test::git({"push", "-q", "origin", "HEAD"}, project_seed);
    }

    // The card's clone brings the submodules, with the files they hold.
    void clone_brings_submodules() {
        const Outcome cloned = do_clone({"clone-sm", project, "../clone-sm"}, {.timeout_ms = 20000});
        QVERIFY2(cloned.ok(), qPrintable(cloned.error()));
        QVERIFY(QFileInfo::exists(world.path("clone-sm/lib/fmt/README.md")));
        const RepoResult r = checked("clone-sm");
        QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
        QVERIFY(r.up_to_date);
        QCOMPARE(r.work, WorkInProgress{});
    }

    // A clone made without its submodules is not up to date: the card names them, and the update
    // brings them.
    void missing_submodule_brought_by_the_update() {
        test::git({"clone", "-q", project, world.path("sans-sm")}, world.dir.path());
        RepoResult r = checked("sans-sm");
        QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
        QVERIFY(!r.up_to_date);
        QCOMPARE(r.work.submodules_off_commit, QStringList{"lib/fmt"});
        const UpdateReport report = update_repo(r, {}, {.timeout_ms = 20000});
        QVERIFY2(report.outcome.ok(), qPrintable(report.messages.join('\n')));
        QCOMPARE(report.messages, QStringList{"Sous-modules OK."});
        QVERIFY(QFileInfo::exists(world.path("sans-sm/lib/fmt/README.md")));
        QVERIFY(checked("sans-sm").up_to_date);
    }

    // A colleague moved the submodule: the update brings it to its new commit. Edits inside it are
    // kept: beside the new files, or, when the new commit changes the same file, the submodule stays
    // where it was with a French line, and nothing is lost.
    void update_moves_submodules_data() {
        QTest::addColumn<QString>("edit"); // a file edited inside the submodule, or none
        QTest::addColumn<bool>("ok");
        QTest::newRow("no edit") << "" << true;
        QTest::newRow("an edit the new commit does not touch") << "README.md" << true;
        QTest::newRow("an edit of a file the new commit changes") << "conflit" << false;
    }
    void update_moves_submodules() {
        QFETCH(QString, edit);
        QFETCH(bool, ok);
        const QString name = world.fresh_path("maj-sm").section('/', -1);
        QVERIFY(do_clone({name, project, "../" + name}, {.timeout_ms = 20000}).ok());
        const QString file = name + ".txt";
        const QString edited = edit == "conflit" ? file : edit;
        if (edit == "conflit") {
            // The same file, already in the library and edited here.
            world.commit(world.path("fmt-seed"), {file}, "Avant " + file, true);
            test::git({"pull", "-q", "origin", "main"}, project_seed + "/lib/fmt");
            test::git({"commit", "-q", "-am", "Sous-module avant " + file}, project_seed);
            test::git({"push", "-q", "origin", "HEAD"}, project_seed);
            const RepoResult before = checked(name);
            QVERIFY(update_repo(before, {}, {.timeout_ms = 20000}).outcome.ok());
        }
        if (!edited.isEmpty()) test::write_file(world.path(name + "/lib/fmt/" + edited), "mon edition\n");
        move_submodule(file);

        const RepoResult r = checked(name);
        QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
        QCOMPARE(r.files.value(0).file, QStringLiteral("lib/fmt"));
        const UpdateReport report = update_repo(r, {}, {.timeout_ms = 20000});
        QCOMPARE(report.outcome.ok(), ok);
        if (!edited.isEmpty())
            QCOMPARE(test::read_file(world.path(name + "/lib/fmt/" + edited)), QByteArray("mon edition\n"));
        const RepoResult after = checked(name);
        if (ok) {
            QVERIFY(after.up_to_date);
            QVERIFY(QFileInfo::exists(world.path(name + "/lib/fmt/" + file)));
        } else {
            // French the user can act on, one line; git's words, hashes and all, in the panel only.
            QCOMPARE(report.messages.last(),
                     QStringLiteral(
                         "Erreur sous-modules : Sous-modules pas a leur commit : lib/fmt. Des "
                         "modifications dans le sous-module, ou son serveur, l'en empechent ; rien n'y a "
                         "ete ecrase (detail de git dans le panneau)."));
            QCOMPARE(after.work.submodules_off_commit, QStringList{"lib/fmt"});
        }
    }

    // Files stored with Git LFS: with git-lfs and its filter in the user's configuration, a clone and an
    // update bring their content (over a local transfer); without, the card says what to install.
    void lfs_files_data() {
        QTest::addColumn<bool>("filter");
        QTest::newRow("git-lfs installed") << true;
        QTest::newRow("without git-lfs's filter") << false;
    }
    void lfs_files() {
        QFETCH(bool, filter);
        if (QStandardPaths::findExecutable("git-lfs").isEmpty()) QSKIP("git-lfs is not installed");
        std::optional<test::GlobalGitConfig> user_config;
        user_config.emplace(LFS_FILTER);
        const QString name = filter ? "lfs-avec" : "lfs-sans";
        const QString bare = world.make_remote(name + "-serveur");
        const QString seed = world.path(name + "-serveur-seed");
        test::git({"lfs", "track", "*.png"}, seed);
        test::write_file(seed + "/plan.png", QByteArray("PNG\0premier", 12));
        test::git({"add", "."}, seed);
        test::git({"commit", "-q", "-m", "Plan"}, seed);
        test::git({"push", "-q", "origin", "HEAD"}, seed);
        if (!filter) user_config.emplace("");
        const QString url = "file://" + bare;

        QVERIFY(do_clone({name, url, "../" + name}, {.timeout_ms = 20000}).ok());
        RepoResult r = check_repo({name, url, "../" + name}, {.timeout_ms = 20000});
        QVERIFY2(!r.error, qPrintable(r.error.value_or(QString())));
        QCOMPARE(r.work.lfs_missing, !filter);
        const QByteArray plan = test::read_file(world.path(name + "/plan.png"));
        if (!filter) {
            QVERIFY(plan.contains("\noid sha256:")); // git-lfs's small pointer text, not the file
            return;
        }
        QCOMPARE(plan, QByteArray("PNG\0premier", 12));
        test::write_file(seed + "/plan.png", QByteArray("PNG\0second", 11));
        test::git({"commit", "-q", "-am", "Plan 2"}, seed);
        test::git({"push", "-q", "origin", "HEAD"}, seed);
        r = check_repo({name, url, "../" + name}, {.timeout_ms = 20000});
        const UpdateReport report = update_repo(r, {}, {.timeout_ms = 20000});
        QVERIFY2(report.outcome.ok(), qPrintable(report.messages.join('\n')));
        QCOMPARE(test::read_file(world.path(name + "/plan.png")), QByteArray("PNG\0second", 11));
    }

    // The LFS download inside the update's merge asks for a password as a fetch does: the credential
    // helper (a stand-in for Git for Windows' manager, which would open its own window) is told it may
    // not interact, and the question comes to the program's askpass (a stand-in here too).
    void lfs_download_under_the_password_handling() {
        if (QStandardPaths::findExecutable("git-lfs").isEmpty()) QSKIP("git-lfs is not installed");
        test::ApacheGitServer lfs_server(world.path("lfs-http"), "alice", "secret");
        if (!lfs_server.port) QSKIP(qPrintable("no Apache here: " + lfs_server.error));
        const QString record = world.path("lfs-questions.txt");
        const auto stand_in = [&](const QString& name, const QByteArray& body) {
            const QString path = world.path(name);
            test::write_file(path, "#!/bin/sh\n" + body);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return path;
        };
        const QString helper =
            stand_in("credential-stand-in",
                     "echo \"helper $1 GCM_INTERACTIVE=$GCM_INTERACTIVE\" >> " + record.toUtf8() + "\n");
        // It gives no answer: git-lfs gives up (one that answered each time would be asked without end).
        const QString askpass =
            stand_in("askpass-stand-in", "echo \"askpass $1\" >> " + record.toUtf8() + "\nexit 1\n");
        test::GlobalGitConfig user_config(LFS_FILTER + "[credential]\n\thelper = " + helper.toUtf8() + "\n");
        const QString bare = world.make_remote("lfs-mot-de-passe");
        const QString seed = world.path("lfs-mot-de-passe-seed");
        test::git({"lfs", "track", "*.bin"}, seed);
        test::write_file(seed + "/plan.bin", "premier");
        test::git({"add", "."}, seed);
        test::git({"commit", "-q", "-m", "Plan"}, seed);
        test::git({"push", "-q", "origin", "HEAD"}, seed);
        const QString url = "file://" + bare;
        const RepoEntry entry{"lfs-mot-de-passe", url, "../lfs-mot-de-passe"};
        QVERIFY(do_clone(entry, {.timeout_ms = 20000}).ok());
        test::write_file(seed + "/plan.bin", "second");
        test::git({"commit", "-q", "-am", "Plan 2"}, seed);
        test::git({"push", "-q", "origin", "HEAD"}, seed);
        // Its LFS files now come from a server behind a password.
        test::git({"config", "lfs.url", lfs_server.url("lfs-mot-de-passe") + "/info/lfs"},
                  world.path("lfs-mot-de-passe"));

        set_password_channel(askpass, "canal-de-test");
        const RepoResult r = check_repo(entry, {.timeout_ms = 20000});
        QCOMPARE(r.commits.size(), 1);
        (void)update_repo(r, {}, {.timeout_ms = 20000});
        set_password_channel({}, {});
        const QString asked = QString::fromUtf8(test::read_file(record));
        QVERIFY2(asked.contains("helper get GCM_INTERACTIVE=never"), qPrintable(asked));
        QVERIFY2(!asked.contains(QRegularExpression("GCM_INTERACTIVE=\n")), qPrintable(asked));
        QVERIFY2(
            asked.contains(QStringLiteral("askpass Username for 'http://127.0.0.1:%1'").arg(lfs_server.port)),
            qPrintable(asked));
    }
};

QTEST_GUILESS_MAIN(TestContents)
#include "tst_contents.moc"
