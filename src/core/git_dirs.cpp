#include "git_dirs.h"

#include "ownership.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vh {

namespace {

// The first line of a small plain file (a link to one too, as git follows it), trimmed; empty for
// anything else, never opened when it is a FIFO or a device.
QString first_line(const QString& path) {
    if (!QFileInfo(path).isFile()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readLine(4096)).trimmed();
}

} // namespace

std::optional<GitDirs> read_git_dirs(const QString& folder) {
    const QString dot_git = folder + QStringLiteral("/.git");
    GitDirs dirs;
    if (QFileInfo(dot_git).isDir()) {
        dirs.git_dir = QDir::cleanPath(dot_git);
    } else {
        const QString line = first_line(dot_git);
        if (!line.startsWith(QLatin1String("gitdir:"))) return std::nullopt;
        dirs.git_dir = QDir::cleanPath(QDir(folder).absoluteFilePath(line.mid(7).trimmed()));
    }
    const QString common = first_line(dirs.git_dir + QStringLiteral("/commondir"));
    dirs.common_dir =
        common.isEmpty() ? dirs.git_dir : QDir::cleanPath(QDir(dirs.git_dir).absoluteFilePath(common));
    return dirs;
}

bool owns_repository(const QString& folder) {
    const std::optional<GitDirs> dirs = read_git_dirs(folder);
    // No readable .git: git finds nothing of its own there either; the folder decides.
    if (!dirs)
        return owned_by_current_user(folder) && owned_by_current_user(folder + QStringLiteral("/.git"));
    return owns_repository(folder, *dirs);
}

bool owns_repository(const QString& folder, const GitDirs& dirs) {
    return owned_by_current_user(folder) && owned_by_current_user(folder + QStringLiteral("/.git")) &&
           owned_by_current_user(dirs.git_dir) && owned_by_current_user(dirs.common_dir);
}

} // namespace vh
