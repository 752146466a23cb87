#include "card.h"

#include "change_style.h"
#include "core/log.h"
#include "core/shown_text.h"
#include "elided_label.h"
#include "list_block.h"
#include "palette.h"
#include "repos/check.h"
#include "repos/config.h"
#include "state_look.h"
#include "window_parts.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vh {

namespace {

// Limits what a card shows, not what is counted: titles give the full number, and copied_text()
// lists every commit.
constexpr int COMMITS_SHOWN = 5;
constexpr int FILES_SHOWN = 8;
// Both titles serve the card and the copied text, so the two stay worded alike.
constexpr QStringView LOCAL_COMMITS_TITLE = u"Commits locaux absents du serveur";
constexpr QStringView INCOMING_COMMITS_TITLE = u"Nouveaux commits";

// The outgoing count comes from local_commits and the incoming one from commits; the card and the
// copied text share this sentence.
QString divergence_text(const RepoResult& res) {
    return QStringLiteral("Branche divergente : %1 commit(s) locaux absents du serveur, %2 entrant(s) : "
                          "fusion a faire a la main.")
        .arg(res.local_commits.size())
        .arg(res.commits.size());
}

// Outside text (names, subjects, file names, git's messages) is always plain text, its invisible
// format characters shown escaped. Its role is also its name, by which tests and style sheets find it.
template <typename Label = QLabel, typename... Extra>
Label* label(const QString& text, const char* role, QWidget* parent, Extra... extra) {
    // The extra arguments go between the text and the parent, which is how an ElidedLabel gets its
    // elide mode.
    auto* l = new Label(escape_invisible(text), extra..., parent);
    // Left to itself, a QLabel guesses the format and would render a commit subject that looks
    // like HTML as markup.
    l->setTextFormat(Qt::PlainText);
    l->setObjectName(QLatin1String(role));
    l->setProperty("role", QLatin1String(role));
    return l;
}

// A line of outside text that may be long: it wraps rather than widening the card past the list.
QLabel* wrapped_label(const QString& text, const char* role, QWidget* parent) {
    QLabel* l = label(text, role, parent);
    l->setWordWrap(true);
    return l;
}

// The row joins the card's layout at once, which then owns it; the caller only fills it.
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

// A title sits at 12 while the rows under it sit at 20, so the indent shows what belongs to it.
// The space above varies with the list.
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

// One row of a list: the lead, such as a hash or a status, has its own font and colour, and the
// text after it is elided on the side the caller picks.
BlockLine row_line(const QString& lead, const QColor& lead_colour, const QFont& lead_font,
                   const QString& text, Qt::TextElideMode elide = Qt::ElideRight) {
    return {.lead = lead,
            .text = escape_invisible(text),
            .lead_colour = lead_colour,
            .colour = QColor(palette::fg),
            .lead_font = lead_font,
            .font = QFont(palette::ui_family(), 9),
            .left = 20,
            .elide = elide};
}

// Takes the full size less the limit, so a short list gives zero or a negative number and adds
// nothing; 12 files with 8 shown give "... et 4 autres fichiers".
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
    // The title and all its rows go to a single ListBlock, rather than a label for each line.
    QList<BlockLine> lines{section_line(title, above)};
    const QFont lead_font(palette::mono_family(), local ? 8 : 9);
    // mid() stops at the end of a shorter list. The width pads the status on its left, so 3
    // characters in a width of 9 get six spaces and the closing brackets line up in the
    // fixed-width font; a longer status is not cut.
    for (const FileChange& change : changes.mid(0, FILES_SHOWN))
        lines << row_line(QStringLiteral("[%1]").arg(change.status, width),
                          QColor(local ? change_style(change.kind).local_card_colour
                                       : change_style(change.kind).card_colour),
                          lead_font, u' ' + change.shown(),
                          // a path is cut in its middle; a rename at its start, so that the new name stays
                          change.two_paths() ? Qt::ElideLeft : Qt::ElideMiddle);
    add_more_line(lines, changes.size() - FILES_SHOWN, "fichiers");
    card->addWidget(new ListBlock(lines, parent));
}

