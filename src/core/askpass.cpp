#include "askpass.h"

#include "remote_url.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace vh {

namespace {

struct Ticket {
    bool kept_only = false; // nobody asked for the command: answered from the session's answers only
    bool held = false;
    QString held_for; // the server whose answer it waits for, while held
    QString repository;
    AskOutcome outcome;
    QString answered_server; // outcome.answered_host's, with its scheme and port
    Credentials answer;
    std::set<qint64>
        password_askers; // the processes its password went to: a new question of one is a refusal
};

struct Registry {
    std::mutex mutex;
    QString helper;
    QString channel;
    std::map<QString, Ticket> tickets;
    std::map<QString, Credentials> kept; // by answer_key, for the session
    std::set<QString> cancelled;         // servers, for the round
    std::map<QString, bool> turns;       // servers of the round: whether its first command let the others go
    std::map<QString, QString> refused;  // servers whose last answer was refused, with its user
    std::condition_variable turn_changed;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

void wipe(Credentials& credentials) {
    credentials.password.fill(u'\0');
}

// Answers are kept per server and the user its URL names ("" when git asks the user name too).
QString answer_key(const QString& server, const QString& user) {
    return server + u'\n' + user;
}

QString new_secret() {
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

} // namespace

GitQuestion read_git_question(const QString& prompt) {
    GitQuestion question;
    const qsizetype open = prompt.indexOf(QLatin1String(" for '"));
    const qsizetype close = prompt.lastIndexOf(QLatin1String("':"));
    if (open < 0 || close < open + 6) return question;
    const QString what = prompt.left(open);
    if (what == QLatin1String("Username"))
        question.kind = GitQuestion::Kind::User;
    else if (what == QLatin1String("Password"))
        question.kind = GitQuestion::Kind::Password;
    else
        return question;
    const QString url = prompt.mid(open + 6, close - open - 6);
    const RemoteUrl asked = RemoteUrl::read(url);
    question.host = asked.host_shown();
    question.server = asked.password_server();
    question.user = asked.user;
    if (question.server.isEmpty()) question.kind = GitQuestion::Kind::Other;
    return question;
}

void set_password_channel(const QString& helper, const QString& channel) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.helper = helper;
    r.channel = channel;
}

namespace {
thread_local int dialogs_off = 0;
// A pointer, not a QString: a thread-local object with a destructor crashes threads of the Windows build
// at their end (mingw's emulated thread storage, under wine).
thread_local const QString* repository_of_thread = nullptr;
} // namespace

ForRepository::ForRepository(const QString& name) : name_(name), before_(repository_of_thread) {
    repository_of_thread = &name_;
}

ForRepository::~ForRepository() {
    repository_of_thread = before_;
}

ServerTurn::ServerTurn(const QString& server) {
    if (server.isEmpty() || dialogs_off > 0) return;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    if (r.channel.isEmpty()) return;
    if (r.turns.try_emplace(server, false).second) {
        opened_ = server;
        return;
    }
    // The first one never holds the others for good: it may be a long clone.
    r.turn_changed.wait_for(lock, std::chrono::milliseconds(TURN_WAIT_MS), [&] {
        const auto it = r.turns.find(server);
        return it == r.turns.end() || it->second;
    });
}

ServerTurn::~ServerTurn() {
    if (!opened_.isEmpty()) open_server(opened_);
}

void open_server(const QString& server) {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        const auto it = r.turns.find(server);
        if (it == r.turns.end() || it->second) return;
        it->second = true;
    }
    r.turn_changed.notify_all();
}

NoPasswordDialog::NoPasswordDialog() {
    ++dialogs_off;
}

NoPasswordDialog::~NoPasswordDialog() {
    --dialogs_off;
}

PasswordTicket open_password_ticket() {
    // No window: git's question fails at once. An empty GIT_ASKPASS keeps git from the desktop's
    // SSH_ASKPASS program, and ssh has its own "never" (see run_git).
    const PasswordTicket nobody{{},
                                {QStringLiteral("GIT_ASKPASS="), QStringLiteral("SSH_ASKPASS="),
                                 QStringLiteral("GCM_INTERACTIVE=never")}};
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.channel.isEmpty() || r.helper.isEmpty()) return nobody;
    PasswordTicket ticket{new_secret(), {}};
    r.tickets[ticket.secret] = Ticket{.kept_only = dialogs_off > 0,
                                      .repository = repository_of_thread ? *repository_of_thread : QString()};
    ticket.environment = {
        QStringLiteral("GIT_ASKPASS=") + QDir::toNativeSeparators(r.helper),
        QStringLiteral("%1=%2").arg(QLatin1String(CHANNEL_VARIABLE), r.channel),
        QStringLiteral("%1=%2").arg(QLatin1String(SECRET_VARIABLE), ticket.secret),
        QStringLiteral("%1=%2").arg(QLatin1String(WINDOW_VARIABLE)).arg(QCoreApplication::applicationPid()),
        // Git Credential Manager would open a sign-in window per command, each killed at the time
        // limit: it answers from what it stored, and a missing answer comes to the window, once.
        QStringLiteral("GCM_INTERACTIVE=never"),
    };
    return ticket;
}

