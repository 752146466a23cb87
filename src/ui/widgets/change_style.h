#pragma once

#include "palette.h"
#include "repos/repo_result.h"

namespace vh {

// How each kind of file change looks on a card, in the incoming and the local lists.
struct ChangeStyle {
    const char* card_colour;
    const char* local_card_colour;
};

inline const ChangeStyle& change_style(ChangeKind kind) {
    static const ChangeStyle added{palette::green, palette::yellow};
    static const ChangeStyle modified{palette::yellow, palette::yellow};
    static const ChangeStyle deleted{palette::red, palette::red};
    static const ChangeStyle renamed{palette::cyan, palette::yellow};
    static const ChangeStyle other{palette::fg, palette::yellow};
    switch (kind) {
    case ChangeKind::Added:
        return added;
    case ChangeKind::Modified:
        return modified;
    case ChangeKind::Deleted:
        return deleted;
    case ChangeKind::Renamed:
        return renamed;
    case ChangeKind::Other:
        break;
    }
    return other;
}

} // namespace vh
