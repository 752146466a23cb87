#include "app.h"

#include "brief.h"
#include "change_style.h"
#include "palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vh {

namespace {

constexpr int COMMITS_SHOWN = 5;
constexpr int FILES_SHOWN = 8;
const QMargins LIST_MARGINS(20, 0, 20, 0);
constexpr int ROW_MAX_PX = 600; // a list row is cut short beyond this width: cards fit the default window

// Outside text (names, subjects, file names, git's messages) is always plain text.
QLabel* label(const QString& text, const char* role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setProperty("role", QLatin1String(role));
    return l;
}

QHBoxLayout* row(QVBoxLayout* card, const QMargins& margins, int spacing = 0) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(margins);
    r->setSpacing(spacing);
    card->addLayout(r);
    return r;
}

// A line of its own; its margins are the label's, which spares a layout per line.
void add_line(QVBoxLayout* card, QLabel* line, const QMargins& margins) {
    line->setContentsMargins(margins);
    card->addWidget(line);
}

// One row of a list: a coloured lead (a hash, a status column) and the text after it.
struct ListRow {
    QString lead;
    QColor lead_colour;
    QString text;
};

// A list of rows kept as plain data and drawn by App::_paint_rows when it is painted: hundreds of cards
// stay quick to build and light, and the text is drawn as it is, never read as markup. A row wider
// than ROW_MAX_PX is cut short with "...", its whole text in the tooltip. The rows stay readable for
// screen readers and tests.
QLabel* list_label(const QList<ListRow>& rows, const QFont& lead_font, QWidget* parent) {
    const QFont text_font(palette::ui_family(), 9);
    const QFontMetrics lead_metrics(lead_font);
    const QFontMetrics text_metrics(text_font);
    const int line = std::max(lead_metrics.height(), text_metrics.height());
    int width = 1;
    QStringList parts;
    QStringList colours;
    for (const ListRow& r : rows) {
        // Two pixels more: advances are rounded, and a row that fits must never be cut short.
        width = std::max(width,
                         lead_metrics.horizontalAdvance(r.lead) + text_metrics.horizontalAdvance(r.text) + 2);
        parts << r.lead << r.text;
        colours << r.lead_colour.name();
    }
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setContentsMargins(LIST_MARGINS);
    l->setFixedSize(std::min(width, ROW_MAX_PX) + LIST_MARGINS.left() + LIST_MARGINS.right(),
                    line * int(rows.size()));
    l->setProperty("rows", parts);
    l->setProperty("row_colours", colours);
    l->setProperty("lead_font", lead_font);
    l->setProperty("text_font", text_font);
    l->setAccessibleName(parts.join(QString()));
    if (width > ROW_MAX_PX) {
        QStringList whole;
        for (const ListRow& r : rows)
            whole << r.lead + r.text;
        l->setToolTip(plain_tooltip(whole.join(u'\n')));
    }
    return l;
}

// "[status]" in a fixed-width column, then " file".
void add_file_list(QVBoxLayout* card, QWidget* parent, const QList<FileChange>& changes, int width,
                   bool local) {
    QList<ListRow> rows;
    for (const FileChange& change : changes)
        rows << ListRow{QStringLiteral("[%1]").arg(change.status, width),
                        QColor(local ? change_style(change.kind).local_card_colour
                                     : change_style(change.kind).card_colour),
                        u' ' + change.file};
    card->addWidget(list_label(rows, QFont(palette::mono_family(), local ? 8 : 9), parent));
}

void add_more_line(QVBoxLayout* card, QWidget* parent, qsizetype rest, const char* what) {
    if (rest > 0)
        add_line(
            card,
            label(QStringLiteral("  ... et %1 autres %2").arg(rest).arg(QLatin1String(what)), "more", parent),
            {20, 0, 20, 0});
}

} // namespace

bool App::_paint_rows(QObject* watched) {
    auto* l = qobject_cast<QLabel*>(watched);
    if (!l || !l->property("rows").isValid()) return false;
    const QStringList parts = l->property("rows").toStringList();
    const QStringList colours = l->property("row_colours").toStringList();
    const QFont lead_font = l->property("lead_font").value<QFont>();
    const QFont text_font = l->property("text_font").value<QFont>();
    const QFontMetrics lead_metrics(lead_font);
    const QFontMetrics text_metrics(text_font);
    const int line = std::max(lead_metrics.height(), text_metrics.height());
    QPainter painter(l);
    const QRect area = l->contentsRect();
    painter.translate(area.topLeft());
    const QColor text_colour(palette::fg);
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const int top = int(i / 2) * line;
        if (top > area.height()) break;
        const int baseline = top + (line + lead_metrics.ascent() - lead_metrics.descent()) / 2;
        painter.setFont(lead_font);
        painter.setPen(QColor(colours.value(i / 2)));
        painter.drawText(0, baseline, parts[i]);
        const int lead_width = lead_metrics.horizontalAdvance(parts[i]);
        painter.setFont(text_font);
        painter.setPen(text_colour);
        painter.drawText(lead_width, baseline,
                         text_metrics.elidedText(parts[i + 1], Qt::ElideRight, area.width() - lead_width));
    }
    return true;
}

