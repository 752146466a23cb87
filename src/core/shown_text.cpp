#include "shown_text.h"

#include <QStringList>

namespace vh {

bool invisible_format(char32_t c) {
    return QChar::category(c) == QChar::Other_Format;
}

QString escaped(const QString& text, QLatin1String line_break, bool (*escape)(char32_t)) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair) c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        if (c == u'\n' && line_break.size() > 0)
            out += line_break;
        else if (escape(c))
            out += QStringLiteral("\\x{%1}").arg(unsigned(c), 2, 16, QChar(u'0'));
        else
            out += QStringView(text).mid(i, pair ? 2 : 1);
        if (pair) ++i;
    }
    return out;
}

QString escape_invisible(const QString& text) {
    return escaped(text, QLatin1String(), invisible_format);
}

QString brief(const QString& text, int max_lines, int max_chars) {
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

} // namespace vh
