#pragma once

#include <QString>

namespace vh {

// A French line for the failures users meet most, from git's own message: credentials, a repository
// or a server that is not there, a certificate, a server error, a lock, a full disk, an unknown ssh
// host key, the update's own refusals. Empty when none applies (a git that speaks another language
// keeps its own words).
QString explain_git_failure(const QString& git_text);

// failure ("Erreur fetch : {git's text}") with its explanation on the line before, when there is one.
QString with_explanation(const QString& failure);

} // namespace vh
