#pragma once

#include <QString>
#include <QStringList>

namespace vh {

// The outcome of one git command. code: git's exit status, -1 when git is missing, 1 after a time-out.
struct GitResult {
    int code = 0;
    QString out;
    QString err;
};

inline constexpr int GIT_TIMEOUT_MS = 30000;

// Runs git with args in cwd (empty: no working folder, as for a clone) and waits at most timeout_ms.
// Never throws; callable from many threads at once.
GitResult run_git(const QStringList& args, const QString& cwd = {}, int timeout_ms = GIT_TIMEOUT_MS);

// Git's bytes as text: UTF-8 (invalid bytes become U+FFFD), CR LF as LF (not in NUL-separated
// output, whose names stay whole), trimmed.
QString decode_git_output(const QByteArray& bytes);

} // namespace vh
