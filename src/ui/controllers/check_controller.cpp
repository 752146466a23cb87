#include "check_controller.h"

#include "core/git.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/workers.h"
#include "repos/check_all.h"
#include "repos/partial_check.h"

#include <QFileInfo>

namespace vh {

namespace {

std::pair<qint64, QDateTime> stamp_of(const QString& path) {
    const QFileInfo info(path);
    return {info.size(), info.lastModified()};
}

} // namespace

CheckController::CheckController(QObject* parent) : QObject(parent) {
    const bool first_start = !QFileInfo::exists(get_config_path());
    first_reading_ = load_config();
    first_stamp_ = stamp_of(get_config_path());
    if (first_start) first_reading_.reset();
}

namespace {

// What the running check's places show until their results come: each repository's name and folder.
QList<RepoResult> places_of(const QList<RepoEntry>& entries) {
    QList<RepoResult> places;
    for (const RepoEntry& entry : entries) {
        RepoResult place;
        place.name = entry.name;
        place.url = entry.url;
        place.local_path = resolve_relative(entry.path);
        place.relative_path = entry.path;
        place.checking = true;
        places << place;
    }
    return places;
}

} // namespace

// Checks are numbered: the window's buttons and status line belong to the newest one started, and a
// list older than the one on screen is never shown over it.
void CheckController::start(const QList<RepoResult>& on_screen, const QStringList& moved) {
    const int number = ++started_;
    // The start-up reading serves the first check, so that its warnings are written once, unless the
    // file changed since (an edit while the self-update question was open).
    const bool unchanged = first_reading_ && stamp_of(get_config_path()) == first_stamp_;
    const ParsedRepos config = unchanged ? *first_reading_ : load_config();
    first_reading_.reset();
    config_has_problems_ = !config.warnings.isEmpty();
    emit config_problems(config.warnings);
    emit config_is_example(config.example);
    settings_ = config.settings;
    if (config.entries.isEmpty()) {
        shown_ = number;
        emit nothing_to_check();
        return;
    }
    // Without git each repository's card says so, and none is examined: one record says why.
    git_missing_ = !git_found();
    if (git_missing_) {
        log.error(QStringLiteral("Git non trouve dans le PATH"));
        QList<RepoResult> results;
        for (const RepoEntry& entry : config.entries)
            results << RepoResult{.name = entry.name,
                                  .url = entry.url,
                                  .local_path = resolve_relative(entry.path),
                                  .relative_path = entry.path,
                                  .error = GIT_MISSING_TEXT};
        receive(number, results);
        return;
    }
    // Only a partial check needs the list on screen.
    const CheckPlan plan =
        plan_check(config.entries, moved.isEmpty() ? QList<RepoResult>() : on_screen, moved);
    const int total = int(plan.examined.size());
    emit progress(0, total);
    if (plan.kept.isEmpty()) emit places(places_of(plan.examined));
    CommandLimits check_limits = limits();
    if (test_timeout_ms_ > 0) check_limits.timeout_ms = test_timeout_ms_;
    start_worker([plan, number, total, simultaneous = settings_.simultaneous_checks, check_limits,
                  mailbox = mailbox_.shared()] {
        CheckProgress told{
            .examined =
                [&](int count) {
                    mailbox->post_to<CheckController>([number, count, total](CheckController& checks) {
                        if (number == checks.started_) emit checks.progress(count, total);
                    });
                },
            .servers_down =
                [&](const QString& server, int unasked) {
                    mailbox->post_to<CheckController>([server, unasked](CheckController& checks) {
                        emit checks.server_down(server, unasked);
                    });
                }};
        // A check of every repository gives each result as it comes, in its place; a partial one, a
        // few repositories among those kept, gives it whole.
        if (plan.kept.isEmpty())
            told.done = [&](qsizetype index, const RepoResult& result) {
                mailbox->post_to<CheckController>([number, index, result](CheckController& checks) {
                    if (number == checks.started_ && number > checks.shown_)
                        emit checks.arrived(index, {result});
                });
            };
        const QList<RepoResult> checked = check_repos(plan.examined, simultaneous, told, check_limits);
        // Made here, not on the UI thread: a whole check's list, or the kept one with the new results.
        QList<RepoResult> merged = merge_checked(plan.kept, checked);
        mailbox->post_to<CheckController>([number, merged = std::move(merged)](CheckController& checks) {
            checks.receive(number, merged);
        });
    });
}

CommandLimits CheckController::limits() const {
    CommandLimits limits = limits_of(settings_);
    if (test_timeout_ms_ > 0) limits.silence_ms = test_timeout_ms_;
    return limits;
}

void CheckController::receive(int number, const QList<RepoResult>& results) {
    if (number < shown_) {
        log.debug(QStringLiteral("Verification %1 ignoree : la verification %2, plus recente, est affichee")
                      .arg(number)
                      .arg(shown_));
        return;
    }
    shown_ = number;
    emit checked(results);
}

} // namespace vh
