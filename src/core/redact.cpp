#include "redact.h"

#include <QRegularExpression>

namespace vh {

QString mask_password(const QString& text) {
    if (!text.contains(u'@')) return text;
    static const QRegularExpression userinfo(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^/\s:@]*):[^\s/@]*@)"));
    QString masked = text;
    masked.replace(userinfo, QStringLiteral("\\1:***@"));
    return masked;
}

} // namespace vh
