#pragma once

#include <QLabel>

namespace vh {

// The window's status line ("Verification en cours...", "993/1000 depots a jour"). Screen readers know
// it as a status bar, whose every new text they read out: the end of a check is announced.
class StatusLine : public QLabel {
    Q_OBJECT

  public:
    explicit StatusLine(QWidget* parent);
};

} // namespace vh
