/*
 * Walks one folder and reports the entries that match a wildcard and are of the asked kind,
 * folders or everything else. The first call of next splits the pattern and opens the folder; each
 * later call goes on from where the last one stopped. A successful call sets what name and
 * modificationTime return.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <string>

#include "base/file_enumerator.h"
#include "base/posix/posix_paths.h"

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// '*' and '?' wildcards without regard to ASCII case, as the Windows search does.
bool wildcardMatch(const char* pattern, const char* name) {
    // Only the latest '*' is retried: on a mismatch it takes in one more character and matching
    // resumes behind it. "a*bc" against "abbc" first tries "bbc" after the star, fails at its
    // second b, then succeeds with "bc".
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || lowerAscii(*pattern) == lowerAscii(*name)) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

class PosixFileEnumerator : public FileEnumerator {
public:
    PosixFileEnumerator(const std::string& pattern, int mode) : pattern(toPosixPath(pattern)), mode(mode) {}
    ~PosixFileEnumerator() override {
        if (directory) closedir(directory);
    }

    bool next() override {
        if (!started) {
            started = true;
            const auto sep = pattern.rfind('/');
            folder = sep == std::string::npos ? std::string(".") : pattern.substr(0, sep + 1);
            wildcard = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
            // "*.*" also matches names without a dot on Windows.
            if (wildcard == "*.*") wildcard = "*";
            directory = opendir(folder.c_str());
        }
        // A folder that could not be opened is not tried again, since started is already set.
        if (!directory) return false;
        while (dirent* entry = readdir(directory)) {
            if (!wildcardMatch(wildcard.c_str(), entry->d_name)) continue;
            struct stat info;
            // stat follows links, so a link counts as what it points to; an entry whose target is
            // gone is skipped.
            if (stat((folder + "/" + entry->d_name).c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode) != (mode == Folders)) continue;
            currentName = entry->d_name;
            modificationTimeValue = int64_t(info.st_mtime);
            return true;
        }
        return false;
    }

    std::string name() const override { return currentName; }
    int64_t modificationTime() const override { return modificationTimeValue; }

private:
    std::string currentName;
    int64_t modificationTimeValue = 0;
    std::string pattern;
    int mode;
    bool started = false;
    std::string folder;
    std::string wildcard;
    DIR* directory = nullptr;
};

} // namespace

FileEnumerator* FileEnumerator::create(const std::string& pattern, int mode) {
    return new PosixFileEnumerator(pattern, mode);
}
