#include "list_block.h"

#include "brief.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace vh {

namespace {

int line_height(const BlockLine& line) {
    return std::max(QFontMetrics(line.lead_font).height(), QFontMetrics(line.font).height());
}

} // namespace

ListBlock::ListBlock(const QList<BlockLine>& lines, QWidget* parent) : QWidget(parent), lines_(lines) {
    int width = 1;
    int height = 0;
    bool cut = false;
    QStringList texts;
    QStringList whole;
    for (const BlockLine& line : lines) {
        // Two pixels more: advances are rounded, and a line that fits must never be cut short.
        const int natural = QFontMetrics(line.lead_font).horizontalAdvance(line.lead) +
                            QFontMetrics(line.font).horizontalAdvance(line.text) + 2;
        cut = cut || natural > ROW_MAX_PX;
        width = std::max(width, std::min(natural, ROW_MAX_PX) + 2 * line.left);
        height += line.above + line_height(line) + line.below;
        if (!line.lead.isEmpty()) texts << line.lead;
        texts << line.text;
        whole << line.lead + line.text;
    }
    setFixedSize(width, height);
    setProperty("texts", texts);
    setAccessibleName(whole.join(u'\n'));
    if (cut) setToolTip(plain_tooltip(whole.join(u'\n')));
}

void ListBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    int top = 0;
    for (const BlockLine& line : lines_) {
        top += line.above;
        const int height = line_height(line);
        if (top > this->height()) break;
        const QFontMetrics lead_metrics(line.lead_font);
        const QFontMetrics text_metrics(line.font);
        const int baseline = top + (height + text_metrics.ascent() - text_metrics.descent()) / 2;
        int x = line.left;
        if (!line.lead.isEmpty()) {
            painter.setFont(line.lead_font);
            painter.setPen(line.lead_colour);
            painter.drawText(x, baseline, line.lead);
            x += lead_metrics.horizontalAdvance(line.lead);
        }
        painter.setFont(line.font);
        painter.setPen(line.colour);
        painter.drawText(x, baseline,
                         text_metrics.elidedText(line.text, Qt::ElideRight, width() - line.left - x));
        top += height + line.below;
    }
}

} // namespace vh
