// Little-endian fields as the framework's binary formats store them.
#pragma once

#include <cstdint>
#include <string>

namespace frameworktest {

inline std::string int32Bytes(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

} // namespace frameworktest
