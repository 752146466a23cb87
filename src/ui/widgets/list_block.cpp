/*
 * Measures the lines once, in the constructor, then draws them at whatever width the layout gives.
 * The size hints, the cut test and the painting share the same measuring helpers, so a change to
 * one of these helpers moves all three together.
 */
#include "list_block.h"

#include "window_parts.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace vh {

namespace {

// The taller of the two fonts, so that neither the lead nor the text runs into the next line.
int line_height(const BlockLine& line) {
    return std::max(QFontMetrics(line.lead_font).height(), QFontMetrics(line.font).height());
}

// Two pixels more: advances are rounded, and a line that fits must never be cut short.
int text_width(const BlockLine& line) {
    return QFontMetrics(line.font).horizontalAdvance(line.text) + 2;
}

int lead_width(const BlockLine& line) {
    return QFontMetrics(line.lead_font).horizontalAdvance(line.lead);
}

} // namespace

ListBlock::ListBlock(const QList<BlockLine>& lines, QWidget* parent) : QWidget(parent), lines_(lines) {
    // Starting from 1, an empty list still gives a valid size, 1 by 0.
    int width = 1;
    int least = 1;
    int height = 0;
    QStringList texts;
    QStringList whole;
    for (const BlockLine& line : lines) {
        const int lead = lead_width(line) + 2 * line.left;
        // The cap covers lead and text but not the margins: with left 10, a lead of 50 and a text
        // of 700, the line asks for min(70 + 702, 620) = 620.
        width = std::max(width, std::min(lead + text_width(line), ROW_MAX_PX + 2 * line.left));
        least = std::max(least, lead + QFontMetrics(line.font).horizontalAdvance(QStringLiteral("...")));
        height += line.above + line_height(line) + line.below;
        if (!line.lead.isEmpty()) texts << line.lead;
        texts << line.text;
        whole << line.lead + line.text;
    }
    natural_ = {width, height};
    // A very short text can be narrower than "...", so the minimum is held to the natural width.
    minimum_ = {std::min(least, width), height};
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setProperty("texts", texts);
    setAccessibleName(whole.join(u'\n'));
}

bool ListBlock::cut() const {
    return std::any_of(lines_.begin(), lines_.end(), [this](const BlockLine& line) {
        return line.left + lead_width(line) + text_width(line) > width() - line.left;
    });
}

void ListBlock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    QStringList whole;
    if (cut())
        for (const BlockLine& line : std::as_const(lines_))
            whole << line.lead + line.text;
    set_plain_tooltip(this, whole.join(u'\n'));
}

void ListBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    int top = 0;
    for (const BlockLine& line : lines_) {
        top += line.above;
        const int height = line_height(line);
        // Lines go downwards: once one starts below the widget, none after it can show.
        if (top > this->height()) break;
        const QFontMetrics text_metrics(line.font);
        // Centres the text's font in the line, and the lead shares its baseline: with a height of
        // 20, an ascent of 14 and a descent of 4, it lies 15 below the top, leaving 1 pixel on
        // each side.
        const int baseline = top + (height + text_metrics.ascent() - text_metrics.descent()) / 2;
        int x = line.left;
        if (!line.lead.isEmpty()) {
            painter.setFont(line.lead_font);
            painter.setPen(line.lead_colour);
            painter.drawText(x, baseline, line.lead);
            x += lead_width(line);
        }
        painter.setFont(line.font);
        painter.setPen(line.colour);
        painter.drawText(x, baseline,
                         text_metrics.elidedText(line.text, line.elide, width() - line.left - x));
        top += height + line.below;
    }
}

} // namespace vh
