#include "log.h"

#include "file_ops.h"
#include "paths.h"
#include "shown_text.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QTime>

#include <vector>

namespace vh {

Logger log;

namespace {

thread_local HeldRecords* held_records = nullptr;
std::vector<HeldRecords*> live_held; // guarded by the logger's lock, oldest first

const char* level_name(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warning:
        return "WARNING";
    case LogLevel::Error:
        return "ERROR";
    }
    return "INFO";
}

// Keeps the last LOG_FILES_KEPT "*.log" entries by full path; today's file is among them.
void prune_old_logs(const QString& log_dir) {
    QDir dir(log_dir);
    QStringList paths;
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (name.endsWith(QLatin1String(".log"))) paths << dir.filePath(name);
    paths.sort();
    for (qsizetype i = 0; i + LOG_FILES_KEPT < paths.size(); ++i)
        QFile::remove(paths[i]);
}

} // namespace

QString escape_log_text(const QString& message) {
    return escaped(message, QLatin1String(LOG_CONTINUATION), [](char32_t c) {
        return (c < 0x20 && c != u'\t') || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029 ||
               invisible_format(c);
    });
}

QString format_record(const QString& time_text, LogLevel level, const QString& message) {
    return time_text + QStringLiteral(" [") + QLatin1String(level_name(level)) + QStringLiteral("] ") +
           escape_log_text(message);
}

// Stamped under the logger's lock: the file's times never go backwards. Written whole or not at all:
// what a full disk let through is cut off again, so the next record starts its own line.
void Logger::write_locked(const QList<std::pair<LogLevel, QString>>& records) {
    if (!file_.isOpen() || records.isEmpty()) return;
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    QByteArray lines;
    for (const auto& [level, message] : records)
        lines += (format_record(time, level, message) + u'\n').toUtf8();
    const qint64 before = file_.size();
    const qint64 written = file_.write(lines);
    if (written == lines.size()) return;
    // A write cut short sets no error; the rest, written again, fails with the system's reason.
    if (written >= 0) file_.write(lines.mid(written));
    const QString reason = file_.errorString();
    file_.resize(before);
    file_.unsetError();
    if (write_failure_) return;
    write_failure_ = reason;
    if (on_write_failure_) on_write_failure_(reason);
}

void Logger::write(LogLevel level, const QString& message) {
    std::lock_guard lock(mutex_);
    if (held_records)
        held_records->records.append({level, message});
    else
        write_locked({{level, message}});
}

std::optional<QString> Logger::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

QString Logger::file_path() const {
    std::lock_guard lock(mutex_);
    return file_path_;
}

void Logger::set_write_failure_handler(std::function<void(const QString& reason)> handler) {
    std::lock_guard lock(mutex_);
    on_write_failure_ = std::move(handler);
    // A disk full before anyone listened (at start-up) is told now.
    if (on_write_failure_ && write_failure_) on_write_failure_(*write_failure_);
}

HeldRecords::HeldRecords() {
    std::lock_guard lock(log.mutex_);
    held_records = this;
    live_held.push_back(this);
}

HeldRecords::~HeldRecords() {
    release();
    std::lock_guard lock(log.mutex_);
    std::erase(live_held, this);
}

void HeldRecords::release() {
    if (held_records == this) held_records = nullptr;
}

void HeldRecords::write() {
    std::lock_guard lock(log.mutex_);
    log.write_locked(records);
    records.clear();
}

void write_unfinished_records() {
    std::lock_guard lock(log.mutex_);
    for (HeldRecords* held : live_held) {
        log.write_locked(held->records);
        held->records.clear();
    }
}

Logger& setup_logging() {
    std::lock_guard lock(log.mutex_);
    log.failure_.reset();
    log.write_failure_.reset();
    log.file_.close();

    const QString log_dir = get_log_dir();
    // The date is taken once: a run past midnight keeps the file of the day it started.
    log.file_path_ =
        log_dir + u'/' + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
    if (!QDir().mkdir(log_dir) && !QFileInfo(log_dir).isDir()) {
        log.failure_ = QStringLiteral("Impossible de creer le dossier des logs %1")
                           .arg(QDir::toNativeSeparators(log_dir));
        return log;
    }
    log.file_.setFileName(log.file_path_);
    // Unbuffered: each record reaches the file at once, so a crash loses nothing already logged.
    if (const Outcome opened = open_for_append(log.file_); !opened.ok()) {
        log.failure_ = QStringLiteral("Impossible d'ouvrir le fichier de log %1 : %2")
                           .arg(QDir::toNativeSeparators(log.file_path_), opened.error());
        return log;
    }
    prune_old_logs(log_dir);
    return log;
}

} // namespace vh
