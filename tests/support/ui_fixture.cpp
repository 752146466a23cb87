/*
 * Runs a real application window inside a test and reads back what it shows. A test program calls
 * init_window_tests once, then open_window per window: it writes the configuration, builds the
 * App, routes its message boxes to a RecordedDesktop, and waits on signals counted by a
 * WindowWatch. The other helpers look up child widgets by object name and turn them into plain
 * strings, lists or colours to compare. text_contrast stands apart and works on an image alone.
 */
#include "ui_fixture.h"

#include "core/paths.h"
#include "core/workers.h"
#include "git_fixture.h"
#include "log_capture.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/palette.h"

#include <QApplication>
#include <QHash>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

namespace vh::test {

// The handlers capture this, so the RecordedDesktop must stay alive and at the same address for as
// long as the app can open a box or a link.
void RecordedDesktop::install(App& app) {
    Desktop recorded;
    recorded.question = [this](const QString& title, const QString& text) {
        boxes.append({"question", title, text});
        // Runs before answer_yes is read, so the callback can still change the answer.
        if (while_asking) while_asking();
        return answer_yes;
    };
    const auto shown = [this](const char* kind, const QString& title, const QString& text) {
        boxes.append({kind, title, text});
        // If while_showing lets a second box open before the first returns, open reaches 2 and
        // most_open keeps that 2 after both have closed.
        most_open = std::max(most_open, ++open);
        if (while_showing) while_showing();
        --open;
    };
    recorded.information = [shown](const QString& title, const QString& text) {
        shown("information", title, text);
    };
    recorded.warning = [shown](const QString& title, const QString& text) { shown("warning", title, text); };
    recorded.open_url = [this](const QUrl& url) {
        opened << url;
        return true;
    };
    app.set_desktop(recorded);
}

QStringList RecordedDesktop::kinds() const {
    QStringList k;
    for (const Box& box : boxes)
        k << box.kind + ':' + box.title;
    return k;
}

void init_window_tests() {
    isolate_git_environment();
    // The window's remembered place goes to the test's own folder, never the user's.
    static QTemporaryDir settings;
    // The folder is static so that it lasts until the program ends. The path only affects
    // QSettings objects created after this call.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    palette::apply_theme(*qApp);
    qApp->setQuitOnLastWindowClosed(false);
}

void forget_window_place() {
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Varnholt"),
              QStringLiteral("Varnholt"))
        .clear();
}

QByteArray repo_section(const QString& name, const QString& url, const QString& path) {
    // One arg call with three values fills the markers in a single pass, so a "%3A" inside url
    // stays as it is instead of being taken for the path's marker.
    return QStringLiteral("[repo:%1]\nurl = %2\npath = %3\n").arg(name, url, path).toUtf8();
}

WindowWatch::WindowWatch(App& app) {
    QObject::connect(&app, &App::command_finished, &context_, [this] {
        ++commands_finished;
        // A check shown before this command ended no longer counts; settled needs a newer one.
        checks_since_command = 0;
    });
    QObject::connect(&app, &App::check_displayed, &context_, [this] { ++checks_since_command; });
}

bool WindowWatch::settled(int commands, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    const bool shown = QTest::qWaitFor(
        [&] { return commands_finished >= commands && checks_since_command > 0; }, timeout_ms);
    // Both waits share one time budget. If the first overran to 60010 ms of 60000, the remainder
    // would be -10, so it is raised to 1.
    return shown && wait_for_workers(int(std::max<qint64>(1, timeout_ms - timer.elapsed())));
}

