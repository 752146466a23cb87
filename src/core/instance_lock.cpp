#include "instance_lock.h"

#include <QSysInfo>

namespace vh {

Expected<InstanceLock> lock_program_folder(const QString& folder, int wait_ms) {
    auto lock = std::make_unique<QLockFile>(folder + u'/' + QLatin1String(INSTANCE_LOCK_NAME));
    // Never stale by age: a desk whose program has run for days still holds it.
    lock->setStaleLockTime(0);
    if (lock->tryLock(wait_ms)) return lock;
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &host, &application))
        return Expected<InstanceLock>::failure(
            QStringLiteral("Varnholt est deja ouvert depuis ce dossier sur %1.")
                .arg(host.isEmpty() ? QSysInfo::machineHostName() : host));
    return InstanceLock(); // a folder where no lock can be written
}

} // namespace vh
