#include "git.h"

#include "askpass.h"
#include "git_dirs.h"
#include "log.h"
#include "ownership.h"
#include "paths.h"
#include "process.h"
#include "redact.h"
#include "remote_url.h"
#include "transfer_trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <mutex>
#include <optional>

namespace vh {

namespace {

GitResult failure(GitEnd end, const QString& err) {
    return {end, end == GitEnd::GitMissing ? -1 : 1, {}, err};
}

// PATH read as wide text: Qt's own search reads it through the ANSI code page on Windows and misses a
// folder whose name that page cannot hold. The search looks into every folder of PATH (on Windows with
// every extension of PATHEXT) before each command: as a shell does, the answer is kept while PATH stays
// the same and the file is still there.
QString find_git() {
    static std::mutex mutex;
    static QString searched_path;
    static QString found;
    const QString path = qEnvironmentVariable("PATH");
    {
        std::lock_guard lock(mutex);
        if (path == searched_path && !found.isEmpty() && QFileInfo(found).isFile()) return found;
    }
    QString git = QStandardPaths::findExecutable(QStringLiteral("git"),
                                                 path.split(QDir::listSeparator(), Qt::SkipEmptyParts));
    // Installed without PATH ("Git Bash only"): where the installer says.
    if (git.isEmpty()) git = installed_git();
    std::lock_guard lock(mutex);
    searched_path = path;
    found = git;
    return git;
}

// Whether two paths name the same folder once links are followed.
bool same_folder(const QString& a, const QString& b) {
    const QString first = QFileInfo(a).canonicalFilePath();
    return !first.isEmpty() && first == QFileInfo(b).canonicalFilePath();
}

// safe.directory for one folder, in the forms git compares it with: as the system names it (no link,
// no short name, exact case) and, for Git for Windows, its final path name (a mapped drive as its
// share, true case).
QStringList safe_directory_options(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString plain = QDir::fromNativeSeparators(canonical.isEmpty() ? folder : canonical);
    QStringList options{QStringLiteral("-c"), QStringLiteral("safe.directory=") + plain};
    if (const QString final_name = final_path_name(folder); !final_name.isEmpty() && final_name != plain)
        options << QStringLiteral("-c") << QStringLiteral("safe.directory=") + final_name;
    return options;
}

// git's own words when the server refused the user name and password it sent (never what a server
// writes after "remote:").
bool credentials_refused(const QString& git_text) {
    for (QStringView line : QStringView(git_text).split(u'\n'))
        if (line.startsWith(u"fatal: Authentication failed for '") ||
            (line.startsWith(u"fatal: ") && line.contains(u"The requested URL returned error: 401")))
            return true;
    return false;
}

// The transfers: they talk to a remote.
bool transfers(const QStringList& args) {
    static const QStringList commands{"fetch", "clone", "pull", "ls-remote", "submodule"};
    return commands.contains(args.value(0));
}

// The commands that may talk to a remote, and be asked for a password or about a host key: the
// transfers, and those that write a working tree, whose Git LFS filter downloads the files it checks out.
bool reaches_remote(const QStringList& args) {
    static const QStringList tree_writers{"merge", "checkout", "reset", "switch", "restore", "lfs"};
    return transfers(args) || tree_writers.contains(args.value(0));
}

// An ssh that asks about a new host key or a key's passphrase on a console nobody sees would wait
// until the time-out: in batch mode it fails at once with its own reason. The user's own OpenSSH
// command (GIT_SSH_COMMAND, core.sshCommand) is kept and put in batch mode too; another program
// (GIT_SSH, plink) stays as the user set it.
QStringList ssh_environment(const QString& git, const QStringList& args, const QString& cwd, int timeout_ms,
                            const QString& remote) {
    if (!reaches_remote(args)) return {};
    // Nor does ssh start an askpass program of its own on a desktop (one that may not even be there):
    // its question fails at once, in its own words.
    const QStringList no_askpass{QStringLiteral("SSH_ASKPASS_REQUIRE=never")};
    if (!SSH_PROMPT_UNSEEN || qEnvironmentVariableIsSet("GIT_SSH")) return no_askpass;
    // No ssh for that address: its settings are not read (one git process less per command); nor for
    // a command writing a working tree that names no remote (a restore).
    if (!remote.isEmpty() ? !RemoteUrl::read(remote).is_ssh() : !transfers(args)) return no_askpass;
    QString command = qEnvironmentVariable("GIT_SSH_COMMAND");
    if (command.isEmpty()) {
        log.debug(QStringLiteral("git config --get core.sshCommand (cwd=%1)").arg(cwd));
        const ProcessOutcome configured =
            run_process(git, git_options(cwd, timeout_ms) + QStringList{"config", "--get", "core.sshCommand"},
                        {.cwd = cwd, .timeout_ms = timeout_ms});
        if (configured.started && !configured.timed_out)
            command = QString::fromUtf8(configured.out).trimmed();
    }
    if (command.isEmpty())
        return no_askpass + QStringList{QStringLiteral("GIT_SSH_COMMAND=ssh -o BatchMode=yes")};
    const QString batch = ssh_command_in_batch_mode(command);
    return batch.isEmpty() ? no_askpass
                           : no_askpass + QStringList{QStringLiteral("GIT_SSH_COMMAND=") + batch};
}

// "Receiving objects:  45% (450/1000)", "remote: Counting objects: 100% (3/3), done.": a label, a colon,
// then a percentage.
bool progress_line(QStringView line) {
    if (line.startsWith(u"remote: ")) line = line.mid(8);
    const qsizetype colon = line.indexOf(u':');
    if (colon <= 0) return false;
    QStringView rest = line.mid(colon + 1).trimmed();
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits].isDigit())
        ++digits;
    return digits > 0 && digits < rest.size() && rest[digits] == u'%';
}

