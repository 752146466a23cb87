#pragma once

#include "core/askpass.h"

#include <QList>
#include <QLocalServer>
#include <QPointer>

class QLocalSocket;

namespace vh {

class IdentificationDialog;

// The window's end of the channel git's password questions come through: a local socket only this
// user can open. A question carrying a live secret waits, its command's time limit stopped, for the
// one dialog of its server; the answer goes back to the helper that asked, and nowhere else.
class PasswordChannel : public QObject {
    Q_OBJECT

  public:
    inline static constexpr int QUESTION_MS = 5 * 60 * 1000;

    explicit PasswordChannel(QWidget* window);
    ~PasswordChannel() override; // git asks nobody any more

    // The program git starts with its question: this one, unless a test says otherwise.
    void use_helper(const QString& program);
    QString server_name() const { return server_.fullServerName(); }
    // A dialog nobody answers closes as if cancelled after this long.
    int question_ms = QUESTION_MS;

  signals:
    void dialog_shown(IdentificationDialog* dialog);

  private:
    struct Waiting {
        QPointer<QLocalSocket> socket;
        QString secret;
        GitQuestion question;
    };
    void _receive(QLocalSocket* socket);
    void _ask_next();
    void _settle(const QString& host, const std::optional<Credentials>& answer);

    QWidget* window_;
    QLocalServer server_;
    QList<Waiting> waiting_;
    QPointer<IdentificationDialog> dialog_;
};

// The helper mode: hands git's question (prompt) to the window named in git's environment, prints its
// answer for git and returns 0; returns 1 with nothing printed when there is no answer.
int answer_git_question(const QString& prompt);

} // namespace vh
