/*
 * Gives a QLabel the accessible role of a status bar, with its current text as its name: the first
 * StatusLine built installs an accessibility factory, which from then on wraps such labels in a
 * StatusLineAccessible when Qt asks for one.
 */
#include "status_line.h"

#include <QAccessibleWidget>

namespace vh {

namespace {

class StatusLineAccessible : public QAccessibleWidget {
  public:
    explicit StatusLineAccessible(QWidget* line) : QAccessibleWidget(line, QAccessible::StatusBar) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* status_line_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(StatusLine::staticMetaObject.className()) && object->isWidgetType())
        return new StatusLineAccessible(static_cast<QWidget*>(object));
    // Null for other classes lets Qt go on to its other factories.
    return nullptr;
}

} // namespace

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(status_line_accessible);
        return true;
    }();
    Q_UNUSED(installed);
    setTextFormat(Qt::PlainText);
}

} // namespace vh
