#include "redact.h"

#include <QRegularExpression>

namespace vh {

QString mask_password(const QString& text) {
    if (!text.contains(u'@')) return text;
    // "scheme://user:secret@" keeps the user; "http(s)://token@" (a token as user name, no password)
    // hides it whole. Other schemes keep a lone user name ("ssh://git@host" names no secret).
    static const QRegularExpression with_password(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^/\s:@]*):[^\s/@]*@)"));
    static const QRegularExpression token(QStringLiteral(R"((\b[Hh][Tt][Tt][Pp][Ss]?://)[^/\s:@]+@)"));
    QString masked = text;
    masked.replace(with_password, QStringLiteral("\\1:***@"));
    masked.replace(token, QStringLiteral("\\1***@"));
    return masked;
}

} // namespace vh
