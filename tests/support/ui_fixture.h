#pragma once

#include "ui/app.h"

#include <QColor>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace vh::test {

// Answers the window's message boxes and records them, so that nothing waits for a person.
struct RecordedDesktop {
    struct Box {
        QString kind; // question, information, warning
        QString title;
        QString text;
    };
    QList<Box> boxes;
    bool answer_yes = false;
    QList<QUrl> opened;

    void install(App& app);
    QStringList kinds() const;
};

// Git isolated from the machine, the window's theme, and no quitting when a test closes a window.
void init_window_tests();

// One repository section of config.ini.
QByteArray repo_section(const QString& name, const QString& url, const QString& path);

// A window on a fresh program folder holding that config.ini (none when config is null), with its
// boxes answered by desktop, after its start-up check has finished.
std::unique_ptr<App> open_window(const QString& folder, const QByteArray& config, RecordedDesktop& desktop);

// The card of the named repository, or null.
QWidget* card_of(const App& app, const QString& name);

// Waits until no worker runs and nothing is pending (delayed checks included), for at most timeout_ms.
bool wait_until_idle(int timeout_ms = 30000);

// The activity panel: its lines, and the colour of a line's message (after the time stamp).
QStringList panel_lines(const App& app);
QColor panel_colour(const App& app, int line);

// Every label of a card, in order, joined by " | ", then "[button text]" when it has one.
QString card_summary(const QWidget* card);
QList<QWidget*> cards(const App& app);

} // namespace vh::test
