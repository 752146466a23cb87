#include "desktop.h"

#include "widgets/window_parts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

namespace vh {

namespace {

// A box, then the focus back on the widget that had it before (never the first button of the window).
bool show_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text) {
    const QPointer<QWidget> before = QApplication::focusWidget();
    const auto box = make_box(parent, kind, title, text);
    box->exec();
    if (before) before->setFocus(Qt::OtherFocusReason);
    return box->buttonRole(box->clickedButton()) == QMessageBox::YesRole;
}

} // namespace

Desktop standard_desktop(QWidget* parent) {
    Desktop d;
    d.question = [parent](const QString& title, const QString& text) {
        return show_box(parent, BoxKind::Question, title, text);
    };
    d.information = [parent](const QString& title, const QString& text) {
        show_box(parent, BoxKind::Information, title, text);
    };
    d.warning = [parent](const QString& title, const QString& text) {
        show_box(parent, BoxKind::Warning, title, text);
    };
    d.open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return d;
}

} // namespace vh