// What a killed transfer leaves in the repository: packs being received ("tmp_pack_*", "*.temp").
void remove_transfer_leftovers(const QString& cwd) {
    QDir packs(cwd + QStringLiteral("/.git/objects/pack"));
    for (const QString& name :
         packs.entryList({QStringLiteral("tmp_*"), QStringLiteral("*.temp")}, QDir::Files))
        QFile::remove(packs.filePath(name));
}

// A failed command whose password question was cancelled says so, in place of git's "could not read
// Username".
void cancelled_question(const AskOutcome& asked, GitResult& result) {
    if (!asked.cancelled_host.isEmpty())
        result.err = QStringLiteral("Identification annulee pour %1.").arg(asked.cancelled_host);
}

} // namespace

QString ssh_command_in_batch_mode(const QString& command) {
    if (command.contains(QLatin1String("batchmode"), Qt::CaseInsensitive)) return {};
    const QString trimmed = command.trimmed();
    const qsizetype end = trimmed.startsWith(u'"') ? trimmed.indexOf(u'"', 1) : trimmed.indexOf(u' ');
    QString program = trimmed.startsWith(u'"') ? trimmed.mid(1, end - 1) : trimmed.left(end);
    program = program.replace(u'\\', u'/').section(u'/', -1).toLower();
    if (program != QLatin1String("ssh") && program != QLatin1String("ssh.exe")) return {};
    return trimmed + QStringLiteral(" -o BatchMode=yes");
}

std::optional<QString> refused_ownership(const QString& git_text) {
    const QLatin1String refusal("detected dubious ownership in repository at '");
    const qsizetype at = git_text.indexOf(refusal);
    if (at < 0) return std::nullopt;
    const QLatin1String advice("git config --global --add safe.directory ");
    for (QStringView line : QStringView(git_text).split(u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(advice)) continue;
        const QStringView named = line.mid(advice.size());
        if (!named.startsWith(u'\'')) return named.toString();
        // Quoted for a shell: each quote inside closed, escaped and reopened ('\'').
        QString folder;
        bool quoted = false;
        for (qsizetype i = 0; i < named.size(); ++i) {
            if (named[i] == u'\'') {
                quoted = !quoted;
            } else if (!quoted && named[i] == u'\\' && i + 1 < named.size()) {
                folder += named[++i];
            } else {
                folder += named[i];
            }
        }
        return folder;
    }
    const qsizetype start = at + refusal.size();
    return git_text.mid(start, git_text.indexOf(u'\'', start) - start);
}

bool git_found() {
    return !find_git().isEmpty();
}

QString without_progress(const QString& git_text) {
    QStringList kept;
    for (QStringView line : QStringView(git_text).split(u'\n')) {
        line = line.mid(line.lastIndexOf(u'\r') + 1);
        if (!line.trimmed().isEmpty() && !progress_line(line)) kept << line.toString();
    }
    return kept.join(u'\n');
}

QString decode_git_output(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    // NUL-separated output ("-z") carries file names whole, line breaks included: kept as it is.
    if (!bytes.contains('\0')) text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.trimmed();
}

