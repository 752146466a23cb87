#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

namespace vh {

// What happens to a child still running at its time limit.
enum class AtTimeLimit {
    KillTree, // killed with everything it started (reading commands)
    // Transfers (fetch, clone): killed with everything it started once nothing has come from it for the
    // limit, and in any case at its ceiling (TRANSFER_CEILING_MS unless given); a download still
    // receiving data is not hanging.
    KillWhenIdle,
    LetFinish, // left to finish on its own, its output going to files rather than pipes, so that it
               // also survives the end of this program (commands that rewrite a working tree)
};

// A transfer that has received no object data for that long is stopped, whatever messages the server
// keeps sending.
inline constexpr qint64 TRANSFER_CEILING_MS = 10 * 60 * 1000;

// What a transfer's standard error tells of the other end.
struct TransferSigns {
    bool answered = false;  // the server has answered (its first packet came)
    bool receiving = false; // object data came, or the local work on it went on
};
// Reads a transfer's standard error chunk by chunk, as it comes.
using ReadSigns = std::function<TransferSigns(const QByteArray& err_chunk)>;

// How one child process ended.
struct ProcessOutcome {
    bool started = false;
    bool timed_out = false;  // still running at the limit: killed, or left to finish
    bool at_ceiling = false; // a transfer killed at its ceiling, however much it was still sending
    bool unanswered = false; // a transfer killed before the server's first answer
    bool crashed = false;
    int exit_code = 0;
    QByteArray out;     // the head of standard output
    QByteArray err;     // the tail of standard error
    qint64 out_cut = 0; // bytes dropped beyond what is kept
    qint64 err_cut = 0;
    QString start_error; // why it did not start
    QString wait_error;  // why it could not be waited for (it was then killed)
};

// Output as it comes: standard error for a progress display, standard output read without keeping it
// (not with LetFinish, whose output goes to files).
using OutputStream = std::function<void(const QByteArray& chunk)>;

// Whether the child waits for a person (a password asked in the window): the time limit stands still
// meanwhile. Asked a few times a second.
using OnHold = std::function<bool()>;
inline constexpr int HOLD_POLL_MS = 100;

// How a child process is run; fill with designated initialisers, the rest keeps its default.
struct ProcessOptions {
    QString cwd; // empty: the current folder
    int timeout_ms = 30000;
    AtTimeLimit at_limit = AtTimeLimit::KillTree;
    // A transfer (KillWhenIdle): its time without object data, from its start or, when signs tell, from
    // the last data.
    qint64 ceiling_ms = TRANSFER_CEILING_MS;
    // A transfer whose signs tell when the server first answers: until then answer_ms from its start,
    // whatever it writes; then timeout_ms of silence.
    int answer_ms = 0;
    ReadSigns signs;
    OutputStream on_err;
    OutputStream on_out; // when set, standard output goes there and nothing of it is kept
    QStringList env;     // "NAME=value" entries added to our environment
    OnHold on_hold;
};

// Runs program with args, standard input from the null device, in a group of its own that a time-out
// kills whole (a session on POSIX, a job object the child joins before it runs on Windows); reads its
// output without ever blocking it, keeping a bounded amount. Never throws.
ProcessOutcome run_process(const QString& program, const QStringList& args, const ProcessOptions& options);

// Whether an ssh that git starts could ask a question on a console nobody sees: on Windows the child's
// console is hidden; on POSIX the child leads a session without a terminal and ssh fails at once.
extern const bool SSH_PROMPT_UNSEEN;

// git.exe where Git for Windows' installer put it (its InstallPath in the registry), for an install
// that left PATH alone; empty when there is none, and on other systems.
QString installed_git();

// Whether git needs core.longpaths=true to write paths beyond 260 characters (Git for Windows).
extern const bool LONG_PATHS_OPTION;

// On Windows a QProcess started later gets CREATE_NO_WINDOW, so that no console window opens;
// elsewhere nothing.
void hide_console_window(QProcess& process);

} // namespace vh
