/*
 * Gathers how the updates of one batch ended and makes a single box of them. A path joins the
 * batch, its end is recorded, and the end that empties the set of paths under way yields the box
 * and clears the record for the next batch.
 */
#include "update_batch.h"

#include "core/shown_text.h"

#include <utility>

namespace vh {

namespace {

// Failures told with their reason; beyond, by name only.
constexpr qsizetype FAILURES_EXPLAINED = 8;
// Lines of a reason kept by brief(); a longer one ends in "...".
constexpr int REASON_LINES = 4;

// Only 1 is singular: 0 gives "0 depots".
QString repositories(qsizetype n) {
    return QStringLiteral("%1 depot%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

WaitingBox batch_box(const QList<UpdateEnd>& ends) {
    QList<UpdateEnd> failed;
    for (const UpdateEnd& end : ends)
        if (!end.outcome.ok()) failed << end;
    const qsizetype updated = ends.size() - failed.size();
    const QString title = QStringLiteral("Mise a jour");
    if (failed.isEmpty())
        return {BoxKind::Information, title, QStringLiteral("%1 mis a jour.").arg(repositories(updated))};
    // With 12 ends of which 10 failed, the text opens with "2 depots mis a jour, 10 non mis a
    // jour", explains eight failures and names the last two.
    QString text = updated == 0 ? QStringLiteral("Aucun depot mis a jour, %1 en echec :").arg(failed.size())
                                : QStringLiteral("%1 mis a jour, %2 non mis a jour :")
                                      .arg(repositories(updated))
                                      .arg(failed.size());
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
    return {BoxKind::Warning, title, text};
}

std::optional<WaitingBox> UpdateBatch::end(const QString& local_path, const UpdateEnd& ended) {
    // A path that never joined, or that already ended, is ignored, so no end is counted twice.
    if (!under_way_.remove(local_path)) return std::nullopt;
    ended_ << ended;
    if (!under_way_.isEmpty()) return std::nullopt;
    return batch_box(std::exchange(ended_, {}));
}

} // namespace vh
