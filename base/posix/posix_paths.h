#pragma once
#include <string>

// The system's paths use '\'; the file system here wants '/'.
inline std::string toPosixPath(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}
