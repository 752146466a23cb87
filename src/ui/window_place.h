#pragma once

#include <QByteArray>

#include <optional>

class QWidget;

namespace vh {

// Where the window was when the user closed it: its size and position (QWidget::saveGeometry) and the
// split between the cards and the panel, kept per user (an ini file in the user's settings folder).
struct WindowPlace {
    QByteArray geometry;
    QByteArray split;
};

std::optional<WindowPlace> remembered_window_place();
void remember_window_place(const WindowPlace& place);

// A new window at its first size, made smaller for a small screen or a large scale factor (at least
// 700 x 450, 820 x 600 the first time), then where the user left it (Qt keeps it within the screens
// there are now).
void place_at_start(QWidget& window);

// A shown window, its frame known, made to fit the screen's free area and moved inside it (not when
// maximized or full screen).
void fit_into_screen(QWidget& window);

} // namespace vh
