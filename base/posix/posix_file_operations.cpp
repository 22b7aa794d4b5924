/*
 * Checks, deletes and renames files through POSIX calls, after turning backslashes in the given
 * paths into slashes.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/file_operations.h"
#include "base/posix/posix_paths.h"

bool fileExists(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(toPosixPath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool deleteFile(const std::string& path) { return !path.empty() && unlink(toPosixPath(path).c_str()) == 0; }

// rename replaces an existing target in one step, but fails across file systems.
bool replaceFile(const std::string& source, const std::string& target) {
    return std::rename(toPosixPath(source).c_str(), toPosixPath(target).c_str()) == 0;
}
