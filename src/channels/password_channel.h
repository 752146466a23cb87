#pragma once

#include "core/askpass.h"

#include <QList>
#include <QLocalServer>
#include <QPointer>
#include <QTimer>

#include <optional>

class QLocalSocket;

namespace vh {

class ConnectionLimit;

// The window's end of the channel git's password questions come through: a local socket only this
// user can open. A question carrying a live secret waits, its command's time limit stopped, for the
// one answer about its server; the answer goes back to the helper that asked, and nowhere else.
// Whoever shows the question (the window's dialog) hears `question` and gives `answer`.
class PasswordChannel : public QObject {
    Q_OBJECT

  public:
    inline static constexpr int QUESTION_MS = 5 * 60 * 1000;

    explicit PasswordChannel(QObject* parent);
    ~PasswordChannel() override; // git asks nobody any more

    // The program git starts with its question: this one, unless a test says otherwise.
    void use_helper(const QString& program);
    QString server_name() const { return server_.fullServerName(); }
    // A question nobody answers is withdrawn, as if cancelled, after this long.
    int question_ms = QUESTION_MS;

    // The answer to the question about server: the credentials, or none when the person cancelled.
    void answer(const QString& server, const std::optional<Credentials>& credentials);

  signals:
    // Git needs a user name and password. One question at a time; answer() settles it.
    void question(const PasswordQuestion& question);
    // More repositories wait for the question that is out.
    void question_joined(const PasswordQuestion& question);
    // Nobody answered in time: the question is settled as cancelled.
    void question_withdrawn(const QString& server);

  private:
    struct Waiting {
        QPointer<QLocalSocket> socket;
        QString secret;
        GitQuestion question;
        qint64 asker = 0; // the process asking (asking_process)
    };
    void receive(QLocalSocket* socket);
    void ask_next();
    void settle(const PasswordQuestion& question, const std::optional<Credentials>& answer);

    QLocalServer server_;
    ConnectionLimit* limit_ = nullptr;
    QList<Waiting> waiting_;
    std::optional<PasswordQuestion> asking_; // the question that is out
    QTimer question_timer_;
};

// The helper mode: hands git's question (prompt) to the window named in git's environment, prints its
// answer for git and returns 0; returns 1 with nothing printed when there is no answer.
int answer_git_question(const QString& prompt);

} // namespace vh
