/*
 * Words the boxes that close updates and clones, and holds back a batch's box until its last
 * update has ended. end_of reduces a report to an UpdateEnd, UpdateBatch::end gathers these, and
 * the call that empties the set under way hands them to batch_box. A path must have been joined
 * before its end comes, or that end is ignored.
 */
#include "update_batch.h"

#include "core/shown_text.h"

#include <utility>

namespace vh {

namespace {

// Failures told with their reason; beyond, by name only.
constexpr qsizetype FAILURES_EXPLAINED = 8;
constexpr int REASON_LINES = 4;

// 1 gives "1 depot"; 0 and 2 give "0 depots" and "2 depots".
QString repositories(qsizetype n) {
    return QStringLiteral("%1 depot%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

WaitingBox update_box(const QString& name, const UpdateReport& report) {
    QStringList shown;
    for (const QString& message : report.messages)
        shown << brief(message, BOX_LINES, LINE_CHARS);
    return {BoxKind::Information,
            report.outcome.ok() ? QStringLiteral("Mise a jour") : QStringLiteral("Erreur"),
            name + QStringLiteral("\n\n") + shown.join(u'\n')};
}

WaitingBox clone_box(const Expected<QString>& outcome) {
    return {outcome.ok() ? BoxKind::Information : BoxKind::Warning, QStringLiteral("Clonage"),
            outcome.ok() ? outcome.value() : outcome.error()};
}

UpdateEnd end_of(const RepoResult& res, const UpdateReport& report) {
    return {.name = res.name,
            .outcome = report.outcome,
            .files_kept = report.files_kept,
            .kept_where = report.kept_where};
}

namespace {

// "Fichiers mis de cote :" and, per repository, how many and where (a screenful; the rest by name).
QString kept_part(const QList<UpdateEnd>& ends) {
    // These pointers go into the caller's list, which must stay unchanged while they are used.
    // Failed updates count here too, so one repository can appear both among the failures and
    // here.
    QList<const UpdateEnd*> kept;
    for (const UpdateEnd& end : ends)
        if (end.files_kept > 0) kept << &end;
    if (kept.isEmpty()) return {};
    QString text = QStringLiteral("\n\nFichiers mis de cote :");
    for (const UpdateEnd* end : kept.mid(0, FAILURES_EXPLAINED))
        text += QStringLiteral("\n%1 : %2 %3")
                    .arg(end->name)
                    .arg(end->files_kept == 1 ? QStringLiteral("1 fichier")
                                              : QStringLiteral("%1 fichiers").arg(end->files_kept))
                    .arg(end->kept_where.join(QStringLiteral(" ")));
    if (kept.size() > FAILURES_EXPLAINED) {
        QStringList rest;
        for (const UpdateEnd* end : kept.mid(FAILURES_EXPLAINED))
            rest << end->name;
        text += QStringLiteral("\nAussi (ou dans le panneau) : %1.").arg(rest.join(QStringLiteral(", ")));
    }
    return text;
}

} // namespace

WaitingBox batch_box(const QList<UpdateEnd>& ends) {
    QList<UpdateEnd> failed;
    for (const UpdateEnd& end : ends)
        if (!end.outcome.ok()) failed << end;
    // With 10 ends of which 3 failed, the text opens with "7 depots mis a jour, 3 non mis a jour
    // :".
    const qsizetype updated = ends.size() - failed.size();
    const QString title = QStringLiteral("Mise a jour");
    if (failed.isEmpty())
        return {BoxKind::Information, title,
                QStringLiteral("%1 mis a jour.").arg(repositories(updated)) + kept_part(ends)};
    QString text = updated == 0 ? QStringLiteral("Aucun depot mis a jour, %1 en echec :").arg(failed.size())
                                : QStringLiteral("%1 mis a jour, %2 non mis a jour :")
                                      .arg(repositories(updated))
                                      .arg(failed.size());
    // The arg taking two strings fills both places in one pass, so a "%2" inside a name stays as
    // it is instead of being replaced by the reason.
    for (const UpdateEnd& end : failed.mid(0, FAILURES_EXPLAINED))
        text +=
            QStringLiteral("\n\n%1 : %2").arg(end.name, brief(end.outcome.error(), REASON_LINES, LINE_CHARS));
    if (failed.size() > FAILURES_EXPLAINED) {
        QStringList rest;
        for (const UpdateEnd& end : failed.mid(FAILURES_EXPLAINED))
            rest << end.name;
        text += QStringLiteral("\n\nAussi non mis a jour (raisons dans le panneau) : %1.")
                    .arg(rest.join(QStringLiteral(", ")));
    }
    return {BoxKind::Warning, title, text + kept_part(ends)};
}

std::optional<WaitingBox> UpdateBatch::end(const QString& local_path, const UpdateEnd& ended) {
    // remove is false for a path the batch does not hold, so an update outside it, or a second end
    // for the same path, adds nothing.
    if (!under_way_.remove(local_path)) return std::nullopt;
    ended_ << ended;
    if (!under_way_.isEmpty()) return std::nullopt;
    // The exchange leaves ended_ empty, so the next batch does not tell these ends again.
    return batch_box(std::exchange(ended_, {}));
}

} // namespace vh
