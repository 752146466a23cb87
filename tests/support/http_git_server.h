#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vh::test {

// How the server behaves; each left at its default is as a plain server.
struct HttpBehaviour {
    int delay_ms = 0; // each request answered that late (a server across a network)
    // A server that lists its refs at once, then prepares its pack for that long before it sends it.
    int pack_delay_ms = 0;
    int bytes_per_second = 0; // at most that fast (a slow link)
    // A server that never finishes: asked for objects, a progress line ("remote: ...") every chatter_ms
    // and never an object.
    int chatter_ms = 0;
    bool cut_pack = false;   // the pack's answer cut half way, as a connection dropped during a transfer
    QByteArray refusal;      // the advertisement refused with that text ("fatal: remote error: ...")
    QByteArray remote_words; // asked for objects, that line ("remote: ..."), then a refusal
};

// git's own smart-HTTP programs (git upload-pack for fetches, git http-backend for the rest) behind a
// tiny HTTP/1.1 server on 127.0.0.1, serving the bare repositories under root as
// http://127.0.0.1:<port>/<name>.git, connections side by side. POSIX only.
class HttpGitServer {
  public:
    explicit HttpGitServer(const QString& root, const HttpBehaviour& behaviour = {});
    ~HttpGitServer();
    HttpGitServer(const HttpGitServer&) = delete;
    HttpGitServer& operator=(const HttpGitServer&) = delete;

    int port = 0;

  private:
    void serve();
    void answer(int client);
    bool serve_upload_pack(int client, const QByteArray& method, const QByteArray& target,
                           const QByteArray& query, const QString& protocol, bool encoded,
                           const QByteArray& body);
    void respond(int client, const QByteArray& status, const QByteArray& headers,
                 const QByteArray& payload) const;
    void chatter(int client, const QByteArray& request) const;
    void say_then_refuse(int client, const QByteArray& request) const;

    QString root_;
    QString backend_;     // git-http-backend's path
    QString upload_pack_; // git-upload-pack's path
    const HttpBehaviour behaviour_;
    std::mutex clients_mutex_;
    std::vector<std::thread> clients_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace vh::test
