#pragma once

#include <QString>

namespace vh {

// Whether a working copy stores files with Git LFS: its .gitattributes names the lfs filter.
bool uses_git_lfs(const QString& folder);

// Whether git can bring LFS files' content on this machine: git-lfs is installed and the user's git
// configuration has its filter ("git lfs install"). Asked again when PATH or the user's configuration
// files change.
bool git_lfs_ready();

} // namespace vh
