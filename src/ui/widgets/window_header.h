#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace vh {

// The top of the window: the title and the status line (read out by screen readers when it changes),
// the start date, the progress of a check ("n / N depots examines") and what is wrong in config.ini.
class WindowHeader : public QWidget {
    Q_OBJECT

  public:
    WindowHeader(const QString& title, QWidget* parent);

    void set_status(const QString& text);
    // A check's progress, shown until hide_progress.
    void show_progress(int examined, int total);
    void hide_progress();
    // Every problem of config.ini, in French with its line, until the file is fixed: one line with their
    // count, which opens on up to five of them.
    void show_config_problems(const QStringList& problems);
    // While config.ini is the example of a first start: a line that says how to fill it, with a button
    // that opens it.
    void show_example_notice(bool shown);

  signals:
    void open_config_asked();

  private:
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* progress_row_ = nullptr;
    QWidget* example_notice_ = nullptr;
    QToolButton* config_toggle_ = nullptr;
    QWidget* toggle_row_ = nullptr;
    QLabel* config_problems_ = nullptr;
    QWidget* problems_row_ = nullptr;
};

} // namespace vh
