/*
 * Both lookups use stat, which follows links, so a link is judged by its target's owner; a path
 * that cannot be read is not owned and has no name.
 */
#include "ownership.h"

#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vh {

bool owned_by_current_user(const QString& folder) {
    struct stat info {};
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0 && info.st_uid == ::geteuid();
}

QString owner_name(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user id with no account returns 0 but leaves found null, so both are tested; 1000 then
    // gives "1000".
    if (::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(info.st_uid);
}

QString final_path_name(const QString&) {
    return {}; // the canonical path is what git compares here
}

} // namespace vh
