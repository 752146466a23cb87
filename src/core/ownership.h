#pragma once

#include <QString>

namespace vh {

// True when the folder belongs to the user running the program (its owner is that user). False when
// it does not, or when that cannot be told.
bool owned_by_current_user(const QString& folder);

// The account that owns a file or folder, as the system names it ("marie", "BUREAU\\marie"); its
// number or SID when it has no name here; empty when it cannot be read.
QString owner_name(const QString& path);

// The folder as the system names it once every link, short name and mapped drive is resolved (Windows:
// GetFinalPathNameByHandleW, which Git for Windows compares safe.directory with; a mapped drive
// becomes "//server/share/..."), '/' separated; empty where the system has no such name or it cannot be
// read.
QString final_path_name(const QString& folder);

} // namespace vh
