#include "channel_peer.h"

#include <QLocalSocket>

#include <windows.h>

#include <memory>

namespace vh {

namespace {

// The account a process runs as, as text ("S-1-5-21-..."); empty when it cannot be read.
QByteArray account_of(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(int(size), '\0');
    QByteArray account;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.constData());
        const DWORD length = GetLengthSid(user->User.Sid);
        account = QByteArray(reinterpret_cast<const char*>(user->User.Sid), int(length));
    }
    CloseHandle(token);
    return account;
}

} // namespace

QString private_channel_name(const QString& name) {
    return name;
}

bool peer_is_this_user(const QLocalSocket& socket) {
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    ULONG pid = 0;
    // Either end asks about the other: a client about the pipe's server, the server about its client.
    if (!GetNamedPipeServerProcessId(pipe, &pid) || pid == GetCurrentProcessId())
        if (!GetNamedPipeClientProcessId(pipe, &pid)) return false;
    HANDLE other = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!other) return false;
    const QByteArray theirs = account_of(other);
    CloseHandle(other);
    const QByteArray ours = account_of(GetCurrentProcess());
    return !ours.isEmpty() && theirs == ours;
}

} // namespace vh