QStringList git_options(const QString& cwd, int timeout_ms, RepoCommands repo_commands,
                        AtTimeLimit at_limit) {
    const auto option = [](const QString& setting) { return QStringList{QStringLiteral("-c"), setting}; };
    QStringList options;
    if (!cwd.isEmpty()) {
        // Git's own ownership rule holds for every working copy: another account's is refused by git
        // unless the user's git configuration trusts it. Only the program folder is accepted whoever
        // owns it: its executable comes from there, so its configuration can run nothing more.
        if (same_folder(cwd, get_exe_dir())) options << safe_directory_options(cwd);
        // The null device is a hooks folder nobody can put a hook into.
        if (repo_commands != RepoCommands::IfOwned || !owns_repository(cwd))
            options << option(QStringLiteral("core.fsmonitor=false"))
                    << option(QStringLiteral("core.hooksPath=") + QProcess::nullDevice());
    }
    options << option(QStringLiteral("protocol.ext.allow=never"));
    options << option(QStringLiteral("core.quotepath=false"));
    // Subjects and names are read as UTF-8, whatever encoding a console setting asked for.
    options << option(QStringLiteral("i18n.logOutputEncoding=UTF-8"));
    // Deep trees: Windows' 260-character limit is lifted for git's own file calls.
    if (LONG_PATHS_OPTION) options << option(QStringLiteral("core.longpaths=true"));
    // A server that sends nothing ends git on its own a second after the limit: the time-out kills it
    // first, and when this program has gone and nobody is left to kill it, it still ends.
    options << option(QStringLiteral("http.lowSpeedLimit=1"))
            << option(QStringLiteral("http.lowSpeedTime=%1").arg((timeout_ms + 999) / 1000 + 1));
    // git's housekeeping after a fetch can repack a whole repository, in the foreground on Windows: in a
    // command killed at its limit it would turn a fetch that worked into a time-out, check after check.
    // The merge of an update, which is never killed, still does it.
    if (at_limit != AtTimeLimit::LetFinish) options << option(QStringLiteral("maintenance.auto=false"));
    // A transfer's limit counts from git's last progress report. What a fetch receives is kept as a
    // pack: index-pack reports every second while a large file arrives, where unpack-objects (used
    // below 100 objects) says nothing until the file is whole.
    if (at_limit == AtTimeLimit::KillWhenIdle) options << option(QStringLiteral("fetch.unpackLimit=1"));
    return options;
}

namespace {

// "  45%" after a label: 45; -1 when there is no whole percentage there.
int percent_after(const QByteArray& progress, qsizetype i) {
    while (i < progress.size() && progress[i] == ' ')
        ++i;
    int percent = 0;
    qsizetype digits = 0;
    while (i < progress.size() && progress[i] >= '0' && progress[i] <= '9' && digits < 3) {
        percent = percent * 10 + (progress[i++] - '0');
        ++digits;
    }
    return digits > 0 && i < progress.size() && progress[i] == '%' && percent <= 100 ? percent : -1;
}

} // namespace

CloneProgress clone_progress(const QByteArray& progress) {
    static const std::pair<QByteArray, ClonePhase> labels[] = {
        {"Enumerating objects:", ClonePhase::Preparing}, {"Counting objects:", ClonePhase::Preparing},
        {"Compressing objects:", ClonePhase::Preparing}, {"Receiving objects:", ClonePhase::Receiving},
        {"Resolving deltas:", ClonePhase::Resolving},    {"Updating files:", ClonePhase::CheckingOut},
        {"Checking out files:", ClonePhase::CheckingOut}};
    CloneProgress last;
    qsizetype last_at = -1;
    for (const auto& [label, phase] : labels) {
        // The server's counts say no percentage for a few objects; git's own reports always do: one
        // cut before it stands for the report before.
        for (qsizetype at = progress.lastIndexOf(label); at > last_at;
             at = progress.lastIndexOf(label, at - 1)) {
            const int percent = percent_after(progress, at + label.size());
            if (percent < 0 && phase != ClonePhase::Preparing) {
                if (at == 0) break;
                continue;
            }
            last = {phase, percent};
            last_at = at;
            break;
        }
    }
    return last;
}

QString ceiling_text(int ceiling_ms) {
    const int seconds = (ceiling_ms + 999) / 1000;
    const QString time =
        seconds % 60 == 0 ? QStringLiteral("%1 min").arg(seconds / 60) : QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral(
               "Le transfert a ete arrete : aucune donnee recue depuis %1 (le serveur n'envoie que "
               "des messages) : reessayez plus tard.")
        .arg(time);
}

