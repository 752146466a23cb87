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

// One line of a list block: an optional coloured lead (a hash, a status column), then the text.
struct BlockLine {
    QString lead;
    QString text;
    QColor lead_colour;
    QColor colour;
    QFont lead_font;
    QFont font;
    int left = 0;  // the margin on each side
    int above = 0; // space above the line
    int below = 0;
};

int line_height(const BlockLine& line) {
    return std::max(QFontMetrics(line.lead_font).height(), QFontMetrics(line.font).height());
}

// A section of a card (its title, its rows, its "... et n autres" line) as one widget that keeps its
// lines as plain data and draws them itself: a card costs a few widgets rather than a label per line, so
// hundreds of cards stay quick to build and light, and the text is drawn as it is, never read as markup.
// A line wider than ROW_MAX_PX is cut short with "...", the whole text in the tooltip. The lines stay
// readable for screen readers and tests ("texts": each lead and text in order).
class ListBlock : public QWidget {
  public:
    ListBlock(const QList<BlockLine>& lines, QWidget* parent) : QWidget(parent), lines_(lines) {
        int width = 1;
        int height = 0;
        bool cut = false;
        QStringList texts;
        QStringList whole;
        for (const BlockLine& line : lines) {
            // Two pixels more: advances are rounded, and a line that fits must never be cut short.
            const int natural = QFontMetrics(line.lead_font).horizontalAdvance(line.lead) +
                                QFontMetrics(line.font).horizontalAdvance(line.text) + 2;
            cut = cut || natural > ROW_MAX_PX;
            width = std::max(width, std::min(natural, ROW_MAX_PX) + 2 * line.left);
            height += line.above + line_height(line) + line.below;
            if (!line.lead.isEmpty()) texts << line.lead;
            texts << line.text;
            whole << line.lead + line.text;
        }
        setFixedSize(width, height);
        setProperty("texts", texts);
        setAccessibleName(whole.join(u'\n'));
        if (cut) setToolTip(plain_tooltip(whole.join(u'\n')));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        int top = 0;
        for (const BlockLine& line : lines_) {
            top += line.above;
            const int height = line_height(line);
            if (top > this->height()) break;
            const QFontMetrics lead_metrics(line.lead_font);
            const QFontMetrics text_metrics(line.font);
            const int baseline = top + (height + text_metrics.ascent() - text_metrics.descent()) / 2;
            int x = line.left;
            if (!line.lead.isEmpty()) {
                painter.setFont(line.lead_font);
                painter.setPen(line.lead_colour);
                painter.drawText(x, baseline, line.lead);
                x += lead_metrics.horizontalAdvance(line.lead);
            }
            painter.setFont(line.font);
            painter.setPen(line.colour);
            painter.drawText(x, baseline,
                             text_metrics.elidedText(line.text, Qt::ElideRight, width() - line.left - x));
            top += height + line.below;
        }
    }

  private:
    QList<BlockLine> lines_;
};

QWidget* list_block(const QList<BlockLine>& lines, QWidget* parent) {
    return new ListBlock(lines, parent);
}

BlockLine section_line(const QString& title, int above) {
    const QFont bold(palette::ui_family(), 9, QFont::Bold);
    return {.text = title,
            .colour = QColor(palette::fg),
            .lead_font = bold,
            .font = bold,
            .left = 12,
            .above = above,
            .below = 2};
}

BlockLine row_line(const QString& lead, const QColor& lead_colour, const QFont& lead_font,
                   const QString& text) {
    return {.lead = lead,
            .text = text,
            .lead_colour = lead_colour,
            .colour = QColor(palette::fg),
            .lead_font = lead_font,
            .font = QFont(palette::ui_family(), 9),
            .left = 20};
}

