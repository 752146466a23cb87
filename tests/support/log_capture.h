#pragma once

#include <QString>
#include <QStringList>

namespace vh::test {

// Points the program at a temporary program folder holding a stand-in executable path, and sets up
// the log there.
void use_program_folder(const QString& folder);

// The log records written since it was made (or last reset).
struct LogCapture {
    LogCapture() { reset(); }
    void reset();
    QString text() const;
    QStringList lines() const; // whole records
    // Records whose "[LEVEL] message" part matches exactly.
    int count(const QString& level, const QString& message) const;
    // Records of that level whose message contains the text.
    int count_containing(const QString& level, const QString& text) const;

  private:
    qint64 start_ = 0;
};

} // namespace vh::test