std::unique_ptr<App> open_window(const QString& folder, const QByteArray& config, RecordedDesktop& desktop,
                                 Until until) {
    use_program_folder(folder);
    // Null and empty differ: an empty but non-null config still writes an empty file.
    if (!config.isNull()) write_file(get_config_path(), config);
    forget_window_place(); // each window of a test starts as at a first start
    auto app = std::make_unique<App>();
    desktop.install(*app);
    // Connected before show(), so signals sent while the window appears are counted. This watch
    // ends with the function; a test that waits again makes its own, counting from zero.
    WindowWatch watch(*app);
    app->show();
    const bool reached =
        until == Until::CheckShown
            ? watch.settled()
            : QTest::qWaitFor([&] { return watch.commands_finished > 0 && !app->isVisible(); }, 60000);
    if (!reached) {
        // qFail records the failure without ending the test function, so the caller must stop on
        // the null result.
        QTest::qFail("the window's start-up did not finish", __FILE__, __LINE__);
        return nullptr;
    }
    return app;
}

QWidget* card_of(const App& app, const QString& name) {
    // Only cards built at this moment are searched, so a repository scrolled far away can give
    // null.
    for (QWidget* card : cards(app))
        if (card->property("repo").toString() == name) return card;
    return nullptr;
}

bool wait_for_workers(int timeout_ms) {
    return QTest::qWaitFor([] { return running_workers() == 0; }, timeout_ms);
}

QStringList panel_lines(const App& app) {
    const QString text = panel(app)->toPlainText();
    // Splitting an empty text would give one empty line, not zero lines.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

QColor panel_colour(const App& app, int line) {
    const QTextBlock block = panel(app)->document()->findBlockByNumber(line);
    auto fragment = block.begin();
    // A line number past the end gives an invalid block with no fragments, hence an invalid
    // colour.
    if (fragment.atEnd()) return {};
    ++fragment; // past the time stamp
    // Neighbouring text of identical format forms one fragment, so the message has its own only
    // when its format differs from the stamp's.
    return fragment.atEnd() ? QColor() : fragment.fragment().charFormat().foreground().color();
}

QString card_summary(const QWidget* card) {
    QStringList parts;
    // Direct children only, in the parent's child order, which need not match their place on
    // screen.
    for (const QObject* child : card->children()) {
        if (child->property("texts").isValid()) parts << child->property("texts").toStringList();
        if (const auto* label = qobject_cast<const QLabel*>(child)) parts << label->text();
        if (const auto* button = qobject_cast<const QPushButton*>(child)) parts << '[' + button->text() + ']';
    }
    return parts.join(QStringLiteral(" | "));
}

QList<QWidget*> cards(const App& app) {
    QList<QWidget*> found;
    for (QFrame* card : card_list(app)->built_cards())
        found << card;
    return found;
}

QPushButton* button(const App& app, const char* name) {
    auto* found = app.findChild<QPushButton*>(QLatin1String(name));
    // Aborts the whole test program, so callers never receive null.
    if (!found) qFatal("the window has no button named %s", name);
    return found;
}

QString status(const App& app) {
    return app.findChild<QLabel*>(QStringLiteral("status"))->text();
}

QProgressBar* check_progress(const App& app) {
    return app.findChild<QProgressBar*>(QStringLiteral("checkProgress"));
}

QPlainTextEdit* panel(const App& app) {
    return app.findChild<QPlainTextEdit*>(QStringLiteral("logText"));
}

CardList* card_list(const App& app) {
    return app.findChild<CardList*>(QStringLiteral("canvas"));
}

namespace {

double luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        // Undoes the sRGB curve: 10/255 = 0.0392 takes the linear branch, 11/255 = 0.0431 the
        // power one.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

} // namespace

double text_contrast(const QImage& picture) {
    // Alpha is forced to opaque so that one colour with different alpha values is counted once.
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    // Starting below zero lets the first colour win. An empty picture skips both loops and returns
    // 1.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    const double back = luminance(background);
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double l = luminance(it.key());
        // On white, black text gives 1.05 / 0.05 = 21 and mid-grey 128 about 3.9, so paler edge
        // pixels never hide the darkest stroke.
        best = std::max(best, (std::max(l, back) + 0.05) / (std::min(l, back) + 0.05));
    }
    return best;
}

} // namespace vh::test
