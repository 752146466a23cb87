#pragma once

#include "repos/repo_result.h"

#include <optional>

class QFrame;
class QPushButton;

namespace vh {

// A repository's card: its name and state badge, path and branch, what went wrong (selectable), its last
// failed clone, or that it has diverged, the incoming commits, the files they change and the files
// changed here; outside text always as plain text. Its buttons, which the window wires, are null when
// the card has none: a repository to clone or to update has its action ("Cloner le depot", "Mettre a
// jour"); a card whose folder is there "Ouvrir le dossier"; an error card "Copier l'erreur", and
// "Faire confiance a ce depot" when the repository is another account's; a diverged one "Copier".
struct RepoCard {
    QFrame* frame = nullptr;
    QPushButton* action = nullptr;
    QPushButton* open_folder = nullptr;
    QPushButton* copy = nullptr; // puts copied_text on the clipboard
    QPushButton* trust = nullptr;
};
RepoCard build_repo_card(const RepoResult& res, const std::optional<QString>& clone_failure = std::nullopt);

// What a card's "Copier" gives whoever helps: the name, the folder, then what went wrong, or the
// divergence with its local and incoming commits. Empty for a card without it.
QString copied_text(const RepoResult& res);
// The panel's line once it is copied: "[name] Erreur copiee dans le presse-papiers".
QString copied_line(const RepoResult& res);

// What "Faire confiance a ce depot" asks before it adds another account's working copy to git's
// safe.directory: what trusting means, the folder and the command, escaped.
QString trust_question(const RepoResult& res);

// What a screen reader says of a card: its name and state, then what waits ("en-retard, MAJ DISPO,
// 3 nouveaux commits, 1 fichier local modifie"; "DIVERGE, 1 commit local, 3 nouveaux commits") or the
// first line of its error.
QString spoken_state(const RepoResult& res);

// The card shown when the search and the state chosen let no repository through.
QFrame* build_no_match_card();

// The card shown when config.ini lists no repository, with an example section.
QFrame* build_no_repos_card();

} // namespace vh
