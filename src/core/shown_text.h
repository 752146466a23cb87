#pragma once

#include <QLatin1String>
#include <QString>

namespace vh {

// Outside text (names, subjects, git's and servers' words) as the program shows it: in the window, the
// boxes, the tray, the panel and the log.

// Format characters (Unicode's Cf: the bidirectional controls such as U+202E, zero-width spaces and
// joiners, tags) change how the text around them is shown, or show nothing at all.
bool invisible_format(char32_t c);

// Each code point of text in turn, the characters `escape` picks written as "\x{..}"; a line break
// becomes `line_break` when one is given.
QString escaped(const QString& text, QLatin1String line_break, bool (*escape)(char32_t));

// Outside text for the window: its invisible format characters written escaped as in the log, so that
// a name or a subject shows as it is stored (U+202E cannot reorder it).
QString escape_invisible(const QString& text);

// Outside text cut to what a card or a box can show: at most max_lines lines of at most max_chars
// characters, with "..." where something was left out.
QString brief(const QString& text, int max_lines, int max_chars);

inline constexpr int CARD_ERROR_LINES = 4;
inline constexpr int BOX_LINES = 20;
inline constexpr int LINE_CHARS = 300;

} // namespace vh
