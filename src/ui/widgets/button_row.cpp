/*
 * Builds the four buttons and keeps the first two in step with checks and with what can be
 * updated. A check turns both off; its end restores only the refresh button, and set_updatable()
 * decides about the other.
 */
#include "button_row.h"

#include "window_parts.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace vh {

ButtonRow::ButtonRow(QWidget* parent) : QWidget(parent) {
    const auto button = [this](const QString& text, const char* name) {
        QPushButton* b = window_button(text, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    refresh_ = button(QStringLiteral("Rafraichir"), "refresh");
    refresh_->setToolTip(QStringLiteral("Verifier tous les depots (F5)"));
    update_all_ = button(QStringLiteral("Tout mettre a jour"), "updateAll");
    // Needs update_all_ to exist; it starts disabled, with a tooltip, until real counts come.
    set_updatable(0, 0);
    open_log_ = button(QStringLiteral("Ouvrir les logs"), "openLog");
    open_config_ = button(QStringLiteral("Ouvrir config.ini"), "openConfig");
    auto* buttons = new QHBoxLayout(this);
    buttons->setContentsMargins(15, 0, 15, 15);
    buttons->setSpacing(0);
    buttons->addWidget(refresh_);
    buttons->addSpacing(10);
    buttons->addWidget(update_all_);
    buttons->addStretch(1);
    buttons->addWidget(open_log_);
    buttons->addSpacing(10);
    buttons->addWidget(open_config_);
}

QList<QWidget*> ButtonRow::focus_chain() const {
    // Same order as the layout above; keep the two in step.
    return {refresh_, update_all_, open_log_, open_config_};
}

void ButtonRow::set_updatable(qsizetype updatable, qsizetype diverged) {
    update_all_->setEnabled(updatable > 0);
    if (updatable > 0)
        update_all_->setToolTip(QStringLiteral("Mettre a jour les %1 depots en retard").arg(updatable));
    else if (diverged > 0)
        update_all_->setToolTip(
            QStringLiteral("Rien a mettre a jour : les branches divergentes se fusionnent a "
                           "la main"));
    else
        update_all_->setToolTip(QStringLiteral("Rien a mettre a jour"));
}

void ButtonRow::check_started() {
    // Read before disabling, which takes the focus away. The "or" keeps a true value if a second
    // start comes before the end.
    refresh_had_focus_ = refresh_had_focus_ || refresh_->hasFocus();
    refresh_->setEnabled(false);
    update_all_->setEnabled(false);
}

void ButtonRow::check_ended() {
    refresh_->setEnabled(true);
    // Only after enabling, since a disabled button cannot take the focus.
    if (refresh_had_focus_) refresh_->setFocus();
    refresh_had_focus_ = false;
}

} // namespace vh
