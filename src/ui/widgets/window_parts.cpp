#include "window_parts.h"

#include <QBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSize>
#include <QWidget>

namespace vh {

QWidget* row_widget(QWidget* parent, QBoxLayout* layout, const QMargins& margins, const char* name) {
    auto* widget = new QWidget(parent);
    if (name) widget->setObjectName(QLatin1String(name));
    layout->setContentsMargins(margins);
    widget->setLayout(layout);
    return widget;
}

QPushButton* window_button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setAutoDefault(true); // Enter presses the button that has the focus, as Space does
    return b;
}

// Wanted 1200x800, with 1024x768 available and a frame of 10x40, gives 1014x728. A frame larger
// than the available area would leave a negative size, so the room is kept at 1x1 or more.
QSize fitted_size(const QSize& wanted, const QSize& available, const QSize& frame) {
    return wanted.boundedTo((available - frame).expandedTo({1, 1}));
}

// The toolkit reads a tooltip as markup when it looks like some: escaped, and shown with its line
// breaks and spaces as they are.
void set_plain_tooltip(QWidget* widget, const QString& text) {
    // An empty text must skip the wrapper: the paragraph alone would be a non-empty tooltip.
    widget->setToolTip(
        text.isEmpty() ? QString()
                       : QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped()));
    widget->setAccessibleDescription(text);
}

std::unique_ptr<QMessageBox> make_box(QWidget* parent, BoxKind kind, const QString& title,
                                      const QString& text) {
    const QMessageBox::Icon icon = kind == BoxKind::Question      ? QMessageBox::Question
                                   : kind == BoxKind::Information ? QMessageBox::Information
                                                                  : QMessageBox::Warning;
    auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    // Modal to the window only: the tray's menu stays open to a click meanwhile.
    box->setWindowModality(Qt::WindowModal);
    const auto add = [&](const QString& label, QMessageBox::ButtonRole role) {
        QPushButton* b = box->addButton(label, role);
        b->setAccessibleName(label);
        return b;
    };
    if (kind == BoxKind::Question) {
        QPushButton* yes = add(QStringLiteral("Oui"), QMessageBox::YesRole);
        box->setDefaultButton(yes);
        box->setEscapeButton(add(QStringLiteral("Non"), QMessageBox::NoRole));
    } else {
        box->setEscapeButton(add(QStringLiteral("OK"), QMessageBox::AcceptRole));
    }
    return box;
}

} // namespace vh
