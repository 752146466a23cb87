#pragma once

#include "outcome.h"
#include "process.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vh {

// How a git command ended.
enum class GitEnd {
    Ok,
    Failed,      // git ran and exited with an error (code)
    GitMissing,  // no git on this machine
    NotStarted,  // git, or its working folder, could not be used
    TimedOut,    // killed at its time limit
    LeftRunning, // still at work at its limit, left to finish on its own
};

// The outcome of one git command: how it ended, git's exit status (non-zero whenever it did not end
// Ok: -1 when git is missing, 1 when it did not run to its end), and its output.
struct GitResult {
    GitEnd end = GitEnd::Ok;
    int code = 0;
    QString out;
    QString err;

    bool ok() const { return end == GitEnd::Ok; }
    // Whether it worked, with git's standard error as the reason when it did not.
    Outcome outcome() const { return ok() ? Outcome::success() : Outcome::failure(err); }
};

inline constexpr int GIT_TIMEOUT_MS = 30000;
// How long we wait for a command that rewrites a working tree before leaving it to finish alone.
// It is never killed: a checkout cut in half leaves a broken working copy.
inline constexpr int WORKTREE_WAIT_MS = 10 * 60 * 1000;

// Whether a repository's own configuration may run commands (hooks, an fsmonitor) during a git call.
enum class RepoCommands {
    Off,     // checks and anything the user did not ask for: the repository runs nothing
    IfOwned, // pull and restore, asked for by the user: the hooks of the user's own repositories run
};

// Whether git can be found: on PATH, or where Git for Windows' installer put it.
bool git_found();
// What the user reads when it cannot: a failed command's message, the window's line.
inline const QString GIT_MISSING_TEXT = QStringLiteral("Git n'est pas installe ou pas dans le PATH.");

// How one git command runs; fill with designated initialisers, the rest keeps its default.
struct GitOptions {
    QString cwd; // empty: no working folder, as for a clone
    int timeout_ms = GIT_TIMEOUT_MS;
    // A transfer (KillWhenIdle): how long the server may send nothing once it has answered (while it
    // prepares a large pack) before the transfer is given up; 0: timeout_ms. Before its first answer
    // the server has timeout_ms.
    int silence_ms = 0;
    // A transfer's time without object data, whatever messages the server keeps sending; 0:
    // TRANSFER_CEILING_MS.
    int ceiling_ms = 0;
    // At the limit git is killed, or with LetFinish left to end on its own.
    AtTimeLimit at_limit = AtTimeLimit::KillTree;
    RepoCommands repo_commands = RepoCommands::Off;
    OutputStream on_err; // standard error as it comes (progress)
    OutputStream on_out; // standard output as it comes, then not kept (an answer of any size)
    // For a command reaching a remote: its address, when known. Only an ssh address has its ssh
    // settings read, and only an http(s) one waits for its server's password turn (ServerTurn).
    QString remote;
};

// What a transfer given up after that much silence says.
QString silence_text(int silence_ms);
// What a transfer stopped at its ceiling (no object data for that long) says.
QString ceiling_text(int ceiling_ms);
// What a transfer whose server never answered says; it starts with UNANSWERED_START.
QString unanswered_text(int timeout_ms);
inline const QString UNANSWERED_START =
    QStringLiteral("Le serveur a accepte la connexion mais n'a pas repondu");

// Runs git with args and waits at most options.timeout_ms. Never throws; callable from many threads at
// once.
GitResult run_git(const QStringList& args, const GitOptions& options = {});

// Where a clone stands: the server prepares what it sends (counting, compressing), then git receives it,
// resolves its deltas and checks the files out.
enum class ClonePhase { Starting, Preparing, Receiving, Resolving, CheckingOut };
struct CloneProgress {
    ClonePhase phase = ClonePhase::Starting;
    int percent = -1; // of that phase, when git gave one
    // While the server prepares what it sends and says nothing (dulwich, a large repository): the
    // seconds waited so far; -1 otherwise.
    int waited_s = -1;

    bool operator==(const CloneProgress&) const = default;
};

// The last report in git's progress text ("remote: Counting objects: 3", "Receiving objects:  45%
// (450/1000)", "Resolving deltas: 80%", "Updating files: 30%"); a report cut before its percentage
// counts as the one before it.
CloneProgress clone_progress(const QByteArray& progress);

// The options every git command gets before its own arguments, kept out of the log: git's own
// ownership rule for working copies (only the program folder is accepted whoever owns it), the
// repository's hooks and fsmonitor off unless repo_commands allows them for a repository of the user's
// own; no "ext::" transport; names unquoted; and an HTTP transfer that stalls given up by git itself
// just after the time limit; and no housekeeping (gc) in a command killed at its limit.
QStringList git_options(const QString& cwd, int timeout_ms, RepoCommands repo_commands = RepoCommands::Off,
                        AtTimeLimit at_limit = AtTimeLimit::KillTree);

// When git refused a repository of another account ("detected dubious ownership"): the folder as git
// names it for safe.directory (its advice, unquoted); none for any other text.
std::optional<QString> refused_ownership(const QString& git_text);

// The user's ssh command in batch mode: OpenSSH's ("ssh ...", "C:/.../ssh.exe" quoted or not) with
// "-o BatchMode=yes" added; empty when it already says BatchMode or is another program (plink).
QString ssh_command_in_batch_mode(const QString& command);

// git's standard error without its progress meter: of each line only what a terminal would show last
// (after the last carriage return), and no line that is only a progress count.
QString without_progress(const QString& git_text);

// Git's bytes as text: UTF-8 (invalid bytes become U+FFFD), CR LF as LF (not in NUL-separated
// output, whose names stay whole), trimmed.
QString decode_git_output(const QByteArray& bytes);

} // namespace vh
