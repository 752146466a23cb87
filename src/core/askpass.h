#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vh {

// Passwords asked in the window. git's GIT_ASKPASS is this program in its helper mode: git starts it
// with its question, the helper hands the question to the running window through a local channel only
// this user can open, and prints the answer for git. Each command that may ask carries a secret of its
// own in git's environment; a question without a live secret gets no dialog and no answer. An accepted
// answer stays in memory for the program's life, per server and user, and goes to git only; a refused
// one is forgotten. Nothing is written: a credential helper the user configured is told by git.

// What git's environment tells the helper.
inline constexpr char CHANNEL_VARIABLE[] = "VARNHOLT_CANAL";
inline constexpr char SECRET_VARIABLE[] = "VARNHOLT_SECRET";
inline constexpr char WINDOW_VARIABLE[] = "VARNHOLT_FENETRE"; // the window's process id

// What git asks: "Username for 'http://host:3000': ", "Password for 'http://bob@host:3000': ".
struct GitQuestion {
    enum class Kind { User, Password, Other };
    Kind kind = Kind::Other;
    QString server; // what the answer is for: scheme, host and port ("https://host:443")
    QString host;   // the server as the user names it: "host:3000"
    QString user;   // the user the URL names, if any
};
GitQuestion read_git_question(const QString& prompt);

// What the window asks the person: a server's user name and password, for one or more repositories.
struct PasswordQuestion {
    QString server;           // what the answer is for (scheme, host, port): the answer goes back with it
    QString host;             // as the user names it
    QString user;             // the one the address already gives, or empty
    bool plain = false;       // http: the password would travel unencrypted
    QStringList repositories; // those waiting for the answer, when their commands named them
    // The server refused the answer given for it in this round: asked again, with that answer's user.
    bool refused = false;
    QString refused_user;
};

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
// The repository this thread's commands work for, named in the password dialog, while one lives.
struct ForRepository {
    explicit ForRepository(const QString& name);
    ~ForRepository();
    ForRepository(const ForRepository&) = delete;
    ForRepository& operator=(const ForRepository&) = delete;

  private:
    QString name_;
    const QString* before_; // the one it stands in for on this thread
};
// The first command of a round to a password server goes alone; the others wait until it has asked
// the window or ended (TURN_WAIT_MS at most), so that a stored password out of date is sent, refused and
// erased by git once, and never by several commands side by side. Nothing waits for a server that
// is not http(s) (server empty), nor where no window asks (no channel, or NoPasswordDialog).
class ServerTurn {
  public:
    inline static constexpr int TURN_WAIT_MS = 5000;
    explicit ServerTurn(const QString& server);
    ~ServerTurn();
    ServerTurn(const ServerTurn&) = delete;
    ServerTurn& operator=(const ServerTurn&) = delete;

  private:
    QString opened_; // the server this command goes first to
};
// While one lives on a thread, that thread's commands ask nobody: a password question gets the answer
// the session keeps for its server, or fails at once, and Git Credential Manager answers only from what
// it stored. For commands that nobody asked for (the watch), which must never open a dialog.
struct NoPasswordDialog {
    NoPasswordDialog();
    ~NoPasswordDialog();
    NoPasswordDialog(const NoPasswordDialog&) = delete;
    NoPasswordDialog& operator=(const NoPasswordDialog&) = delete;
};
// Whether a command to that password server goes first in its round and has not yet asked or ended,
// or one waits for a person's answer about it: another command to it would only wait too.
bool server_waits(const QString& server);
// Whether the command waits for a person: its time limit stands still.
bool ticket_on_hold(const QString& secret);
// What the questions of that command came to; the secret is dead afterwards.
struct AskOutcome {
    QString cancelled_host; // the user cancelled (or never answered) for that server
    QString answered_host;  // an answer went to git for that server
};
// refused: the server refused what git sent; the answer the window gave, if it gave one, is forgotten.
AskOutcome close_password_ticket(const QString& secret, bool refused = false);

// The window's side.

bool ticket_open(const QString& secret);
// Whether the command's questions get only the answers the session keeps, never a dialog
// (NoPasswordDialog).
bool ticket_kept_only(const QString& secret);
// The repository the command works for (ForRepository), empty when none was named.
QString ticket_repository(const QString& secret);
// The window has the question about that server: the commands waiting for their turn go.
void open_server(const QString& server);
void hold_ticket(const QString& secret, bool held, const QString& server = {});
void note_cancelled(const QString& secret, const GitQuestion& question);
// An answer to the question: kept for the command's next question (git asks the user name, then the
// password) and for every later command to that server and user, until it is refused.
void note_answered(const QString& secret, const GitQuestion& question, const Credentials& credentials,
                   qint64 asker = 0);
// The process that got a command's password asks again about that server (asker: the helper's
// asking_process): the server refused it (Git LFS asks again without end; another git process, a
// submodule's fetch, asks afresh and is no refusal). That answer is forgotten as close_password_ticket
// forgets a refused one, so that no answer the server refused is sent again by itself. True when so.
bool note_asked_again(const QString& secret, const GitQuestion& question, qint64 asker);
// The answer this command or the session already has for the question, if any.
std::optional<Credentials> answer_for(const QString& secret, const GitQuestion& question);
// Whether the user cancelled that server's question in this round: the other commands are not asked.
bool cancelled_in_round(const QString& server);
// The round is over: its cancellations and turns are forgotten (the accepted answers stay).
void end_password_round();
// The user of the answer the server refused in this round, when it refused one since the last it took.
std::optional<QString> refused_user(const QString& server);
// Every answer is forgotten (tests).
void forget_passwords();

} // namespace vh
