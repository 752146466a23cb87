#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vh {

// Passwords asked in the window. git's GIT_ASKPASS is this program in its helper mode: git starts it
// with its question, the helper hands the question to the running window through a local channel only
// this user can open, and prints the answer for git. Each command that may ask carries a secret of its
// own in git's environment; a question without a live secret gets no dialog and no answer. Answers
// stay in memory, for one round (a check, a command), and go to git only.

// What git's environment tells the helper.
inline constexpr char CHANNEL_VARIABLE[] = "VARNHOLT_CANAL";
inline constexpr char SECRET_VARIABLE[] = "VARNHOLT_SECRET";

// What git asks: "Username for 'http://host:3000': ", "Password for 'http://bob@host:3000': ".
struct GitQuestion {
    enum class Kind { User, Password, Other };
    Kind kind = Kind::Other;
    QString host; // the server the answer is for: "host:3000"
    QString user; // the user the URL names, if any
};
GitQuestion read_git_question(const QString& prompt);

// A URL's server as the user names it: "host", or "host:port" with a port; empty when it has no host.
QString server_of(const QString& url);

struct Credentials {
    QString user;
    QString password;
};

// The commands' side, from any thread.

// Where git's questions go: the helper program and the window's channel. An empty channel: nobody is
// asked, and git fails as it does without a window.
void set_password_channel(const QString& helper, const QString& channel);

// One command's claim to answers: its secret, and what git's environment gets for it (empty when no
// window listens).
struct PasswordTicket {
    QString secret;
    QStringList environment;
};
PasswordTicket open_password_ticket();
// While one lives on a thread, that thread's commands ask nobody: a password question fails at once, as
// without a window, and Git Credential Manager answers only from what it stored. For commands that
// nobody asked for (the watch), which must never open a dialog.
struct NoPasswordDialog {
    NoPasswordDialog();
    ~NoPasswordDialog();
    NoPasswordDialog(const NoPasswordDialog&) = delete;
    NoPasswordDialog& operator=(const NoPasswordDialog&) = delete;
};
// Whether the command waits for a person: its time limit stands still.
bool ticket_on_hold(const QString& secret);
// What the questions of that command came to; the secret is dead afterwards.
struct AskOutcome {
    QString cancelled_host; // the user cancelled (or never answered) for that server
    QString answered_host;  // an answer went to git for that server
};
AskOutcome close_password_ticket(const QString& secret);

// The window's side.

bool ticket_open(const QString& secret);
void hold_ticket(const QString& secret, bool held);
void note_cancelled(const QString& secret, const QString& host);
// An answer for that server: kept for the command's next question (git asks the user name, then the
// password) and for the other commands of the round.
void note_answered(const QString& secret, const QString& host, const Credentials& credentials);
// The answer this command or its round already has for that server, if any.
std::optional<Credentials> answer_for(const QString& secret, const QString& host);
// Whether the user cancelled that server's question in this round: the other commands are not asked.
bool cancelled_in_round(const QString& host);
// The round is over: its answers and cancellations are forgotten.
void end_password_round();

} // namespace vh
