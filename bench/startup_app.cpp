// Start-up to a shown window, then exit: the program's own start (log, config.ini, theme, App) or,
// built with BARE_WINDOW, a bare Qt main window. Run both with bench/startup.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#ifndef BARE_WINDOW
#include "core/log.h"
#include "ui/app.h"
#include "ui/widgets/palette.h"
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
#ifdef BARE_WINDOW
    QMainWindow window;
    window.resize(820, 600);
#else
    vh::setup_logging();
    vh::palette::apply_theme(app);
    vh::App window;
#endif
    window.show();
    // Quit once the shown window has been painted.
    QTimer::singleShot(0, &app, [&] {
        window.repaint();
        app.quit();
    });
    return app.exec();
}
