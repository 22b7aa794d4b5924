/*
 * Converts text between UTF-8 and UTF-16 and has no error result. Each direction walks its input
 * once, decodes one code point at a time and appends it in the other encoding, with the two
 * helpers splitting code points into units or bytes. Input ends at its first NUL, so text after an
 * embedded one is dropped. A caller sees malformed input only as replacement characters, and such
 * text does not survive a round trip unchanged.
 */
#include "base/strings.h"

// Behaves like the Windows conversion without flags: ill-formed input is not
// an error but each maximal ill-formed subsequence becomes U+FFFD, so both
// builds turn the same bytes into the same names.

namespace {
constexpr char32_t replacementCharacter = 0xFFFD;

// Splits a code point above U+FFFF into a surrogate pair: U+1F600 leaves 0xF600, whose upper and
// lower ten bits give 0xD83D and 0xDE00. The caller must pass no more than 0x10FFFF.
void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
} // namespace

std::u16string utf8ToUtf16(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::u16string out;
    // No UTF-8 byte yields more than one UTF-16 unit, so this reservation is enough.
    out.reserve(text.size());
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        int length;
        char32_t cp;
        // The allowed range of the second byte excludes overlong forms,
        // surrogates and code points above U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            out += static_cast<char16_t>(replacementCharacter);
            ++i;
            continue;
        }
        std::size_t k = 1;
        bool complete = true;
        for (; k < static_cast<std::size_t>(length); ++k) {
            if (i + k >= size) {
                complete = false;
                break;
            }
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            // The offending byte is not consumed, since it may start a character of its own: E2 82
            // 41 gives U+FFFD and then "A".
            if (c < lo || c > hi) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (complete)
            appendUtf16(out, cp);
        else
            out += static_cast<char16_t>(replacementCharacter);
        i += k;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    text = text.substr(0, text.find(u'\0'));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A high surrogate counts only with a low one right after it: D83D DE00 joins to U+1F600,
        // while a lone half becomes the replacement character.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) | (text[i + 1] - 0xDC00)));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, replacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}
