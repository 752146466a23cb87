#pragma once

#include "repos/repo_result.h"

class QFrame;
class QPushButton;

namespace vh {

// A repository's card: its name and state badge, path and branch, what went wrong or has diverged,
// the incoming commits, the files they change and the files changed here; outside text always as plain
// text. A repository to clone or to update has its action button ("Cloner le depot", "Mettre a jour"),
// which the window wires; null otherwise.
struct RepoCard {
    QFrame* frame = nullptr;
    QPushButton* action = nullptr;
};
RepoCard build_repo_card(const RepoResult& res);

// The card shown when config.ini lists no repository, with an example section.
QFrame* build_no_repos_card();

} // namespace vh
