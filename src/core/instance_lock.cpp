#include "instance_lock.h"

#include "file_ops.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace vh {

namespace {

// A lock file holds a process number, a program and a machine name.
constexpr qint64 LOCK_FILE_LIMIT = 4096;

} // namespace

Expected<InstanceLock> lock_program_folder(const QString& folder, int wait_ms) {
    const QString path = folder + u'/' + QLatin1String(INSTANCE_LOCK_NAME);
    const QString shown = QDir::toNativeSeparators(path);
    // The lock file is read when another program holds it: a FIFO, a device or a link there would hold
    // the start for good, or read without end.
    const FileKind kind = file_kind(path);
    if ((kind != FileKind::Missing && kind != FileKind::Regular) ||
        (kind == FileKind::Regular && QFileInfo(path).size() > LOCK_FILE_LIMIT))
        return Expected<InstanceLock>::failure(
            QStringLiteral(
                "%1 n'est pas un fichier de verrou ordinaire : supprimez-le, puis relancez Varnholt.")
                .arg(shown));
    auto lock = std::make_unique<QLockFile>(path);
    // Never stale by age: a desk whose program has run for days still holds it.
    lock->setStaleLockTime(0);
    if (lock->tryLock(wait_ms)) return lock;
    // A lock file that can be removed is held by no running program (Windows keeps it open while
    // held): its desk was switched off or crashed.
    if (lock->error() == QLockFile::LockFailedError && HELD_FILES_RESIST_REMOVAL && remove_file(path).ok() &&
        lock->tryLock(0))
        return lock;
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &host, &application))
        return Expected<InstanceLock>::failure(
            QStringLiteral(
                "Varnholt est deja ouvert depuis ce dossier sur %1.\n(Verrou : %2. Si ce poste est "
                "eteint, supprimez ce fichier, puis relancez Varnholt.)")
                .arg(host.isEmpty() ? QSysInfo::machineHostName() : host, shown));
    return InstanceLock(); // a folder where no lock can be written
}

} // namespace vh
