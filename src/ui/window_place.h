#pragma once

#include <QByteArray>

#include <optional>

namespace vh {

// Where the window was when the user closed it: its size and position (QWidget::saveGeometry) and the
// split between the cards and the panel, kept per user (an ini file in the user's settings folder).
struct WindowPlace {
    QByteArray geometry;
    QByteArray split;
};

std::optional<WindowPlace> remembered_window_place();
void remember_window_place(const WindowPlace& place);

} // namespace vh
