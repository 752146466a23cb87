#pragma once

#include "repos/repo_result.h"

#include <QPointer>
#include <QPushButton>

namespace vh {

// A check's result as the window holds it: the repository's result and its card's action button, while
// that card is built.
struct CardResult {
    RepoResult res;
    QPointer<QPushButton> button;
};

} // namespace vh
