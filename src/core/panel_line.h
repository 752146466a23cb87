#pragma once

#include <QString>

namespace vh {

// The colour of a line of the activity panel.
enum class PanelTag { info, success, warning, error, file_add, file_mod, file_del, dim };

// One line of the activity panel with its colour tag.
struct PanelLine {
    QString message;
    PanelTag tag = PanelTag::info;
};

} // namespace vh
