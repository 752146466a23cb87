#include "http_git_server.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vh::test {

namespace {

bool read_until_headers_end(int fd, QByteArray& data) {
    char buffer[4096];
    while (!data.contains("\r\n\r\n")) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, n);
    }
    return true;
}

void send_all(int fd, const QByteArray& data) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += n;
    }
}

// One pkt-line of git's protocol: its length in four hex digits, then the payload.
QByteArray pkt_line(const QByteArray& payload) {
    return QByteArray::number(payload.size() + 4, 16).rightJustified(4, '0') + payload;
}

// The start of the answer to a fetch request of protocol version 2, up to the pack's section: the
// first "have" acknowledged and "ready" (nothing to acknowledge after "done").
QByteArray pack_section_start(const QByteArray& request) {
    QByteArray start;
    const qsizetype have = request.indexOf("have ");
    if (!request.contains("done\n") && have >= 0)
        start += pkt_line("acknowledgments\n") + pkt_line("ACK " + request.mid(have + 5, 40) + "\n") +
                 pkt_line("ready\n") + "0001";
    return start + pkt_line("packfile\n");
}

} // namespace

HttpGitServer::HttpGitServer(const QString& root, const HttpBehaviour& behaviour)
    : root_(root), behaviour_(behaviour) {
    // git's programs themselves, as a web server starts them: through the "git" front end each would
    // cost a process more per request, on the cores the client under measure shares.
    QProcess exec_path;
    exec_path.start("git", {"--exec-path"});
    exec_path.waitForFinished(30000);
    const QString programs = QString::fromLocal8Bit(exec_path.readAllStandardOutput().trimmed());
    backend_ = programs + QStringLiteral("/git-http-backend");
    upload_pack_ = programs + QStringLiteral("/git-upload-pack");
    // Never inherited: neither the backend nor a git under test may keep the port open.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    ::listen(listener_, 16);
    thread_ = std::thread([this] { serve(); });
}

HttpGitServer::~HttpGitServer() {
    stop_ = true;
    thread_.join();
    for (std::thread& client : clients_)
        client.join();
    ::close(listener_);
}

void HttpGitServer::serve() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Each connection on its own thread, so that clients side by side are served side by side.
        std::lock_guard lock(clients_mutex_);
        clients_.emplace_back([this, client] {
            if (behaviour_.delay_ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(behaviour_.delay_ms));
            answer(client);
            ::close(client);
        });
    }
}

// The two requests of a fetch or a clone (the advertisement, then the upload-pack exchange), answered by
// git upload-pack itself, as Git forges do: the same answers as git http-backend's, with half the
// processes. Anything else (a compressed request, a push, another path) is left to http-backend.
bool HttpGitServer::serve_upload_pack(int client, const QByteArray& method, const QByteArray& target,
                                      const QByteArray& query, const QString& protocol, bool encoded,
                                      const QByteArray& body) {
    const bool advertise =
        method == "GET" && target.endsWith("/info/refs") && query == "service=git-upload-pack";
    const bool exchange = method == "POST" && target.endsWith("/git-upload-pack") && !encoded;
    if (!advertise && !exchange) return false;
    const QString repository =
        root_ +
        QString::fromLatin1(target.left(target.lastIndexOf(advertise ? "/info/refs" : "/git-upload-pack")));
    if (target.contains("..") || !QFileInfo(repository).isDir()) return false;
    if (advertise && !behaviour_.refusal.isEmpty()) {
        respond(client, "200 OK", "Content-Type: application/x-git-upload-pack-advertisement\r\n",
                pkt_line("ERR " + behaviour_.refusal + "\n"));
        return true;
    }
    if (exchange && body.contains("command=fetch") && !behaviour_.remote_words.isEmpty()) {
        say_then_refuse(client, body);
        return true;
    }
    if (exchange && behaviour_.pack_delay_ms > 0 &&
        (body.contains("command=fetch") || body.contains("want ")))
        std::this_thread::sleep_for(std::chrono::milliseconds(behaviour_.pack_delay_ms));
    if (exchange && behaviour_.chatter_ms > 0 && body.contains("command=fetch")) {
        chatter(client, body);
        return true;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!protocol.isEmpty()) env.insert("GIT_PROTOCOL", protocol);
    QProcess pack;
    pack.setProcessEnvironment(env);
    QStringList args{"--stateless-rpc"};
    if (advertise) args << "--advertise-refs";
    pack.start(upload_pack_, args << repository);
    pack.write(body);
    pack.closeWriteChannel();
    pack.waitForFinished(30000);
    if (pack.exitStatus() != QProcess::NormalExit || pack.exitCode() != 0) {
        respond(client, "500 Internal Server Error", {}, {});
        return true;
    }
    QByteArray payload;
    // Protocol version 0 announces the service first; version 2 starts with its capabilities.
    if (advertise && !protocol.contains(QLatin1String("version=2")))
        payload = "001e# service=git-upload-pack\n0000";
    payload += pack.readAllStandardOutput();
    const QByteArray type = advertise ? "advertisement" : "result";
    if (exchange && behaviour_.cut_pack && (body.contains("command=fetch") || body.contains("want "))) {
        send_all(client,
                 "HTTP/1.1 200 OK\r\nContent-Type: application/x-git-upload-pack-result\r\nContent-Length: " +
                     QByteArray::number(payload.size()) + "\r\nConnection: close\r\n\r\n" +
                     payload.left(payload.size() / 2));
        return true;
    }
    respond(client, "200 OK",
            "Content-Type: application/x-git-upload-pack-" + type + "\r\nCache-Control: no-cache\r\n",
            payload);
    return true;
}

