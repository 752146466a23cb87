#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vh::test {

// git's own smart-HTTP programs (git upload-pack for fetches, git http-backend for the rest) behind a
// tiny HTTP/1.1 server on 127.0.0.1, serving the bare repositories under root as
// http://127.0.0.1:<port>/<name>.git, each request answered delay_ms late (a server across a network),
// at most bytes_per_second fast when given (a slow link), connections side by side. With chatter_ms,
// a server that never finishes: asked for objects, it sends a progress line ("remote: ...") every
// chatter_ms and never an object. POSIX only.
class HttpGitServer {
  public:
    explicit HttpGitServer(const QString& root, int delay_ms = 0, int bytes_per_second = 0,
                           int chatter_ms = 0);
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

    QString root_;
    QString backend_;     // git-http-backend's path
    QString upload_pack_; // git-upload-pack's path
    int delay_ms_ = 0;
    int bytes_per_second_ = 0;
    int chatter_ms_ = 0;
    std::mutex clients_mutex_;
    std::vector<std::thread> clients_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace vh::test
