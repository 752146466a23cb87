// The program as main() runs it, on a given program folder; it closes its own window as soon as the
// first check has started its fetch. Prints "closing" just before.
#include "core/log.h"
#include "core/paths.h"
#include "ui/app.h"
#include "ui/palette.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    vh::set_exe_path(QString::fromLocal8Bit(argv[1]) + "/varnholt");
    vh::setup_logging();
    vh::palette::apply_theme(app);

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QFile log(vh::log.file_path);
        if (!log.open(QIODevice::ReadOnly) || !log.readAll().contains("git fetch origin")) return;
        watch.stop();
        std::printf("closing\n");
        std::fflush(stdout);
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<vh::App*>(window)) window->close();
    });
    watch.start(10);
    return vh::run_main_window(app);
}
