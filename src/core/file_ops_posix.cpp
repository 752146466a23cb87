#include "file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <QElapsedTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vh {

namespace {

QString errno_text() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Closes a descriptor when it goes.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

const QString SPECIAL_TEXT = QStringLiteral("ni fichier ni lien (tube, peripherique ou socket), non copie");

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

const bool HELD_FILES_RESIST_REMOVAL = false;

bool held_open(const QString&) {
    return false; // an open file is replaced here, whoever holds it
}

FileKind file_kind(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return FileKind::Missing;
    if (S_ISLNK(st.st_mode)) return FileKind::Link;
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Folder;
    return FileKind::Special;
}

Outcome copy_as_is(const QString& source, const QString& target, int deadline_ms) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    struct stat st;
    if (::lstat(from.constData(), &st) != 0) return Outcome::failure(errno_text());
    if (S_ISLNK(st.st_mode)) {
        QByteArray link(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
        const ssize_t n = ::readlink(from.constData(), link.data(), size_t(link.size()));
        if (n < 0) return Outcome::failure(errno_text());
        link.truncate(n);
        if (::symlink(link.constData(), to.constData()) != 0) return Outcome::failure(errno_text());
        return Outcome::success();
    }
    if (!S_ISREG(st.st_mode)) return Outcome::failure(SPECIAL_TEXT);
    // Not blocking and not following: whatever took the file's place meanwhile is never waited on.
    Descriptor in{::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0) return Outcome::failure(errno_text());
    struct stat opened;
    if (::fstat(in.fd, &opened) != 0) return Outcome::failure(errno_text());
    if (!S_ISREG(opened.st_mode)) return Outcome::failure(SPECIAL_TEXT);
    Descriptor out{
        ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777)};
    if (out.fd < 0) return Outcome::failure(errno_text());
    QElapsedTimer clock;
    clock.start();
    char buffer[65536];
    for (off_t left = st.st_size; left > 0;) {
        if (clock.elapsed() > deadline_ms)
            return Outcome::failure(QStringLiteral("copie arretee apres %1 s").arg(deadline_ms / 1000));
        const ssize_t n = ::read(in.fd, buffer, size_t(std::min<off_t>(left, off_t(sizeof buffer))));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return Outcome::failure(errno_text());
        if (n == 0) break; // shorter than it was: what is there is the edit
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out.fd, buffer + written, size_t(n - written));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return Outcome::failure(errno_text());
            written += w;
        }
        left -= n;
    }
    if (::fsync(out.fd) != 0) return Outcome::failure(errno_text());
    return Outcome::success();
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
