#pragma once

#include "repos/repo_result.h"

#include <QList>
#include <QStringList>

namespace vh::test {

// A result in that state, as a check gives it, for the tests of the list on screen.
inline RepoResult sample_result(const QString& name, RepoState state = RepoState::UpToDate) {
    RepoResult r{.name = name, .url = "http://127.0.0.1:1/" + name + ".git", .relative_path = "../" + name};
    switch (state) {
    case RepoState::UpToDate:
        r.up_to_date = true;
        break;
    case RepoState::UpdateAvailable:
        r.commits = {{"abc1234", "Nouveau"}};
        break;
    case RepoState::Diverged:
        r.commits = {{"abc1234", "Nouveau"}};
        r.local_commits = {{"def5678", "Local"}};
        break;
    case RepoState::Error:
        r.error = QStringLiteral("Erreur fetch : injoignable");
        break;
    case RepoState::ToClone:
        r.needs_clone = true;
        break;
    case RepoState::Checking:
        r.checking = true;
        break;
    }
    return r;
}

// Up-to-date results of those names, in order.
inline QList<RepoResult> sample_results(const QStringList& names) {
    QList<RepoResult> list;
    for (const QString& name : names)
        list << sample_result(name);
    return list;
}

inline QStringList names_of(const QList<RepoResult>& results) {
    QStringList list;
    for (const RepoResult& r : results)
        list << r.name;
    return list;
}

} // namespace vh::test
