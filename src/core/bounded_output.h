#pragma once

#include <QByteArray>

namespace vh {

// A child's output stream with a bound on what is kept: the head of standard output (what parsers
// read), the tail of standard error (where git puts its final message, after any progress text).
struct BoundedOutput {
    enum class Keep { Head, Tail };
    Keep keep = Keep::Head;
    qsizetype limit = 0;
    QByteArray data;
    qint64 cut = 0; // bytes dropped

    void append(const char* bytes, qsizetype n);
    // Every byte given so far, kept or dropped.
    qint64 received() const { return data.size() + cut; }
    // The bytes kept, the tail trimmed to its limit.
    QByteArray kept();
};

inline constexpr qsizetype OUT_KEPT_BYTES = qsizetype(64) << 20; // 64 MiB of standard output
inline constexpr qsizetype ERR_KEPT_BYTES = qsizetype(64) << 10; // 64 KiB of standard error

inline BoundedOutput bounded_stdout() {
    return {BoundedOutput::Keep::Head, OUT_KEPT_BYTES, {}, 0};
}
inline BoundedOutput bounded_stderr() {
    return {BoundedOutput::Keep::Tail, ERR_KEPT_BYTES, {}, 0};
}

} // namespace vh
