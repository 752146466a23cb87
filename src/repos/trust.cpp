#include "trust.h"

#include "core/file_ops.h"
#include "core/git_dirs.h"
#include "core/ownership.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <functional>

namespace vh {

namespace {

// Keys of another account's repository that git reads without ever running a program or reaching
// another folder because of them (git-config(1)): the repository's format and how files are written
// (core.*: the values are booleans and line-ending names), where origin is and what is fetched from
// it (a URL of a transport the program allows: "ext::" is refused on every command), which branch
// tracks what, identity, and settings of commands the program never runs (pull, git gui). Anything
// else (core.sshCommand, core.fsmonitor, credential.*, filter.*, gpg.*, include.path, uploadpack, a
// worktree, alternates...) could name a program or a folder: such a repository waits until the user
// trusts it.
const QStringList HARMLESS_KEYS{
    "core.repositoryformatversion",
    "core.bare",
    "core.filemode",
    "core.logallrefupdates",
    "core.ignorecase",
    "core.precomposeunicode",
    "core.symlinks",
    "core.autocrlf",
    "core.eol",
    "core.safecrlf",
    "remote.origin.url",
    "remote.origin.fetch",
};
const QStringList HARMLESS_SECTIONS{"user.", "pull.", "gui."};
// Extensions change how git reads the repository; only the object format, with the values git knows.
const QStringList KNOWN_OBJECT_FORMATS{"sha1", "sha256"};

QString user_safe_directory_match(const QString& folder, int timeout_ms) {
    // Only the user's own files count (system and global), never the repository's nor this command's.
    const GitResult listed = run_git({"config", "--show-scope", "--get-all", "safe.directory"},
                                     {.cwd = folder, .timeout_ms = timeout_ms});
    const QString here = QDir::fromNativeSeparators(QFileInfo(folder).canonicalFilePath());
    for (const QString& line : listed.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QString scope = line.section(u'\t', 0, 0);
        if (scope != QLatin1String("system") && scope != QLatin1String("global")) continue;
        QString value = QDir::fromNativeSeparators(line.section(u'\t', 1));
        if (value == QLatin1String("*")) return value;
        if (value.endsWith(QLatin1String("/*")) && here.startsWith(value.chopped(1))) return value;
        while (value.size() > 1 && value.endsWith(u'/'))
            value.chop(1);
        if (value == here) return value;
    }
    return {};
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

bool inside(const QString& path, const QString& folder) {
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    const QString candidate = QDir::cleanPath(QDir::fromNativeSeparators(path));
    return candidate == clean || candidate.startsWith(clean + u'/');
}

// Whether a git directory outside the folder is this working copy's own: a linked worktree's names
// this folder's .git file back ("gitdir"), a submodule's names this folder as its work tree. A name
// in another system's form (a worktree made by git under another system, on a share) cannot be
// followed here: then its last two parts must be this folder's name and ".git".
bool belongs_to(const QString& git_dir, const QString& folder) {
    const QString here = QFileInfo(folder).canonicalFilePath();
    QFile back(git_dir + QStringLiteral("/gitdir"));
    if (file_kind(back.fileName()) == FileKind::Regular && back.open(QIODevice::ReadOnly)) {
        const QString named = QString::fromUtf8(back.readLine(4096)).trimmed();
        const QFileInfo named_folder(QFileInfo(QDir(git_dir).absoluteFilePath(named)).path());
        if (named_folder.exists()) return named_folder.canonicalFilePath() == here;
        return QDir::fromNativeSeparators(named).endsWith(u'/' + QFileInfo(here).fileName() +
                                                          QStringLiteral("/.git"));
    }
    const QStringList worktrees = config_values(
        config_text(git_dir + QStringLiteral("/config")),
        [](const QString& section) {
            return section.compare(QLatin1String("core"), Qt::CaseInsensitive) == 0;
        },
        QLatin1String("worktree"));
    return !worktrees.isEmpty() &&
           QFileInfo(QDir(git_dir).absoluteFilePath(worktrees.last())).canonicalFilePath() == here;
}

// The git and common directories as git names them; none when git cannot tell.
std::optional<GitDirs> git_named_dirs(const QString& folder, int timeout_ms) {
    const GitResult named = run_git({"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir"},
                                    {.cwd = folder, .timeout_ms = timeout_ms});
    const QStringList paths = named.out.split(u'\n', Qt::SkipEmptyParts);
    if (!named.ok() || paths.size() != 2) return std::nullopt;
    return GitDirs{QDir::cleanPath(QDir::fromNativeSeparators(paths[0])),
                   QDir::cleanPath(QDir::fromNativeSeparators(paths[1]))};
}

// Why the .git of folder must not be followed: it leads out of the folder to another account's
// repository, or to one of the user's that is not this working copy's.
std::optional<QString> misdirection(const QString& folder, const GitDirs& dirs) {
    for (const QString& dir : {dirs.git_dir, dirs.common_dir}) {
        if (inside(dir, folder)) continue;
        const QString shown = QDir::toNativeSeparators(dir);
        if (!owned_by_current_user(dir))
            return QStringLiteral(
                       "Le fichier .git de cette copie mene au depot d'un autre compte (%1) : rien "
                       "n'est fait.")
                .arg(shown);
    }
    if (!inside(dirs.git_dir, folder) && !belongs_to(dirs.git_dir, folder))
        return QStringLiteral("Le fichier .git de cette copie mene a un autre depot (%1) : rien n'est fait.")
            .arg(QDir::toNativeSeparators(dirs.git_dir));
    return std::nullopt;
}

} // namespace

QString comparable_remote(const QString& url, const QString& base) {
    if (const std::optional<QString> folder = remote_folder(url, base))
        return QDir::cleanPath(QDir::fromNativeSeparators(*folder));
    QString text = url.trimmed();
    if (text.contains(QLatin1String("://"))) {
        QUrl parsed(text);
        const QString scheme = parsed.scheme().toLower();
        parsed.setScheme(scheme);
        parsed.setHost(parsed.host().toLower());
        const int default_port = scheme == QLatin1String("https")  ? 443
                                 : scheme == QLatin1String("http") ? 80
                                 : scheme == QLatin1String("ssh")  ? 22
                                 : scheme == QLatin1String("git")  ? 9418
                                                                   : -1;
        if (parsed.port() == default_port) parsed.setPort(-1);
        text = parsed.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash)
                   .toString(QUrl::FullyEncoded);
    }
    while (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    return text;
}

bool harmless_setting(const QString& key, const QString& value) {
    if (HARMLESS_KEYS.contains(key)) return true;
    for (const QString& section : HARMLESS_SECTIONS)
        if (key.startsWith(section)) return true;
    if (key == QLatin1String("extensions.objectformat"))
        return KNOWN_OBJECT_FORMATS.contains(value.toLower());
    // Per branch: which remote branch it follows.
    return key.startsWith(QLatin1String("branch.")) &&
           (key.endsWith(QLatin1String(".remote")) || key.endsWith(QLatin1String(".merge")));
}

Outcome RepoTrust::usable(const QString& folder) const {
    if (misdirected) return Outcome::failure(*misdirected);
    if (error)
        return Outcome::failure(
            QStringLiteral("Impossible de lire la configuration du depot : %1").arg(*error));
    if (!refused) return Outcome::success();
    return Outcome::failure(
        QStringLiteral("Depot d'un autre utilisateur avec une configuration a verifier : %1. "
                       "Pour lui faire confiance : git config --global --add safe.directory %2")
            .arg(*refused, QDir::fromNativeSeparators(folder)));
}

RepoTrust examine_repository(const QString& folder, const QString& configured_url, int timeout_ms) {
    RepoTrust trust;
    std::optional<GitDirs> dirs = read_git_dirs(folder);
    for (const QString& file : config_files(folder, dirs))
        if (const std::optional<QString> why = unreadable_config(file)) {
            trust.error = *why;
            return trust;
        }
    // A path git wrote in another system's form (a ".git" file made by git under another system, on a
    // shared folder): git itself says where it leads.
    if (dirs && !(QFileInfo(dirs->git_dir).isDir() && QFileInfo(dirs->common_dir).isDir()))
        dirs = git_named_dirs(folder, timeout_ms);
    if (!dirs) {
        trust.error = QStringLiteral("dossier .git illisible");
        return trust;
    }
    if ((trust.misdirected = misdirection(folder, *dirs))) return trust;
    trust.own = owns_repository(folder, *dirs) || !user_safe_directory_match(folder, timeout_ms).isEmpty();
    if (trust.own) {
        trust.origin_url = origin_url_in(dirs->common_dir + QStringLiteral("/config"));
        return trust;
    }

    // "--local --list" reads the repository's own file as it is: an include is a key like any other.
    const GitResult config =
        run_git({"config", "--local", "--list", "-z"}, {.cwd = folder, .timeout_ms = timeout_ms});
    if (!config.ok()) {
        trust.error = config.err.isEmpty() ? QStringLiteral("git config a echoue") : config.err;
        return trust;
    }
    QList<std::pair<QString, QString>> settings;
    for (const QString& entry : config.out.split(u'\0', Qt::SkipEmptyParts)) {
        const QString key = entry.section(u'\n', 0, 0);
        const QString value = entry.section(u'\n', 1);
        settings.append({key, value});
        if (key == QLatin1String("remote.origin.url")) trust.origin_url = value;
    }
    for (const auto& [key, value] : settings)
        if (!harmless_setting(key, value)) {
            trust.refused = key;
            return trust;
        }
    // Its own configuration may not point the user's rights at another server or folder.
    if (!configured_url.isEmpty() &&
        comparable_remote(trust.origin_url, folder) != comparable_remote(configured_url, get_exe_dir())) {
        trust.refused = QStringLiteral("remote.origin.url (%1) n'est pas l'url de config.ini (%2)")
                            .arg(trust.origin_url, configured_url);
        return trust;
    }
    for (const QString& git_dir : {dirs->git_dir, dirs->common_dir}) {
        QFile attributes(git_dir + QStringLiteral("/info/attributes"));
        if (attributes.open(QIODevice::ReadOnly) && attributes.readAll().contains("filter")) {
            trust.refused = QStringLiteral(".git/info/attributes (filter)");
            return trust;
        }
    }
    if (QFileInfo::exists(dirs->common_dir + QStringLiteral("/objects/info/alternates")))
        trust.refused = QStringLiteral(".git/objects/info/alternates");
    return trust;
}

std::optional<QString> remote_folder(const QString& url, const QString& base) {
    if (url.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) return QUrl(url).toLocalFile();
    // A URL with a scheme ("https://") or git's scp-like form ("host:path", a colon before any slash) is
    // a network remote; "C:\x" or "C:/x" is a drive.
    const qsizetype colon = url.indexOf(u':');
    qsizetype slash = url.indexOf(u'/');
    if (const qsizetype back = url.indexOf(u'\\'); back >= 0 && (slash < 0 || back < slash)) slash = back;
    if (url.isEmpty() || (colon >= 2 && (slash < 0 || colon < slash))) return std::nullopt;
    return QDir(base).absoluteFilePath(url);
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
