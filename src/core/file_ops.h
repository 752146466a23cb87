#pragma once

#include <QString>

namespace vh {

// File steps whose failure the user must understand: each returns an empty text on success, else the
// system's own reason, in the user's language.

// Moves from to to; to must not exist.
QString rename_file(const QString& from, const QString& to);

// Removes a file; a file that is not there is no failure.
QString remove_file(const QString& path);

} // namespace vh
