// Renders the window offscreen with results in every state and saves it as PNGs: at its default size, at
// its smallest width with a long name, with the filter in use, and two of its message boxes.
// Usage: varnholt_screenshot <output.png>
#include "core/log.h"
#include "core/paths.h"
#include "ui/app.h"
#include "ui/widgets/palette.h"
#include "ui/widgets/window_parts.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

using namespace vh;

namespace {

// Builds six made-up results, each in a different state, with no repository on disk. Only up sets
// up_to_date, which is where the "1/6" in main's texts comes from: adding a result or changing a
// state means changing those texts too.
QList<RepoResult> sample_results() {
    // Designated initializers have to follow the declaration order of RepoResult's fields, so
    // error is set before branch further down.
    RepoResult up{.name = "outils-communs",
                  .relative_path = "../outils-communs",
                  .up_to_date = true,
                  .branch = "main",
                  .local_hash = "3f9c2a1b",
                  .remote_hash = "3f9c2a1b"};
    RepoResult behind{.name = "site-atelier",
                      .relative_path = "../site-atelier",
                      .branch = "main",
                      .local_hash = "a41e07c2",
                      .remote_hash = "c0ffee12"};
    // Seven subjects make seven commits, the number the "Pull OK" box in main quotes for
    // site-atelier.
    const QStringList subjects = {"Corrige le calcul des remises | cas limite",
                                  "Ajoute l'export CSV des commandes",
                                  "Met a jour les dependances",
                                  "Nettoie les anciennes traductions",
                                  "Refond la page d'accueil",
                                  "Ajoute les tests du panier",
                                  "Premier jet du tableau de bord"};
    // Makes a distinct seven-digit hexadecimal id for each subject, padded with zeros: i = 0 gives
    // "005a3c1", i = 1 adds 4099 (0x1003) and gives "005b3c4".
    for (int i = 0; i < subjects.size(); ++i)
        behind.commits << CommitInfo{QStringLiteral("%1").arg(0x5a3c1 + i * 4099, 7, 16, QChar(u'0')),
                                     subjects[i]};
    // A rename holds both paths in one string, the old one, a tab, then the new one.
    behind.files = {{"Modifie", "src/remises.py", ChangeKind::Modified},
                    {"Ajoute", "src/export_csv.py", ChangeKind::Added},
                    {"Supprime", "docs/ancien.md", ChangeKind::Deleted},
                    {"Renomme", "img/logo.png\timg/logo-2026.png", ChangeKind::Renamed}};
    behind.local_changes = {{"Modifie localement", "config/local.json", ChangeKind::Modified}};
    // The two hashes are equal, so the local changes are all that sets this one apart; up_to_date
    // stays unset.
    RepoResult local{.name = "scripts-deploiement",
                     .relative_path = "../scripts-deploiement",
                     .branch = "main",
                     .local_hash = "77ab3e90",
                     .remote_hash = "77ab3e90"};
    local.local_changes = {{"Modifie localement", "deploy.sh", ChangeKind::Modified},
                           {"Supprime localement", "hosts.txt", ChangeKind::Deleted}};
    RepoResult clone{.name = "documentation",
                     .url = "http://127.0.0.1:3000/equipe/documentation",
                     .relative_path = "../documentation",
                     .needs_clone = true};
    RepoResult error{.name = "archives",
                     .relative_path = "../archives",
                     .error = QStringLiteral(
                         "Erreur fetch : fatal: unable to access 'http://127.0.0.1:3000/equipe/archives/': "
                         "Failed to connect to 127.0.0.1 port 3000: Connection refused"),
                     .branch = "main"};
    // Commits on both sides: the first id of each list is the start of the hash of its side,
    // e3a5c89 for remote_hash and 9d04be7 for local_hash.
    RepoResult diverged{.name = "maquettes",
                        .relative_path = "../maquettes",
                        .branch = "main",
                        .local_hash = "9d04be71",
                        .remote_hash = "e3a5c890"};
    diverged.commits = {{"e3a5c89", "Nouvelles maquettes de l'accueil"}, {"b61f2d0", "Corrige les couleurs"}};
    diverged.local_commits = {{"9d04be7", "Essai de mise en page (jamais pousse)"}};
    // The order matters to main, which gives the long name to the first entry, here diverged.
    return {diverged, behind, local, clone, up, error};
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Tested after QApplication is built, since that takes Qt's own options, such as -platform,
    // out of argc and argv. Exit codes: 2 without an output name, 1 when the configuration or a
    // picture cannot be written, 0 otherwise.
    if (argc < 2) return 2;
    const QString output = QString::fromLocal8Bit(argv[1]);
    // The last four characters are cut unread, so the argument has to end in an extension of that
    // length.
    const QString stem = output.left(output.size() - 4); // "x.png" gives "x-narrow.png", "x-filter.png"...
    QTemporaryDir folder;
    // Set before the configuration path is asked for, the log set up and the window built, so that
    // they start from the temporary folder.
    set_exe_path(folder.filePath("varnholt"));
    // The window as at a first start, whatever place this user left it in, and no example's line.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.filePath("reglages"));
    QFile config(get_config_path());
    if (!config.open(QIODevice::WriteOnly) || config.write("[varnholt]\n") < 0) return 1;
    // Closing flushes the buffered section header to disk before App is built; config itself lives
    // until main ends.
    config.close();
    setup_logging();
    palette::apply_theme(app);

    App window;
    window.show();
    // Once the start-up check of the empty temporary folder is on screen, the sample replaces it; each
    // list on screen is pictured, then the next one comes.
    QList<RepoResult> long_name = sample_results();
    // 13 + 180 + 4 = 197 characters, in place of "maquettes".
    long_name[0].name = QStringLiteral("site-atelier-") + QString(180, u'x') + QStringLiteral("-fin");
    bool saved = true;
    // Saves the window as stem plus suffix. The status text is set anew each time, and the pending
    // events are handled so that the grab shows it.
    const auto picture = [&](const char* suffix) {
        window.findChild<QLabel*>(QStringLiteral("status"))->setText("1/6 depots a jour");
        QApplication::processEvents();
        // save() stands before saved: the other way round, one failure would make && skip every
        // later picture.
        saved = window.grab().save(stem + QLatin1String(suffix)) && saved;
    };
    int checks = 0;
    // Each _display_results below is expected to bring the next check_displayed, which moves
    // checks on by one. A further signal in between would shift the steps. The captured locals
    // outlive the handler's use because main stays in app.exec().
    QObject::connect(&window, &App::check_displayed, &window, [&] {
        switch (++checks) {
        case 1:
            window._display_results(sample_results());
            window.findChild<QPushButton*>(QStringLiteral("clearLog"))->click();
            window._log_gui("Verification terminee : 1/6 depots a jour", PanelTag::warning);
            window._log_gui("[archives] Erreur fetch : Connection refused", PanelTag::error);
            return;
        case 2: // the default size, then the smallest width with a long name
            // Runs from the event loop once case 1 has returned, so the first picture includes its
            // two log lines.
            QTimer::singleShot(100, &window, [&] {
                picture(".png");
                window.resize(700, 600);
                window._display_results(long_name);
            });
            return;
        case 3: // the filter in use: the errors, among the repositories whose name holds "arch"
            QTimer::singleShot(100, &window, [&] {
                // Saves what case 2 prepared: each step pictures the previous step's window, then
                // sets up the next.
                picture("-narrow.png");
                window.resize(820, 600);
                window._display_results(sample_results());
                // Of the six names only "archives" holds "arch", and it is also the one result
                // with an error, so both filters leave the same row.
                window.findChild<QLineEdit*>(QStringLiteral("search"))->setText(QStringLiteral("arch"));
                window.findChild<QPushButton*>(QStringLiteral("countError"))->click();
            });
            return;
        default:
            break;
        }
        QTimer::singleShot(100, &window, [&] {
            picture("-filter.png");
            // Two of the boxes, beside the window.
            const auto question = make_box(
                &window, BoxKind::Question, QStringLiteral("Mise a jour du programme"),
                QStringLiteral("Une mise a jour du programme est disponible !\n\n2 commit(s) en retard sur "
                               "origin/main\n\nMettre a jour maintenant ?"));
            const auto information =
                make_box(&window, BoxKind::Information, QStringLiteral("Mise a jour"),
                         QStringLiteral("site-atelier\n\nPull OK : 7 commits telecharges.\n"
                                        "Restauration OK : 1 fichiers restaures."));
            const auto batch =
                make_box(&window, BoxKind::Warning, QStringLiteral("Mise a jour"),
                         QStringLiteral("11 depots mis a jour, 1 non mis a jour :\n\n"
                                        "scripts-deploiement : Fermez deploy.sh (ouvert par un "
                                        "autre programme) puis recommencez."));
            for (const auto& [box, name] :
                 {std::pair{question.get(), "-question.png"},
                  std::pair{information.get(), "-information.png"}, std::pair{batch.get(), "-batch.png"}}) {
                // show() returns at once, where exec() would wait for a button that nobody
                // presses.
                box->show();
                QApplication::processEvents();
                saved = box->grab().save(stem + QLatin1String(name)) && saved;
                box->hide();
            }
            // Ends the event loop; main returns this code from app.exec().
            app.exit(saved ? 0 : 1);
        });
    });
    return app.exec();
}
