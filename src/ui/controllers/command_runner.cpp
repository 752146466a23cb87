/*
 * Runs updates, clones and trust changes on workers, and turns what they report into panel lines,
 * clone progress and closing signals. Each command enters its working copy in running_ before its
 * worker starts; a message posted back through the mailbox takes it out just before the closing
 * signal. The functions that a worker calls touch no member of the runner: they hand lines to a
 * sink, and progress to a callback, which post to it. A clone also has a record in clones_,
 * refreshed by the posted progress and read by a timer that tells how long a silent server has
 * kept it waiting.
 */
#include "command_runner.h"

#include "core/log.h"
#include "core/shown_text.h"
#include "core/workers.h"
#include "repos/actions.h"
#include "repos/explain.h"
#include "repos/trust.h"

#include <QDir>
#include <QHash>

#include <functional>

namespace vh {

// Starting leaves the switch and shares the last return with any value outside the enumerators.
// Without a default label, a compiler that checks switches can point out a phase added later.
QString clone_phase_name(ClonePhase phase) {
    switch (phase) {
    case ClonePhase::Starting:
        break;
    case ClonePhase::Preparing:
        return QStringLiteral("preparation");
    case ClonePhase::Receiving:
        return QStringLiteral("reception");
    case ClonePhase::Resolving:
        return QStringLiteral("resolution");
    case ClonePhase::CheckingOut:
        return QStringLiteral("extraction");
    }
    return QStringLiteral("demarrage");
}

QString clone_button_text(const CloneProgress& progress) {
    // The wait is tested first because it replaces the phase and percentage altogether; a negative
    // waited_s means that nobody is waiting.
    if (progress.waited_s >= 0)
        return QStringLiteral("Clonage... le serveur prepare les donnees (%1 s)").arg(progress.waited_s);
    QString text = QStringLiteral("Clonage... ") + clone_phase_name(progress.phase);
    // A negative percent means that none is known: Receiving at 45 gives "Clonage... reception 45
    // %", at -1 just "Clonage... reception". The last % has no digit after it, so arg leaves it as
    // it is.
    if (progress.percent >= 0 && progress.phase != ClonePhase::Preparing)
        text += QStringLiteral(" %1 %").arg(progress.percent);
    return text;
}

namespace {

constexpr qsizetype PANEL_FILES_SHOWN = 20;

// A file's line in the panel is coloured by what happened to it.
PanelTag panel_tag_of(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Added:
        return PanelTag::file_add;
    case ChangeKind::Modified:
    case ChangeKind::Renamed:
        return PanelTag::file_mod;
    case ChangeKind::Deleted:
        return PanelTag::file_del;
    case ChangeKind::Other:
        break;
    }
    return PanelTag::info;
}

// How a worker's panel lines reach the runner's thread.
using PanelSink = std::function<void(QList<PanelLine> lines)>;

// A screenful of lines at most, sent in one go: a pull of thousands of files never floods the panel.
void log_file_lines(const PanelSink& panel, const QList<FileChange>& changes,
                    const std::function<QString(const FileChange&)>& text) {
    QList<PanelLine> lines;
    for (const FileChange& change : changes.mid(0, PANEL_FILES_SHOWN))
        lines << PanelLine{text(change), panel_tag_of(change.kind)};
    // With 23 changes, 20 are listed and this line says "... et 3 autres fichiers"; with exactly
    // 20 it is not added.
    if (changes.size() > PANEL_FILES_SHOWN)
        lines << PanelLine{
            QStringLiteral("  ... et %1 autres fichiers").arg(changes.size() - PANEL_FILES_SHOWN),
            PanelTag::dim};
    panel(std::move(lines));
}

// The update of one repository, reported in the panel step by step: each step's start and outcome,
// then the files it brought or put back, with where each edit went.
UpdateReport run_update(const RepoResult& res, const CommandLimits& limits, const PanelSink& panel) {
    // The callbacks below capture this frame by reference, so they must not be called once this
    // function has returned.
    const QString prefix = repo_prefix(res.name);
    const auto line = [&](const QString& message, PanelTag tag) { panel({{message, tag}}); };
    UpdateProgress progress;
    progress.started = [&](UpdateStep step, qsizetype count) {
        const QString text =
            step == UpdateStep::Pull      ? QStringLiteral("Telechargement de %1 commit(s)...").arg(count)
            : step == UpdateStep::Restore ? QStringLiteral("Restauration de %1 fichier(s)...").arg(count)
                                          : QStringLiteral("Mise a jour des sous-modules...");
        line(prefix + text, PanelTag::info);
    };
    progress.finished = [&](UpdateStep step, const Expected<QString>& message) {
        const bool ok = message.ok();
        line(prefix + brief(ok ? message.value() : message.error(), BOX_LINES, LINE_CHARS),
             ok ? PanelTag::success : PanelTag::error);
        // The files come from the result passed in, not from the pull, so they are listed only
        // once the pull has succeeded.
        if (ok && step == UpdateStep::Pull)
            log_file_lines(panel, res.files, [](const FileChange& change) {
                return QStringLiteral("  [%1] %2").arg(change.status, 9).arg(change.shown());
            });
    };
    progress.restored = [&](const QList<FileChange>& restored, const KeptEdits& kept) {
        // Looks up each restored file's copy by name. The pointers lead into kept.kept, so they
        // hold only during this callback.
        QHash<QString, const KeptEdit*> copies;
        for (const KeptEdit& edit : kept.kept)
            copies.insert(edit.file, &edit);
        const QString folder = QDir::toNativeSeparators(kept.backup_folder);
        log_file_lines(panel, restored, [&](const FileChange& change) {
            // A file without a kept copy gives a null pointer here, and its line then ends after
            // the name.
            const KeptEdit* copy = copies.value(change.file);
            const QString where = !copy            ? QString()
                                  : copy->in_trash ? QStringLiteral(" (copie dans la corbeille)")
                                                   : QStringLiteral(" (copie dans %1)").arg(folder);
            // Both values go in with one arg call, so a file name that contains "%2" is not taken
            // for a place to fill.
            return QStringLiteral("  [Restaure] %1%2").arg(change.file, where);
        });
    };
    const UpdateReport report = update_repo(res, progress, limits);

    // The closing line follows the report's outcome, not the last step's message.
    const bool ok = report.outcome.ok();
    line(prefix + QStringLiteral("Termine - %1").arg(ok ? QStringLiteral("SUCCES") : QStringLiteral("ECHEC")),
         ok ? PanelTag::success : PanelTag::error);
    return report;
}

// The clone, its progress followed as it runs (a large repository never looks frozen): the text of its
// closing box, or why it failed.
Expected<QString> run_clone(const RepoResult& res, const CommandLimits& limits,
                            const std::function<void(const CloneProgress&)>& progress,
                            const PanelSink& panel) {
    const QString prefix = repo_prefix(res.name);
    // Each new phase is a line of the panel; the button follows the percentages too.
    ClonePhase phase = ClonePhase::Starting;
    // The phase is assigned while the line is built, so only the first report of a phase writes
    // one: Receiving 10, Receiving 45, Resolving 0 make two lines but three calls to progress.
    const auto follow = [&](const CloneProgress& now) {
        if (now.phase != phase && now.phase != ClonePhase::Starting)
            panel({{prefix + QStringLiteral("Clonage : %1...").arg(clone_phase_name(phase = now.phase)),
                    PanelTag::info}});
        progress(now);
    };
    const Outcome clone = do_clone({res.name, res.url, res.relative_path}, limits, follow);
    if (clone.ok()) {
        const QString message = QStringLiteral("Depot '%1' clone avec succes !").arg(res.name);
        log.info(prefix + message);
        panel({{prefix + message, PanelTag::success}});
        return message;
    }
    // Only the raw error goes through brief; the explanation is asked for on the shortened text.
    // The log, the panel and the caller all get the same message.
    const QString message = with_explanation(
        QStringLiteral("Erreur de clonage : %1").arg(brief(clone.error(), BOX_LINES, LINE_CHARS)),
        Address::Config);
    log.error(prefix + message);
    panel({{prefix + message, PanelTag::error}});
    return Expected<QString>::failure(message);
}

// The runner's panel lines, posted from its worker.
PanelSink panel_of(const MailboxPtr& mailbox) {
    // The sink holds its own share of the mailbox, and the lines are moved into the posted
    // message, so nothing in it refers to the worker's stack.
    return [mailbox](QList<PanelLine> lines) {
        mailbox->post_to<CommandRunner>(
            [lines = std::move(lines)](CommandRunner& runner) { emit runner.panel_lines(lines); });
    };
}

} // namespace

