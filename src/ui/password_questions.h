#pragma once

#include "widgets/identification_dialog.h" // a signal's type: complete for the meta-object

#include <QObject>
#include <QPointer>

class QWidget;

namespace vh {

class PasswordChannel;

// git's password questions in the window: the channel the helper asks through, and the one dialog of
// the question it asks now (the repositories that join it added, withdrawn with it).
class PasswordQuestions : public QObject {
    Q_OBJECT

  public:
    explicit PasswordQuestions(QWidget* window);

    PasswordChannel& channel() { return *channel_; }

  signals:
    // The dialog of a question is open.
    void shown(IdentificationDialog* dialog);

  private:
    QWidget* window_;
    PasswordChannel* channel_ = nullptr;
    QPointer<IdentificationDialog> dialog_;
};

} // namespace vh
