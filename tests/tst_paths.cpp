/*
 * Checks path resolution, path roots and the lock that keeps one program per folder, against a
 * real temporary tree. The setup slot creates that tree and registers an executable path inside
 * it; the resolution tests then depend on this shared state, and Qt Test runs initTestCase before
 * the other slots. Table-driven tests come in pairs: the slot ending in _data fills the rows, and
 * the slot of the same name runs once per row. The lock tests use a new temporary folder for each
 * row, so a lock file left by one row cannot affect the next.
 */
#include "core/file_ops.h"
#include "core/instance_lock.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace vh;

class TestPaths : public QObject {
    Q_OBJECT
    QTemporaryDir root;
    // Canonical path of the program folder, without a trailing slash. Set once in initTestCase;
    // folders() compares against it character by character.
    QString program;

  private slots:
    // The canonical path is needed because the temporary folder may itself lie behind a link, as
    // on macOS. Resolved paths would then differ from the expected ones by their first part.
    void initTestCase() {
        program = QDir(root.path()).canonicalPath() + QStringLiteral("/outil");
        QDir().mkpath(program);
        QDir().mkpath(root.filePath("MonRepo"));
        // Just the path is registered: no varnholt.exe is created here, so the folder functions
        // are tested on a path whose file is absent.
        set_exe_path(program + QStringLiteral("/varnholt.exe"));
    }

    void folders() {
        QCOMPARE(get_exe_dir(), program);
        QCOMPARE(get_config_path(), program + QStringLiteral("/config.ini"));
        QCOMPARE(get_log_dir(), program + QStringLiteral("/log"));
    }

    void resolve_data() {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected"); // relative to the temporary root
        QTest::newRow("sibling") << "../MonRepo"
                                 << "MonRepo";
        QTest::newRow("sibling, backslashes") << "..\\MonRepo"
                                              << "MonRepo";
        QTest::newRow("inside") << "depots/a"
                                << "outil/depots/a";
        // Starting from outil, x is entered and left again and the single dots drop out, which
        // gives outil/y/z. None of these folders exists on disk.
        QTest::newRow("dots") << "./x/../y/./z"
                              << "outil/y/z";
        // Nothing below the root exists here. Qt's canonicalFilePath gives an empty string for a
        // missing file, so this row guards against a resolution that relies on it alone.
        QTest::newRow("missing rest") << "../absent/plus/loin"
                                      << "absent/plus/loin";
        QTest::newRow("program folder") << "."
                                        << "outil";
        // lien leads to MonRepo, but sous does not exist: the existing part has its link followed
        // and the missing rest is appended to the result.
        QTest::newRow("link resolved") << "../lien/sous"
                                       << "MonRepo/sous";
        // resolve() replaces @ROOT@ by the canonical temporary root. outil/.. then cancels out and
        // the lone dot goes, leaving MonRepo/x.
        QTest::newRow("absolute") << "@ROOT@/outil/../MonRepo/./x"
                                  << "MonRepo/x";
    }

    void resolve() {
        QFETCH(QString, configured);
        QFETCH(QString, expected);
#ifdef Q_OS_WIN
        if (configured.contains(QLatin1String("lien")))
            QSKIP("QFile::link makes a shortcut file on Windows, not a link");
#endif
        // Runs for each row. From the second row on the link is already there and the call fails,
        // which changes nothing since its result is not used.
        QFile::link(root.filePath("MonRepo"), root.filePath("lien"));
        configured.replace(QLatin1String("@ROOT@"), QDir(root.path()).canonicalPath());
        const QString base = QDir(root.path()).canonicalPath();
        QCOMPARE(QDir::fromNativeSeparators(resolve_relative(configured)), base + u'/' + expected);
    }

    // The current folder plays no part.
    void resolve_ignores_current_folder() {
        // The current folder is put back before the comparison: a failing QCOMPARE leaves the slot
        // at once, and the changed folder would then follow into the later tests.
        const QString before = QDir::currentPath();
        QDir::setCurrent(QDir::tempPath());
        const QString resolved = resolve_relative(QStringLiteral("../MonRepo"));
        QDir::setCurrent(before);
        QCOMPARE(QDir::fromNativeSeparators(resolved),
                 QDir(root.path()).canonicalPath() + QStringLiteral("/MonRepo"));
    }

