#include "password_channel.h"

#include "channel_peer.h"
#include "core/log.h"
#include "core/paths.h"
#include "local_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>

namespace vh {

namespace {

// A request: the secret, then git's question, a line each. Anything longer is not one.
constexpr qsizetype REQUEST_LIMIT = 8192;
// The helper waits for the dialog, which closes on its own after QUESTION_MS.
constexpr int HELPER_WAIT_MS = PasswordChannel::QUESTION_MS + 60 * 1000;

// Named after the program folder, with a random part: nobody can make it first by guessing it (the name
// travels in git's environment only).
QString channel_name() {
    quint32 random[2];
    QRandomGenerator::system()->fillRange(random);
    return folder_channel_name(
        get_exe_dir(),
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex()));
}

void reply(QLocalSocket* socket, const QString& answer) {
    if (!socket) return;
    socket->write(answer.toUtf8() + '\n');
    socket->disconnectFromServer();
}

// No dialog and no answer: the helper gets an empty end and git fails as without a window.
void refuse(QLocalSocket* socket) {
    if (socket) socket->disconnectFromServer();
}

} // namespace

PasswordChannel::PasswordChannel(QObject* parent) : QObject(parent) {
    question_timer_.setSingleShot(true);
    // Nobody at the desk: cancelled, so that the commands waiting for it end.
    connect(&question_timer_, &QTimer::timeout, this, [this] {
        if (!asking_) return;
        const QString server = asking_->server;
        emit question_withdrawn(server);
        answer(server, std::nullopt);
    });
    if (const Outcome listening = listen_privately(server_, channel_name()); !listening.ok()) {
        log.warning(
            QStringLiteral("Identification dans la fenetre impossible (%1) : git ne pourra pas demander "
                           "de mot de passe")
                .arg(listening.error()));
        return;
    }
    limit_ = new ConnectionLimit(server_, [this](QLocalSocket* socket) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { receive(socket); });
    });
    use_helper(QCoreApplication::applicationFilePath());
}

PasswordChannel::~PasswordChannel() {
    set_password_channel({}, {});
}

void PasswordChannel::use_helper(const QString& program) {
    if (server_.isListening()) set_password_channel(program, server_.fullServerName());
}

void PasswordChannel::receive(QLocalSocket* socket) {
    if (socket->bytesAvailable() > REQUEST_LIMIT) return socket->abort();
    if (!socket->canReadLine()) return;
    const QByteArray request = socket->peek(REQUEST_LIMIT);
    const qsizetype first = request.indexOf('\n');
    const qsizetype second = request.indexOf('\n', first + 1);
    const qsizetype third = second < 0 ? -1 : request.indexOf('\n', second + 1);
    if (third < 0) return; // the question is still on its way
    socket->readAll();
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    limit_->served(socket); // a question may wait minutes for its answer
    const QString secret = QString::fromUtf8(request.left(first));
    const GitQuestion question =
        read_git_question(QString::fromUtf8(request.mid(first + 1, second - first - 1)));
    const qint64 asker = request.mid(second + 1, third - second - 1).toLongLong();
    if (!ticket_open(secret) || question.kind == GitQuestion::Kind::Other || !peer_is_this_user(*socket))
        return refuse(socket);
    // The other commands to that server need not wait for this one any more: their questions join it.
    open_server(question.server);
    // Nobody asked for the command (the watch): the session's answer, or none, never a dialog.
    const bool kept_only = ticket_kept_only(secret);
    if (!kept_only && cancelled_in_round(question.server)) {
        note_cancelled(secret, question);
        return refuse(socket);
    }
    // The same process asking again after its password went: refused (Git LFS asks without end), never
    // sent again by itself; a person may answer.
    if (note_asked_again(secret, question, asker))
        log.info(QStringLiteral("Identifiants refuses par %1, nouvelle demande").arg(question.host));
    if (const std::optional<Credentials> known = answer_for(secret, question)) {
        note_answered(secret, question, *known, asker);
        return reply(socket, question.kind == GitQuestion::Kind::User ? known->user : known->password);
    }
    if (kept_only) return refuse(socket);
    hold_ticket(secret, true, question.server);
    waiting_.append({socket, secret, question, asker});
    if (const QString repository = ticket_repository(secret); asking_ && asking_->server == question.server &&
                                                              !repository.isEmpty() &&
                                                              !asking_->repositories.contains(repository)) {
        asking_->repositories << repository;
        emit question_joined(*asking_);
    }
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        waiting_.removeIf([socket](const Waiting& w) { return w.socket == socket || !w.socket; });
    });
    ask_next();
}

