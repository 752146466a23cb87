#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vh::test {

// git's own smart-HTTP backend (git http-backend) behind a tiny HTTP/1.1 server on 127.0.0.1, serving
// the bare repositories under root as http://127.0.0.1:<port>/<name>.git, each request answered
// delay_ms late (a server across a network), connections side by side. POSIX only.
class HttpGitServer {
  public:
    explicit HttpGitServer(const QString& root, int delay_ms = 0);
    ~HttpGitServer();
    HttpGitServer(const HttpGitServer&) = delete;
    HttpGitServer& operator=(const HttpGitServer&) = delete;

    int port = 0;

  private:
    void serve();
    void answer(int client);

    QString root_;
    QString backend_; // git-http-backend's path
    int delay_ms_ = 0;
    std::mutex clients_mutex_;
    std::vector<std::thread> clients_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace vh::test
