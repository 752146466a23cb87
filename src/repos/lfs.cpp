/*
 * Tells whether a working copy relies on Git LFS and whether git can serve it here. The second
 * answer costs up to two git runs, so it is cached for the process under a key built from the
 * environment and configuration files.
 */
#include "lfs.h"

#include "core/git.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace vh {

namespace {

// What git_lfs_ready's answer depends on: PATH and the user's configuration files as git finds them,
// with their times.
QString readiness_key() {
    const QString home = QDir::homePath();
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    QString key = qEnvironmentVariable("PATH") + u'\n';
    // A missing file adds an empty time, so creating it later changes the key too.
    for (const QString& file :
         {qEnvironmentVariable("GIT_CONFIG_GLOBAL", home + QStringLiteral("/.gitconfig")),
          xdg + QStringLiteral("/git/config"),
          qEnvironmentVariable("GIT_CONFIG_SYSTEM", QStringLiteral("/etc/gitconfig"))})
        key += file + QFileInfo(file).lastModified().toString(Qt::ISODateWithMs) + u'\n';
    return key;
}

} // namespace

bool uses_git_lfs(const QString& folder) {
    QFile attributes(folder + QStringLiteral("/.gitattributes"));
    if (!QFileInfo(attributes.fileName()).isFile() || !attributes.open(QIODevice::ReadOnly)) return false;
    return attributes.read(1024 * 1024).contains("filter=lfs");
}

bool git_lfs_ready() {
    static std::mutex mutex;
    static QString asked_for;
    static bool ready = false;
    // Taken before git runs: a configuration changed meanwhile gives the next call another key.
    const QString key = readiness_key();
    // Held while git runs, so simultaneous callers wait for one answer instead of each starting
    // git.
    std::lock_guard lock(mutex);
    if (key == asked_for) return ready;
    // Run from the root folder so that the configuration of whichever repository is the current
    // folder does not answer.
    const GitOptions at_root{.cwd = QDir::rootPath()};
    const GitResult filter = run_git({"config", "--get", "filter.lfs.smudge"}, at_root);
    ready = filter.ok() && !filter.out.isEmpty() && run_git({"lfs", "version"}, at_root).ok();
    asked_for = key;
    return ready;
}

} // namespace vh
