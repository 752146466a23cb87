#pragma once

#include "config.h"
#include "core/git.h"

namespace vh {

// How long a repository command may take, handed whole to every operation; fill with designated
// initialisers, the rest keeps its default.
struct CommandLimits {
    int timeout_ms = GIT_TIMEOUT_MS;         // each git command that reads
    int worktree_wait_ms = WORKTREE_WAIT_MS; // one that rewrites the working tree, before it is left alone
    // A transfer: how long the server may send nothing once it has answered (0: timeout_ms; before its
    // first answer it has timeout_ms).
    int silence_ms = 0;
    int ceiling_ms = 0; // a transfer's time without object data (0: TRANSFER_CEILING_MS)

    // The options of a transfer (a fetch, a clone) from remote, run in cwd.
    GitOptions transfer(const QString& cwd, const QString& remote) const {
        return {.cwd = cwd,
                .timeout_ms = timeout_ms,
                .silence_ms = silence_ms,
                .ceiling_ms = ceiling_ms,
                .at_limit = AtTimeLimit::KillWhenIdle,
                .remote = remote};
    }
};

// The limits config.ini's settings give (attente_serveur_secondes).
inline CommandLimits limits_of(const Settings& settings) {
    return {.silence_ms = settings.server_wait_seconds * 1000};
}

} // namespace vh