QString unanswered_text(int timeout_ms) {
    return QStringLiteral(
               "Le serveur a accepte la connexion mais n'a pas repondu en %1 s : verifiez le VPN ou "
               "le proxy, ou reessayez plus tard.")
        .arg((timeout_ms + 999) / 1000);
}

QString silence_text(int silence_ms) {
    return QStringLiteral("Le serveur n'a rien envoye pendant %1 s : reessayez plus tard, ou augmentez "
                          "attente_serveur_secondes dans config.ini.")
        .arg((silence_ms + 999) / 1000);
}

namespace {

// A command's limits: a transfer's is the server's silence, under a ceiling.
struct Limits {
    int timeout_ms;
    int ceiling_ms;
};

Limits limits_of(const GitOptions& options) {
    const bool transfer = options.at_limit == AtTimeLimit::KillWhenIdle;
    return {transfer && options.silence_ms > 0 ? options.silence_ms : options.timeout_ms,
            options.ceiling_ms > 0 ? options.ceiling_ms : int(TRANSFER_CEILING_MS)};
}

// git found, its folder there, its environment; or why it cannot run.
struct Launch {
    QString git;
    QStringList env;
    std::optional<GitResult> refused;
};

Launch prepare(const QStringList& args, const GitOptions& options, const QString& shown_args) {
    const QString git = find_git();
    if (git.isEmpty()) {
        log.error(QStringLiteral("Git non trouve dans le PATH"));
        return {.refused = failure(GitEnd::GitMissing, GIT_MISSING_TEXT)};
    }
    if (!options.cwd.isEmpty() && !QFileInfo(options.cwd).isDir()) {
        const QString err = QStringLiteral("Le dossier de travail n'existe pas : %1").arg(options.cwd);
        log.error(QStringLiteral("git %1 : %2").arg(shown_args, err));
        return {.refused = failure(GitEnd::NotStarted, err)};
    }
    // git never waits on a terminal nobody sees: a question goes to the window, or fails at once. git's
    // own English, whatever the desk's language: its refusals are read (a refused password, an edit in
    // the pull's way) and explained in French. Names and subjects stay UTF-8 through core.quotepath
    // and i18n.logOutputEncoding.
    const QStringList env = QStringList{QStringLiteral("GIT_TERMINAL_PROMPT=0"), QStringLiteral("LC_ALL=C")} +
                            ssh_environment(git, args, options.cwd, options.timeout_ms, options.remote);
    return {git, env, std::nullopt};
}

struct Attempt {
    ProcessOutcome run;
    AskOutcome asked;
    bool refused = false; // the server refused the credentials git sent
    bool window_asks = false;
};

// One run of git; a password it needs is asked in the window, and the time limit waits meanwhile.
Attempt attempt(const Launch& launch, const QStringList& args, const GitOptions& options,
                const Limits& limits) {
    const bool remote = reaches_remote(args);
    const PasswordTicket ticket = remote ? open_password_ticket() : PasswordTicket{};
    const OnHold on_hold =
        ticket.secret.isEmpty() ? OnHold{} : [&secret = ticket.secret] { return ticket_on_hold(secret); };
    Attempt a;
    a.window_asks = !ticket.secret.isEmpty();
    ProcessOptions run{.cwd = options.cwd,
                       .timeout_ms = limits.timeout_ms,
                       .at_limit = options.at_limit,
                       .ceiling_ms = limits.ceiling_ms,
                       .on_err = options.on_err,
                       .on_out = options.on_out,
                       .env = launch.env + ticket.environment,
                       .on_hold = on_hold};
    // A transfer has the ordinary limit until its server answers; the silence allowed while a server
    // prepares its pack counts only after that.
    TransferReader reader;
    if (options.at_limit == AtTimeLimit::KillWhenIdle) {
        run.env << PACKET_TRACE_ENV;
        run.answer_ms = options.timeout_ms;
        run.signs = [&reader](const QByteArray& chunk) { return reader.read(chunk); };
        if (options.on_err)
            run.on_err = [&reader, &on_err = options.on_err](const QByteArray& chunk) {
                if (const QByteArray shown = reader.without_trace(chunk); !shown.isEmpty()) on_err(shown);
            };
    }
    a.run = run_process(
        launch.git,
        git_options(options.cwd, limits.timeout_ms, options.repo_commands, options.at_limit) + args, run);
    a.refused = remote && a.run.started && !a.run.timed_out && a.run.exit_code != 0 &&
                credentials_refused(decode_git_output(a.run.err));
    a.asked = close_password_ticket(ticket.secret, a.refused);
    return a;
}

// Refused: the answer the window gave is forgotten, and a stored one git has just erased; the window
// asks once more (or gives the answer another command brought meanwhile).
Attempt run_with_one_retry(const Launch& launch, const QStringList& args, const GitOptions& options,
                           const Limits& limits) {
    const ServerTurn turn(reaches_remote(args) ? RemoteUrl::read(options.remote).password_server()
                                               : QString());
    Attempt first = attempt(launch, args, options, limits);
    if (!first.refused || !first.window_asks || !first.asked.cancelled_host.isEmpty()) return first;
    log.info(QStringLiteral("git %1 : identifiants refuses, nouvelle demande").arg(args.value(0)));
    return attempt(launch, args, options, limits);
}

// How the last run ended, as the caller reads it; its failure logged.
GitResult result_of(const Attempt& last, const QStringList& args, const GitOptions& options,
                    const QString& shown_args, const Limits& limits) {
    const ProcessOutcome& run = last.run;
    const bool transfer = options.at_limit == AtTimeLimit::KillWhenIdle;
    if (!run.started) {
        const QString err = QStringLiteral("Impossible de lancer git : %1").arg(run.start_error);
        log.error(QStringLiteral("git %1 : %2").arg(shown_args, err));
        return failure(GitEnd::NotStarted, err);
    }
    if (run.timed_out) {
        log.error(QStringLiteral("Timeout: git %1").arg(shown_args));
        if (transfer && !options.cwd.isEmpty()) remove_transfer_leftovers(options.cwd);
        if (transfer)
            return failure(GitEnd::TimedOut, run.unanswered   ? unanswered_text(options.timeout_ms)
                                             : run.at_ceiling ? ceiling_text(limits.ceiling_ms)
                                                              : silence_text(limits.timeout_ms));
        return options.at_limit == AtTimeLimit::LetFinish
                   ? failure(GitEnd::LeftRunning,
                             QStringLiteral("Timeout (git continue seul et terminera son travail)"))
                   : failure(GitEnd::TimedOut, QStringLiteral("Timeout"));
    }
    if (!run.wait_error.isEmpty()) {
        const QString err = QStringLiteral("Impossible d'attendre git : %1").arg(run.wait_error);
        log.error(QStringLiteral("git %1 : %2").arg(shown_args, err));
        return failure(GitEnd::TimedOut, err); // killed: it did not run to its end
    }

    GitResult result;
    result.out = decode_git_output(run.out);
    // A transfer reports its progress (it keeps the limit from running out): not part of its message.
    result.err = mask_password(decode_git_output(transfer ? without_packet_trace(run.err) : run.err));
    if (transfer) result.err = without_progress(result.err);
    if (run.err_cut > 0) result.err.prepend(QStringLiteral("[... %1 octets coupes ...]\n").arg(run.err_cut));
    if (run.out_cut > 0)
        log.warning(QStringLiteral("git %1 : sortie coupee apres %2 octets (%3 de plus)")
                        .arg(args.value(0))
                        .arg(run.out.size())
                        .arg(run.out_cut));
    result.code = run.exit_code;
    result.end = run.exit_code == 0 && !run.crashed ? GitEnd::Ok : GitEnd::Failed;
    if (run.crashed) {
        result.code = std::max(result.code, 1);
        if (result.err.isEmpty()) result.err = QStringLiteral("git s'est arrete anormalement.");
    }
    if (!result.ok()) cancelled_question(last.asked, result);
    if (!result.ok() && !result.err.isEmpty())
        log.warning(QStringLiteral("git %1 erreur: %2").arg(args.value(0), result.err));
    return result;
}

} // namespace

GitResult run_git(const QStringList& args, const GitOptions& options) {
    const QString shown_args = mask_password(args.join(u' '));
    log.debug(QStringLiteral("git %1 (cwd=%2)")
                  .arg(shown_args, options.cwd.isEmpty() ? QStringLiteral("None") : options.cwd));
    const Launch launch = prepare(args, options, shown_args);
    if (launch.refused) return *launch.refused;
    const Limits limits = limits_of(options);
    return result_of(run_with_one_retry(launch, args, options, limits), args, options, shown_args, limits);
}

} // namespace vh