    void resolve_windows_paths_data() {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected");
        QTest::newRow("drive, backslashes") << "C:\\depots\\outil"
                                            << "C:/depots/outil";
        QTest::newRow("drive, slashes") << "D:/a/b"
                                        << "D:/a/b";
        QTest::newRow("drive with dots") << "C:\\depots\\x\\..\\outil\\.\\src"
                                         << "C:/depots/outil/src";
        QTest::newRow("mixed slashes") << "C:/depots\\outil/../autre"
                                       << "C:/depots/autre";
        // To Windows, C:depots without a slash means the current folder of drive C. The expected
        // result starts from the drive's root instead, so it does not depend on where the program
        // was started.
        QTest::newRow("drive-relative: from the drive's root") << "C:depots\\outil"
                                                               << "C:/depots/outil";
        // Both .. stop at C:/, so depots ends up directly under the drive.
        QTest::newRow("never above the drive") << "C:\\..\\..\\depots"
                                               << "C:/depots";
        // An absent server stays a network path: never "C:\\serveur\\partage\\depot".
        QTest::newRow("share") << "\\\\127.0.0.1\\partage\\depot"
                               << "//127.0.0.1/partage/depot";
        // The first .. leaves a, the next two have nothing left to leave, and b lands directly
        // under the share. Server and share name together act as the root.
        QTest::newRow("never above the share") << "\\\\127.0.0.1\\partage\\a\\..\\..\\..\\b"
                                               << "//127.0.0.1/partage/b";
    }

    // Drive-letter and share paths are absolute: they never join the program folder.
    void resolve_windows_paths() {
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        if (QFileInfo::exists(path_root(expected)))
            QSKIP("that drive exists here: its links would be resolved");
        QCOMPARE(QDir::fromNativeSeparators(resolve_relative(configured)), expected);
        // The guard above established that the root is absent, so missing_root must return that
        // same root, such as C:/ for C:/depots/outil.
        QCOMPARE(missing_root(resolve_relative(configured)), path_root(expected));
    }

    // "\\x" hangs from the program folder's drive (or "/" here), not from the current folder's.
    void rooted_path_takes_the_program_folders_root() {
        const QString root = path_root(get_exe_dir());
        QVERIFY(!root.isEmpty());
        const QString before = QDir::currentPath();
        QDir::setCurrent(QDir::tempPath());
        const QString resolved = resolve_relative(QStringLiteral("\\absent-ici\\depot"));
        QDir::setCurrent(before);
        // A root such as / or C:/ already ends with a slash, while a share root such as
        // //serveur/partage does not and needs one before the rest is added.
        QCOMPARE(QDir::fromNativeSeparators(resolved),
                 (root.endsWith(u'/') ? root : root + u'/') + QStringLiteral("absent-ici/depot"));
    }

