#include "identification_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vh {

IdentificationDialog::IdentificationDialog(QWidget* parent, const QString& host, const QString& user)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Identification"));
    auto* form = new QFormLayout(this);
    auto* server = new QLabel(QStringLiteral("Le serveur %1 demande un identifiant.").arg(host), this);
    server->setTextFormat(Qt::PlainText);
    form->addRow(server);

    user_ = new QLineEdit(user, this);
    user_->setAccessibleName(QStringLiteral("Utilisateur"));
    user_->setReadOnly(!user.isEmpty());
    form->addRow(QStringLiteral("Utilisateur"), user_);
    password_ = new QLineEdit(this);
    password_->setAccessibleName(QStringLiteral("Mot de passe"));
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Mot de passe"), password_);

    auto* buttons = new QDialogButtonBox(this);
    for (const auto& [text, role] : {std::pair{QStringLiteral("OK"), QDialogButtonBox::AcceptRole},
                                     std::pair{QStringLiteral("Annuler"), QDialogButtonBox::RejectRole}}) {
        QPushButton* button = buttons->addButton(text, role);
        button->setAccessibleName(text);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    (user.isEmpty() ? user_ : password_)->setFocus();
}

Credentials IdentificationDialog::credentials() const {
    return {user_->text(), password_->text()};
}

} // namespace vh
