#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

// A folder of this process's own under the temporary folder, made on first
// use and removed when the process ends, so repeated runs leave nothing behind.
inline const std::filesystem::path& fuzzScratchFolder(const char* prefix) {
    struct Folder {
        std::filesystem::path path;
        explicit Folder(const char* prefix)
            : path(std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()))) {
            std::filesystem::create_directories(path);
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder(prefix);
    return folder.path;
}
