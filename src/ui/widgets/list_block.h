#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

namespace vh {

// A list row is cut short beyond this width: cards fit the default window.
inline constexpr int ROW_MAX_PX = 600;

// One line of a list block: an optional coloured lead (a hash, a status column), then the text.
struct BlockLine {
    QString lead;
    QString text;
    QColor lead_colour;
    QColor colour;
    QFont lead_font;
    QFont font;
    int left = 0;  // the margin on each side
    int above = 0; // space above the line
    int below = 0;
    Qt::TextElideMode elide = Qt::ElideRight; // a path is cut in its middle, so that its file's name stays
};

// A section of a card (its title, its rows, its "... et n autres" line) as one widget that keeps its
// lines as plain data and draws them itself: a card costs a few widgets rather than a label per line, so
// hundreds of cards stay quick to build and light, and the text is drawn as it is, never read as markup.
// It asks for its widest line's width, at most ROW_MAX_PX, and accepts less down to its leads: a line
// wider than the block is cut short with "...", the whole text in the tooltip. The lines stay readable
// for screen readers and tests ("texts": each lead and text in order).
class ListBlock : public QWidget {
  public:
    ListBlock(const QList<BlockLine>& lines, QWidget* parent);

    QSize sizeHint() const override { return natural_; }
    QSize minimumSizeHint() const override { return minimum_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool cut() const;

    QList<BlockLine> lines_;
    QSize natural_;
    QSize minimum_;
};

} // namespace vh
