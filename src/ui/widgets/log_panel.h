#pragma once

#include "core/panel_line.h"

#include <QFrame>

class QPlainTextEdit;
class QPushButton;

namespace vh {

// The activity panel: its title, "Effacer" and the lines, each stamped with the time it is shown and
// coloured by its tag. Outside text is shown as plain text and cannot pass for a line of the panel's own.
class LogPanel : public QFrame {
    Q_OBJECT

  public:
    explicit LogPanel(QWidget* parent);

    void append_lines(const QList<PanelLine>& lines);
    void clear();
    // The panel's own French menu, at a point of its text.
    void show_menu(const QPoint& at);

    QPlainTextEdit* text() const { return text_; }
    // The panel's height when its text shows that many lines, as it is laid out now.
    int height_for_lines(int lines) const;
    // How many lines it holds.
    int line_count() const;
    QPushButton* clear_button() const { return clear_; }

  signals:
    // Lines were added, or "Effacer" emptied it.
    void lines_changed();

  private:
    QPlainTextEdit* text_ = nullptr;
    QPushButton* clear_ = nullptr;
    bool scroll_to_end_pending_ = false;
};

} // namespace vh