// The badge's text and the state its colour follows.
std::pair<QString, const char*> badge_of(const RepoResult& res) {
    const StateLook look = state_look(res.state());
    QString text = QLatin1String(look.text);
    // Two commits, one local change and one submodule off its commit give " (4)". The files that
    // the commits touch are not added.
    if (res.state() == RepoState::UpdateAvailable)
        text += QStringLiteral(" (%1)").arg(res.commits.size() + res.local_changes.size() +
                                            res.work.submodules_off_commit.size());
    return {text, look.colour};
}

// The name and the badge, the path and the branch, then what went wrong, has diverged or is under way.
void add_head(QVBoxLayout* column, QFrame* card, const RepoResult& res,
              const std::optional<QString>& clone_failure) {
    const auto [badge, state] = badge_of(res);
    QHBoxLayout* top = row(column, {12, 10, 12, 5});
    // However long the name, the badge keeps its place at the card's right: the name gives way, cut in
    // its middle so that names that differ only at their end stay apart.
    top->addWidget(label<ElidedLabel>(res.name, "name", card, Qt::ElideMiddle), 1);
    top->addSpacing(12);
    QLabel* badge_label = label(badge, "badge", card);
    badge_label->setProperty("state", state);
    // With a fixed size the badge takes no spare width and gives none up; the name, added with a
    // stretch of 1, absorbs the changes.
    badge_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    top->addWidget(badge_label);

    QString info = QStringLiteral("Chemin : %1").arg(res.relative_path);
    // Without a branch the label has its path line alone. Otherwise both lines share one label,
    // parted by a line break.
    if (!res.branch.isEmpty())
        info += QStringLiteral("\nBranche : %1  |  %2").arg(res.branch, res.local_hash);
    add_line(column, label<ElidedLabel>(info, "info", card, Qt::ElideMiddle), {12, 0, 12, 0});
    // Tests the message itself, not the state, so an error text is shown whenever the result
    // carries one.
    if (res.error) {
        // The card keeps the first 4 lines, each cut at 300 characters: a message of 6 lines shows
        // four and then "...".
        QLabel* error = wrapped_label(QStringLiteral("  ") + brief(*res.error, CARD_ERROR_LINES, LINE_CHARS),
                                      "error", card);
        // The tooltip allows 20 lines, so it can show what the card had to leave out.
        set_plain_tooltip(error, escape_invisible(brief(*res.error, BOX_LINES, LINE_CHARS)));
        // Lets the user select part of the message, with the mouse or the keyboard.
        error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        add_line(column, error, {12, 5, 12, 0});
    }
    if (clone_failure)
        add_line(column,
                 wrapped_label(QStringLiteral("  Dernier clonage echoue : ") + *clone_failure, "error", card),
                 {12, 5, 12, 0});
    // Divergence is told in the head, as it explains why the card has no update button.
    if (res.state() == RepoState::Diverged)
        add_line(column, wrapped_label(QStringLiteral("  ") + divergence_text(res), "warning", card),
                 {12, 5, 12, 0});
    for (const QString& line : work_lines(res.work))
        add_line(column, wrapped_label(QStringLiteral("  ") + line, "warning", card), {12, 5, 12, 0});
}

void add_commit_list(QVBoxLayout* column, QFrame* card, QStringView title, const QList<CommitInfo>& commits,
                     const char* hash_colour) {
    // An empty list leaves no title behind, so callers need not test for it.
    if (commits.isEmpty()) return;
    // The number is that of all the commits, even when fewer rows follow.
    QList<BlockLine> lines{section_line(QStringLiteral("%1 (%2) :").arg(title).arg(commits.size()), 8)};
    const QFont hash_font(palette::mono_family(), 9);
    for (const CommitInfo& commit : commits.mid(0, COMMITS_SHOWN))
        lines << row_line(commit.hash, QColor(hash_colour), hash_font, u' ' + commit.message);
    add_more_line(lines, commits.size() - COMMITS_SHOWN, "commits");
    column->addWidget(new ListBlock(lines, card));
}