void add_more_line(QList<BlockLine>& lines, qsizetype rest, const char* what) {
    if (rest <= 0) return;
    const QFont small(palette::ui_family(), 8);
    lines << BlockLine{.text = QStringLiteral("  ... et %1 autres %2").arg(rest).arg(QLatin1String(what)),
                       .colour = QColor(palette::dim),
                       .lead_font = small,
                       .font = small,
                       .left = 20};
}

// A section title, then "[status]" in a fixed-width column and " file" for each change shown.
void add_file_list(QVBoxLayout* card, QWidget* parent, const QString& title, int above,
                   const QList<FileChange>& changes, int width, bool local) {
    QList<BlockLine> lines{section_line(title, above)};
    const QFont lead_font(palette::mono_family(), local ? 8 : 9);
    for (const FileChange& change : changes.mid(0, FILES_SHOWN))
        lines << row_line(QStringLiteral("[%1]").arg(change.status, width),
                          QColor(local ? change_style(change.kind).local_card_colour
                                       : change_style(change.kind).card_colour),
                          lead_font, u' ' + change.file);
    add_more_line(lines, changes.size() - FILES_SHOWN, "fichiers");
    card->addWidget(list_block(lines, parent));
}

// The badge's text and the state its colour follows.
std::pair<QString, const char*> badge_of(const RepoResult& res) {
    switch (res.state()) {
    case RepoState::Error:
        return {QStringLiteral("ERREUR"), "error"};
    case RepoState::ToClone:
        return {QStringLiteral("A CLONER"), "clone"};
    case RepoState::UpToDate:
        return {QStringLiteral("A JOUR"), "uptodate"};
    case RepoState::UpdateAvailable:
        break;
    }
    return {QStringLiteral("MAJ DISPO (%1)").arg(res.commits.size() + res.local_changes.size()), "update"};
}

// The name and the badge, the path and the branch, then what went wrong or has diverged.
void add_head(QVBoxLayout* column, QFrame* card, const RepoResult& res) {
    const auto [badge, state] = badge_of(res);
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
}

// The incoming commits, the files they change and the files changed here.
void add_lists(QVBoxLayout* column, QFrame* card, const RepoResult& res) {
    if (!res.commits.isEmpty()) {
        QList<BlockLine> lines{
            section_line(QStringLiteral("Nouveaux commits (%1) :").arg(res.commits.size()), 8)};
        const QFont hash_font(palette::mono_family(), 9);
        for (const CommitInfo& commit : res.commits.mid(0, COMMITS_SHOWN))
            lines << row_line(commit.hash, QColor(palette::cyan), hash_font, u' ' + commit.message);
        add_more_line(lines, res.commits.size() - COMMITS_SHOWN, "commits");
        column->addWidget(list_block(lines, card));
    }
    if (!res.files.isEmpty())
        add_file_list(column, card, QStringLiteral("Fichiers distants modifies (%1) :").arg(res.files.size()),
                      5, res.files, 9, false);
    if (!res.local_changes.isEmpty())
        add_file_list(column, card,
                      QStringLiteral("Fichiers locaux a restaurer (%1) :").arg(res.local_changes.size()), 5,
                      res.local_changes, 20, true);
}

} // namespace

QFrame* App::_create_card(CardResult& card_result) {
    const RepoResult& res = card_result.res;
    auto* card = new QFrame; // its page takes it
    card->setObjectName(QStringLiteral("card"));
    card->setAccessibleName(QStringLiteral("Depot %1").arg(res.name));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    add_head(column, card, res);
    add_lists(column, card, res);

    if (res.state() == RepoState::ToClone || res.state() == RepoState::UpdateAvailable) {
        const bool clone = res.state() == RepoState::ToClone;
        auto* action = new QPushButton(
            clone ? QStringLiteral("Cloner le depot") : QStringLiteral("Mettre a jour"), card);
        action->setAccessibleName(QStringLiteral("%1 : %2").arg(action->text(), res.name));
        action->setAutoDefault(true); // Enter presses it, as Space does
        action->setEnabled(!commands_running_.contains(res.local_path));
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
