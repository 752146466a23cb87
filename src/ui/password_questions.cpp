/*
 * Opens a dialog for each question the channel signals and hands the result back under that
 * question's server: the credentials when accepted, nullopt for any other ending. Questions that
 * join or are withdrawn act on the dialog still open, if there is one.
 */
#include "password_questions.h"

#include "channels/password_channel.h"
#include "widgets/identification_dialog.h"

namespace vh {

PasswordQuestions::PasswordQuestions(QWidget* window) : QObject(window), window_(window) {
    channel_ = new PasswordChannel(this);
    // One dialog at a time: the channel asks the next question once this one is answered.
    connect(channel_, &PasswordChannel::question, this, [this](const PasswordQuestion& question) {
        auto* dialog = new IdentificationDialog(window_, question);
        dialog_ = dialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::finished, this, [this, server = question.server, dialog](int result) {
            // The deletion that WA_DeleteOnClose asks for is deferred, so the dialog can still be
            // read here.
            channel_->answer(server, result == QDialog::Accepted ? std::optional(dialog->credentials())
                                                                 : std::nullopt);
        });
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        emit shown(dialog);
    });
    connect(channel_, &PasswordChannel::question_joined, this, [this](const PasswordQuestion& question) {
        if (dialog_) dialog_->show_repositories(question.repositories);
    });
    connect(channel_, &PasswordChannel::question_withdrawn, this, [this] {
        // Rejecting runs the finished handler above, so the channel gets nullopt for a withdrawn
        // question too.
        if (dialog_) dialog_->reject();
    });
}

} // namespace vh
