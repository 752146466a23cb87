#include "core/console.h"
#include "core/log.h"
#include "ui/app.h"
#include "ui/palette.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    vh::set_console_utf8();
    QApplication app(argc, argv);
    vh::setup_logging();
    vh::palette::apply_theme(app);
    return vh::run_main_window(app);
}
