#include "loopback.h"

#ifdef _WIN32
#include <winsock2.h>
using socklen_t = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vh::test {

namespace {

long long bound_socket(int& port) {
#ifdef _WIN32
    // A static local, so Winsock starts once per process, on the first call, before the first
    // socket.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
#endif
    // Never inherited: a git started meanwhile must not keep the port open after the test.
#ifdef _WIN32
    const auto fd = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
#else
    const auto fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one; getsockname below reads back which.
    addr.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return static_cast<long long>(fd);
}

void close_socket(long long fd) {
#ifdef _WIN32
    closesocket(static_cast<SOCKET>(fd));
#else
    ::close(static_cast<int>(fd));
#endif
}

} // namespace

int closed_loopback_port() {
    int port = 0;
    close_socket(bound_socket(port));
    return port;
}

SilentServer::SilentServer() {
    socket_ = bound_socket(port);
    listen(static_cast<decltype(socket(0, 0, 0))>(socket_), 64);
}

SilentServer::~SilentServer() {
    close_socket(socket_);
}

} // namespace vh::test
