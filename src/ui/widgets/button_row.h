#pragma once

#include <QWidget>

class QPushButton;

namespace vh {

// The row of buttons under the panel: "Rafraichir" and "Tout mettre a jour" on the left, the log and
// config.ini on the right.
class ButtonRow : public QWidget {
    Q_OBJECT

  public:
    explicit ButtonRow(QWidget* parent);

    QPushButton* refresh() const { return refresh_; }
    QPushButton* update_all() const { return update_all_; }
    // "Tout mettre a jour" is enabled while something can be updated; its tooltip says what, or why not.
    void set_updatable(qsizetype updatable, qsizetype diverged);
    QPushButton* open_log() const { return open_log_; }
    QPushButton* open_config() const { return open_config_; }
    // The buttons in Tab order.
    QList<QWidget*> focus_chain() const;
    // A check runs: "Rafraichir" and "Tout mettre a jour" are off ("Rafraichir" passes its focus on, and
    // takes it back when the check ends).
    void check_started();
    void check_ended();

  private:
    QPushButton* refresh_ = nullptr;
    QPushButton* update_all_ = nullptr;
    QPushButton* open_log_ = nullptr;
    QPushButton* open_config_ = nullptr;
    bool refresh_had_focus_ = false;
};

} // namespace vh
