#include "channels/instance_channel.h"
#include "channels/password_channel.h"
#include "core/instance_lock.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/version.h"
#include "repos/kept_edits.h"
#include "selfupdate/self_update.h"
#include "ui/app.h"
#include "ui/widgets/palette.h"
#include "ui/widgets/window_parts.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    // A self-update starts the new program this way before it relaunches it: it only proves that the
    // program starts. No window, no log.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s%s\n", vh::VERSION_PREFIX, vh::VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // git's GIT_ASKPASS: its question goes to the running window, the answer back to git.
    if (argc == 2 && qEnvironmentVariableIsSet(vh::CHANNEL_VARIABLE)) {
        QCoreApplication helper(argc, argv);
        return vh::answer_git_question(QCoreApplication::arguments().value(1));
    }
    QApplication app(argc, argv);
    // Started again from the same folder on this desk: the open window comes forward instead.
    if (vh::bring_running_window_forward(vh::get_exe_dir())) return 0;
    const vh::Expected<vh::InstanceLock> instance = vh::lock_program_folder(vh::get_exe_dir());
    if (!instance.ok()) {
        vh::make_box(nullptr, vh::BoxKind::Information, QStringLiteral("Varnholt"), instance.error())->exec();
        return 0;
    }
    // At log-off the program is killed right after this signal, without destructors: the lock goes now.
    if (QLockFile* lock = instance.value().get())
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [lock] { lock->unlock(); });
    vh::setup_logging();
    vh::sweep_old_backups(vh::backups_dir());
    vh::remove_old_versions_aside(vh::running_program().exe_path);
    vh::palette::apply_theme(app);
    return vh::run_main_window(app);
}
