#pragma once

#include "repos/config.h"
#include "support/git_fixture.h"

#include <QList>
#include <QString>

namespace bench {

// Puts the clone at path in the i-th of three states (up to date, three behind, local changes) and
// returns the git commands a check runs there, as a shell would run them.
QString mixed_state(const QString& path, int i);

// count clones of remote (which has at least three commits more than its first) named prefix-0...,
// in mixed states.
struct RepoSet {
    QList<vh::RepoEntry> entries;
    QString script; // the check's git commands, one repository after the other
    QByteArray config; // their config.ini sections
};
RepoSet make_repo_set(vh::test::GitWorld& world, const QString& remote, const QString& prefix, int count);

// Wall seconds of sh running script, its output thrown away; -1 when sh could not run it.
double run_shell(const QString& script);

} // namespace bench
