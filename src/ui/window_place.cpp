/*
 * Keeps the window's geometry and split in a per-user ini file, and fits the window to its screen.
 * place_at_start sets default sizes, then applies the remembered geometry; fit_into_screen shrinks
 * and moves the window as it stands.
 */
#include "window_place.h"

#include "widgets/window_parts.h"

#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>

namespace vh {

namespace {

QSettings user_settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Varnholt"),
                     QStringLiteral("Varnholt"));
}

} // namespace

std::optional<WindowPlace> remembered_window_place() {
    const QSettings settings = user_settings();
    const QByteArray geometry = settings.value(QStringLiteral("fenetre/geometrie")).toByteArray();
    // Without a geometry nothing counts as remembered, even if a split is stored; a missing split
    // alone is just left empty.
    if (geometry.isEmpty()) return std::nullopt;
    return WindowPlace{geometry, settings.value(QStringLiteral("fenetre/separation")).toByteArray()};
}

void remember_window_place(const WindowPlace& place) {
    QSettings settings = user_settings();
    settings.setValue(QStringLiteral("fenetre/geometrie"), place.geometry);
    settings.setValue(QStringLiteral("fenetre/separation"), place.split);
}

void place_at_start(QWidget& window) {
    const QSize room = window.screen() ? window.screen()->availableGeometry().size() : QSize(820, 600);
    window.setMinimumSize(fitted_size({700, 450}, room));
    window.resize(fitted_size({820, 600}, room));
    // Comes after the resize, so that a remembered geometry wins over the default size.
    if (const std::optional<WindowPlace> place = remembered_window_place())
        window.restoreGeometry(place->geometry);
}

void fit_into_screen(QWidget& window) {
    if (!window.screen() || window.isMaximized() || window.isFullScreen()) return;
    const QRect room = window.screen()->availableGeometry();
    const QSize frame = window.frameGeometry().size() - window.size();
    window.resize(fitted_size(window.size(), room.size(), frame));
    QRect placed = window.frameGeometry();
    // QRect's right edge is left + width - 1, hence the + 1: in a room from 0 to 1919, an 800 px
    // frame may start at 1120 at most. The max keeps clamp's upper bound from falling below its
    // lower one when the frame is wider than the room.
    placed.moveLeft(
        std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() - placed.width() + 1)));
    placed.moveTop(
        std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() - placed.height() + 1)));
    window.move(placed.topLeft());
}

} // namespace vh
