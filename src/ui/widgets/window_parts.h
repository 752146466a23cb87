#pragma once

#include <QMargins>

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

enum class BoxKind { Question, Information, Warning };

// A message box with plain text, in the toolkit's own light palette (the window's style sheet never
// reaches it) and with French buttons: "Oui" (default) and "Non" (Escape) for a question, "OK" else.
std::unique_ptr<QMessageBox> make_box(QWidget* parent, BoxKind kind, const QString& title,
                                      const QString& text);

} // namespace vh