// The answer to a fetch request of protocol version 2 from a server that never finishes: the first
// "have" acknowledged and "ready" (or nothing to acknowledge after "done"), then the pack's section,
// where only progress ever comes, until the client goes.
void HttpGitServer::chatter(int client, const QByteArray& request) const {
    send_all(client, "HTTP/1.1 200 OK\r\nContent-Type: application/x-git-upload-pack-result\r\n"
                     "Connection: close\r\n\r\n" +
                         pack_section_start(request));
    for (int n = 1; !stop_; ++n) {
        const QByteArray progress = "\2Compressing objects: " + QByteArray::number(n) + "\n";
        if (::send(client, pkt_line(progress).constData(), size_t(progress.size() + 4), MSG_NOSIGNAL) <= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(behaviour_.chatter_ms));
    }
}

// The pack's section of a fetch's answer with the server's words on the progress band, then its
// refusal on the error band.
void HttpGitServer::say_then_refuse(int client, const QByteArray& request) const {
    respond(client, "200 OK", "Content-Type: application/x-git-upload-pack-result\r\n",
            pack_section_start(request) + pkt_line("\2" + behaviour_.remote_words + "\n") +
                pkt_line("\3arret\n"));
}

void HttpGitServer::respond(int client, const QByteArray& status, const QByteArray& headers,
                            const QByteArray& payload) const {
    const QByteArray answer = "HTTP/1.1 " + status + "\r\n" + headers +
                              "Content-Length: " + QByteArray::number(payload.size()) +
                              "\r\nConnection: close\r\n\r\n" + payload;
    if (behaviour_.bytes_per_second <= 0) {
        send_all(client, answer);
        return;
    }
    // A slow link: a tenth of a second's worth at a time.
    const qsizetype step = std::max(1, behaviour_.bytes_per_second / 10);
    for (qsizetype at = 0; at < answer.size() && !stop_; at += step) {
        send_all(client, answer.mid(at, step));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// One request, answered by git http-backend through the CGI interface, then the connection closes.
void HttpGitServer::answer(int client) {
    QByteArray data;
    if (!read_until_headers_end(client, data)) return;
    const qsizetype header_end = data.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = data.left(header_end).split('\n');
    QByteArray body = data.mid(header_end + 4);
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    QByteArray target = request.value(1);
    QByteArray query;
    if (const qsizetype q = target.indexOf('?'); q >= 0) {
        query = target.mid(q + 1);
        target = target.left(q);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    qsizetype content_length = 0;
    QString protocol;
    bool encoded = false;
    for (const QByteArray& raw : lines.mid(1)) {
        const qsizetype colon = raw.indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = raw.left(colon).trimmed().toLower();
        const QString value = QString::fromLatin1(raw.mid(colon + 1).trimmed());
        if (name == "content-length") content_length = value.toLongLong();
        if (name == "content-type") env.insert("CONTENT_TYPE", value);
        if (name == "content-encoding") {
            env.insert("HTTP_CONTENT_ENCODING", value);
            encoded = true;
        }
        if (name == "git-protocol") {
            env.insert("GIT_PROTOCOL", value);
            protocol = value;
        }
    }
    char buffer[65536];
    while (body.size() < content_length) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        body.append(buffer, n);
    }
    if (serve_upload_pack(client, request.value(0), target, query, protocol, encoded, body)) return;

    env.insert("GIT_PROJECT_ROOT", root_);
    env.insert("GIT_HTTP_EXPORT_ALL", "1");
    env.insert("REQUEST_METHOD", QString::fromLatin1(request.value(0)));
    env.insert("PATH_INFO", QString::fromLatin1(target));
    env.insert("QUERY_STRING", QString::fromLatin1(query));
    env.insert("CONTENT_LENGTH", QString::number(body.size()));
    env.insert("REMOTE_ADDR", "127.0.0.1");

    QProcess backend;
    backend.setProcessEnvironment(env);
    backend.start(backend_, {});
    backend.write(body);
    backend.closeWriteChannel();
    backend.waitForFinished(30000);
    const QByteArray cgi = backend.readAllStandardOutput();

    qsizetype split = cgi.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    if (split < 0) {
        split = cgi.indexOf("\n\n");
        skip = 2;
    }
    QByteArray status = "200 OK";
    QByteArray headers;
    for (const QByteArray& raw : cgi.left(split).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty()) continue;
        if (line.toLower().startsWith("status:"))
            status = line.mid(7).trimmed();
        else
            headers += line + "\r\n";
    }
    respond(client, status, headers, split < 0 ? QByteArray() : cgi.mid(split + skip));
}

} // namespace vh::test
