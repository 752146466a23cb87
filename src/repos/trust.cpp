#include "trust.h"

#include "core/git_dirs.h"
#include "core/ownership.h"
#include "core/remote_url.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <functional>

namespace vh {

namespace {

// Whether the user's own git configuration (system and global, never a repository's) trusts folder.
bool trusted_by_user(const QString& folder, int timeout_ms) {
    const GitResult listed = run_git({"config", "--show-scope", "--get-all", "safe.directory"},
                                     {.cwd = QDir::rootPath(), .timeout_ms = timeout_ms});
    const QString here = QDir::fromNativeSeparators(QFileInfo(folder).canonicalFilePath());
    for (const QString& line : listed.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QString scope = line.section(u'\t', 0, 0);
        if (scope != QLatin1String("system") && scope != QLatin1String("global")) continue;
        QString value = QDir::fromNativeSeparators(line.section(u'\t', 1));
        if (value.startsWith(QLatin1String("%(prefix)/"))) value = value.mid(10);
        if (value == QLatin1String("*")) return true;
        if (value.endsWith(QLatin1String("/*")) && here.startsWith(value.chopped(1))) return true;
        while (value.size() > 1 && value.endsWith(u'/'))
            value.chop(1);
        if (value == here) return true;
    }
    return false;
}

// The folder as git names it in safe.directory: as the system names it; on Windows its final path
// name, a share written "%(prefix)///server/share/..." (git reads "//" at the start as a path of its own).
QString safe_directory_form(const QString& folder) {
    QString form = final_path_name(folder);
    if (form.isEmpty()) form = QDir::fromNativeSeparators(QFileInfo(folder).canonicalFilePath());
    if (form.isEmpty()) form = QDir::fromNativeSeparators(QDir::cleanPath(folder));
    return form.startsWith(QLatin1String("//")) ? QStringLiteral("%(prefix)/") + form : form;
}

// Git follows includes up to this depth; a deeper chain is git's own error.
constexpr int INCLUDE_DEPTH = 10;
constexpr qint64 CONFIG_READ_LIMIT = 16 * 1024 * 1024;

// The file an include names, as git finds it: "~/" from the home folder, a relative path from the
// folder of the file that names it.
QString included_path(const QString& value, const QString& config_file) {
    if (value.startsWith(QLatin1String("~/"))) return QDir::homePath() + value.mid(1);
    return QFileInfo(config_file).dir().absoluteFilePath(value);
}

// The values of key in the sections of a configuration file's text that in_section accepts (its
// name as written, without the brackets), unquoted. Plain text work: this runs on many threads at once.
QStringList config_values(const QByteArray& text,
                          const std::function<bool(const QString& section)>& in_section, QLatin1String key) {
    QStringList values;
    bool in = false;
    for (const QString& line : QString::fromUtf8(text).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            in = in_section(trimmed.mid(1, trimmed.indexOf(u']') - 1).trimmed());
            continue;
        }
        const qsizetype equals = trimmed.indexOf(u'=');
        if (!in || equals < 0 || trimmed.left(equals).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString value = trimmed.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        values << value;
    }
    return values;
}

// The values of "path" in the include and includeIf sections, whatever their condition.
QStringList include_paths(const QByteArray& text) {
    return config_values(
        text,
        [](const QString& section) {
            return section.compare(QLatin1String("include"), Qt::CaseInsensitive) == 0 ||
                   section.startsWith(QLatin1String("includeif"), Qt::CaseInsensitive);
        },
        QLatin1String("path"));
}

// The text of a plain configuration file (a link to one too, as git follows it), at most
// CONFIG_READ_LIMIT; empty for anything else, which is never opened.
QByteArray config_text(const QString& config_file) {
    QFile file(config_file);
    if (!QFileInfo(config_file).isFile() || !file.open(QIODevice::ReadOnly)) return {};
    return file.read(CONFIG_READ_LIMIT);
}

// Git opens the repository's configuration and every file it includes, following links, before it
// does anything there: a FIFO, a device or a socket among them would hold every git command until its
// limit (or read forever). Checked from their type alone, none of them opened.
std::optional<QString> unreadable_config(const QString& config_file, int depth = 0) {
    const QFileInfo info(config_file);
    if (!info.exists() || depth > INCLUDE_DEPTH) return std::nullopt; // git says what is wrong
    if (!info.isFile())
        return QStringLiteral("%1 n'est pas un fichier ordinaire").arg(QDir::toNativeSeparators(config_file));
    for (const QString& value : include_paths(config_text(config_file)))
        if (const std::optional<QString> why =
                unreadable_config(included_path(value, config_file), depth + 1))
            return why;
    return std::nullopt;
}

// The files git reads first: a .git file (a worktree's, a submodule's), then the repository's
// configuration in the git directory (a worktree's own, then the common one).
QStringList config_files(const QString& folder, const std::optional<GitDirs>& dirs) {
    const QString dot_git = folder + QStringLiteral("/.git");
    if (!QFileInfo(dot_git).isDir() && !QFileInfo(dot_git).isFile()) return {dot_git}; // a FIFO, a device
    if (!dirs) return {};
    QStringList files{dirs->git_dir + QStringLiteral("/config.worktree"),
                      dirs->git_dir + QStringLiteral("/config")};
    if (QFileInfo(dot_git).isFile()) files.prepend(dot_git);
    if (dirs->common_dir != dirs->git_dir) files << dirs->common_dir + QStringLiteral("/config");
    return files;
}

// remote.origin.url in a configuration file, read as plain text: the user's own repository, whose
// configuration is the user's choice, needs no git command for it. Empty when not found.
QString origin_url_in(const QString& config_file) {
    const QStringList urls = config_values(
        config_text(config_file),
        [](const QString& section) { return section == QLatin1String("remote \"origin\""); },
        QLatin1String("url"));
    return urls.isEmpty() ? QString() : urls.last();
}

// The git and common directories as git names them; else git's refusal, or none when git cannot tell.
struct NamedDirs {
    std::optional<GitDirs> dirs;
    std::optional<ForeignCopy> refused;
};
NamedDirs git_named_dirs(const QString& folder, int timeout_ms) {
    const GitResult named = run_git({"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir"},
                                    {.cwd = folder, .timeout_ms = timeout_ms});
    const QStringList paths = named.out.split(u'\n', Qt::SkipEmptyParts);
    if (!named.ok() || paths.size() != 2) return {std::nullopt, foreign_from_refusal(folder, named.err)};
    return {GitDirs{QDir::cleanPath(QDir::fromNativeSeparators(paths[0])),
                    QDir::cleanPath(QDir::fromNativeSeparators(paths[1]))},
            std::nullopt};
}

// The first of what git reads in a working copy that is not the user's: the folder, its .git, the git
// and common directories, the configuration files, the hooks (a group that can write into .git can
// drop them there). Followed as the system follows links; empty when all are the user's.
QString first_foreign(const QString& folder, const GitDirs& dirs) {
    QStringList paths{folder, folder + QStringLiteral("/.git"), dirs.git_dir, dirs.common_dir};
    for (const QString& file : config_files(folder, dirs))
        if (QFileInfo::exists(file)) paths << file;
    const QDir hooks(dirs.common_dir + QStringLiteral("/hooks"));
    if (hooks.exists()) {
        paths << hooks.path();
        for (const QString& hook : hooks.entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (!hook.endsWith(QLatin1String(".sample"))) paths << hooks.filePath(hook);
    }
    for (const QString& path : std::as_const(paths))
        if (!owned_by_current_user(path)) return path;
    return {};
}

} // namespace

QString foreign_copy_text(const ForeignCopy& foreign) {
    return QStringLiteral("Depot d'un autre compte (%1) : non verifie. Sa configuration s'executerait sous "
                          "votre compte.")
        .arg(foreign.owner.isEmpty() ? QStringLiteral("inconnu") : foreign.owner);
}

Outcome RepoTrust::usable() const {
    if (error)
        return Outcome::failure(
            QStringLiteral("Impossible de lire la configuration du depot : %1").arg(*error));
    if (foreign) return Outcome::failure(foreign_copy_text(*foreign));
    return Outcome::success();
}

std::optional<ForeignCopy> foreign_from_refusal(const QString& folder, const QString& git_text) {
    const std::optional<QString> named = refused_ownership(git_text);
    if (!named) return std::nullopt;
    return ForeignCopy{owner_name(folder), named->isEmpty() ? safe_directory_form(folder) : *named};
}

RepoTrust examine_repository(const QString& folder, int timeout_ms) {
    RepoTrust trust;
    std::optional<GitDirs> dirs = read_git_dirs(folder);
    for (const QString& file : config_files(folder, dirs))
        if (const std::optional<QString> why = unreadable_config(file)) {
            trust.error = *why;
            return trust;
        }
    // A path git wrote in another system's form (a ".git" file made by git under another system, on a
    // shared folder): git itself says where it leads.
    if (dirs && !(QFileInfo(dirs->git_dir).isDir() && QFileInfo(dirs->common_dir).isDir())) {
        NamedDirs named = git_named_dirs(folder, timeout_ms);
        if ((trust.foreign = named.refused)) return trust;
        dirs = named.dirs;
    }
    if (!dirs) {
        trust.error = QStringLiteral("dossier .git illisible");
        return trust;
    }
    if (const QString foreign = first_foreign(folder, *dirs);
        !foreign.isEmpty() && !trusted_by_user(folder, timeout_ms)) {
        trust.foreign = ForeignCopy{owner_name(foreign), safe_directory_form(folder)};
        return trust;
    }
    trust.origin_url = origin_url_in(dirs->common_dir + QStringLiteral("/config"));
    trust.git_dir = dirs->git_dir;
    return trust;
}

Outcome trust_repository(const QString& safe_directory, int timeout_ms) {
    return run_git({"config", "--global", "--add", "safe.directory", safe_directory},
                   {.cwd = QDir::rootPath(), .timeout_ms = timeout_ms})
        .outcome();
}

std::optional<QString> remote_folder(const QString& url, const QString& base) {
    const RemoteUrl remote = RemoteUrl::read(url);
    if (!remote.is_folder()) return std::nullopt;
    return QDir(base).absoluteFilePath(remote.folder);
}

QString url_from(const QString& url, const QString& base) {
    if (url.startsWith(QLatin1String("file://"), Qt::CaseInsensitive) || !QDir::isRelativePath(url))
        return url;
    return remote_folder(url, base).value_or(url);
}

FetchSource fetch_source(const QString& url, const QString& base) {
    return {url, remote_folder_options(url, base)};
}

QStringList remote_folder_options(const QString& url, const QString& base) {
    const std::optional<QString> remote = remote_folder(url, base);
    if (!remote) return {};
    const QString& folder = *remote;
    // Single quotes for sh, each quote inside closed, escaped and reopened.
    const auto quoted = [](const QString& text) {
        return u'\'' + QString(text).replace(u'\'', QLatin1String("'\\''")) + u'\'';
    };
    QStringList forms;
    for (const QString& form : {QDir::cleanPath(QDir::fromNativeSeparators(folder)),
                                QDir::fromNativeSeparators(QFileInfo(folder).canonicalFilePath())})
        if (!form.isEmpty() && !forms.contains(form)) forms << form;
    QString command = QStringLiteral("git");
    for (const QString& form : std::as_const(forms))
        command += QStringLiteral(" -c ") + quoted(QStringLiteral("safe.directory=") + form);
    return {QStringLiteral("--upload-pack=") + command + QStringLiteral(" upload-pack")};
}

Outcome worktree_is_folder(const QString& folder, int timeout_ms) {
    const GitResult top =
        run_git({"rev-parse", "--show-toplevel"}, {.cwd = folder, .timeout_ms = timeout_ms});
    const QString expected = QFileInfo(folder).canonicalFilePath();
    const QString actual = QFileInfo(top.out).canonicalFilePath();
    if (top.ok() && !actual.isEmpty() && actual == expected) return Outcome::success();
    return Outcome::failure(
        QStringLiteral("Son arbre de travail n'est pas %1 (core.worktree : %2) : mise a jour refusee.")
            .arg(QDir::toNativeSeparators(folder), top.ok() ? QDir::toNativeSeparators(top.out) : top.err));
}

} // namespace vh