QFrame* App::_create_card(CardResult& card_result) {
    const RepoResult& res = card_result.res;
    auto* card = new QFrame; // its page takes it
    card->setObjectName(QStringLiteral("card"));
    card->setAccessibleName(QStringLiteral("Depot %1").arg(res.name));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QString badge;
    QString state;
    switch (res.state()) {
    case RepoState::Error:
        badge = QStringLiteral("ERREUR");
        state = QStringLiteral("error");
        break;
    case RepoState::ToClone:
        badge = QStringLiteral("A CLONER");
        state = QStringLiteral("clone");
        break;
    case RepoState::UpToDate:
        badge = QStringLiteral("A JOUR");
        state = QStringLiteral("uptodate");
        break;
    case RepoState::UpdateAvailable:
        badge = QStringLiteral("MAJ DISPO (%1)").arg(res.commits.size() + res.local_changes.size());
        state = QStringLiteral("update");
        break;
    }
    QHBoxLayout* top = row(column, {12, 10, 12, 5});
    top->addWidget(label(res.name, "name", card));
    top->addStretch(1);
    QLabel* badge_label = label(badge, "badge", card);
    badge_label->setProperty("state", state);
    top->addWidget(badge_label);

    QString info = QStringLiteral("Chemin : %1").arg(res.relative_path);
    if (!res.branch.isEmpty())
        info += QStringLiteral("\nBranche : %1  |  %2").arg(res.branch, res.local_hash);
    add_line(column, label(info, "info", card), {12, 0, 12, 0});
    if (res.error) {
        QLabel* error =
            label(QStringLiteral("  ") + brief(*res.error, CARD_ERROR_LINES, LINE_CHARS), "error", card);
        error->setToolTip(plain_tooltip(brief(*res.error, BOX_LINES, LINE_CHARS)));
        error->setWordWrap(true); // a long message wraps instead of widening every card past the list
        add_line(column, error, {12, 5, 12, 0});
    }
    if (res.diverged())
        add_line(column,
                 label(QStringLiteral("  Branche divergente : %1 commit(s) locaux absents de origin/%2, "
                                      "fusion a faire a la main.")
                           .arg(res.ahead)
                           .arg(res.branch),
                       "warning", card),
                 {12, 5, 12, 0});

    if (!res.commits.isEmpty()) {
        add_line(column,
                 label(QStringLiteral("Nouveaux commits (%1) :").arg(res.commits.size()), "section", card),
                 {12, 8, 12, 2});
        QList<ListRow> rows;
        for (const CommitInfo& commit : res.commits.mid(0, COMMITS_SHOWN))
            rows << ListRow{commit.hash, QColor(palette::cyan), u' ' + commit.message};
        column->addWidget(list_label(rows, QFont(palette::mono_family(), 9), card));
        add_more_line(column, card, res.commits.size() - COMMITS_SHOWN, "commits");
    }
    if (!res.files.isEmpty()) {
        add_line(
            column,
            label(QStringLiteral("Fichiers distants modifies (%1) :").arg(res.files.size()), "section", card),
            {12, 5, 12, 2});
        add_file_list(column, card, res.files.mid(0, FILES_SHOWN), 9, false);
        add_more_line(column, card, res.files.size() - FILES_SHOWN, "fichiers");
    }
    if (!res.local_changes.isEmpty()) {
        add_line(column,
                 label(QStringLiteral("Fichiers locaux a restaurer (%1) :").arg(res.local_changes.size()),
                       "section", card),
                 {12, 5, 12, 2});
        add_file_list(column, card, res.local_changes.mid(0, FILES_SHOWN), 20, true);
        add_more_line(column, card, res.local_changes.size() - FILES_SHOWN, "fichiers");
    }

    if (res.state() == RepoState::ToClone || res.state() == RepoState::UpdateAvailable) {
        const bool clone = res.state() == RepoState::ToClone;
        auto* action = new QPushButton(
            clone ? QStringLiteral("Cloner le depot") : QStringLiteral("Mettre a jour"), card);
        action->setAccessibleName(QStringLiteral("%1 : %2").arg(action->text(), res.name));
        action->setAutoDefault(true); // Enter presses it, as Space does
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
