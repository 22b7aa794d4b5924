// Whole-file operations on user files: existence, deletion and replacement.
// Files that other programs or library copies may read at the same time are
// written to a temporary file beside the target and renamed over it, so a
// reader never sees a half-written file and a failed write leaves the old one.
#pragma once

#include <string>

// True when the path names an existing file (not a folder).
bool fileExists(const std::string& path);
// Removes a file; false when it could not be removed.
bool deleteFile(const std::string& path);
// Renames source over target, replacing an existing target in one step.
bool replaceFile(const std::string& source, const std::string& target);
// Writes the bytes to a temporary file in the target's folder, then replaces
// the target with it. On failure the temporary file is removed and the target
// is untouched.
bool writeFileReplacing(const std::string& path, const std::string& bytes);
