#pragma once

#include "ui/models/card_values.h"

#include <QMargins>
#include <QSize>

#include <memory>

class QBoxLayout;
class QMessageBox;
class QPushButton;
class QString;
class QWidget;

namespace vh {

// A row of the window: a widget holding that layout, with those margins.
QWidget* row_widget(QWidget* parent, QBoxLayout* layout, const QMargins& margins, const char* name = nullptr);

// A button of the window: its text is its accessible name, and Enter presses it when it has the focus.
QPushButton* window_button(const QString& text, QWidget* parent);

// Outside text as a tooltip, shown as it is (never read as markup), and as the accessible description in
// plain text; an empty text takes both away.
void set_plain_tooltip(QWidget* widget, const QString& text);

// A window's size as wanted, made smaller where the screen's available area (less the window's frame)
// is smaller; the same for its minimum size.
QSize fitted_size(const QSize& wanted, const QSize& available, const QSize& frame = {});

// A message box with plain text, in the toolkit's own light palette (the window's style sheet never
// reaches it) and with French buttons: "Oui" (default) and "Non" (Escape) for a question, "OK" else.
std::unique_ptr<QMessageBox> make_box(QWidget* parent, BoxKind kind, const QString& title,
                                      const QString& text);

} // namespace vh
