// A small PNG writer for tests and fuzz seeds: chunks with their CRCs, the
// five row filters applied encoder-side, zlib deflate, and the knobs to make
// damaged or unsupported files on purpose.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace pngwriter {

inline void put32(std::string& s, uint32_t v) {
    s += char(v >> 24);
    s += char(v >> 16);
    s += char(v >> 8);
    s += char(v);
}

inline std::string signature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

inline std::string chunk(const std::string& type, const std::string& data, bool badCrc = false) {
    std::string out;
    put32(out, uint32_t(data.size()));
    const std::string body = type + data;
    out += body;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    put32(out, uint32_t(crc) ^ (badCrc ? 0x5A5A5A5Au : 0u));
    return out;
}

inline std::string ihdr(uint32_t w, uint32_t h, int depth = 8, int colorType = 6, int interlace = 0,
                        int compression = 0, int filter = 0) {
    std::string d;
    put32(d, w);
    put32(d, h);
    d += char(depth);
    d += char(colorType);
    d += char(compression);
    d += char(filter);
    d += char(interlace);
    return chunk("IHDR", d);
}

inline std::string gama(uint32_t g) {
    std::string d;
    put32(d, g);
    return chunk("gAMA", d);
}

inline std::string deflate(const std::string& raw, int level = 6) {
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()),
              level);
    out.resize(size);
    return out;
}

inline uint8_t paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    if (pb <= pc) return uint8_t(b);
    return uint8_t(c);
}

// Filters raw rows (bpp bytes per pixel, no filter bytes) with the filter
// type filters[row % filters.size()]; types above 4 store the row as is.
inline std::string filterRows(const std::vector<uint8_t>& pixels, int w, int h, int bpp,
                              const std::vector<int>& filters) {
    std::string out;
    const int n = w * bpp;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = pixels.data() + std::size_t(y) * n;
        const uint8_t* up = y > 0 ? row - n : nullptr;
        const int type = filters[std::size_t(y) % filters.size()];
        out += char(type);
        for (int i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = up ? up[i] : 0, c = (up && i >= bpp) ? up[i - bpp] : 0;
            int pred = 0;
            switch (type) {
                case 1:
                    pred = a;
                    break;
                case 2:
                    pred = b;
                    break;
                case 3:
                    pred = (a + b) / 2;
                    break;
                case 4:
                    pred = paeth(a, b, c);
                    break;
                default:
                    pred = 0;
                    break;
            }
            out += char(uint8_t(row[i] - pred));
        }
    }
    return out;
}

// IDAT chunks of at most `piece` bytes each (0: one chunk).
inline std::string idats(const std::string& data, std::size_t piece = 0) {
    if (piece == 0) return chunk("IDAT", data);
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += piece) out += chunk("IDAT", data.substr(i, piece));
    return out;
}

// A whole file of 8-bit pixels; `before` goes between IHDR and the image data.
inline std::string image(const std::vector<uint8_t>& pixels, int w, int h, bool alpha,
                         const std::vector<int>& filters = {0}, const std::string& before = "", std::size_t piece = 0) {
    const int bpp = alpha ? 4 : 3;
    return signature() + ihdr(uint32_t(w), uint32_t(h), 8, alpha ? 6 : 2) + before +
           idats(deflate(filterRows(pixels, w, h, bpp, filters)), piece) + chunk("IEND", "");
}

// An opaque picture of 32-bit pixels whose bytes are alpha, red, green and
// blue from the highest (a software bitmap's words), for looking at.
inline std::string argbPicture(const uint32_t* words, int w, int h) {
    std::vector<uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
        rgb[i * 3 + 0] = uint8_t(words[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(words[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(words[i]);
    }
    return image(rgb, w, h, false);
}

} // namespace pngwriter