// The local commits the server lacks, the incoming ones, the files they change and the files changed
// here.
void add_lists(QVBoxLayout* column, QFrame* card, const RepoResult& res) {
    if (res.state() == RepoState::Diverged)
        add_commit_list(column, card, LOCAL_COMMITS_TITLE, res.local_commits, palette::peach);
    add_commit_list(column, card, INCOMING_COMMITS_TITLE, res.commits, palette::cyan);
    if (!res.files.isEmpty())
        add_file_list(column, card, QStringLiteral("Fichiers distants modifies (%1) :").arg(res.files.size()),
                      5, res.files, 9, false);
    // With work under way nothing is restored: the files are the user's work in progress.
    if (!res.local_changes.isEmpty())
        add_file_list(column, card,
                      (res.work_under_way() ? QStringLiteral("Fichiers locaux modifies (%1) :")
                                            : QStringLiteral("Fichiers locaux a restaurer (%1) :"))
                          .arg(res.local_changes.size()),
                      5, res.local_changes, 20, true);
}

// A button of a card; its accessible name says which repository it acts on.
QPushButton* card_button(const QString& text, const char* name, const RepoResult& res, QFrame* card) {
    auto* button = new QPushButton(text, card);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(QStringLiteral("%1 : %2").arg(text, res.name));
    button->setAutoDefault(true); // Enter presses it, as Space does
    return button;
}

// Zero takes the plural form, as in "0 nouveaux commits".
QString counted(qsizetype n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

// Says in one line what the card shows by layout and colour, for a screen reader. A repository
// with 3 incoming commits and 1 local change reads as its name, its state, "3 nouveaux commits"
// and "1 fichier local modifie", joined by commas. The details depend on the state, and counts of
// zero are left out except the two commit counts of a diverged branch.
QString spoken_state(const RepoResult& res) {
    QStringList parts{escape_invisible(res.name), QLatin1String(state_look(res.state()).text)};
    // The first line is enough to hear; value_or() covers an error state that came without a
    // message.
    if (res.state() == RepoState::Error)
        parts << escape_invisible(res.error.value_or(QString()).section(u'\n', 0, 0));
    if (res.state() == RepoState::UpdateAvailable) {
        if (!res.commits.isEmpty())
            parts << counted(res.commits.size(), "nouveau commit", "nouveaux commits");
        if (!res.local_changes.isEmpty())
            parts << counted(res.local_changes.size(), "fichier local modifie", "fichiers locaux modifies");
    }
    if (res.state() == RepoState::Diverged) {
        parts << counted(res.local_commits.size(), "commit local", "commits locaux")
              << counted(res.commits.size(), "nouveau commit", "nouveaux commits");
        if (!res.local_changes.isEmpty())
            parts << counted(res.local_changes.size(), "fichier local modifie", "fichiers locaux modifies");
    }
    // For an error the spoken text ends with its message; the lines about work under way are added
    // for the other states.
    if (res.state() != RepoState::Error) parts << work_lines(res.work);
    return parts.join(QStringLiteral(", "));
}

RepoCard build_repo_card(const RepoResult& res, const std::optional<QString>& clone_failure) {
    auto* card = new QFrame; // its page takes it
    card->setObjectName(QStringLiteral("card"));
    card->setAccessibleName(spoken_state(res));
    card->setProperty("repo", res.name);
    card->setFocusPolicy(Qt::StrongFocus); // every card can be reached, and its state read out
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    add_head(column, card, res, clone_failure);
    add_lists(column, card, res);

    RepoCard built{card};
    QHBoxLayout* buttons = nullptr;
    const auto add = [&](QPushButton* button) {
        if (!buttons) buttons = row(column, {12, 8, 12, 0}, 8);
        buttons->addWidget(button);
        return button;
    };
    // A diverged branch has no action: the pull, fast-forward only, could not take it; nor has work
    // under way, which is the user's to finish.
    if (res.state() == RepoState::ToClone || res.updatable())
        built.action = add(card_button(res.state() == RepoState::ToClone ? QStringLiteral("Cloner le depot")
                                                                         : QStringLiteral("Mettre a jour"),
                                       "cardAction", res, card));
    // Its folder to look at, whatever the state, where the check found it (a share that no longer
    // answers cannot hold the window up); an error's whole text to pass on.
    if (res.folder_there)
        built.open_folder = add(card_button(QStringLiteral("Ouvrir le dossier"), "openFolder", res, card));
    if (res.state() == RepoState::Error && !res.safe_directory.isEmpty())
        built.trust = add(card_button(QStringLiteral("Faire confiance a ce depot"), "trustRepo", res, card));
    if (res.state() == RepoState::Error)
        built.copy = add(card_button(QStringLiteral("Copier l'erreur"), "copyError", res, card));
    if (res.state() == RepoState::Diverged)
        built.copy = add(card_button(QStringLiteral("Copier"), "copyDivergence", res, card));
    if (buttons) buttons->addStretch(1);
    column->addSpacing(10);
    return built;
}

// Gives the name, the path and then the full error, or the divergence with both commit lists
// uncut. Other states give an empty string, in step with the card, which offers copying for these
// two states.
QString copied_text(const RepoResult& res) {
    // The path uses the platform's separators, so it can be pasted into a file manager.
    const QString head = res.name + u'\n' + QDir::toNativeSeparators(res.local_path) + u'\n';
    if (res.state() == RepoState::Error) return head + res.error.value_or(QString());
    if (res.state() != RepoState::Diverged) return {};
    QString text = head + divergence_text(res) + u'\n';
    // Adds one titled list to the text, a line per commit with its hash and message; a list with
    // no commits still gets its title with (0).
    const auto list = [&text](QStringView title, const QList<CommitInfo>& commits) {
        text += QStringLiteral("\n%1 (%2) :\n").arg(title).arg(commits.size());
        for (const CommitInfo& commit : commits)
            text += QStringLiteral("  %1 %2\n").arg(commit.hash, commit.message);
    };
    list(LOCAL_COMMITS_TITLE, res.local_commits);
    list(INCOMING_COMMITS_TITLE, res.commits);
    return text;
}

QString copied_line(const RepoResult& res) {
    return repo_prefix(res.name) +
           (res.state() == RepoState::Error ? QStringLiteral("Erreur") : QStringLiteral("Divergence")) +
           QStringLiteral(" copiee dans le presse-papiers");
}

QString trust_question(const RepoResult& res) {
    return escape_invisible(res.error.value_or(QString())) +
           QStringLiteral(
               "\n\nLui faire confiance, c'est laisser sa configuration (.git/config, ses hooks) "
               "lancer des programmes sous votre compte, pour Varnholt comme pour git lui-meme. Ne "
               "le faites que si vous faites confiance a ce compte.\n\nDossier : %1\nCommande : "
               "git config --global --add safe.directory %1\n\nFaire confiance a ce depot ?")
               .arg(escape_invisible(res.safe_directory));
}

// Stands in for the list when the filter leaves nothing. It takes the focus and has an accessible
// name like a repository's card, so the keyboard still reaches the message. The caller must give
// it a parent.
QFrame* build_no_match_card() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    card->setFocusPolicy(Qt::StrongFocus);
    const QString text = QStringLiteral("Aucun depot ne correspond au filtre.");
    card->setAccessibleName(text);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    QLabel* line = label(text, "hint", card);
    column->addWidget(line);
    return card;
}

