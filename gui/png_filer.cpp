/*
 * Decodes an 8-bit PNG into the target bitmap's premultiplied words, one row at a time. read
 * checks the signature and header, sizes the bitmap, looks for the file's gamma and builds the
 * curve, then seeks back to just behind the header and hands over to decode. There inflateRow
 * pulls compressed bytes through feedInput, which crosses chunk borders with nextChunkHeader.
 * These steps share the stream position, nextChunk, remaining and the zlib state, so they only
 * work in that order. Bad data and refused formats end in an EBitmap.
 */
#include "gui/png_filer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <vector>

#include "gui/bitmap.h"
#include "gui/pixels.h"
#include "gui/resample.h"

namespace gui {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr const char* kInvalid = "Invalid PNG image";
constexpr const char* kUnsupported = "Unsupported PNG format";
// Without a gAMA chunk the file is taken as gamma 0.45 (45000 / 100000).
constexpr float kDefaultExponent = float(45454.546875 / 45000.0);
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;

// Packs a tag with its first character on top, the same order bigEndian gives the type read from
// the file, so the two compare as plain integers: "IHDR" is 0x49484452.
constexpr uint32_t fourCC(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

uint32_t bigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// One factor for the whole process, atomic because decodes may run on several threads. read folds
// it into the filer's own curve, so a later change leaves a finished curve alone.
std::atomic<float>& gammaFactor() {
    static std::atomic<float> factor{1.0f};
    return factor;
}

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 12 the distances are 8, 2 and 6, so the result is 20.
uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int pa = std::abs(int(b) - int(c)), pb = std::abs(int(a) - int(c)),
              pc = std::abs(int(a) + int(b) - 2 * int(c));
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// Undoes the row filter in place; `row` and `previous` start with the filter byte.
void unfilter(uint8_t* row, const uint8_t* previous, std::size_t bytes, std::size_t bpp) {
    const uint8_t type = row[0];
    uint8_t* x = row + 1;
    const uint8_t* up = previous + 1;
    const std::size_t n = bytes - 1;
    switch (type) {
        case 1:
            // The first pixel has no left neighbour and stays as stored. The loop must run left to
            // right, since each byte adds one that is already restored.
            for (std::size_t i = bpp; i < n; ++i) x[i] = uint8_t(x[i] + x[i - bpp]);
            break;
        case 2:
            for (std::size_t i = 0; i < n; ++i) x[i] = uint8_t(x[i] + up[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < n; ++i) {
                // The sum is formed in unsigned, so 200 + 100 gives 300 and halves to 150 instead
                // of wrapping at 256 first.
                const unsigned a = i >= bpp ? x[i - bpp] : 0u;
                x[i] = uint8_t(x[i] + ((a + up[i]) >> 1));
            }
            break;
        case 4:
            for (std::size_t i = 0; i < n; ++i) {
                const uint8_t a = i >= bpp ? x[i - bpp] : 0, c = i >= bpp ? up[i - bpp] : 0;
                x[i] = uint8_t(x[i] + paeth(a, up[i], c));
            }
            break;
        default:
            // 0 and the undefined types 5 to 255 leave the bytes as stored.
            break;
    }
}

} // namespace

void setPngGammaFactor(float factor) { gammaFactor().store(factor); }
float pngGammaFactor() { return gammaFactor().load(); }

struct PNGFiler::Inflater {
    z_stream z{};
    bool initialised = false;
    // inflateEnd runs only after a successful inflateInit, and also when an exception leaves the
    // decode halfway and the filer is destroyed later.
    ~Inflater() {
        if (initialised) inflateEnd(&z);
    }
};

PNGFiler::PNGFiler(Bitmap* target) : bitmap(target) {
    std::memset(input, 0, sizeof(input));
    std::memset(gamma, 0, sizeof(gamma));
}

// Defined here because unique_ptr needs the complete Inflater to delete it, and the header only
// declares that type.
PNGFiler::~PNGFiler() = default;

void PNGFiler::readBytes(void* data, std::streamsize n) {
    stream->read(static_cast<char*>(data), n);
    if (stream->gcount() != n) throw EBitmap(kInvalid);
}

void PNGFiler::nextChunkHeader() {
    // seekg does nothing on a stream in a failed state, so earlier flags are cleared first.
    stream->clear();
    stream->seekg(std::streamoff(nextChunk), std::ios::beg);
    if (!*stream) throw EBitmap(kInvalid);
    uint8_t header[8];
    readBytes(header, 8);
    const uint32_t length = bigEndian(header);
    // A length that does not fit a signed 32-bit count is damage, not data.
    if (length > kMaxChunkLength) throw EBitmap(kInvalid);
    chunkType = bigEndian(header + 4);
    remaining = length;
    // Steps over the 8 header bytes, the data and the 4-byte CRC. Being computed from the header
    // alone, it lets callers leave chunk data unread: a 13-byte IHDR at offset 8 puts the next
    // chunk at 33.
    nextChunk += 8 + int64_t(length) + 4;
}

void PNGFiler::feedInput() {
    // Empty IDAT chunks are skipped. A chunk of another type here means the image data ended while
    // a row still needed bytes.
    while (remaining == 0) {
        nextChunkHeader();
        if (chunkType != fourCC("IDAT")) throw EBitmap(kInvalid);
    }
    const uint32_t n = std::min<uint32_t>(remaining, sizeof(input));
    readBytes(input, std::streamsize(n));
    remaining -= n;
    inflater->z.next_in = input;
    inflater->z.avail_in = n;
}

void PNGFiler::inflateRow(uint8_t* row, std::size_t bytes) {
    z_stream& z = inflater->z;
    z.next_out = row;
    z.avail_out = uInt(bytes);
    while (z.avail_out > 0) {
        if (z.avail_in == 0) feedInput();
        const int result = inflate(&z, Z_SYNC_FLUSH);
        // The compressed stream may end exactly with the row's last byte, but an end with output
        // still missing means a truncated image.
        if (result == Z_STREAM_END) {
            if (z.avail_out != 0) throw EBitmap(kInvalid);
        } else if (result != Z_OK) {
            throw EBitmap(kInvalid);
        }
    }
}

void PNGFiler::read(std::istream& in) {
    stream = &in;
    uint8_t signature[8];
    in.read(reinterpret_cast<char*>(signature), 8);
    if (in.gcount() != 8 || std::memcmp(signature, kSignature, 8) != 0) throw EBitmap("Invalid PNG signature");
    // Chunk offsets are absolute stream positions, so the image may start anywhere in the stream.
    // A stream that can't report its position is refused, since every chunk is reached by seeking.
    const std::streamoff afterSignature = in.tellg();
    if (afterSignature < 0) throw EBitmap(kInvalid);
    nextChunk = int64_t(afterSignature);

    nextChunkHeader();
    if (chunkType != fourCC("IHDR") || remaining < 13) throw EBitmap(kInvalid);
    uint8_t ihdr[13];
    readBytes(ihdr, 13);
    const uint32_t w = bigEndian(ihdr), h = bigEndian(ihdr + 4);
    const uint8_t depth = ihdr[8], colorType = ihdr[9];
    // Sizes are compared as unsigned before the casts to int32_t below. Both limits matter: 16384
    // x 16384 passes the side check but is 2^28 pixels, while 8192 x 4096 is exactly 2^25 and is
    // accepted.
    if (w < 1 || h < 1 || w > uint32_t(maxSide) || h > uint32_t(maxSide) || int64_t(w) * int64_t(h) > maxPixels ||
        depth != 8 || (colorType != 2 && colorType != 6) || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0)
        throw EBitmap(kUnsupported);
    width = int32_t(w);
    height = int32_t(h);
    bytesPerPixel = colorType == 6 ? 4 : 3;
    bitmap->setPixelSize(width, height);

    // The file's gamma, from a gAMA chunk ahead of the image data.
    const int64_t afterHeader = nextChunk;
    float exponent = kDefaultExponent;
    for (;;) {
        nextChunkHeader();
        if (chunkType == fourCC("gAMA")) {
            if (remaining < 4) throw EBitmap(kInvalid);
            uint8_t value[4];
            readBytes(value, 4);
            // A stored 45000 with factor 1 gives an exponent of about 1.01, and 100000 gives about
            // 0.45.
            const double g = double(bigEndian(value)) * double(pngGammaFactor());
            // A gamma of 0 (or a factor that makes it so) says nothing: keep the default.
            if (g > 0.0 && std::isfinite(g)) exponent = float(45454.546875 / g);
            break;
        }
        if (chunkType == fourCC("IDAT") || chunkType == fourCC("IEND")) break;
    }
    // The scan may already have passed the IDAT header, so decode starts again from the chunk
    // behind IHDR.
    nextChunk = afterHeader;
    for (int i = 0; i < 256; ++i) {
        const float x = float(i) * 0.003921569f;
        const double v = std::pow(double(x), double(exponent)) * 255.0;
        // Extreme exponents can lift the top entries past 255.
        gamma[i] = uint8_t(std::clamp(v, 0.0, 255.0));
    }
    decode();
}

void PNGFiler::decode() {
    do { nextChunkHeader(); } while (chunkType != fourCC("IDAT"));

    inflater = std::make_unique<Inflater>();
    // zlib wants next_in and avail_in set before inflateInit, so the first block is loaded ahead
    // of it.
    feedInput();
    if (inflateInit(&inflater->z) != Z_OK) throw EBitmap(kInvalid);
    inflater->initialised = true;

    const std::size_t rowBytes = std::size_t(bytesPerPixel) * std::size_t(width) + 1;
    // The two buffers swap roles by row parity. The zeroed second one stands in for the row above
    // row 0. They keep the unfiltered file bytes without gamma, because the next row's filter
    // predicts from those.
    std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(rowBytes, 0), std::vector<uint8_t>(rowBytes, 0)};
    std::vector<uint32_t> words(std::size_t(width), 0);
    bool anyTransparent = false;
    const std::size_t bpp = std::size_t(bytesPerPixel);
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* row = rows[r & 1].data();
        const uint8_t* previous = rows[(r + 1) & 1].data();
        inflateRow(row, rowBytes);
        unfilter(row, previous, rowBytes, bpp);
        const uint8_t* p = row + 1;
        for (int32_t x = 0; x < width; ++x, p += bpp) {
            const uint32_t alpha = bpp == 4 ? p[3] : 255u;
            if (alpha != 255) anyTransparent = true;
            // Gamma applies to the colours but not to alpha, and comes before premultiplying. A
            // curve value of 200 at alpha 128 becomes 100, under a top byte of 127.
            words[std::size_t(x)] = (255 - alpha) << 24 | mul255(gamma[p[0]], alpha) << 16 |
                                    mul255(gamma[p[1]], alpha) << 8 | mul255(gamma[p[2]], alpha);
        }
        // The bitmap may hold no buffer or another size than asked for, so a row is copied only
        // where it fits. Decoding carries on regardless, so damaged data still throws.
        if (bitmap->pixelData && bitmap->pixelWidth() >= width && bitmap->pixelHeight() > r) {
            std::memcpy(bitmap->pixelData + std::ptrdiff_t(r) * bitmap->pixelWidth(), words.data(),
                        std::size_t(width) * sizeof(uint32_t));
        }
    }
    bitmap->transparent.set(anyTransparent);
    inflater.reset();
}

// Returns null when the signature doesn't match, otherwise a new filer that the caller owns.
// Either way up to 8 bytes are consumed, and read checks the signature itself, so the stream has
// to be back at the image's start before read is called.
BitmapFiler* PNGFilerFactory::create(Bitmap* bitmap, std::istream& stream) {
    uint8_t signature[8];
    stream.read(reinterpret_cast<char*>(signature), 8);
    if (stream.gcount() != 8 || std::memcmp(signature, kSignature, 8) != 0) return nullptr;
    return new PNGFiler(bitmap);
}

PNGFilerFactory& PNGFilerFactory::instance() {
    static PNGFilerFactory factory;
    return factory;
}

} // namespace gui
