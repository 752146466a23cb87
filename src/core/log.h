#pragma once

#include <QFile>
#include <QString>

#include <mutex>

namespace vh {

enum class LogLevel { Debug, Info, Warning, Error };

// The program logger: one file sink, each record written whole on its own line and flushed at once,
// from any thread.
struct Logger {
    LogLevel threshold = LogLevel::Debug;

    void debug(const QString& message) { write(LogLevel::Debug, message); }
    void info(const QString& message) { write(LogLevel::Info, message); }
    void warning(const QString& message) { write(LogLevel::Warning, message); }
    void error(const QString& message) { write(LogLevel::Error, message); }
    void write(LogLevel level, const QString& message);

    // Why the log file could not be opened, or empty. Records are dropped while it is set.
    QString failure;
    QString file_path;

    std::mutex mutex;
    QFile file;
};

// The one program logger, set up once at start-up.
extern Logger log;

// While one lives, the records of its thread are kept in `lines` instead of being written: work done
// side by side can then write its records together, in the order of the work rather than of time.
struct HeldRecords {
    HeldRecords();
    ~HeldRecords();
    HeldRecords(const HeldRecords&) = delete;
    HeldRecords& operator=(const HeldRecords&) = delete;
    QByteArray lines;
};

// Writes records held earlier, whole lines, as one piece.
void write_held_records(const QByteArray& lines);

// Creates the log folder and today's file, prunes old files to 30, and returns the logger. When the
// folder or file cannot be created the program still runs: records are dropped and the reason kept.
Logger& setup_logging();

// One record, without its final line end: "HH:MM:SS [LEVEL] message". Text from outside cannot forge a
// record: a line break in the message starts a continuation line (LOG_CONTINUATION), and every other
// control character but the tab (which git's messages use to indent file names) is written escaped
// ("\x{1b}").
QString format_record(const QString& time_text, LogLevel level, const QString& message);
QString escape_log_text(const QString& message);

inline constexpr const char* LOG_CONTINUATION = "\n    | ";

inline constexpr int LOG_FILES_KEPT = 30;

} // namespace vh