namespace {

// A clone that has said nothing for that long while its server prepares is told as waiting, the panel
// saying it every PANEL_WAIT_EVERY_S.
constexpr int SILENT_AFTER_S = 3;
constexpr int PANEL_WAIT_EVERY_S = 30;

} // namespace

CommandRunner::CommandRunner(QObject* parent) : QObject(parent) {
    // Only the interval is set here: clone starts the timer, and the end of the last clone stops
    // it.
    waiting_tick_.setInterval(1000);
    connect(&waiting_tick_, &QTimer::timeout, this, &CommandRunner::tell_waiting);
}

// The server prepares the pack without a word (dulwich counts for minutes): the seconds waited, on the
// button every second and in the panel now and then, so that the clone never looks frozen.
void CommandRunner::tell_waiting() {
    for (auto it = clones_.begin(); it != clones_.end(); ++it) {
        const Clone& clone = it.value();
        const ClonePhase phase = clone.last.phase;
        // Counted from the start of the phase, not from the last word: a phase entered 12 s ago
        // and silent for 4 s is told as 12 s.
        const int waited = int(clone.since.elapsed() / 1000);
        if ((phase != ClonePhase::Starting && phase != ClonePhase::Preparing) ||
            clone.heard.elapsed() < SILENT_AFTER_S * 1000)
            continue;
        // Told as Preparing even when the phase is still Starting. clone.last is left alone, so it
        // keeps the phase that the clone itself reported.
        emit clone_progress(it.key(), CloneProgress{ClonePhase::Preparing, -1, waited});
        // since is never restarted without heard, so after the silence test waited cannot be 0,
        // which would also pass this one; the panel hears at multiples such as 30 or 60.
        if (waited % PANEL_WAIT_EVERY_S == 0)
            emit panel_lines(
                {{repo_prefix(clone.name) +
                      QStringLiteral("Clonage : le serveur prepare les donnees (%1 s)...").arg(waited),
                  PanelTag::info}});
    }
}

