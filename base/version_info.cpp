/*
 * Builds a product's version record and the names derived from it. The constructor reads two
 * strings from the library's own version resource through readVersionString, parses one into
 * version and keeps the other as the legal notice. The name methods then work from productName,
 * version.major and baseMajor. majorSuffix is the shared step: both the plug-in name list and the
 * preset folder take their number from it, so a change there alters both.
 */
#include "base/version_info.h"

#include <algorithm>
#include <cstring>

#include "base/files.h"

namespace {

const char* const makerName = "Marrowick";

// Digits at p as "%d" reads them; -1 when there are none.
int leadingNumber(const std::string& text, std::size_t from, std::size_t to) {
    std::size_t i = from;
    while (i < to && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < to && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= to || text[i] < '0' || text[i] > '9') return -1;
    long long n = 0;
    // Digits past the cap are consumed but ignored, so n stays at or below 999999999 and fits an
    // int.
    for (; i < to && text[i] >= '0' && text[i] <= '9'; ++i)
        if (n < 100000000) n = n * 10 + (text[i] - '0');
    return int(negative ? -n : n);
}

int digitAt(const std::string& text, std::size_t i, int otherwise) {
    return i < text.size() && text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : otherwise;
}

// The search resumes behind the inserted text, so a replacement is not scanned again. An empty
// what would match at every step and never end the loop.
std::string replaceAllOf(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

VersionInfo::BuildDate compileDate() {
    // __DATE__ is "Mmm dd yyyy".
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::string date = __DATE__;
    VersionInfo::BuildDate result;
    const char* found = std::strstr(months, date.substr(0, 3).c_str());
    // The offset into the packed names gives the month: "Mar" is found at 6, and 6 / 3 = 2.
    result.month = found ? int(found - months) / 3 : 0;
    // A one-digit day is padded with a space, which leadingNumber skips.
    result.day = leadingNumber(date, 4, 6);
    result.year = leadingNumber(date, 7, date.size()) - 1900;
    return result;
}

} // namespace

VersionInfo::VersionInfo(const std::string& productName) : productName(productName) {
    // If the string is missing or cannot be parsed, version keeps its defaults and reads as 1.0.0.
    parseVersion(readVersionString(ProductVersion, std::string()), version);
    legalNotice = readVersionString(LegalCopyright, std::string());
    displayName = std::string(makerName) + " " + productName;
    buildDate = compileDate();
}

bool VersionInfo::parseVersion(const std::string& text, Version& out) {
    int major, minor, patch;
    const auto dot = text.find('.');
    if (dot == std::string::npos || text.size() - dot - 1 < 2) {
        major = leadingNumber(text, 0, text.size());
        minor = 0;
        patch = 0;
    } else {
        major = leadingNumber(text, 0, dot);
        // Minor and patch are one digit each. A non-digit minor becomes -1 and is refused below,
        // while a missing patch counts as 0: "4.1 beta 2" gives 4.1.0 beta 2.
        minor = digitAt(text, dot + 1, -1);
        patch = digitAt(text, dot + 2, 0);
    }
    int beta = 0;
    const auto betaAt = text.find("beta ");
    if (betaAt != std::string::npos) {
        const std::size_t from = betaAt + 5;
        // At most two characters are read, so a beta number ends at 99.
        beta = leadingNumber(text, from, std::min(text.size(), from + 2));
        if (beta < 0) beta = 0;
    }
    if (major <= 0 || minor < 0) return false;
    out.major = major;
    out.minor = minor;
    out.patch = patch;
    out.beta = beta;
    out.pressPreview = text.find("press") != std::string::npos;
    return true;
}

std::string VersionInfo::toString() const {
    std::string text =
        std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
    if (version.beta > 0) text += " beta " + std::to_string(version.beta);
    if (version.pressPreview) text += " (press preview)";
    return text;
}

std::string VersionInfo::majorSuffix() const {
    std::string suffix;
    // With baseMajor 1, major 4 gives " 4" and major 1 gives nothing.
    if (version.major > baseMajor) suffix.append(1, ' ').append(std::to_string(version.major));
    return suffix;
}

std::vector<std::string> VersionInfo::pluginNameVariants(const std::string& extra) const {
    const std::string suffix = majorSuffix();
    std::string compact;
    for (char c : suffix)
        if (c != ' ') compact += c;
    const std::string& p = productName;

    std::vector<std::string> list;
    list.push_back(displayName + suffix + extra);
    list.push_back(p + suffix + extra);
    // Each check looks only at the last entry. "Vel-X" at major 2 with an empty extra gives
    // "Marrowick Vel-X 2", "Vel-X 2", "Vel-X2", "VeX2", "X2" and "X".
    if (p + compact != list.back()) list.push_back(p + compact);
    std::string p2 = replaceAllOf(p, "Vel-", "Ve");
    if (p2 + compact != list.back()) {
        list.push_back(p2 + compact);
        p2 = replaceAllOf(p, "Vel-", "");
        list.push_back(p2 + compact);
    }
    if (p2 != list.back()) list.push_back(p2);
    return list;
}

std::string userPresetFolder(const VersionInfo& info) {
    return userPresetFolderFor(info.productName + info.majorSuffix());
}
