/*
 * Draws a label's text one elided line at a time while text() keeps the whole; painting, the cut
 * test and the tooltip all go through shown(), so that they agree at any width.
 */
#include "elided_label.h"

#include "window_parts.h"

#include <QPainter>
#include <QStyle>

namespace vh {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("...")) + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
}

QString ElidedLabel::shown() const {
    const int width = contentsRect().width();
    // elidedText() works on a single line, so each line is elided by itself; the number of lines,
    // and with it the height, does not change.
    QStringList lines = text().split(u'\n');
    for (QString& line : lines)
        line = fontMetrics().elidedText(line, mode_, width);
    return lines.join(u'\n');
}

bool ElidedLabel::cut() const {
    return shown() != text();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shown(),
                          foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    set_plain_tooltip(this, cut() ? text() : QString());
}

} // namespace vh
