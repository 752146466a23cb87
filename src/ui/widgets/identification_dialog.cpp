/*
 * Builds a form from a PasswordQuestion: the server, the repositories waiting, the warnings that
 * apply, then the two fields and the buttons. The constructor fills the repositories row through
 * show_repositories(), which can be called again later to change it. credentials() reads the
 * fields as they stand, whichever button closed the dialog, so the caller has to look at the
 * dialog's result first.
 */
#include "identification_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vh {

namespace {

// PlainText keeps Qt from reading markup in a host or repository name, which it would otherwise
// guess from the text.
QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

IdentificationDialog::IdentificationDialog(QWidget* parent, const PasswordQuestion& question)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Identification"));
    auto* form = new QFormLayout(this);
    form->addRow(
        plain_label(QStringLiteral("Le serveur %1 demande un identifiant.").arg(question.host), this));
    repositories_ = plain_label({}, this);
    repositories_->setObjectName(QStringLiteral("repositories"));
    // The row must be in the form before show_repositories() runs, since that finds it by its
    // field to show or hide it.
    form->addRow(QStringLiteral("Pour"), repositories_);
    show_repositories(question.repositories);
    if (question.plain) {
        QLabel* warning =
            plain_label(QStringLiteral("Connexion non chiffree : le mot de passe circule en clair."), this);
        warning->setObjectName(QStringLiteral("plain"));
        form->addRow(warning);
    }
    if (question.refused) {
        QLabel* refused = plain_label(
            QStringLiteral("Identifiant ou mot de passe refuse par le serveur : verifiez-les."), this);
        refused->setObjectName(QStringLiteral("refused"));
        form->addRow(refused);
    }
    const QString& user = question.user;

    // Asked again after a refusal, the user name typed stays: the password is what is mistyped most.
    user_ = new QLineEdit(user.isEmpty() ? question.refused_user : user, this);
    user_->setAccessibleName(QStringLiteral("Utilisateur"));
    // A name given by the question wins over the refused one and cannot be edited; a refused name
    // is only a starting value.
    user_->setReadOnly(!user.isEmpty());
    form->addRow(QStringLiteral("Utilisateur"), user_);
    password_ = new QLineEdit(this);
    password_->setAccessibleName(QStringLiteral("Mot de passe"));
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Mot de passe"), password_);

    auto* buttons = new QDialogButtonBox(this);
    // The role, not the text, decides which of the two signals below a button raises.
    for (const auto& [text, role] : {std::pair{QStringLiteral("OK"), QDialogButtonBox::AcceptRole},
                                     std::pair{QStringLiteral("Annuler"), QDialogButtonBox::RejectRole}}) {
        QPushButton* button = buttons->addButton(text, role);
        button->setAccessibleName(text);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    (user_->text().isEmpty() ? user_ : password_)->setFocus();
}

void IdentificationDialog::show_repositories(const QStringList& repositories) {
    // One repository shows its name, three show "3 depots"; for an empty list the text does not
    // matter, as the row is hidden.
    repositories_->setText(repositories.size() == 1 ? repositories.first()
                                                    : QStringLiteral("%1 depots").arg(repositories.size()));
    // The cast relies on the constructor having installed a QFormLayout; another kind of layout
    // there would break it.
    auto* form = static_cast<QFormLayout*>(layout());
    form->setRowVisible(repositories_, !repositories.isEmpty());
}

Credentials IdentificationDialog::credentials() const {
    return {user_->text(), password_->text()};
}

} // namespace vh
