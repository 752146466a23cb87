/*
 * Stores the window's geometry and split under two keys of a per-user ini file and reads them
 * back; without a stored geometry, the split is ignored too.
 */
#include "window_place.h"

#include <QSettings>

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
    if (geometry.isEmpty()) return std::nullopt;
    // The split may be empty here, when its key is missing.
    return WindowPlace{geometry, settings.value(QStringLiteral("fenetre/separation")).toByteArray()};
}

void remember_window_place(const WindowPlace& place) {
    QSettings settings = user_settings();
    settings.setValue(QStringLiteral("fenetre/geometrie"), place.geometry);
    settings.setValue(QStringLiteral("fenetre/separation"), place.split);
}

} // namespace vh
