#include "core/console.h"
#include "core/log.h"
#include "core/version.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    vh::set_console_utf8();
    QApplication app(argc, argv);
    vh::setup_logging();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Varnholt v%1").arg(QLatin1String(vh::VERSION)));
    window.show();
    return app.exec();
}
