#pragma once

#include <QString>

namespace vh {

// The folder of the running executable. Everything the program reads or writes lives there.
QString get_exe_dir();

// The running executable's full path.
QString get_exe_path();

// Points the program at another executable path (tests and their temporary program folders).
void set_exe_path(const QString& exe_path);

// Absolute, normalised form of a configured path: relative paths join the program folder, links are
// resolved for the part that exists and the missing rest is normalised as text. Never fails.
QString resolve_relative(const QString& path_str);

// The root a path hangs from, '/' separated: "C:/" for a drive, "//server/share" for a network share,
// "C:" for a drive-relative form, "/" for a rooted path; empty for a relative path.
QString path_root(const QString& path);

// The root of path when it does not exist (a drive or a share that is not there), else empty.
QString missing_root(const QString& path);

// What a card says when a repository's drive or share is not there.
QString unreachable_root_text(const QString& root);

// True when path is a folder with no entry at all, hidden ones included.
bool is_empty_folder(const QString& path);

// "\\?\C:\x" -> "C:/x", "\\?\UNC\server\share\x" -> "//server/share/x": a Windows final path name
// without its long-path prefix, '/' separated, as git writes it.
QString without_long_path_prefix(const QString& final_path);

QString get_config_path();
QString get_log_dir();

} // namespace vh
