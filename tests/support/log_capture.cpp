#include "log_capture.h"

#include "core/log.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace vh::test {

void use_program_folder(const QString& folder) {
    QDir().mkpath(folder);
    set_exe_path(folder + QStringLiteral("/varnholt.exe"));
    setup_logging();
#ifndef Q_OS_WIN
    // Files sent to the trash stay in the test's folder: a home of its own, on the same disk as the
    // working copies, whose trash is the one used.
    const QString home = folder + QStringLiteral("/maison");
    QDir().mkpath(home + QStringLiteral("/.local/share"));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
#endif
}

void LogCapture::reset() {
    start_ = QFile(log.file_path()).size();
}

QString LogCapture::text() const {
    QFile f(log.file_path());
    if (!f.open(QIODevice::ReadOnly)) return {};
    f.seek(start_);
    return QString::fromUtf8(f.readAll());
}

// Records, each with its continuation lines joined back into the message's line feeds.
QStringList LogCapture::lines() const {
    const QString continuation = QString::fromLatin1(LOG_CONTINUATION).mid(1);
    QStringList records;
    for (const QString& line : text().split(u'\n', Qt::SkipEmptyParts)) {
        if (!records.isEmpty() && line.startsWith(continuation))
            records.last() += u'\n' + line.mid(continuation.size());
        else
            records << line;
    }
    return records;
}

int LogCapture::count(const QString& level, const QString& message) const {
    const QString tail = QStringLiteral(" [%1] %2").arg(level, message);
    int n = 0;
    for (const QString& line : lines())
        if (line.mid(8) == tail) ++n;
    return n;
}

int LogCapture::count_containing(const QString& level, const QString& text) const {
    const QString tag = QStringLiteral(" [%1] ").arg(level);
    int n = 0;
    for (const QString& line : lines())
        if (line.mid(8).startsWith(tag) && line.contains(text)) ++n;
    return n;
}

} // namespace vh::test