    void roots_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("root");
        QTest::newRow("drive") << "C:\\a\\b"
                               << "C:/";
        // Without a slash after the colon the root is just c:, which tells it apart from the full
        // root C:/. The letter keeps its case.
        QTest::newRow("drive-relative") << "c:a"
                                        << "c:";
        QTest::newRow("share") << "\\\\serveur\\partage\\a"
                               << "//serveur/partage";
        QTest::newRow("share alone") << "//serveur/partage"
                                     << "//serveur/partage";
        QTest::newRow("rooted") << "/home/x"
                                << "/";
        QTest::newRow("relative") << "depots/x"
                                  << "";
        // The letter before the colon is not an ASCII one, so the text is an ordinary relative
        // name with an empty root.
        QTest::newRow("not a drive letter") << "\u00e9:x"
                                            << "";
    }
    void roots() {
        QFETCH(QString, path);
        QFETCH(QString, root);
        QCOMPARE(path_root(path), root);
    }

    // Git for Windows compares safe.directory with the folder's final path name: without its prefix.
    void final_path_names_data() {
        QTest::addColumn<QString>("final_path");
        QTest::addColumn<QString>("as_git_writes_it");
        QTest::newRow("drive") << "\\\\?\\C:\\Depots\\Outil"
                               << "C:/Depots/Outil";
        // The UNC prefix has to become two slashes, not just disappear: serveur/partage/outil
        // alone would be a relative path.
        QTest::newRow("mapped drive: its share") << "\\\\?\\UNC\\serveur\\partage\\outil"
                                                 << "//serveur/partage/outil";
        QTest::newRow("no prefix") << "D:\\x"
                                   << "D:/x";
    }
    void final_path_names() {
        QFETCH(QString, final_path);
        QFETCH(QString, as_git_writes_it);
        QCOMPARE(without_long_path_prefix(final_path), as_git_writes_it);
    }

    // One program per folder: a second start is told where the first runs; a lock of this machine
    // whose program has ended is taken over, one of another machine is not.
    // The name a lock file gives this machine (Windows' own, in capitals; the host name elsewhere).
    static QString lock_host_name() {
        // Takes a real lock in a throwaway folder and reads back what Qt wrote, so the expected
        // host name has the exact form found in a lock file. The result is empty if the lock
        // cannot be taken or read.
        QTemporaryDir dir;
        QLockFile lock(dir.filePath("essai.lock"));
        qint64 pid = 0;
        QString host;
        QString application;
        if (!lock.tryLock(0) || !lock.getLockInfo(&pid, &host, &application)) return {};
        return host;
    }

    void one_program_per_folder_data() {
        QTest::addColumn<QByteArray>("left_behind"); // a lock file already there: "pid\napp\nhost\n"
        QTest::addColumn<bool>("held");              // and a program holds it open
        QTest::addColumn<QString>("refused_on");     // empty: the lock is taken
        const QByteArray other_desk("4242\nvarnholt\nposte-compta\n");
        QTest::newRow("free folder") << QByteArray() << false << "";
        // The process number lies far beyond the highest one Linux gives out, so no running
        // program can have it, while the host is this machine: the lock counts as left behind and
        // is taken over.
        QTest::newRow("program of this machine that has ended")
            << ("999999999\nvarnholt\n" + lock_host_name().toUtf8() + "\n") << false << "";
        QTest::newRow("program of another desk, running") << other_desk << true << "poste-compta";
        // Windows keeps a held lock file from being removed: one that can be is nobody's (a desk
        // switched off). Elsewhere nothing tells it, and it stays.
        QTest::newRow("program of another desk, its file no longer held")
            << other_desk << false << (HELD_FILES_RESIST_REMOVAL ? "" : "poste-compta");
    }
    void one_program_per_folder() {
        QFETCH(QByteArray, left_behind);
        QFETCH(bool, held);
        QFETCH(QString, refused_on);
        QTemporaryDir folder;
        const QString lock_path = QDir::toNativeSeparators(folder.filePath(INSTANCE_LOCK_NAME));
        const auto refusal = [&](const QString& host) {
            return QStringLiteral(
                       "Varnholt est deja ouvert depuis ce dossier sur %1.\n(Verrou : %2. Si ce poste "
                       "est eteint, supprimez ce fichier, puis relancez Varnholt.)")
                .arg(host, lock_path);
        };
        // Declared at slot level so that in the held row the file stays open while
        // lock_program_folder runs.
        QFile other(folder.filePath(INSTANCE_LOCK_NAME)); // Qt shares reading and writing, never removal
        if (!left_behind.isEmpty()) {
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write(left_behind);
            // In the held row the file is not closed, so without the flush its content could still
            // sit in Qt's buffer and the lock file would look empty.
            other.flush();
            if (!held) other.close();
        }
        const Expected<InstanceLock> first = lock_program_folder(folder.path(), 0);
        if (!refused_on.isEmpty()) {
            QVERIFY(!first.ok());
            QCOMPARE(first.error(), refusal(refused_on));
            return;
        }
        QVERIFY(first.ok() && first.value());
        // The first lock is still in scope and therefore held. The second request must fail even
        // within the same process, and the message names this machine.
        const Expected<InstanceLock> second = lock_program_folder(folder.path(), 0);
        QVERIFY(!second.ok());
        QCOMPARE(second.error(), refusal(lock_host_name()));
    }

#ifndef Q_OS_WIN
    // Something else in the lock file's place is refused at once, with what to do, never read.
    void lock_file_that_is_not_one_data() {
        QTest::addColumn<QString>("made");
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a link to an endless device") << "/dev/zero";
        QTest::newRow("a link to a FIFO") << "link-fifo";
        QTest::newRow("a huge file") << "huge";
    }
    void lock_file_that_is_not_one() {
        QFETCH(QString, made);
        QTemporaryDir folder;
        const QString lock_path = folder.filePath(INSTANCE_LOCK_NAME);
        // The FIFO gets a name of its own beside the lock file. The link's target is the bare name
        // tube, which the system looks up from the folder holding the link.
        const QByteArray fifo = QFile::encodeName(folder.filePath("tube"));
        if (made == "fifo") QVERIFY(::mkfifo(QFile::encodeName(lock_path).constData(), 0600) == 0);
        if (made == "link-fifo")
            QVERIFY(::mkfifo(fifo.constData(), 0600) == 0 && QFile::link("tube", lock_path));
        if (made == "/dev/zero") QVERIFY(QFile::link(made, lock_path));
        // Writes 1 << 20 = 1,048,576 bytes, far more than the few short lines of a real lock file.
        if (made == "huge") {
            QFile huge(lock_path);
            QVERIFY(huge.open(QIODevice::WriteOnly) && huge.write(QByteArray(1 << 20, 'x')) == 1 << 20);
        }
        QElapsedTimer clock;
        clock.start();
        const Expected<InstanceLock> lock = lock_program_folder(folder.path(), 0);
        // A plain read would not come back: opening a FIFO waits for a writer, and /dev/zero has
        // no end. The limit of one second also catches a refusal that comes only after waiting.
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(!lock.ok());
        QCOMPARE(lock.error(),
                 QStringLiteral(
                     "%1 n'est pas un fichier de verrou ordinaire : supprimez-le, puis relancez Varnholt.")
                     .arg(lock_path));
    }
#endif
};

// No window is involved, so the tests run without a display. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
