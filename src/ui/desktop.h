#pragma once

#include <QString>

#include <functional>

class QUrl;
class QWidget;

namespace vh {

// The window's contact with the desktop: message boxes (plain text) and opening files. Tests answer
// them without a person.
struct Desktop {
    std::function<bool(const QString& title, const QString& text)> question;
    std::function<void(const QString& title, const QString& text)> information;
    std::function<void(const QString& title, const QString& text)> warning;
    std::function<bool(const QUrl& url)> open_url;
};

// Message boxes from make_box, and the desktop's default application for files and folders.
Desktop standard_desktop(QWidget* parent);

} // namespace vh