// Shown when nothing is configured: a title, a hint and a sample section for config.ini. It comes
// without a parent, for the caller to place.
QFrame* build_no_repos_card() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    card->setAccessibleName(QStringLiteral("Aucun depot configure"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Centres the text inside a label that fills the row; the margins belong to the row, not to
    // the label.
    const auto centred = [&](QLabel* line, const QMargins& margins) {
        line->setAlignment(Qt::AlignHCenter);
        auto* r = new QHBoxLayout;
        r->setContentsMargins(margins);
        r->addWidget(line, 1);
        column->addLayout(r);
    };
    auto* title = new QLabel(QStringLiteral("Aucun depot configure"), card);
    // Sets the role alone, without the object name that label() gives as well.
    title->setProperty("role", "name");
    centred(title, {12, 12, 12, 5});
    auto* hint = new QLabel(QStringLiteral("Edite config.ini pour ajouter des depots :"), card);
    hint->setProperty("role", "hint");
    centred(hint, {12, 0, 12, 0});
    auto* example = new QLabel(
        QStringLiteral("[repo:MonRepo]\nurl = %1\npath = ../MonRepo").arg(QLatin1String(EXAMPLE_URL)), card);
    // Plain text keeps the sample's line breaks and shows its characters as they must be typed.
    example->setTextFormat(Qt::PlainText);
    example->setProperty("role", "example");
    // Stays left-aligned, unlike the lines above it, because its three lines must start in the
    // same column.
    example->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* r = new QHBoxLayout;
    r->setContentsMargins(12, 8, 12, 8);
    r->addWidget(example, 1);
    column->addLayout(r);
    column->addSpacing(10);
    return card;
}

} // namespace vh