void CommandRunner::update(const RepoResult& res, const CommandLimits& limits) {
    // Entered before the worker starts, so running() is already true when this call returns.
    running_.insert(res.local_path);
    start_worker([res, limits, mailbox = mailbox_.shared()] {
        const UpdateReport report = run_update(res, limits, panel_of(mailbox));
        mailbox->post_to<CommandRunner>([res, report](CommandRunner& runner) {
            // Removed before the signal, so a slot that asks running() or starts the next command
            // finds the working copy free.
            runner.running_.remove(res.local_path);
            emit runner.update_finished(res, report);
        });
    });
}

void CommandRunner::clone(const RepoResult& res, const CommandLimits& limits) {
    running_.insert(res.local_path);
    Clone& clone = clones_[res.local_path];
    clone.name = res.name;
    // Both clocks start with the command, so a clone that never reports anything is told as
    // waiting too.
    clone.since.start();
    clone.heard.start();
    // One timer serves every clone; starting it again while it runs only begins its second anew.
    waiting_tick_.start();
    start_worker([res, limits, mailbox = mailbox_.shared()] {
        const auto progress = [&](const CloneProgress& now) {
            mailbox->post_to<CommandRunner>([path = res.local_path, now](CommandRunner& runner) {
                // Looked up with find, since clones_[path] would create a record for a clone that
                // has none.
                if (const auto it = runner.clones_.find(path); it != runner.clones_.end()) {
                    // The phases must be compared before last is overwritten below. A new
                    // percentage in the same phase restarts heard but not since.
                    if (it->last.phase != now.phase) it->since.restart();
                    it->heard.restart();
                    it->last = now;
                }
                emit runner.clone_progress(path, now);
            });
        };
        const Expected<QString> outcome = run_clone(res, limits, progress, panel_of(mailbox));
        mailbox->post_to<CommandRunner>([res, outcome](CommandRunner& runner) {
            runner.running_.remove(res.local_path);
            runner.clones_.remove(res.local_path);
            // The timer goes on ticking while another clone still has its record.
            if (runner.clones_.isEmpty()) runner.waiting_tick_.stop();
            emit runner.clone_finished(res, outcome);
        });
    });
}

void CommandRunner::trust(const RepoResult& res) {
    // A trust change counts as a running command as well, so any_running() is true until it ends.
    running_.insert(res.local_path);
    start_worker([res, mailbox = mailbox_.shared()] {
        const Outcome outcome = trust_repository(res.safe_directory);
        if (outcome.ok())
            log.info(repo_prefix(res.name) +
                     QStringLiteral("Depot de confiance : safe.directory %1 ajoute").arg(res.safe_directory));
        else
            log.error(repo_prefix(res.name) +
                      QStringLiteral("safe.directory non ajoute : %1").arg(outcome.error()));
        mailbox->post_to<CommandRunner>([res, outcome](CommandRunner& runner) {
            runner.running_.remove(res.local_path);
            emit runner.trust_finished(res, outcome);
        });
    });
}

} // namespace vh