// One question at a time, for the server of the oldest one; the questions about it wait for it.
void PasswordChannel::ask_next() {
    if (asking_ || waiting_.isEmpty()) return;
    const GitQuestion& oldest = waiting_.first().question;
    // http: the password would travel unencrypted.
    const bool plain = oldest.server.startsWith(QLatin1String("http:"));
    PasswordQuestion shown{oldest.server, oldest.host, oldest.user, plain, {}};
    if (const std::optional<QString> refused = refused_user(oldest.server)) {
        shown.refused = true;
        shown.refused_user = *refused;
    }
    for (const Waiting& w : std::as_const(waiting_)) {
        const QString repository = ticket_repository(w.secret);
        if (w.question.server == oldest.server && !repository.isEmpty() &&
            !shown.repositories.contains(repository))
            shown.repositories << repository;
    }
    asking_ = shown;
    question_timer_.start(question_ms);
    log.info(QStringLiteral("Identification demandee pour %1").arg(shown.host));
    emit question(shown);
}

void PasswordChannel::answer(const QString& server, const std::optional<Credentials>& credentials) {
    if (!asking_ || asking_->server != server) return; // settled already (withdrawn, then cancelled)
    question_timer_.stop();
    const PasswordQuestion settled = *asking_;
    asking_.reset();
    settle(settled, credentials);
    QTimer::singleShot(0, this, [this] { ask_next(); });
}

void PasswordChannel::settle(const PasswordQuestion& question, const std::optional<Credentials>& answer) {
    const QString& server = question.server;
    const QList<Waiting> settled = waiting_;
    waiting_.removeIf([&](const Waiting& w) { return w.question.server == server; });
    if (!answer) log.info(QStringLiteral("Identification annulee pour %1").arg(question.host));
    for (const Waiting& w : settled) {
        if (w.question.server != server) continue;
        if (answer) {
            note_answered(w.secret, w.question, *answer, w.asker);
            reply(w.socket, w.question.kind == GitQuestion::Kind::User ? answer->user : answer->password);
        } else {
            note_cancelled(w.secret, w.question);
            refuse(w.socket);
        }
        hold_ticket(w.secret, false);
    }
}

int answer_git_question(const QString& prompt) {
    const QString channel = qEnvironmentVariable(CHANNEL_VARIABLE);
    const QByteArray secret = qgetenv(SECRET_VARIABLE);
    QLocalSocket socket;
    socket.connectToServer(channel);
    // The secret and git's question go only to the window that opened the command, and of this user.
    const qint64 window = qEnvironmentVariableIntValue(WINDOW_VARIABLE);
    if (channel.isEmpty() || secret.isEmpty() || !socket.waitForConnected(5000) ||
        !peer_is_this_user(socket) || (window > 0 && server_process_id(socket) != window))
        return 1;
    socket.write(secret + '\n' + prompt.toUtf8() + '\n' + QByteArray::number(asking_process()) + '\n');
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (!answer.endsWith('\n') && clock.elapsed() < HELPER_WAIT_MS) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(1000) &&
            socket.state() != QLocalSocket::ConnectedState)
            break;
        answer += socket.readAll();
    }
    answer += socket.readAll();
    if (!answer.endsWith('\n')) return 1;
    std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace vh
