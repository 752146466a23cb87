// A stand-in program for the Windows tests. "sleep": runs for 30 seconds (a running executable to move
// aside). Otherwise: writes relance.txt beside itself (proof that the relaunch started it) and ends.
#include <QCoreApplication>
#include <QFile>
#include <QThread>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "sleep") {
        QThread::sleep(30);
        return 0;
    }
    QFile marker(QCoreApplication::applicationDirPath() + "/relance.txt");
    if (!marker.open(QIODevice::WriteOnly)) return 1;
    marker.write("relance\n");
    return 0;
}
