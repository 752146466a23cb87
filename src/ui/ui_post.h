#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace vh {

class App;

// The colour of a line of the activity panel.
enum class PanelTag { info, success, warning, error, file_add, file_mod, file_del, dim };

// One line of the activity panel with its colour tag.
struct PanelLine {
    QString message;
    PanelTag tag = PanelTag::info;
};

// How background workers reach the window: functions posted to the UI thread and run there in order.
// Once the window is gone, posts go nowhere; a worker never holds the window itself.
class UiPost {
  public:
    explicit UiPost(App* app) : app_(app) {}

    // Runs fn(app) on the UI thread after delay_ms (the delay timer is started on the UI thread).
    void post(std::function<void(App&)> fn, int delay_ms = 0);
    // The panel line, stamped when it is appended on the UI thread.
    void log_gui(const QString& message, PanelTag tag = PanelTag::info);
    // Several panel lines in one post, appended together.
    void log_gui_lines(QList<PanelLine> lines);
    void detach();

  private:
    std::mutex mutex_;
    App* app_;
};

using UiPostPtr = std::shared_ptr<UiPost>;

// Starts fn in a detached thread that never keeps the program alive.
void start_worker(std::function<void()> fn);
// Workers started and not yet finished.
int running_workers();

} // namespace vh
