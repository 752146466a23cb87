#pragma once

#include "core/askpass.h"

#include <QDialog>

class QLineEdit;

namespace vh {

// "Identification": a server's user name and password, asked for git. The password field is masked and
// its text goes nowhere but to credentials().
class IdentificationDialog : public QDialog {
    Q_OBJECT

  public:
    // user: the name the repository's address already gives (then fixed), or empty.
    IdentificationDialog(QWidget* parent, const QString& host, const QString& user);

    Credentials credentials() const;

  private:
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};

} // namespace vh
