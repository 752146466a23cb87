#pragma once

#include <QString>

namespace vh {

// True when the folder belongs to the user running the program (its owner is that user). False when
// it does not, or when that cannot be told.
bool owned_by_current_user(const QString& folder);

} // namespace vh
