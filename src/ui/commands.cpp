#include "app.h"

#include "core/log.h"
#include "core/redact.h"
#include "repos/actions.h"

#include <QPushButton>

namespace vh {

namespace {

QString file_tag(const FileChange& change) {
    if (change.status_char == u'A') return QStringLiteral("file_add");
    if (change.status_char == u'M' || change.status_char == u'R') return QStringLiteral("file_mod");
    if (change.status_char == u'D') return QStringLiteral("file_del");
    return QStringLiteral("info");
}

// Pull when there are incoming commits, then restore local changes whatever the pull gave.
void run_update(const RepoResult& res, const UiPostPtr& ui) {
    const QString prefix = QStringLiteral("[%1] ").arg(res.name);
    QStringList messages;
    bool success = true;
    const auto report = [&](bool ok, const QString& message) {
        if (ok)
            log.info(prefix + message);
        else
            log.error(prefix + message);
        ui->log_gui(prefix + message, ok ? QStringLiteral("success") : QStringLiteral("error"));
        messages << message;
        success = success && ok;
    };

    if (const qsizetype n = res.commits.size(); n > 0) {
        log.info(prefix + QStringLiteral("Pull de %1 commit(s)...").arg(n));
        ui->log_gui(prefix + QStringLiteral("Telechargement de %1 commit(s)...").arg(n));
        const ActionResult pull = do_pull(res.local_path, res.branch);
        if (pull.ok) {
            report(true, QStringLiteral("Pull OK : %1 commits telecharges.").arg(n));
            for (const FileChange& change : res.files)
                ui->log_gui(QStringLiteral("  [%1] %2").arg(change.status, 9).arg(change.file), file_tag(change));
        } else {
            report(false, QStringLiteral("Erreur pull : %1").arg(pull.err));
        }
    }
    if (const qsizetype m = res.local_changes.size(); m > 0) {
        const QString start = prefix + QStringLiteral("Restauration de %1 fichier(s)...").arg(m);
        log.info(start);
        ui->log_gui(start);
        const ActionResult restore = do_restore(res.local_path);
        if (restore.ok) {
            report(true, QStringLiteral("Restauration OK : %1 fichiers restaures.").arg(m));
            for (const FileChange& change : res.local_changes)
                ui->log_gui(QStringLiteral("  [Restaure] %1").arg(change.file), file_tag(change));
        } else {
            report(false, QStringLiteral("Erreur restauration : %1").arg(restore.err));
        }
    }

    const QString status = success ? QStringLiteral("SUCCES") : QStringLiteral("ECHEC");
    log.info(prefix + QStringLiteral("MAJ unitaire terminee - %1").arg(status));
    ui->log_gui(prefix + QStringLiteral("Termine - %1").arg(status), success ? QStringLiteral("success") : QStringLiteral("error"));
    ui->post([res, messages, success](App& app) { app._show_update_result(res, messages, success); });
}

void run_clone(const RepoResult& res, const UiPostPtr& ui) {
    const QString prefix = QStringLiteral("[%1] ").arg(res.name);
    const ActionResult clone = do_clone({res.name, res.url, res.relative_path});
    QString message;
    if (clone.ok) {
        message = QStringLiteral("Depot '%1' clone avec succes !").arg(res.name);
        log.info(prefix + message);
        ui->log_gui(prefix + message, QStringLiteral("success"));
    } else {
        message = QStringLiteral("Erreur de clonage : %1").arg(clone.err);
        log.error(prefix + message);
        ui->log_gui(prefix + message, QStringLiteral("error"));
    }
    ui->post([message](App& app) { app.desktop.information(QStringLiteral("Clonage"), message); });
    ui->post([](App& app) { app._start_check(); }, 100);
}

} // namespace

void App::_do_update(const CardResult& card) {
    const RepoResult& res = card.res;
    log.info(QStringLiteral("[%1] MAJ unitaire demandee").arg(res.name));
    _log_gui(QStringLiteral("[%1] Mise a jour en cours...").arg(res.name), QStringLiteral("info"));
    if (card._btn) card._btn->setEnabled(false);
    start_worker([res, ui = ui_] { run_update(res, ui); });
}

void App::_do_clone(const CardResult& card) {
    const RepoResult& res = card.res;
    const QString url = mask_password(res.url);
    log.info(QStringLiteral("[%1] Clonage demande - %2").arg(res.name, url));
    _log_gui(QStringLiteral("[%1] Clonage en cours depuis %2...").arg(res.name, url), QStringLiteral("info"));
    if (card._btn) card._btn->setEnabled(false);
    start_worker([res, ui = ui_] { run_clone(res, ui); });
}

void App::_show_update_result(const RepoResult& res, const QStringList& messages, bool success) {
    const QString text = res.name + QStringLiteral("\n\n") + messages.join(u'\n');
    desktop.information(success ? QStringLiteral("Mise a jour") : QStringLiteral("Erreur"), text);
    _start_check();
}

void App::_update_all() {
    QList<CardResult> selected;
    for (const CardResult& card : repo_results)
        if (!card.res.up_to_date && !card.res.error && !card.res.needs_clone) selected << card;
    log.info(QStringLiteral("MAJ globale demandee - %1 depot(s) a mettre a jour").arg(selected.size()));
    _log_gui(QStringLiteral("MAJ globale : %1 depot(s) a mettre a jour").arg(selected.size()), QStringLiteral("warning"));
    for (const CardResult& card : selected) _do_update(card);
}

} // namespace vh
