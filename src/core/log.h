#pragma once

#include <QFile>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace vh {

enum class LogLevel { Debug, Info, Warning, Error };

struct HeldRecords;

// The program logger: one file sink, each record written whole on its own line and flushed at once,
// from any thread.
class Logger {
  public:
    void debug(const QString& message) { write(LogLevel::Debug, message); }
    void info(const QString& message) { write(LogLevel::Info, message); }
    void warning(const QString& message) { write(LogLevel::Warning, message); }
    void error(const QString& message) { write(LogLevel::Error, message); }
    void write(LogLevel level, const QString& message);

    // Why the log file could not be opened; records are dropped meanwhile.
    std::optional<QString> failure() const;
    QString file_path() const;
    // Told once, with the system's reason, the first time a record cannot be written (a full disk), or
    // at once when that happened before it was set; called from any thread, with the logger locked: it
    // must not log. Null: nobody is told.
    void set_write_failure_handler(std::function<void(const QString& reason)> handler);

  private:
    friend Logger& setup_logging();
    friend struct HeldRecords;
    friend void write_unfinished_records();

    // Records stamped now, the logger locked by the caller.
    void write_locked(const QList<std::pair<LogLevel, QString>>& records);

    mutable std::mutex mutex_;
    QFile file_;
    QString file_path_;
    std::optional<QString> failure_;
    std::function<void(const QString& reason)> on_write_failure_;
    std::optional<QString> write_failure_; // why the first record that could not be written was not
};

// The one program logger, set up once at start-up.
extern Logger log;

// Records of one thread kept instead of being written, from its making until release(): work done side
// by side can then write its records together, in the order of the work rather than of time. They get
// their time when they are written, so that the file's times never go backwards.
struct HeldRecords {
    HeldRecords();
    ~HeldRecords();
    HeldRecords(const HeldRecords&) = delete;
    HeldRecords& operator=(const HeldRecords&) = delete;
    // The thread's records are written again; those held so far wait for write().
    void release();
    // Writes the records held, as one piece, and forgets them.
    void write();

    QList<std::pair<LogLevel, QString>> records;
};

// Writes the records that work cut short still holds (the program is closing with work under way).
void write_unfinished_records();

// Creates the log folder and today's file, prunes old files to 30, and returns the logger. When the
// folder or file cannot be created the program still runs: records are dropped and the reason kept.
Logger& setup_logging();

// One record, without its final line end: "HH:MM:SS [LEVEL] message". Text from outside cannot forge a
// record: a line break in the message starts a continuation line (LOG_CONTINUATION), and every other
// control character but the tab (which git's messages use to indent file names), and every invisible
// format character (bidirectional controls such as U+202E, zero-width characters), is written escaped
// ("\x{1b}", "\x{202e}").
QString format_record(const QString& time_text, LogLevel level, const QString& message);
QString escape_log_text(const QString& message);

inline constexpr const char* LOG_CONTINUATION = "\n    | ";

inline constexpr int LOG_FILES_KEPT = 30;

} // namespace vh