bool ticket_kept_only(const QString& secret) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.tickets.find(secret);
    return it != r.tickets.end() && it->second.kept_only;
}

bool ticket_on_hold(const QString& secret) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.tickets.find(secret);
    return it != r.tickets.end() && it->second.held;
}

namespace {

// The server refused the answer the ticket gave: it is forgotten wherever the session kept it, and the
// next dialog says it was refused.
void forget_refused(Registry& r, const Ticket& ticket) {
    r.refused[ticket.answered_server] = ticket.answer.user;
    for (auto kept = r.kept.begin(); kept != r.kept.end();) {
        Credentials& answer = kept->second;
        if (kept->first.startsWith(answer_key(ticket.answered_server, {})) &&
            answer.user == ticket.answer.user && answer.password == ticket.answer.password) {
            wipe(answer);
            kept = r.kept.erase(kept);
        } else {
            ++kept;
        }
    }
}

} // namespace

bool note_asked_again(const QString& secret, const GitQuestion& question, qint64 asker) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.tickets.find(secret);
    if (it == r.tickets.end() || asker == 0 || it->second.password_askers.count(asker) == 0 ||
        it->second.answered_server != question.server)
        return false;
    Ticket& ticket = it->second;
    forget_refused(r, ticket);
    wipe(ticket.answer);
    ticket.answer = {};
    ticket.answered_server.clear();
    ticket.password_askers.clear();
    return true;
}

AskOutcome close_password_ticket(const QString& secret, bool refused) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.tickets.find(secret);
    if (it == r.tickets.end()) return {};
    const AskOutcome outcome = it->second.outcome;
    // Only the answer this command sent: another command may have brought a newer one meanwhile.
    if (refused && !outcome.answered_host.isEmpty()) forget_refused(r, it->second);
    wipe(it->second.answer);
    r.tickets.erase(it);
    return outcome;
}

bool ticket_open(const QString& secret) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return !secret.isEmpty() && r.tickets.count(secret) > 0;
}

QString ticket_repository(const QString& secret) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.tickets.find(secret);
    return it == r.tickets.end() ? QString() : it->second.repository;
}

void hold_ticket(const QString& secret, bool held, const QString& server) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (const auto it = r.tickets.find(secret); it != r.tickets.end()) {
        it->second.held = held;
        it->second.held_for = held ? server : QString();
    }
}

bool server_waits(const QString& server) {
    if (server.isEmpty()) return false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.channel.isEmpty()) return false;
    if (const auto turn = r.turns.find(server); turn != r.turns.end() && !turn->second) return true;
    for (const auto& [secret, ticket] : r.tickets)
        if (ticket.held && ticket.held_for == server) return true;
    return false;
}

void note_cancelled(const QString& secret, const GitQuestion& question) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.cancelled.insert(question.server);
    if (const auto it = r.tickets.find(secret); it != r.tickets.end())
        it->second.outcome.cancelled_host = question.host;
}

void note_answered(const QString& secret, const GitQuestion& question, const Credentials& credentials,
                   qint64 asker) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Under the user the URL names, and under the one typed: a repository whose URL names that user
    // gets it too.
    r.kept[answer_key(question.server, question.user)] = credentials;
    r.kept[answer_key(question.server, credentials.user)] = credentials;
    r.refused.erase(question.server);
    if (const auto it = r.tickets.find(secret); it != r.tickets.end()) {
        it->second.outcome.answered_host = question.host;
        it->second.answered_server = question.server;
        it->second.answer = credentials;
        if (question.kind == GitQuestion::Kind::Password && asker != 0)
            it->second.password_askers.insert(asker);
    }
}

std::optional<Credentials> answer_for(const QString& secret, const GitQuestion& question) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (const auto it = r.tickets.find(secret);
        it != r.tickets.end() && it->second.answered_server == question.server &&
        (question.user.isEmpty() || question.user == it->second.answer.user))
        return it->second.answer;
    if (const auto it = r.kept.find(answer_key(question.server, question.user)); it != r.kept.end())
        return it->second;
    return std::nullopt;
}

bool cancelled_in_round(const QString& server) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.cancelled.count(server) > 0;
}

void end_password_round() {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.cancelled.clear();
        r.turns.clear();
        r.refused.clear();
    }
    r.turn_changed.notify_all();
}

std::optional<QString> refused_user(const QString& server) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.refused.find(server);
    return it == r.refused.end() ? std::nullopt : std::optional(it->second);
}

void forget_passwords() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [key, credentials] : r.kept)
        wipe(credentials);
    r.kept.clear();
}

} // namespace vh
