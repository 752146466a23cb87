#include "channel_peer.h"

#include <QLocalSocket>

#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <memory>
#include <vector>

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

// A descriptor whose access list lets this account alone in, as Qt gives the pipes it makes itself
// (UserAccessOption): without one, the pipe's first instance would get the default, open to Everyone.
class UserOnlyDescriptor {
  public:
    UserOnlyDescriptor() : user_(account_of(GetCurrentProcess())) {
        if (user_.isEmpty()) return;
        const auto sid = reinterpret_cast<PSID>(user_.data());
        const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
        acl_.resize((size + sizeof(DWORD) - 1) / sizeof(DWORD));
        const auto acl = reinterpret_cast<PACL>(acl_.data());
        ok_ = InitializeAcl(acl, size, ACL_REVISION) &&
              AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
              InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
              SetSecurityDescriptorOwner(&descriptor_, sid, FALSE) &&
              SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    }
    UserOnlyDescriptor(const UserOnlyDescriptor&) = delete;
    UserOnlyDescriptor& operator=(const UserOnlyDescriptor&) = delete;

    // Null when it could not be made.
    SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }

  private:
    QByteArray user_;
    std::vector<DWORD> acl_; // an ACL is DWORD-aligned
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ok_ = false;
};

} // namespace

QString private_channel_name(const QString& name) {
    return name;
}

qint64 server_process_id(const QLocalSocket& socket) {
    ULONG pid = 0;
    return GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(socket.socketDescriptor()), &pid) ? pid : 0;
}

namespace {

// The parent of a process, from a snapshot of the processes; 0 when it is not there.
DWORD parent_of(DWORD pid) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == pid) parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    return parent;
}

} // namespace

qint64 asking_process() {
    const DWORD parent = parent_of(GetCurrentProcessId());
    const DWORD grandparent = parent ? parent_of(parent) : 0;
    return grandparent ? grandparent : parent; // a parent started from outside (wine) names none
}

Outcome listen_as_first(const QString& name, const std::function<Outcome()>& listen) {
    const QString pipe = QStringLiteral("\\\\.\\pipe\\") + name;
    // The pipe keeps its first instance's descriptor, whatever Qt's instances ask for later.
    UserOnlyDescriptor user_only;
    if (!user_only.attributes())
        return Outcome::failure(QStringLiteral("le canal %1 n'a pas pu etre reserve a ce compte").arg(name));
    // Byte mode, any number of instances: as Qt makes the ones it listens on, so that they join this one.
    const HANDLE first =
        CreateNamedPipeW(reinterpret_cast<const wchar_t*>(pipe.utf16()),
                         PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096,
                         4096, 0, user_only.attributes());
    if (first == INVALID_HANDLE_VALUE)
        return Outcome::failure(
            QStringLiteral("le canal %1 existe deja (un autre programme l'a cree)").arg(name));
    const Outcome listening = listen();
    // Qt's own instances hold the name now; this one would take a client nobody serves.
    CloseHandle(first);
    return listening;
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
