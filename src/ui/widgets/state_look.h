#pragma once

#include "repos/repo_result.h"

namespace vh {

// How a repository's state is named on screen (the badge, the counts, what a screen reader says) and
// which colour of the style sheet it takes (its "state" property).
struct StateLook {
    const char* text;
    const char* colour;
};

inline StateLook state_look(RepoState state) {
    switch (state) {
    case RepoState::Error:
        return {"ERREUR", "error"};
    case RepoState::ToClone:
        return {"A CLONER", "clone"};
    case RepoState::UpToDate:
        return {"A JOUR", "uptodate"};
    case RepoState::Diverged:
        return {"DIVERGE", "diverged"};
    case RepoState::Checking:
        return {"VERIFICATION...", "checking"};
    case RepoState::UpdateAvailable:
        break;
    }
    return {"MAJ DISPO", "update"};
}

} // namespace vh
