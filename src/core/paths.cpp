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

// ".." never climbs above the root; "." and empty parts go.
QString normalised(const QString& rest) {
    QStringList kept;
    for (const QString& part : rest.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (!kept.isEmpty()) kept.removeLast();
            continue;
        }
        kept << part;
    }
    return kept.join(u'/');
}

bool is_drive(const QString& p) {
    return p.size() >= 2 && p[1] == u':' && p[0].unicode() < 128 && p[0].isLetter();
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

QString path_root(const QString& path) {
    QString p = path;
    p.replace(u'\\', u'/');
    if (p.startsWith(QLatin1String("//"))) {
        const qsizetype server_end = p.indexOf(u'/', 2);
        const qsizetype share_end = server_end < 0 ? -1 : p.indexOf(u'/', server_end + 1);
        return share_end < 0 ? p : p.left(share_end);
    }
    if (is_drive(p)) return p.size() >= 3 && p[2] == u'/' ? p.left(3) : p.left(2);
    if (p.startsWith(u'/')) return QStringLiteral("/");
    return {};
}

QString missing_root(const QString& path) {
    const QString root = path_root(path);
    return root.isEmpty() || QFileInfo::exists(root) ? QString() : root;
}

// Windows drive-letter ("C:\x"), UNC ("\\server\share\x") and POSIX paths are read the same on every
// system, so a configuration written on Windows reads the same in tests on Linux. Nothing follows the
// current folder: "\x" hangs from the program folder's drive or share, "C:x" from the root of C:.
QString resolve_relative(const QString& path_str) {
    QString path = path_str;
    path.replace(u'\\', u'/');
    QString root = path_root(path);
    QString rest = path.mid(root.size());
    if (root.isEmpty() || root == QLatin1String("/")) {
        const QString base = get_exe_dir();
        const QString base_root = path_root(base);
        if (root.isEmpty()) rest = base.mid(base_root.size()) + u'/' + rest;
        root = base_root;
    }
    if (root.endsWith(u'/')) root.chop(1); // "C:/" and "/" end here; the rest starts with '/'
    const QStringList parts = normalised(rest).split(u'/', Qt::SkipEmptyParts);
    const auto joined = [&](qsizetype count) {
        return root + u'/' + QStringList(parts.mid(0, count)).join(u'/');
    };
    // An absent drive or share stays as it is written: it never becomes a folder of the current drive.
    if (!QFileInfo::exists(joined(0))) return QDir::toNativeSeparators(joined(parts.size()));

    // Resolve links on the longest existing prefix; keep the missing rest as text.
    qsizetype existing = parts.size();
    while (existing > 0 && !QFileInfo::exists(joined(existing)))
        --existing;
    QString canonical = QFileInfo(joined(existing)).canonicalFilePath();
    if (canonical.isEmpty()) return QDir::toNativeSeparators(joined(parts.size()));
    for (qsizetype i = existing; i < parts.size(); ++i) {
        if (!canonical.endsWith(u'/')) canonical += u'/';
        canonical += parts[i];
    }
    return QDir::toNativeSeparators(canonical);
}

QString unreachable_root_text(const QString& root) {
    return QStringLiteral("Emplacement inaccessible : %1 est absent (lecteur debranche ou partage reseau "
                          "injoignable).")
        .arg(QDir::toNativeSeparators(root));
}

QString without_long_path_prefix(const QString& final_path) {
    QString path = final_path;
    path.replace(u'\\', u'/');
    if (path.startsWith(QLatin1String("//?/UNC/"), Qt::CaseInsensitive)) return u'/' + path.mid(7);
    if (path.startsWith(QLatin1String("//?/"))) return path.mid(4);
    return path;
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
