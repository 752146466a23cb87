#include "core/log.h"
#include "core/paths.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <vector>

using namespace vh;

class TestLog : public QObject {
    Q_OBJECT

    static QString today_name() {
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
        QCOMPARE(format_record(QStringLiteral("14:03:22"), LogLevel(level), QStringLiteral("message")),
                 expected);
    }

    // The file exists before the first record, and a second start on the same day appends.
    void created_at_once_and_appended() {
        QTemporaryDir dir;
        test::use_program_folder(dir.path());
        const QString file = dir.filePath("log/" + today_name());
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(vh::log.file_path, file);
        vh::log.info(QStringLiteral("premier"));
        setup_logging();
        vh::log.info(QStringLiteral("second"));
        const QStringList lines = QString::fromUtf8(test::read_file(file)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(QRegularExpression(R"(^\d\d:\d\d:\d\d \[INFO\] premier$)").match(lines[0]).hasMatch());
        QVERIFY(lines[1].endsWith(QLatin1String("[INFO] second")));
    }

    void retention_data() {
        QTest::addColumn<QStringList>("old");
        QTest::addColumn<QStringList>("survivors"); // beside today's file
        QStringList forty;
        for (int i = 0; i < 40; ++i)
            forty << QDate(2020, 1, 1).addDays(i).toString("yyyy-MM-dd") + ".log";
        QTest::newRow("40 dated files") << forty << forty.mid(11);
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
        test::use_program_folder(dir.path());
        QStringList left = QDir(dir.filePath("log")).entryList(QDir::Files, QDir::Name);
        QVERIFY(left.removeOne(today_name()));
        survivors.sort();
        QCOMPARE(left, survivors);
    }

    // A read-only program folder: the program goes on, records are dropped, the reason is kept.
    void unwritable_folder() {
        QTemporaryDir dir;
        test::write_file(dir.filePath("log"), "not a folder");
        test::use_program_folder(dir.path());
        QVERIFY(!vh::log.failure.isEmpty());
        QVERIFY(vh::log.failure.contains(QLatin1String("log")));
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
        for (auto& thread : threads)
            thread.join();
        const QStringList lines =
            QString::fromUtf8(test::read_file(vh::log.file_path)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1600);
        const QRegularExpression whole(R"(^\d\d:\d\d:\d\d \[INFO\] thread \d record \d+ x{100}$)");
        for (const QString& line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
