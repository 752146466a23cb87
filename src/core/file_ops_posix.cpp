#include "file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace vh {

namespace {

QString errno_text() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

Outcome rename_file(const QString& from, const QString& to) {
    if (QFile::exists(to)) return Outcome::failure(QString::fromLocal8Bit(std::strerror(EEXIST)));
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return Outcome::success();
    return Outcome::failure(errno_text());
}

Outcome remove_file(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return Outcome::success();
    return Outcome::failure(errno_text());
}

Outcome open_for_append(QFile& file) {
    // Qt opens with O_APPEND: each write goes to the end, whoever else writes.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return Outcome::success();
    return Outcome::failure(file.errorString());
}

bool held_open(const QString&) {
    return false; // an open file is replaced here, whoever holds it
}

Expected<QString> move_to_trash(const QString& path) {
    // Qt 6.4 falls back to the home trash when a partition has none of its own, and when even that one
    // cannot be made it moves the file into "files" under the current folder: with no home trash, the
    // trash is refused here instead.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !(QFileInfo(data + QStringLiteral("/Trash")).isDir() || QDir(data).mkdir("Trash")))
        return Expected<QString>::failure(QStringLiteral("pas de corbeille dans %1").arg(data));
    QFile file(path);
    if (!file.moveToTrash()) return Expected<QString>::failure(file.errorString());
    return file.fileName();
}

} // namespace vh
