#pragma once

#include "palette.h"
#include "panel_line.h"
#include "repos/repo_result.h"

namespace vh {

// How each kind of file change looks: its colour on a card (incoming and local lists) and its tag in
// the activity panel.
struct ChangeStyle {
    const char* card_colour;
    const char* local_card_colour;
    PanelTag panel_tag;
};

inline const ChangeStyle& change_style(ChangeKind kind) {
    static const ChangeStyle added{palette::green, palette::yellow, PanelTag::file_add};
    static const ChangeStyle modified{palette::yellow, palette::yellow, PanelTag::file_mod};
    static const ChangeStyle deleted{palette::red, palette::red, PanelTag::file_del};
    static const ChangeStyle renamed{palette::cyan, palette::yellow, PanelTag::file_mod};
    static const ChangeStyle other{palette::fg, palette::yellow, PanelTag::info};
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
