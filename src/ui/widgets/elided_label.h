#pragma once

#include <QLabel>

namespace vh {

// A label of outside text that never widens its card past the list: it asks for its whole text's width
// but accepts less, each line cut with "..." (at its end, or in its middle so that a path keeps its
// file's own name), the whole text in the tooltip while something is cut. text() and the accessible
// name stay whole.
class ElidedLabel : public QLabel {
  public:
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent);

    QSize minimumSizeHint() const override;
    // Whether the text is cut at the label's present width.
    bool cut() const;
    // What it paints at its present width.
    QString shown() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    Qt::TextElideMode mode_;
};

} // namespace vh
