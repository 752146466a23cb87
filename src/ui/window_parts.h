#pragma once

#include <QMargins>

class QBoxLayout;
class QPushButton;
class QString;
class QWidget;

namespace vh {

// A row of the window: a widget holding that layout, with those margins.
QWidget* row_widget(QWidget* parent, QBoxLayout* layout, const QMargins& margins, const char* name = nullptr);

// A button of the window: its text is its accessible name, and Enter presses it when it has the focus.
QPushButton* window_button(const QString& text, QWidget* parent);

} // namespace vh
