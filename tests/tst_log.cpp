/*
 * Checks how log records are formatted, masked, stored and kept when writing goes wrong. The
 * formatting and masking tests run pure functions over tables of input and expected text. The
 * tests that log through the shared vh::log object first call use_program_folder on a fresh
 * temporary folder, because that call points the log there and creates the day's file. They then
 * read the file back from disk, so they judge what was really written.
 */
#include "core/file_ops.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/redact.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#endif

using namespace vh;

// Qt Test runs each private slot as a test. A slot named x_data fills a table first, and x then
// runs once per row, fetching the columns by name. today_name stands above the slots section, so
// it is not run as a test.
class TestLog : public QObject {
    Q_OBJECT

    static QString today_name() {
        // Must give the same name as the log gives its file for the day. Year, month and day are
        // zero-padded in that order, so sorting by name is sorting by date, which the retention
        // rows rely on.
        return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + ".log";
    }

  private slots:
    void record_format_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");
        QTest::newRow("debug") << int(LogLevel::Debug) << "14:03:22 [DEBUG] message";
        QTest::newRow("info") << int(LogLevel::Info) << "14:03:22 [INFO] message";
        QTest::newRow("warning") << int(LogLevel::Warning) << "14:03:22 [WARNING] message";
        QTest::newRow("error") << int(LogLevel::Error) << "14:03:22 [ERROR] message";
    }
    void record_format() {
        QFETCH(int, level);
        QFETCH(QString, expected);
        // The time is passed in as text, so the expected strings can be constants.
        QCOMPARE(format_record(QStringLiteral("14:03:22"), LogLevel(level), QStringLiteral("message")),
                 expected);
    }

    // Text from outside never forges a record: every line of the file is a record or the marked
    // continuation of one, and control characters are written escaped.
    void hostile_text_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");
        QTest::newRow("forged record after a line break")
            << "Erreur: x\n12:00:00 [INFO] Auto-update: pull OK forged"
            << "14:03:22 [INFO] Erreur: x\n    | 12:00:00 [INFO] Auto-update: pull OK forged";
        // Only the line feed breaks the line. The carriage return before it is escaped as \x{0d},
        // so "a\r\nb" becomes two lines, the second starting with the continuation mark.
        QTest::newRow("CR LF") << "a\r\nb"
                               << "14:03:22 [INFO] a\\x{0d}\n    | b";
        QTest::newRow("terminal escape") << "\x1b[31mrouge\x1b[0m"
                                         << "14:03:22 [INFO] \\x{1b}[31mrouge\\x{1b}[0m";
        // The length 4 is given because the text contains a NUL, where a plain C string would end
        // after "a". The escape has at least two hex digits, hence \x{00}.
        QTest::newRow("NUL and DEL") << QString::fromLatin1("a\0b\x7f", 4)
                                     << "14:03:22 [INFO] a\\x{00}b\\x{7f}";
        QTest::newRow("Unicode line separator")
            << QString::fromUtf8("a\u2028b") << "14:03:22 [INFO] a\\x{2028}b";
        // Left raw, U+202E would make a viewer show the rest from right to left: "txt.exe" would
        // read as "exe.txt", and the name would look like a text file.
        QTest::newRow("right-to-left override")
            << QString::fromUtf8("facture\u202Etxt.exe") << "14:03:22 [INFO] facture\\x{202e}txt.exe";
        QTest::newRow("isolates, zero width space and joiner")
            << QString::fromUtf8("a\u2067b\u2069c\u200Bd\u200De")
            << "14:03:22 [INFO] a\\x{2067}b\\x{2069}c\\x{200b}d\\x{200d}e";
        // QString stores U+E0041 as two UTF-16 units. The expected single escape holds the whole
        // code point, so the units must be joined before they are judged.
        QTest::newRow("a tag beyond the first plane")
            << QString::fromUtf8("a\U000E0041b") << "14:03:22 [INFO] a\\x{e0041}b";
        // The counterpart of the tag row: this character also takes two UTF-16 units, so escaping
        // every surrogate would wrongly change it.
        QTest::newRow("letters beyond the first plane kept")
            << QString::fromUtf8("a\U0001D11Eb") << QString::fromUtf8("14:03:22 [INFO] a\U0001D11Eb");
        QTest::newRow("tab kept (git indents file names)") << "a\tb"
                                                           << "14:03:22 [INFO] a\tb";
        QTest::newRow("accents kept") << QString::fromUtf8("été") << QString::fromUtf8("14:03:22 [INFO] été");
    }
    void hostile_text() {
        QFETCH(QString, message);
        QFETCH(QString, written);
        const QString record = format_record(QStringLiteral("14:03:22"), LogLevel::Info, message);
        QCOMPARE(record, written);
        // A line may start in two ways only: time and level in brackets, or four spaces, a bar and
        // a space.
        static const QRegularExpression line_start(
            QStringLiteral(R"(^(\d\d:\d\d:\d\d \[[A-Z]+\] |    \| ))"));
        const QStringList lines = record.split(u'\n');
        for (const QString& line : lines)
            QVERIFY2(line_start.match(line).hasMatch(), qPrintable(line));
        // One message gives exactly one line that starts with a time. In the forged row the text
        // "12:00:00 [INFO]" is still there, but behind the continuation mark, so it does not
        // count.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral(R"(^\d\d:\d\d:\d\d )"))).size(), 1);
    }

    // Credentials in a URL, in any form, never reach the log or the screen.
    void masked_credentials_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("password") << "http://marie:s3cr3t@h/r"
                                  << "http://marie:***@h/r";
        QTest::newRow("token as user name, http") << "fatal: http://ghp_TOKEN@h/r.git"
                                                  << "fatal: http://***@h/r.git";
        QTest::newRow("token as user name, https") << "https://TOKEN@h/r"
                                                   << "https://***@h/r";
        QTest::newRow("empty password") << "https://u:@h"
                                        << "https://u:***@h";
        QTest::newRow("two URLs") << "http://a:b@h et https://t@k"
                                  << "http://a:***@h et https://***@k";
        // A name alone before the @ is masked in the http and https rows, where it may be a token,
        // but kept for ssh. With a colon, as in the "ssh password" row, the part after it is
        // masked for ssh too.
        QTest::newRow("ssh user name is no secret") << "ssh://git@h/r"
                                                    << "ssh://git@h/r";
        QTest::newRow("e-mail address stays") << "par marie@exemple.fr"
                                              << "par marie@exemple.fr";
        // The password runs from the first colon to the @, so "a:b" is masked as a whole and no
        // piece of it stays readable.
        QTest::newRow("password with a colon") << "http://u:a:b@h"
                                               << "http://u:***@h";
        QTest::newRow("token behind git+https") << "git+https://TOKEN@h"
                                                << "git+https://***@h";
        QTest::newRow("not quite http") << "xhttps://TOKEN@h"
                                        << "xhttps://TOKEN@h";
        QTest::newRow("ssh password") << "ssh://git:pw@h"
                                      << "ssh://git:***@h";
        // The slash and the space come before the @, so "b/c d" is not a password and the text
        // must stay unchanged.
        QTest::newRow("no @ after the user") << "http://a:b/c d@e"
                                             << "http://a:b/c d@e";
        QTest::newRow("three URLs, text between") << "1 http://a:b@h 2 https://t@k 3 ftp://x:y@z."
                                                  << "1 http://a:***@h 2 https://***@k 3 ftp://x:***@z.";
        QTest::newRow("scheme starts with a letter") << "9+http://a:b@h"
                                                     << "9+http://a:***@h";
    }
    void masked_credentials() {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(mask_password(text), masked);
    }

    // The file exists before the first record, and a second start on the same day appends.
    void created_at_once_and_appended() {
        QTemporaryDir dir;
        test::use_program_folder(dir.path());
        const QString file = dir.filePath("log/" + today_name());
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(vh::log.file_path(), file);
        vh::log.info(QStringLiteral("premier"));
        // Stands for the second start on the same day. If it emptied the file, "premier" would be
        // lost and the count below would be 1.
        setup_logging();
        vh::log.info(QStringLiteral("second"));
        // The file ends with a line break, so a plain split would add an empty last piece;
        // skipping empty parts makes the size the number of records.
        const QStringList lines = QString::fromUtf8(test::read_file(file)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(QRegularExpression(R"(^\d\d:\d\d:\d\d \[INFO\] premier$)").match(lines[0]).hasMatch());
        QVERIFY(lines[1].endsWith(QLatin1String("[INFO] second")));
    }

    // Two writers of one log file (two desks on a shared folder): each line lands at the end, none
    // overwrites another.
    void two_writers_append() {
        QTemporaryDir dir;
        QFile first(dir.filePath("partage.log"));
        QFile second(dir.filePath("partage.log"));
        QVERIFY(open_for_append(first).ok());
        QVERIFY(open_for_append(second).ok());
        // The two files are written in turn without a flush. The expected A, B, A, B order
        // therefore holds only if open_for_append lets each write reach the file at once; buffered
        // lines would land in blocks when the files are closed.
        for (int i = 0; i < 3; ++i) {
            first.write(QByteArray("poste A ") + QByteArray::number(i) + '\n');
            second.write(QByteArray("poste B ") + QByteArray::number(i) + '\n');
        }
        first.close();
        second.close();
        QCOMPARE(test::read_file(dir.filePath("partage.log")),
                 QByteArray("poste A 0\nposte B 0\nposte A 1\nposte B 1\nposte A 2\nposte B 2\n"));
    }

    void retention_data() {
        QTest::addColumn<QStringList>("old");
        QTest::addColumn<QStringList>("survivors"); // beside today's file
        QStringList forty;
        for (int i = 0; i < 40; ++i)
            forty << QDate(2020, 1, 1).addDays(i).toString("yyyy-MM-dd") + ".log";
        // The 11 oldest go and 29 stay, which makes 30 files with today's. The first survivor is
        // 2020-01-12.log.
        QTest::newRow("40 dated files") << forty << forty.mid(11);
        // notes.log takes one of the 30 places: 28 dated files, notes.log and today's. It survives
        // because it sorts after the digits, so one more dated file goes instead.
        QTest::newRow("notes.log sorts last")
            << forty + QStringList{"notes.log"} << forty.mid(12) + QStringList{"notes.log"};
        QTest::newRow("few files") << QStringList{"2020-01-01.log", "readme.txt"}
                                   << QStringList{"2020-01-01.log", "readme.txt"};
    }
    void retention() {
        QFETCH(QStringList, old);
        QFETCH(QStringList, survivors);
        QTemporaryDir dir;
        for (const QString& name : old)
            test::write_file(dir.filePath("log/" + name), "x\n");
        // The old files must be in place before this call, since the surplus is removed while the
        // log is being set up.
        test::use_program_folder(dir.path());
        QStringList left = QDir(dir.filePath("log")).entryList(QDir::Files, QDir::Name);
        // Today's file must exist, and it is taken out because its name changes daily and cannot
        // stand in the table.
        QVERIFY(left.removeOne(today_name()));
        survivors.sort();
        QCOMPARE(left, survivors);
    }

    // A read-only program folder: the program goes on, records are dropped, the reason is kept.
    void unwritable_folder() {
        QTemporaryDir dir;
        // A plain file takes the name the log folder needs, so the folder cannot be created,
        // whatever rights the account running the test has.
        test::write_file(dir.filePath("log"), "not a folder");
        test::use_program_folder(dir.path());
        QVERIFY(vh::log.failure());
        QVERIFY(vh::log.failure()->contains(QLatin1String("log")));
        vh::log.info(QStringLiteral("perdu"));
        QCOMPARE(test::read_file(dir.filePath("log")), QByteArray("not a folder"));
    }

    // Records from many threads at once stay whole, one per line.
    void concurrent_records() {
        QTemporaryDir dir;
        test::use_program_folder(dir.path());
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 200; ++i)
                    vh::log.info(
                        QStringLiteral("thread %1 record %2 %3").arg(t).arg(i).arg(QString(100, u'x')));
            });
        // All threads must have ended before the file is read, or the count of 8 × 200 = 1600
        // lines could fall short.
        for (auto& thread : threads)
            thread.join();
        const QStringList lines =
            QString::fromUtf8(test::read_file(vh::log.file_path())).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1600);
        const QRegularExpression whole(R"(^\d\d:\d\d:\d\d \[INFO\] thread \d record \d+ x{100}$)");
        for (const QString& line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }

    // Records held while other work writes get their time when they are written: the file's times never
    // go backwards. Records that work cut short still holds are written when the program closes.
    void held_records() {
        QTemporaryDir dir;
        test::use_program_folder(dir.path());
        // Kept behind a pointer so that it can be destroyed before the file is read: a record
        // written again by its destructor would show up as a fourth line.
        auto held = std::make_unique<HeldRecords>();
        const QString held_at = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        vh::log.info(QStringLiteral("retenu"));
        // Ends the holding but not the record's wait: "direct" goes straight to the file, while
        // "retenu" stays held until write() and so comes second.
        held->release();
        // The next second: a record stamped when it was made would read earlier than the one after it.
        QTRY_VERIFY_WITH_TIMEOUT(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) != held_at, 2000);
        vh::log.info(QStringLiteral("direct"));
        held->write();
        HeldRecords cut_short;
        vh::log.info(QStringLiteral("coupe en route"));
        // Plays the program closing while cut_short still holds its record. The first holder still
        // exists too, but its record is already written and must not appear twice.
        write_unfinished_records();
        cut_short.release();
        held.reset();

        const QStringList lines =
            QString::fromUtf8(test::read_file(vh::log.file_path())).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(QLatin1String("[INFO] direct")));
        QVERIFY(lines[1].endsWith(QLatin1String("[INFO] retenu")));
        QVERIFY(lines[2].endsWith(QLatin1String("[INFO] coupe en route")));
        // The first 8 characters are the zero-padded HH:mm:ss, so comparing them as text compares
        // the times.
        for (qsizetype i = 1; i < lines.size(); ++i)
            QVERIFY2(lines[i - 1].left(8) <= lines[i].left(8), qPrintable(lines.join('\n')));
    }

    // A full disk: a record is written whole or not at all, the next one starts its own line, and the
    // failure is told once.
    void full_disk() {
#ifndef Q_OS_LINUX
        QSKIP("a file size limit stands for the full disk");
#else
        QTemporaryDir dir;
        test::use_program_folder(dir.path());
        QStringList told;
        vh::log.set_write_failure_handler([&](const QString& reason) { told << reason; });
        vh::log.info(QStringLiteral("avant"));
        // signal returns the handler that was in place before; it is kept here to be put back
        // later.
        const auto ignored = ::signal(SIGXFSZ, SIG_IGN); // the write fails instead of killing us
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit full = before;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again without special rights.
        full.rlim_cur = rlim_t(QFileInfo(vh::log.file_path()).size() + 10); // room for a piece of a record
        ::setrlimit(RLIMIT_FSIZE, &full);
        vh::log.info(QStringLiteral("une ligne bien plus longue que dix octets"));
        vh::log.info(QStringLiteral("encore une"));
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, ignored);
        vh::log.info(QStringLiteral("apres"));
        // The handler refers to the local list told, and a failed check leaves the function at
        // once. It is therefore removed before the first check, as are the size limit and the
        // ignored signal, so nothing leaks into later code.
        vh::log.set_write_failure_handler(nullptr);
        const QStringList lines =
            QString::fromUtf8(test::read_file(vh::log.file_path())).split('\n', Qt::SkipEmptyParts);
        // Neither of the two failed records may leave a line of its own between "avant" and
        // "apres".
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QLatin1String("[INFO] avant")));
        QVERIFY(lines[1].endsWith(QLatin1String("[INFO] apres")));
        // The system's reason, also for a write cut short.
        QCOMPARE(told, QStringList{QString::fromLocal8Bit(std::strerror(EFBIG))});
        // Whoever listens later is told at once, once.
        vh::log.set_write_failure_handler([&](const QString& reason) { told << reason; });
        vh::log.set_write_failure_handler(nullptr);
        // Two records failed but gave one entry; the second entry came from setting the new
        // handler, with no further record written.
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[1], told[0]);
#endif
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included after
// it because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
