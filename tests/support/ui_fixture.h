#pragma once

#include "ui/app.h"
#include "ui/widgets/card_list.h"

#include <QColor>
#include <QImage>
#include <QStringList>
#include <QUrl>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

#include <functional>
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
    // What the person does while a question is open, before answering.
    std::function<void()> while_asking;
    // What happens while an information or a warning is open (a person reading it), and how many were
    // open at once at most.
    std::function<void()> while_showing;
    int most_open = 0;
    int open = 0;
    QList<QUrl> opened;

    void install(App& app);
    QStringList kinds() const;
};

// Git isolated from the machine, the window's theme, and no quitting when a test closes a window.
void init_window_tests();

// No window place remembered: the next window starts as at a first start.
void forget_window_place();

// One repository section of config.ini.
QByteArray repo_section(const QString& name, const QString& url, const QString& path);

// Follows a window's signals from the moment it is made, so that a test waits on what the window
// says rather than on time.
struct WindowWatch {
    explicit WindowWatch(App& app);
    // Waits until `commands` commands have finished since the watch was made, then until the newest
    // check is on screen after the last of them and every worker has ended. False after timeout_ms.
    bool settled(int commands = 0, int timeout_ms = 60000);

    int commands_finished = 0;
    int checks_since_command = 0;

  private:
    QObject context_; // the connections end with the watch
};

// What open_window waits for: the first check on screen, or the window closed by its self-update.
enum class Until { CheckShown, Closed };

// A window on a fresh program folder holding that config.ini (none when config is null), with its
// boxes answered by desktop, once its start-up has reached `until`. Fails the test when it does not.
std::unique_ptr<App> open_window(const QString& folder, const QByteArray& config, RecordedDesktop& desktop,
                                 Until until = Until::CheckShown);

// The card of the named repository, or null.
QWidget* card_of(const App& app, const QString& name);

// Waits until no worker runs, for at most timeout_ms.
bool wait_for_workers(int timeout_ms = 60000);

// The activity panel: its lines, and the colour of a line's message (after the time stamp).
QStringList panel_lines(const App& app);
QColor panel_colour(const App& app, int line);

// Every label of a card, in order, joined by " | ", then "[button text]" when it has one.
QString card_summary(const QWidget* card);
// The cards built now, top to bottom: those near the view (all of a short list).
QList<QWidget*> cards(const App& app);

// The window's parts, found by their names: the buttons "refresh", "updateAll", "openLog" and
// "openConfig", the status line, the check's progress bar, the panel's text and the card list.
QPushButton* button(const App& app, const char* name);
QString status(const App& app);
QProgressBar* check_progress(const App& app);
QPlainTextEdit* panel(const App& app);
CardList* card_list(const App& app);

// The contrast ratio (WCAG: 1 to 21) between the background of a picture of text (its most common
// colour) and the text itself (the pixel farthest from it in luminance).
double text_contrast(const QImage& picture);

} // namespace vh::test
