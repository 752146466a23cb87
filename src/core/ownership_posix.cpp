#include "ownership.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace vh {

bool owned_by_current_user(const QString& folder) {
    struct stat info {};
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0 && info.st_uid == ::geteuid();
}

} // namespace vh
