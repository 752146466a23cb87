#include "app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vh {

namespace {

constexpr int COMMITS_SHOWN = 5;
constexpr int FILES_SHOWN = 8;

// Outside text (names, subjects, file names, git's messages) is always plain text.
QLabel* label(const QString& text, const char* role, QWidget* parent, const QString& change = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setProperty("role", QLatin1String(role));
    if (!change.isEmpty()) l->setProperty("change", change);
    return l;
}

QHBoxLayout* row(QVBoxLayout* card, const QMargins& margins, int spacing = 0) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(margins);
    r->setSpacing(spacing);
    card->addLayout(r);
    return r;
}

void add_line(QVBoxLayout* card, QLabel* line, const QMargins& margins) {
    row(card, margins)->addWidget(line, 1);
}

// "[status]" in a fixed-width column, then " file".
void add_file_row(QVBoxLayout* card, QWidget* parent, const FileChange& change, int width, const char* role) {
    const QString code = change.status_char.left(1);
    const QString colour_key = QStringLiteral("AMDR").contains(code) && !code.isEmpty() ? code : QString();
    QHBoxLayout* r = row(card, {20, 0, 20, 0});
    r->addWidget(label(QStringLiteral("[%1]").arg(change.status, width), role, parent,
                       colour_key.isEmpty() ? QStringLiteral("other") : colour_key));
    r->addWidget(label(u' ' + change.file, "text", parent), 1);
}

void add_more_line(QVBoxLayout* card, QWidget* parent, qsizetype rest, const char* what) {
    if (rest > 0)
        add_line(card, label(QStringLiteral("  ... et %1 autres %2").arg(rest).arg(QLatin1String(what)), "more", parent),
                 {20, 0, 20, 0});
}

} // namespace

QFrame* App::_create_card(CardResult& card_result) {
    const RepoResult& res = card_result.res;
    auto* card = new QFrame(scroll_frame);
    card->setObjectName(QStringLiteral("card"));
    card->setAccessibleName(QStringLiteral("Depot %1").arg(res.name));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QString badge;
    QString state;
    if (res.error) {
        badge = QStringLiteral("ERREUR");
        state = QStringLiteral("error");
    } else if (res.needs_clone) {
        badge = QStringLiteral("A CLONER");
        state = QStringLiteral("clone");
    } else if (res.up_to_date) {
        badge = QStringLiteral("A JOUR");
        state = QStringLiteral("uptodate");
    } else {
        badge = QStringLiteral("MAJ DISPO (%1)").arg(res.commits.size() + res.local_changes.size());
        state = QStringLiteral("update");
    }
    QHBoxLayout* top = row(column, {12, 10, 12, 5});
    top->addWidget(label(res.name, "name", card));
    top->addStretch(1);
    QLabel* badge_label = label(badge, "badge", card);
    badge_label->setProperty("state", state);
    top->addWidget(badge_label);

    add_line(column, label(QStringLiteral("Chemin : %1").arg(res.relative_path), "info", card), {12, 0, 12, 0});
    if (!res.branch.isEmpty())
        add_line(column, label(QStringLiteral("Branche : %1  |  %2").arg(res.branch, res.local_hash), "info", card),
                 {12, 0, 12, 0});
    if (res.error) add_line(column, label(QStringLiteral("  ") + *res.error, "error", card), {12, 5, 12, 0});

    if (!res.commits.isEmpty()) {
        add_line(column, label(QStringLiteral("Nouveaux commits (%1) :").arg(res.commits.size()), "section", card),
                 {12, 8, 12, 2});
        for (const CommitInfo& commit : res.commits.mid(0, COMMITS_SHOWN)) {
            QHBoxLayout* r = row(column, {20, 0, 20, 0});
            r->addWidget(label(commit.hash, "hash", card));
            r->addWidget(label(u' ' + commit.message, "text", card), 1);
        }
        add_more_line(column, card, res.commits.size() - COMMITS_SHOWN, "commits");
    }
    if (!res.files.isEmpty()) {
        add_line(column, label(QStringLiteral("Fichiers distants modifies (%1) :").arg(res.files.size()), "section", card),
                 {12, 5, 12, 2});
        for (const FileChange& change : res.files.mid(0, FILES_SHOWN)) add_file_row(column, card, change, 9, "status");
        add_more_line(column, card, res.files.size() - FILES_SHOWN, "fichiers");
    }
    if (!res.local_changes.isEmpty()) {
        add_line(column,
                 label(QStringLiteral("Fichiers locaux a restaurer (%1) :").arg(res.local_changes.size()), "section", card),
                 {12, 5, 12, 2});
        for (const FileChange& change : res.local_changes.mid(0, FILES_SHOWN))
            add_file_row(column, card, change, 20, "local_status");
        add_more_line(column, card, res.local_changes.size() - FILES_SHOWN, "fichiers");
    }

    if (!res.up_to_date && !res.error) {
        const bool clone = res.needs_clone;
        auto* action = new QPushButton(clone ? QStringLiteral("Cloner le depot") : QStringLiteral("Mettre a jour"), card);
        action->setAccessibleName(QStringLiteral("%1 : %2").arg(action->text(), res.name));
        connect(action, &QPushButton::clicked, this, [this, clicked = CardResult{res, action}, clone] {
            if (clone)
                _do_clone(clicked);
            else
                _do_update(clicked);
        });
        QHBoxLayout* r = row(column, {12, 8, 12, 0});
        r->addWidget(action);
        r->addStretch(1);
        card_result._btn = action;
    }
    column->addSpacing(10);
    return card;
}

} // namespace vh
