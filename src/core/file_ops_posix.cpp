#include "file_ops.h"

#include <QFile>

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

QString rename_file(const QString& from, const QString& to) {
    if (QFile::exists(to)) return QString::fromLocal8Bit(std::strerror(EEXIST));
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0
               ? QString()
               : errno_text();
}

QString remove_file(const QString& path) {
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT ? QString() : errno_text();
}

} // namespace vh
