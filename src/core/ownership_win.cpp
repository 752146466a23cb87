/*
 * Compares and names file owners through Windows security descriptors, and resolves a folder's
 * final path through an open handle. The ownership check needs two SIDs, that of the process
 * token's user and that of the file's owner, and failing to get either counts as not owned. The
 * other two functions answer a failed read with an empty string.
 */
#include "ownership.h"

#include "paths.h"

#include <QDir>

// windows.h first: the other Windows headers need its types.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>

namespace vh {

namespace {

// The SID of the user this process runs as, in a buffer the caller keeps.
std::unique_ptr<char[]> current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    // This call is expected to fail: with no buffer it only reports the size needed, and size
    // stays 0 when even that cannot be told.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    auto buffer = std::make_unique<char[]>(size);
    const bool ok = size > 0 && GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
    CloseHandle(token);
    return ok ? std::move(buffer) : nullptr;
}

} // namespace

bool owned_by_current_user(const QString& folder) {
    const std::unique_ptr<char[]> user = current_user_sid();
    if (!user) return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring path = QDir::toNativeSeparators(folder).toStdWString();
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // The owner SID points into the descriptor, so it is compared before LocalFree releases it.
    const bool same = owner && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid);
    LocalFree(descriptor);
    return same;
}

QString owner_name(const QString& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    if (GetNamedSecurityInfoW(native.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    QString name;
    wchar_t account[256];
    wchar_t domain[256];
    DWORD account_size = 256;
    DWORD domain_size = 256;
    SID_NAME_USE use;
    // A SID with no account here, or a name over 255 characters, fails the lookup and is given as
    // its "S-1-..." text.
    if (owner && LookupAccountSidW(nullptr, owner, account, &account_size, domain, &domain_size, &use)) {
        name = QString::fromWCharArray(account, int(account_size));
        if (domain_size > 0) name.prepend(QString::fromWCharArray(domain, int(domain_size)) + u'\\');
    } else if (wchar_t* text = nullptr; owner && ConvertSidToStringSidW(owner, &text)) {
        name = QString::fromWCharArray(text);
        LocalFree(text);
    }
    LocalFree(descriptor);
    return name;
}

QString final_path_name(const QString& folder) {
    const std::wstring path = QDir::toNativeSeparators(folder).toStdWString();
    // Access 0 is enough to ask for the name, and a folder opens only with
    // FILE_FLAG_BACKUP_SEMANTICS.
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED);
    // When the buffer is too small, n is the size needed including the final null: a 300-character
    // path gives 301, the buffer grows to 302, and the second call returns 300.
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(handle);
    if (n == 0 || n >= buffer.size()) return {};
    return without_long_path_prefix(QString::fromWCharArray(buffer.data(), int(n)));
}

} // namespace vh
