#pragma once

#include "box_queue.h"
#include "core/outcome.h"
#include "repos/repo_result.h"
#include "repos/update.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vh {

// How one update of a batch ended.
struct UpdateEnd {
    QString name;
    Outcome outcome = Outcome::success();
    qsizetype files_kept = 0; // edits and untracked files put aside, and where
    QStringList kept_where;
};
// The box of a single card's update: its name, an empty line, then each step's message ("Mise a jour",
// or "Erreur" when one failed; information either way).
WaitingBox update_box(const QString& name, const UpdateReport& report);
// The box of a clone: its message, or why it failed (a warning).
WaitingBox clone_box(const Expected<QString>& outcome);

// How that update ended, as its batch tells it.
UpdateEnd end_of(const RepoResult& res, const UpdateReport& report);

// The one box that closes a batch: how many were updated, then each that was not, with its reason and
// what to do (a screenful of them; the rest by name, their reasons being in the panel), then each whose
// files were put aside, and where.
WaitingBox batch_box(const QList<UpdateEnd>& ends);

// "Tout mettre a jour" over several repositories: its updates under way and how those that ended went,
// so that one box tells them all once the last has ended (a box per repository would make the user
// close dozens). Updates it starts while one is under way join it.
class UpdateBatch {
  public:
    void join(const QString& local_path) { under_way_.insert(local_path); }
    bool holds(const QString& local_path) const { return under_way_.contains(local_path); }
    bool under_way() const { return !under_way_.isEmpty(); }
    // One of its updates ended; the batch's box once it was the last.
    std::optional<WaitingBox> end(const QString& local_path, const UpdateEnd& ended);

  private:
    QSet<QString> under_way_;
    QList<UpdateEnd> ended_;
};

} // namespace vh
