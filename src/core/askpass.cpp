#include "askpass.h"

#include <QDir>
#include <QRandomGenerator>
#include <QUrl>

#include <map>
#include <mutex>
#include <set>

namespace vh {

namespace {

struct Ticket {
    bool held = false;
    AskOutcome outcome;
    Credentials answer; // for outcome.answered_host
};

struct Registry {
    std::mutex mutex;
    QString helper;
    QString channel;
    std::map<QString, Ticket> tickets;
    std::map<QString, Credentials> answers; // by server, for the round
    std::set<QString> cancelled;            // servers, for the round
};

Registry& registry() {
    static Registry instance;
    return instance;
}

void wipe(Credentials& credentials) {
    credentials.password.fill(u'\0');
}

QString new_secret() {
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

} // namespace

QString server_of(const QString& url) {
    const QUrl parsed(url);
    if (parsed.host().isEmpty()) return {};
    return parsed.port() < 0 ? parsed.host() : QStringLiteral("%1:%2").arg(parsed.host()).arg(parsed.port());
}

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
    question.host = server_of(url);
    question.user = QUrl(url).userName();
    if (question.host.isEmpty()) question.kind = GitQuestion::Kind::Other;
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
}

NoPasswordDialog::NoPasswordDialog() {
    ++dialogs_off;
}

NoPasswordDialog::~NoPasswordDialog() {
    --dialogs_off;
}

PasswordTicket open_password_ticket() {
    if (dialogs_off > 0) return {{}, {QStringLiteral("GCM_INTERACTIVE=never")}};
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.channel.isEmpty() || r.helper.isEmpty()) return {};
    PasswordTicket ticket{new_secret(), {}};
    r.tickets[ticket.secret] = Ticket{};
    ticket.environment = {
        QStringLiteral("GIT_ASKPASS=") + QDir::toNativeSeparators(r.helper),
        QStringLiteral("%1=%2").arg(QLatin1String(CHANNEL_VARIABLE), r.channel),
        QStringLiteral("%1=%2").arg(QLatin1String(SECRET_VARIABLE), ticket.secret),
        // Git Credential Manager would open a sign-in window per command, each killed at the time
        // limit: it answers from what it stored, and a missing answer comes to the window, once.
        QStringLiteral("GCM_INTERACTIVE=never"),
    };
    return ticket;
}

bool ticket_on_hold(const QString& secret) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.tickets.find(secret);
    return it != r.tickets.end() && it->second.held;
}

AskOutcome close_password_ticket(const QString& secret) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.tickets.find(secret);
    if (it == r.tickets.end()) return {};
    const AskOutcome outcome = it->second.outcome;
    wipe(it->second.answer);
    r.tickets.erase(it);
    return outcome;
}

bool ticket_open(const QString& secret) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return !secret.isEmpty() && r.tickets.count(secret) > 0;
}

void hold_ticket(const QString& secret, bool held) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (const auto it = r.tickets.find(secret); it != r.tickets.end()) it->second.held = held;
}

void note_cancelled(const QString& secret, const QString& host) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.cancelled.insert(host);
    if (const auto it = r.tickets.find(secret); it != r.tickets.end())
        it->second.outcome.cancelled_host = host;
}

void note_answered(const QString& secret, const QString& host, const Credentials& credentials) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.answers[host] = credentials;
    if (const auto it = r.tickets.find(secret); it != r.tickets.end()) {
        it->second.outcome.answered_host = host;
        it->second.answer = credentials;
    }
}

std::optional<Credentials> answer_for(const QString& secret, const QString& host) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (const auto it = r.tickets.find(secret);
        it != r.tickets.end() && it->second.outcome.answered_host == host)
        return it->second.answer;
    if (const auto it = r.answers.find(host); it != r.answers.end()) return it->second;
    return std::nullopt;
}

bool cancelled_in_round(const QString& host) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.cancelled.count(host) > 0;
}

void end_password_round() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [host, credentials] : r.answers)
        wipe(credentials);
    r.answers.clear();
    r.cancelled.clear();
}

} // namespace vh
