#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace vh {

// A step that can fail, as a value: it worked, or it failed with why (a text for the user and the log).
// It carries nothing else: a step that gives something back returns an Expected.
class [[nodiscard]] Outcome {
  public:
    static Outcome success() { return Outcome(); }
    static Outcome failure(QString why) { return Outcome(std::move(why)); }

    bool ok() const { return !error_; }
    // Why it failed; empty when it worked.
    QString error() const { return error_.value_or(QString()); }

  private:
    Outcome() = default;
    explicit Outcome(QString why) : error_(std::move(why)) {}

    std::optional<QString> error_;
};

// A value, or why there is none.
template <typename T> class [[nodiscard]] Expected {
  public:
    Expected(T value) : value_(std::move(value)) {}
    static Expected failure(QString why) { return Expected(std::move(why), Failed{}); }
    // A step that failed on the way passes its failure on; never a step that worked.
    Expected(const Outcome& failed) : error_(failed.error()) { Q_ASSERT(!failed.ok()); }

    bool ok() const { return value_.has_value(); }
    // The value; only when ok().
    const T& value() const { return *value_; }
    QString error() const { return error_; }

  private:
    struct Failed {};
    Expected(QString why, Failed) : error_(std::move(why)) {}

    std::optional<T> value_;
    QString error_;
};

} // namespace vh
