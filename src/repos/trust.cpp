#include "trust.h"

#include "core/ownership.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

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

} // namespace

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
    if (error)
        return Outcome::failure(
            QStringLiteral("Impossible de lire la configuration du depot : %1").arg(*error));
    if (!refused) return Outcome::success();
    return Outcome::failure(
        QStringLiteral("Depot d'un autre utilisateur avec une configuration a verifier : %1. "
                       "Pour lui faire confiance : git config --global --add safe.directory %2")
            .arg(*refused, QDir::fromNativeSeparators(folder)));
}

RepoTrust examine_repository(const QString& folder, int timeout_ms) {
    RepoTrust trust;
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
    trust.own = (owned_by_current_user(folder) && owned_by_current_user(folder + QStringLiteral("/.git"))) ||
                !user_safe_directory_match(folder, timeout_ms).isEmpty();
    if (trust.own) return trust;

    for (const auto& [key, value] : settings)
        if (!harmless_setting(key, value)) {
            trust.refused = key;
            return trust;
        }
    const GitResult dirs = run_git({"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir"},
                                   {.cwd = folder, .timeout_ms = timeout_ms});
    const QStringList paths = dirs.out.split(u'\n', Qt::SkipEmptyParts);
    if (!dirs.ok() || paths.size() != 2) {
        trust.error = dirs.err.isEmpty() ? QStringLiteral("dossier .git illisible") : dirs.err;
        return trust;
    }
    for (const QString& git_dir : {paths[0], paths[1]}) {
        QFile attributes(git_dir + QStringLiteral("/info/attributes"));
        if (attributes.open(QIODevice::ReadOnly) && attributes.readAll().contains("filter")) {
            trust.refused = QStringLiteral(".git/info/attributes (filter)");
            return trust;
        }
    }
    if (QFileInfo::exists(paths[1] + QStringLiteral("/objects/info/alternates")))
        trust.refused = QStringLiteral(".git/objects/info/alternates");
    return trust;
}

QStringList remote_folder_options(const QString& url, const QString& base) {
    QString folder;
    if (url.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        folder = QUrl(url).toLocalFile();
    } else {
        // A URL with a scheme ("https://") or git's scp-like form ("host:path", a colon before any
        // slash) is a network remote; "C:\x" or "C:/x" is a drive.
        const qsizetype colon = url.indexOf(u':');
        qsizetype slash = url.indexOf(u'/');
        if (const qsizetype back = url.indexOf(u'\\'); back >= 0 && (slash < 0 || back < slash)) slash = back;
        if (url.isEmpty() || (colon >= 2 && (slash < 0 || colon < slash))) return {};
        folder = QDir(base).absoluteFilePath(url);
    }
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
