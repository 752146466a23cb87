#include "ownership.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace vh {

bool owned_by_current_user(const QString& folder) {
    struct stat info {};
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0 && info.st_uid == ::geteuid();
}

QString final_path_name(const QString&) {
    return {}; // the canonical path is what git compares here
}

} // namespace vh
