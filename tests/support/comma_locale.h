// Puts the process in a decimal-comma locale, as a host may, while it lives,
// for the tests of locale-independent number texts; `active` is false where
// no such locale is installed.
#pragma once

#include <clocale>
#include <cstring>
#include <string>

namespace testsupport {

class CommaLocaleScope {
public:
    CommaLocaleScope() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved = current ? current : "C";
#ifdef _WIN32
        const char* name = std::setlocale(LC_ALL, "German");
#else
        const char* name = std::setlocale(LC_ALL, "de_DE.UTF-8");
#endif
        active = name && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    }
    ~CommaLocaleScope() { std::setlocale(LC_ALL, saved.c_str()); }
    CommaLocaleScope(const CommaLocaleScope&) = delete;
    CommaLocaleScope& operator=(const CommaLocaleScope&) = delete;

    bool active = false;

private:
    std::string saved;
};

} // namespace testsupport
