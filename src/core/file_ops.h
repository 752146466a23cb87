#pragma once

#include "outcome.h"

#include <QFile>
#include <QString>

namespace vh {

// File steps whose failure the user must understand: each fails with the system's own reason, in the
// user's language.

// Moves from to to; to must not exist.
Outcome rename_file(const QString& from, const QString& to);

// Removes a file; a file that is not there is no failure.
Outcome remove_file(const QString& path);

// Opens file (its name set) for appending only, unbuffered: every write lands at the end of the file,
// also when another program (or another desk on a shared folder) writes to it meanwhile.
Outcome open_for_append(QFile& file);

// Whether another program holds the file open so that it cannot be replaced (Windows: opened without
// sharing deletion, as a spreadsheet holds a workbook or a running program its executable). Never on
// systems where an open file can be replaced; false for a file that is not there.
bool held_open(const QString& path);

// Whether a file that a running program holds open cannot be removed (Windows, a share included): a
// lock file that can be removed is then nobody's.
extern const bool HELD_FILES_RESIST_REMOVAL;

// Moves a file to the system's trash under its own name: where it went, or why the trash could not take it.
Expected<QString> move_to_trash(const QString& path);

// What a file is as it stands, never following a link.
enum class FileKind { Missing, Regular, Link, Folder, Special /* FIFO, device, socket */ };
FileKind file_kind(const QString& path);

// Copies source as it is now into target (which must not exist): a regular file, never more than the
// size it has when the copy starts and never after deadline_ms; a link as a link (where links cannot be
// made, a text file holding its target, as git writes one). A FIFO, a device or a socket is refused
// without being opened.
Outcome copy_as_is(const QString& source, const QString& target, int deadline_ms);

} // namespace vh
