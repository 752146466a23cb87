#pragma once

namespace vh::test {

// A port on 127.0.0.1 where nothing listens: connections are refused at once.
int closed_loopback_port();

// Listens on 127.0.0.1 and never answers: connections complete through the backlog, then nothing.
struct SilentServer {
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port = 0;

  private:
    long long socket_ = -1;
};

} // namespace vh::test
