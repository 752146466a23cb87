#include "redact.h"

namespace vh {

namespace {

bool is_scheme_char(QChar c) {
    return (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'+' || c == u'.' || c == u'-';
}

bool is_word_char(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// Where a user or password part of a URL ends.
bool ends_user(QChar c) {
    return c == u'/' || c == u':' || c == u'@' || c.isSpace();
}
bool ends_password(QChar c) {
    return c == u'/' || c == u'@' || c.isSpace();
}

// "http://" or "https://" begins at scheme_end - 4 or - 5, not inside a longer word.
bool is_http(const QString& text, qsizetype scheme_end) {
    for (const qsizetype length : {4, 5}) {
        const qsizetype start = scheme_end - length;
        if (start < 0) continue;
        const QStringView name = QStringView(text).mid(start, length);
        const bool http = length == 4 ? name.compare(u"http", Qt::CaseInsensitive) == 0
                                      : name.compare(u"https", Qt::CaseInsensitive) == 0;
        if (http && (start == 0 || !is_word_char(text[start - 1]))) return true;
    }
    return false;
}

} // namespace

// A plain scan rather than a regular expression: in the static Windows build, the expression engine
// used from the check's worker threads crashed the program (reproduced under wine).
QString mask_password(const QString& text) {
    if (!text.contains(u'@')) return text;
    QString masked;
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(QLatin1String("://")); at >= 0;
         at = text.indexOf(QLatin1String("://"), at + 3)) {
        if (at == 0 || !is_scheme_char(text[at - 1])) continue;
        qsizetype scheme = at;
        while (scheme > 0 && is_scheme_char(text[scheme - 1]))
            --scheme;
        while (scheme < at && !(text[scheme].unicode() < 128 && text[scheme].isLetter()))
            ++scheme; // a scheme starts with a letter
        if (scheme == at) continue;
        const qsizetype user = at + 3;
        qsizetype end = user;
        while (end < text.size() && !ends_user(text[end]))
            ++end;
        if (end >= text.size()) break;
        qsizetype secret = -1; // where the hidden part starts
        qsizetype secret_end = -1;
        if (text[end] == u':') {
            qsizetype password_end = end + 1;
            while (password_end < text.size() && !ends_password(text[password_end]))
                ++password_end;
            if (password_end < text.size() && text[password_end] == u'@') {
                secret = end + 1; // "scheme://user:secret@" keeps the user
                secret_end = password_end;
            }
        } else if (text[end] == u'@' && end > user && is_http(text, at)) {
            secret = user; // "http(s)://token@" hides it whole; "ssh://git@" names no secret
            secret_end = end;
        }
        if (secret < 0) continue;
        masked += QStringView(text).mid(copied, secret - copied);
        masked += QLatin1String("***");
        copied = secret_end;
        at = secret_end - 2; // the search goes on after the '@'
    }
    if (copied == 0) return text;
    masked += QStringView(text).mid(copied);
    return masked;
}

} // namespace vh
