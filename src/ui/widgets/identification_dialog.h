#pragma once

#include "core/askpass.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace vh {

// "Identification": a server's user name and password, asked for git. The password field is masked and
// its text goes nowhere but to credentials().
class IdentificationDialog : public QDialog {
    Q_OBJECT

  public:
    // The question's user: the name the repository's address already gives (then fixed), or empty.
    IdentificationDialog(QWidget* parent, const PasswordQuestion& question);

    Credentials credentials() const;
    // The repositories waiting for the answer: one by its name, several by their number.
    void show_repositories(const QStringList& repositories);

  private:
    QLabel* repositories_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};

} // namespace vh
