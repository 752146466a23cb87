#pragma once

#include "self_update.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vh {

// Starts the updated program without waiting. With the Windows steps: writes _update.bat in the
// program folder and runs it through cmd without a window; it waits for the old program to end, starts
// the new one, deletes the old file and itself. Elsewhere: starts the executable again, detached, in
// its folder.
// On failure, the message says why the program could not be started again.
Outcome relaunch_program(const SelfUpdateTarget& target);

// The lines of _update.bat, CR LF ended, for the executable exe_name in folder (native separators, as
// the script should name them), to be written in code_page. It first sets the console to that page, so
// that a code page the user chose does not change how cmd reads the rest; waits until the old
// program, old_name, has ended, that is until its file can be deleted (at most 30 s), then starts the
// executable in its folder and deletes itself. '%' are doubled so that cmd does not expand them.
QString relaunch_script(const QString& folder, const QString& exe_name, const QString& old_name,
                        unsigned code_page);

// How the script's text is converted to a code page (WideCharToMultiByte): without best-fit
// characters, and told when a character has no equivalent, except where Windows refuses those
// (UTF-8, UTF-7, GB18030 and the other pages its documentation lists): there the flags are 0 and no
// used-default pointer is passed. The round trip check after the conversion holds for every page.
struct CodePageConversion {
    unsigned long flags = 0;
    bool report_default = false;
};
inline constexpr unsigned long NO_BEST_FIT_CHARS = 0x400; // WC_NO_BEST_FIT_CHARS
CodePageConversion code_page_conversion(unsigned code_page);

// _update.bat for exe_path in bytes that cmd reads back exactly (platform half): on Windows in the
// console's code page, with the short form of the path when that page lacks one of its characters;
// fails with why when no form works.
Expected<QByteArray> relaunch_script_bytes(const QString& exe_path);

// Starts cmd on the script, detached and without a window (platform half).
Outcome start_script(const QString& script_path);

inline constexpr const char* RELAUNCH_SCRIPT_NAME = "_update.bat";

// A relaunch script still in folder well after an update (it deletes itself once it has started the new
// program): it never ran, as when AppLocker or WDAC blocks scripts there. The line that tells it, once
// (the script goes); none when there is none, or when it is the one that has just started this program.
inline constexpr int RELAUNCH_SCRIPT_SECONDS = 60;
std::optional<QString> relaunch_that_did_not_happen(const QString& folder,
                                                    const QDateTime& now = QDateTime::currentDateTime());

} // namespace vh
