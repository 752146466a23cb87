#include "check.h"

#include "core/log.h"
#include "core/paths.h"
#include "core/redact.h"

#include <QDir>
#include <QFileInfo>

namespace vh {

namespace {

QString status_text(const QString& code, ChangeSide side) {
    const QChar first = code.isEmpty() ? QChar() : code.front();
    if (side == ChangeSide::Remote) {
        if (first == u'A') return QStringLiteral("Ajoute");
        if (first == u'M') return QStringLiteral("Modifie");
        if (first == u'D') return QStringLiteral("Supprime");
        if (first == u'R') return QStringLiteral("Renomme");
    } else {
        if (first == u'M') return QStringLiteral("Modifie localement");
        if (first == u'D') return QStringLiteral("Supprime localement");
    }
    return code;
}

bool has_entries(const QString& folder) {
    return !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

template <typename T, typename Parse>
QList<T> parse_lines(const QString& output, Parse parse) {
    QList<T> items;
    for (QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts))
        if (auto item = parse(line)) items.append(std::move(*item));
    return items;
}

} // namespace

std::optional<FileChange> parse_status_line(QStringView line, ChangeSide side) {
    const qsizetype tab = line.indexOf(u'\t');
    if (tab < 0) return std::nullopt;
    const QString code = line.left(tab).trimmed().toString();
    return FileChange{status_text(code, side), code.left(1), line.mid(tab + 1).trimmed().toString()};
}

QList<FileChange> parse_status_lines(const QString& output, ChangeSide side) {
    return parse_lines<FileChange>(output, [side](QStringView line) { return parse_status_line(line, side); });
}

std::optional<CommitInfo> parse_commit_line(QStringView line) {
    const qsizetype a = line.indexOf(u'|');
    const qsizetype b = a < 0 ? -1 : line.indexOf(u'|', a + 1);
    const qsizetype c = b < 0 ? -1 : line.indexOf(u'|', b + 1);
    if (c < 0) return std::nullopt;
    return CommitInfo{line.left(a).toString(), line.mid(a + 1, b - a - 1).toString(),
                      line.mid(b + 1, c - b - 1).toString(), line.mid(c + 1).toString()};
}

QList<CommitInfo> parse_commit_lines(const QString& output) {
    return parse_lines<CommitInfo>(output, parse_commit_line);
}

RepoResult check_repo(const RepoEntry& repo, int timeout_ms) {
    const QString local_path = resolve_relative(repo.path);
    const QString prefix = QStringLiteral("[%1] ").arg(repo.name);
    log.info(prefix + QStringLiteral("Verification - %1 -> %2").arg(mask_password(repo.url), local_path));

    RepoResult res;
    res.name = repo.name;
    res.url = repo.url;
    res.local_path = local_path;
    res.relative_path = repo.path;

    const QFileInfo folder(local_path);
    if (!QFileInfo(local_path + QStringLiteral("/.git")).isDir()) {
        if (folder.isDir() && !(folder.isReadable() && folder.isExecutable()))
            res.error = QStringLiteral("Le dossier existe mais n'est pas lisible.");
        else if (folder.isDir() && has_entries(local_path))
            res.error = QStringLiteral("Le dossier existe mais n'est pas un depot git.");
        else
            res.needs_clone = true;
        return res;
    }
    res.exists = true;

    const auto git = [&](const QStringList& args) { return run_git(args, local_path, timeout_ms); };

    const GitResult branch = git({"rev-parse", "--abbrev-ref", "HEAD"});
    if (branch.code != 0) {
        res.error = QStringLiteral("Impossible de lire la branche courante.");
        return res;
    }
    res.branch = branch.out;

    const GitResult fetch = git({"fetch", "origin"});
    if (fetch.code != 0) {
        res.error = QStringLiteral("Erreur fetch : %1").arg(fetch.err);
        return res;
    }
    const GitResult local = git({"rev-parse", "HEAD"});
    if (local.code != 0) {
        res.error = QStringLiteral("Impossible de lire le commit local.");
        return res;
    }
    const QString remote_ref = QStringLiteral("origin/") + res.branch;
    const GitResult remote = git({"rev-parse", remote_ref});
    if (remote.code != 0) {
        res.error = QStringLiteral("Impossible de trouver %1.").arg(remote_ref);
        return res;
    }
    res.local_hash = local.out.left(8);
    res.remote_hash = remote.out.left(8);

    const GitResult local_diff = git({"diff", "--name-status", "HEAD"});
    if (local_diff.code == 0) res.local_changes = parse_status_lines(local_diff.out, ChangeSide::Local);

    if (local.out == remote.out) {
        if (res.local_changes.isEmpty()) {
            res.up_to_date = true;
            log.info(prefix + QStringLiteral("A jour (%1)").arg(res.local_hash));
        } else {
            res.local_only = true;
            log.info(prefix + QStringLiteral("%1 fichier(s) locaux modifies/supprimes").arg(res.local_changes.size()));
        }
        return res;
    }

    const QString range = QStringLiteral("HEAD..") + remote_ref;
    const GitResult commits = git({"log", "--oneline", "--format=%h|%an|%ar|%s", range});
    if (commits.code == 0) res.commits = parse_commit_lines(commits.out);
    // Three dots: only what the incoming commits change since the common ancestor. With two, a local
    // commit not yet pushed would show up as a file the remote deletes.
    const GitResult files = git({"diff", "--name-status", QStringLiteral("HEAD...") + remote_ref});
    if (files.code == 0) res.files = parse_status_lines(files.out, ChangeSide::Remote);
    return res;
}

} // namespace vh
