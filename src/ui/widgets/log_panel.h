#pragma once

#include "core/mailbox.h"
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
    ~LogPanel() override; // the log's failures are told nowhere any more

    // The log's write failures as lines of the panel, from any thread; one the log met before (a disk
    // full at start) at once.
    void tell_log_failures();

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
    OwnMailbox mailbox_{this}; // the log's failures, from the thread that met them
};

} // namespace vh
