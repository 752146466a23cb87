#pragma once

#include <QString>
#include <QStringList>

namespace vh {

// Outside text (git's messages) cut to what a card or a box can show: at most max_lines lines of at
// most max_chars characters, with "..." where something was left out.
inline QString brief(const QString& text, int max_lines, int max_chars) {
    QStringList lines;
    qsizetype start = 0;
    bool cut = false;
    while (start <= text.size()) {
        if (lines.size() == max_lines) {
            cut = true;
            break;
        }
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        QString line = text.mid(start, std::min<qsizetype>(end - start, max_chars));
        if (end - start > max_chars) line += QStringLiteral("...");
        lines << line;
        start = end + 1;
    }
    if (cut) lines << QStringLiteral("...");
    return lines.join(u'\n');
}

// Outside text for a tooltip, which the toolkit would read as markup when it looks like some: escaped,
// and shown with its line breaks and spaces as they are.
inline QString plain_tooltip(const QString& text) {
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

inline constexpr int CARD_ERROR_LINES = 4;
inline constexpr int BOX_LINES = 20;
inline constexpr int LINE_CHARS = 300;

} // namespace vh
