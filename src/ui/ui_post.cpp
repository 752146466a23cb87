#include "ui_post.h"

#include "app.h"
#include "core/askpass.h"

#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <thread>

namespace vh {

namespace {
std::atomic<int> workers{0};
}

void UiPost::post(std::function<void(App&)> fn, int delay_ms) {
    std::lock_guard lock(mutex_);
    if (!app_) return;
    App* app = app_;
    // The window is the context: Qt drops the call if it is destroyed before the call runs.
    QMetaObject::invokeMethod(
        app,
        [app, fn = std::move(fn), delay_ms] {
            if (delay_ms <= 0)
                fn(*app);
            else
                QTimer::singleShot(delay_ms, app, [app, fn] { fn(*app); });
        },
        Qt::QueuedConnection);
}

void UiPost::log_gui(const QString& message, PanelTag tag) {
    post([message, tag](App& app) { app._log_gui(message, tag); });
}

void UiPost::log_gui_lines(QList<PanelLine> lines) {
    post([lines = std::move(lines)](App& app) { app._append_log_lines(lines); });
}

void UiPost::detach() {
    std::lock_guard lock(mutex_);
    app_ = nullptr;
}

void start_worker(std::function<void()> fn) {
    ++workers;
    std::thread([fn = std::move(fn)] {
        fn();
        // Password answers last while anything runs (a check, commands side by side), then go.
        if (--workers == 0) end_password_round();
    }).detach();
}

int running_workers() {
    return workers.load();
}

} // namespace vh
