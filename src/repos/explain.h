#pragma once

#include <QList>
#include <QString>

namespace vh {

// Where the address of the server comes from, which a repository that is not there asks to check.
enum class Address {
    Config, // config.ini's url: a clone
    Origin, // the working copy's origin remote: a check, an update
};

// A French line for the failures users meet most, from the message git printed with what the servers
// users have (Apache with git-http-backend, sshd, git daemon, gitolite, hosting services) told it:
// credentials, a repository or a server that is not there, a certificate, a server error, a lock, a
// full disk, an unknown ssh host key, the update's own refusals. Empty when none applies (a git that
// speaks another language keeps its own words). Only git's own lines are read: what a server writes
// (after "remote:" or "remote error:") is the server's, whatever it says.
QString explain_git_failure(const QString& git_text, Address address);

// failure ("Erreur fetch : {git's text}") with its explanation on the line before, when there is one;
// the server's own lines shown as its words: "Le serveur dit : ...".
QString with_explanation(const QString& failure, Address address);

// explained (with_explanation of a check's or an update's failure) with the working copy's origin
// address (masked) under its advice when git says no repository is there, which the advice asks to
// check; as it is otherwise.
QString with_origin_address(QString explained, const QString& git_text, const QString& origin_url);

// Whether git's message says the server did not answer (it accepted the connection and said nothing
// within the limit) or could not be reached (refused, unknown, no route): its other repositories
// would fail the same way.
bool server_unreachable(const QString& git_text);

// Whether git's message says the server has no repository at that address (or does not share it).
bool repository_missing(const QString& git_text);

// Whether git's message says an http(s) server asks for a user name and password that git could not
// give.
bool needs_password(const QString& git_text);

// Every text the table looks for in git's message, for the tests that hold each to a real message.
QList<QLatin1String> explanation_patterns();

} // namespace vh
