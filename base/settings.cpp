/*
 * Maps typed settings onto stored registry values. The base serializer reduces booleans to
 * integers and doubles or integers to text, so a subclass must supply only strings and binary
 * data. The registry classes also override integers with a four-byte value, and booleans follow
 * them there through the virtual call. Reading checks the stored type first, so a value saved as
 * one type and read as another gives the default, or no bytes for binary data.
 */
#include "base/settings.h"

#include <charconv>
#include <cstring>

#include "base/strings.h"

namespace {

// to_chars writes no terminator, so the end pointer gives the length. The longest result,
// "-2147483648", takes 11 of the 16 characters.
std::string intText(int32_t value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Reads a leading decimal integer as "%d" would (blanks, optional sign).
bool parseLeadingInt(const std::string& text, int32_t& out) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    if (*p == '+') ++p;
    // Text after the digits is ignored, so "12abc" reads as 12. No digits or a number beyond 32
    // bits returns false, and the caller falls back to its default.
    const auto result = std::from_chars(p, text.c_str() + text.size(), out);
    return result.ec == std::errc();
}

} // namespace

bool SettingSerializer::serializeBool(const std::string& name, bool value, bool defaultValue) {
    return serializeInt(name, value ? 1 : 0, defaultValue ? 1 : 0) != 0;
}

double SettingSerializer::serializeDouble(const std::string& name, double value, double defaultValue) {
    // The default travels as text too, so for an absent name it passes through the same parse and
    // comes back rounded to fifteen significant digits.
    const std::string stored = serializeString(name, formatNumber(value, "%.15g"), formatNumber(defaultValue, "%.15g"));
    if (isWriting()) return value;
    // As strtod reads it: leading white space and a sign, then a number that
    // must run to the end of the text.
    const char* p = stored.c_str();
    const char* end = p + stored.size();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    // from_chars accepts no plus sign, so one is skipped here; "+-1" keeps its plus and is
    // therefore rejected.
    if (p < end && *p == '+' && end - p > 1 && p[1] != '-') ++p;
    double parsed = 0.0;
    const auto result = decimalFromChars(p, end, parsed);
    // Too small for a double reads as zero; too large is no stored value.
    const bool underflow = result.ec == std::errc::result_out_of_range && parsed == 0.0;
    if (p == end || (result.ec != std::errc() && !underflow) || result.ptr != end) return defaultValue;
    return parsed;
}

int32_t SettingSerializer::serializeInt(const std::string& name, int32_t value, int32_t defaultValue) {
    const std::string stored = serializeString(name, intText(value), intText(defaultValue));
    if (isWriting()) return value;
    int32_t parsed = 0;
    return parseLeadingInt(stored, parsed) ? parsed : defaultValue;
}

void RegistryReader::serializeBinary(const std::string& name, std::vector<uint8_t>& bytes) {
    bytes.clear();
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (readRegistryValue(root, keyPath, name, type, data) && type == RegistryBinary) bytes = std::move(data);
}

int32_t RegistryReader::serializeInt(const std::string& name, int32_t value, int32_t defaultValue) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // The size check keeps the four-byte copy below inside the data.
    if (!readRegistryValue(root, keyPath, name, type, data) || type != RegistryDword || data.size() != 4)
        return defaultValue;
    int32_t stored = 0;
    std::memcpy(&stored, data.data(), 4);
    return stored;
}

std::string RegistryReader::serializeString(const std::string& name, const std::string& value,
                                            const std::string& defaultValue) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (!readRegistryValue(root, keyPath, name, type, data) || type != RegistryString) return defaultValue;
    // The text ends at the first NUL or at the end of the data.
    std::u16string text;
    // Units are stored low byte first, so 41 00 is "A"; an odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t unit = char16_t(data[i] | (data[i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return utf16ToUtf8(text);
}

void RegistryWriter::serializeBinary(const std::string& name, std::vector<uint8_t>& bytes) {
    writeRegistryValue(root, keyPath, name, RegistryBinary, bytes.data(), bytes.size());
}

int32_t RegistryWriter::serializeInt(const std::string& name, int32_t value, int32_t defaultValue) {
    uint8_t data[4];
    std::memcpy(data, &value, 4);
    writeRegistryValue(root, keyPath, name, RegistryDword, data, 4);
    return value;
}

std::string RegistryWriter::serializeString(const std::string& name, const std::string& value,
                                            const std::string& defaultValue) {
    // The conversion stops at an embedded NUL, so only the text before it is stored, although the
    // whole value is returned.
    const std::u16string text = utf8ToUtf16(value);
    std::vector<uint8_t> data;
    data.reserve(text.size() * 2 + 2);
    for (char16_t unit : text) {
        data.push_back(uint8_t(unit & 0xFF));
        data.push_back(uint8_t(unit >> 8));
    }
    // The terminator is part of the stored size: "A" becomes 41 00 00 00, four bytes.
    data.push_back(0);
    data.push_back(0);
    writeRegistryValue(root, keyPath, name, RegistryString, data.data(), data.size());
    return value;
}

// Only the major version enters the path, so all minor releases share one key.
std::string registryKeyPath(const std::string& productName, int majorVersion) {
    return "Software\\Marrowick\\" + productName + "\\" + intText(majorVersion) + ".0";
}
