#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vh {

namespace {

QString& exe_path_override() {
    static QString path;
    return path;
}

// Windows drive-letter ("C:\x", "C:/x") and UNC ("\\server\share") paths are absolute on every
// system, so a configuration written on Windows reads the same in tests on Linux.
bool is_windows_absolute(const QString& p) {
    const bool drive = p.size() >= 3 && p[0].isLetter() && p[1] == u':' && (p[2] == u'\\' || p[2] == u'/');
    const bool unc = p.startsWith(QLatin1String("\\\\")) || p.startsWith(QLatin1String("//"));
    return drive || unc;
}

} // namespace

// A compiled program is always its own executable (deployed mode): the program folder is simply the
// folder of the running executable, with no development mode to detect.
QString get_exe_path() {
    const QString& overridden = exe_path_override();
    if (!overridden.isEmpty()) return overridden;
    return QCoreApplication::applicationFilePath();
}

void set_exe_path(const QString& exe_path) {
    exe_path_override() = exe_path;
}

QString get_exe_dir() {
    return QFileInfo(get_exe_path()).absolutePath();
}

QString resolve_relative(const QString& path_str) {
    QString path = path_str;
    path.replace(u'\\', u'/');
    if (!QDir::isAbsolutePath(path) && !is_windows_absolute(path_str)) path = get_exe_dir() + u'/' + path;
    path = QDir::cleanPath(path);

    // Resolve links on the longest existing prefix; keep the missing rest as text.
    QString existing = path;
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash < 0) return QDir::toNativeSeparators(path);
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
        if (existing.isEmpty() || existing.endsWith(u':')) {
            existing += u'/'; // the root ("/" or "C:/") is never stripped further
            if (!QFileInfo::exists(existing)) return QDir::toNativeSeparators(path);
            break;
        }
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty()) return QDir::toNativeSeparators(path);
    if (!rest.isEmpty() && canonical.endsWith(u'/')) canonical.chop(1);
    return QDir::toNativeSeparators(canonical + rest);
}

bool is_empty_folder(const QString& path) {
    return QFileInfo(path).isDir() &&
           QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QString get_config_path() {
    return get_exe_dir() + QStringLiteral("/config.ini");
}

QString get_log_dir() {
    return get_exe_dir() + QStringLiteral("/log");
}

} // namespace vh
