/*
 * With no state chosen and an empty text every card passes; otherwise both conditions must hold.
 */
#include "card_values.h"

namespace vh {

bool CardFilter::matches(const RepoResult& res) const {
    if (state && res.state() != *state) return false;
    return text.isEmpty() || res.name.contains(text, Qt::CaseInsensitive) ||
           res.relative_path.contains(text, Qt::CaseInsensitive);
}

} // namespace vh
