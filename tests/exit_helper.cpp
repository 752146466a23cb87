// The program as main() runs it, on a given program folder, closing its own window at a chosen moment
// and printing "closing" just before:
//   exit_helper <folder>          as soon as the first check has started its fetch
//   exit_helper <folder> update   presses the first "Mettre a jour" once the first check is shown,
//                                 and closes a second into the update of the working tree
#include "core/log.h"
#include "core/paths.h"
#include "ui/app.h"
#include "ui/widgets/palette.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

bool log_contains(const char* text) {
    QFile log(vh::log.file_path());
    return log.open(QIODevice::ReadOnly) && log.readAll().contains(text);
}

void close_window() {
    std::printf("closing\n");
    std::fflush(stdout);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<vh::App*>(window)) window->close();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    vh::set_exe_path(QString::fromLocal8Bit(argv[1]) + "/varnholt");
    vh::setup_logging();
    vh::palette::apply_theme(app);
    const bool update = argc > 2 && qstrcmp(argv[2], "update") == 0;

    bool pressed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!update) {
            if (!log_contains("git fetch ")) return;
            watch.stop();
            close_window();
            return;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* main_window = qobject_cast<vh::App*>(window);
            if (!main_window || pressed) continue;
            for (auto* button : main_window->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Mettre a jour") && button->isEnabled()) {
                    vh::Desktop quiet = vh::standard_desktop(main_window);
                    quiet.information = [](const QString&, const QString&) {};
                    main_window->set_desktop(quiet);
                    button->click();
                    pressed = true;
                }
        }
        if (pressed && log_contains("git merge --ff-only")) {
            watch.stop();
            QTimer::singleShot(1000, close_window);
        }
    });
    watch.start(10);
    return vh::run_main_window(app);
}
