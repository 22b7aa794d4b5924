/*
 * Feeds PNG files built in memory to the decoder and compares every decoded word with one computed
 * straight from the raw bytes. The pngwriter helpers produce both valid files and deliberately
 * damaged ones, and decode turns a refusal into its message so that a test can compare text.
 * expectedWord repeats the decoder's steps: apply the file gamma to each colour, multiply by
 * alpha, then pack with inverted alpha on top. Refusals come in three kinds: a bad signature, a
 * broken structure, and a well-formed header asking for something unsupported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gui/bitmap.h"
#include "gui/png_filer.h"
#include "gui/resample.h"
#include "gui/pixels.h"
#include "png_writer.h"

namespace {

using gui::Bitmap;
using gui::DeviceBacking;

std::vector<uint8_t> randomPixels(int w, int h, int bpp, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(std::size_t(w) * h * bpp);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Decodes through the filer directly; returns the message of a refusal, "" on success.
std::string decode(Bitmap& b, const std::string& bytes) {
    // Only EBitmap is turned into text; an exception of another type escapes and fails the test.
    std::istringstream in(bytes);
    gui::PNGFiler filer(&b);
    try {
        filer.read(in);
    } catch (const gui::EBitmap& e) { return e.what(); }
    return "";
}

// The expected word of a pixel with the file gamma exponent e.
uint32_t expectedWord(const uint8_t* p, bool alpha, float e) {
    // The result is truncated, not rounded. The constant is a hair above 1/255 as a float, so 255
    // still comes out as 255 and not 254.
    auto g = [e](uint8_t v) { return uint32_t(std::pow(double(float(v) * 0.003921569f), double(e)) * 255.0); };
    const uint32_t a = alpha ? p[3] : 255;
    // Gamma comes before the multiplication by alpha, and alpha itself gets no gamma. Swapping the
    // two steps would change translucent pixels.
    return (255 - a) << 24 | gui::mul255(g(p[0]), a) << 16 | gui::mul255(g(p[1]), a) << 8 | gui::mul255(g(p[2]), a);
}

// About 1.0101, the exponent for a file that states no gamma. It moves 128 to 127.1, which is
// truncated to 127.
const float kDefaultExponent = float(45454.546875 / 45000.0);

TEST(PngDecoder, EveryFilterTypeInRgbAndRgba) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        const int w = 37, h = 24, bpp = alpha ? 4 : 3;
        const std::vector<uint8_t> px = randomPixels(w, h, bpp, alpha ? 7 : 8);
        // Rows cycle through None, Sub, Up, Average, Paeth and an undefined type.
        const std::string file = pngwriter::image(px, w, h, alpha, {0, 1, 2, 3, 4, 0, 4, 3});
        DeviceBacking backing;
        Bitmap b(&backing);
        ASSERT_EQ(decode(b, file), "");
        ASSERT_EQ(b.pixelWidth(), w);
        ASSERT_EQ(b.pixelHeight(), h);
        // Random alpha bytes include values below 255, so the RGBA picture counts as transparent,
        // while RGB has no alpha at all.
        EXPECT_EQ(b.isTransparent(), alpha);
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(b.pixels()[i], expectedWord(&px[std::size_t(i) * bpp], alpha, kDefaultExponent)) << i;
    }
}

TEST(PngDecoder, PaethTiesAndAverageWithoutOverflow) {
    // Two rows of two RGB pixels. Row 1 with Paeth: at its second pixel
    // c (above-left) 100, and the ties a/c and b/c pick a or b, never c.
    std::vector<uint8_t> px = {
        100, 100, 200, 125, 50, 200, // row 0: c values, then b values
        50,  125, 200, 60,  60, 200, // row 1: a values, then the pixel itself
    };
    DeviceBacking backing;
    Bitmap paethImg(&backing), averageImg(&backing);
    // This round trip uses the writer's own Paeth choice, so a mistake shared by writer and
    // decoder would go unnoticed. The hand-made row further down does not depend on the writer's
    // filters.
    ASSERT_EQ(decode(paethImg, pngwriter::image(px, 2, 2, false, {0, 4})), "");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(paethImg.pixels()[i], expectedWord(&px[i * 3], false, kDefaultExponent));
    // Hand-made Paeth row: row 1 decodes to (50, 125, 200), (60, 0, 200). At
    // its second pixel c is (100, 100, 200); red ties pa == pc (pick a = 50),
    // green ties pb == pc (pick b = 50). Picking c would give 110 and 50.
    const std::string raw = std::string("\0", 1) + std::string("\x64\x64\xC8\x7D\x32\xC8", 6) + std::string("\4", 1) +
                            std::string("\xCE\x19\x00", 3) + std::string("\x0A\xCE\x00", 3);
    Bitmap tie(&backing);
    // In the first pixel of row 1 there is nothing to the left, so Paeth falls back to the pixel
    // above: 100 + 0xCE = 306 wraps to 50. In the second pixel green is 50 + 0xCE = 256, which
    // wraps to 0.
    ASSERT_EQ(decode(tie, pngwriter::signature() + pngwriter::ihdr(2, 2, 8, 2) +
                              pngwriter::chunk("IDAT", pngwriter::deflate(raw)) + pngwriter::chunk("IEND", "")),
              "");
    const uint8_t expect[3] = {60, 0, 200};
    EXPECT_EQ(tie.pixels()[3], expectedWord(expect, false, kDefaultExponent));

    // Average: 200 + 200 must not wrap before halving.
    std::vector<uint8_t> avg = {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200};
    // Kept in 8 bits, 200 + 200 would become 144 and halve to 72 instead of 200.
    ASSERT_EQ(decode(averageImg, pngwriter::image(avg, 2, 2, false, {3})), "");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(averageImg.pixels()[i], expectedWord(&avg[0], false, kDefaultExponent));
}

TEST(PngDecoder, SplitDataAndAncillaryChunksDecodeTheSame) {
    const int w = 16, h = 16;
    const std::vector<uint8_t> px = randomPixels(w, h, 4, 3);
    DeviceBacking backing;
    Bitmap whole(&backing), split(&backing), crc(&backing);
    ASSERT_EQ(decode(whole, pngwriter::image(px, w, h, true, {4})), "");
    // The explicit length keeps the null between keyword and text, where a plain literal would
    // end.
    const std::string text = pngwriter::chunk("tEXt", std::string("Comment\0made here", 17)) +
                             pngwriter::chunk("pHYs", std::string(9, '\1'));
    // Pieces of 7 bytes make the compressed stream cross chunk borders at arbitrary points, so the
    // inflate state must carry over from one IDAT to the next.
    ASSERT_EQ(decode(split, pngwriter::image(px, w, h, true, {4}, text, 7)), "");
    EXPECT_TRUE(std::equal(whole.pixels(), whole.pixels() + w * h, split.pixels()));
    // CRCs are not checked.
    const std::string file =
        pngwriter::signature() + pngwriter::ihdr(w, h) +
        pngwriter::chunk("IDAT", pngwriter::deflate(pngwriter::filterRows(px, w, h, 4, {4})), true);
    ASSERT_EQ(decode(crc, file), "");
    EXPECT_TRUE(std::equal(whole.pixels(), whole.pixels() + w * h, crc.pixels()));
}

TEST(PngDecoder, FileGamma) {
    const std::vector<uint8_t> px = {0, 128, 255, 255, 1, 254, 64, 255};
    DeviceBacking backing;
    Bitmap b(&backing);
    // No gAMA (and a gAMA of 0, which says nothing): 128 -> 127, ends kept.
    for (const std::string& before : {std::string(), pngwriter::gama(0)}) {
        // Both rounds load into the same bitmap, so a successful load must fully replace the
        // earlier one.
        ASSERT_EQ(decode(b, pngwriter::image(px, 2, 1, true, {0}, before)), "");
        EXPECT_EQ(b.pixels()[0], 0x00007FFFu);
    }
    // 45455: an exponent just below 1; mid values move by at most 1.
    ASSERT_EQ(decode(b, pngwriter::image(px, 2, 1, true, {0}, pngwriter::gama(45455))), "");
    EXPECT_EQ(b.pixels()[0] & 0xFF, 255u);
    EXPECT_EQ(b.pixels()[0] >> 16 & 0xFF, 0u);
    // Converted to int before subtracting, since an unsigned 127 - 128 would wrap to a huge
    // number.
    EXPECT_LE(std::abs(int(b.pixels()[0] >> 8 & 0xFF) - 128), 1);
    EXPECT_LE(std::abs(int(b.pixels()[1] >> 16 & 0xFF) - 1), 1);
    // A tiny stored gamma makes a huge exponent: white stays white, not wrapped.
    ASSERT_EQ(decode(b, pngwriter::image(px, 2, 1, true, {0}, pngwriter::gama(1))), "");
    EXPECT_EQ(b.pixels()[0] & 0xFF, 255u);
}

TEST(PngDecoder, TransparencyFlagAndClearPixels) {
    DeviceBacking backing;
    Bitmap b(&backing);
    const std::vector<uint8_t> opaque = {10, 20, 30, 255, 40, 50, 60, 255};
    ASSERT_EQ(decode(b, pngwriter::image(opaque, 2, 1, true)), "");
    // The file has an alpha channel, yet the flag is off: it follows the alpha values found, not
    // the colour type.
    EXPECT_FALSE(b.isTransparent());
    const std::vector<uint8_t> clear = {10, 20, 30, 255, 200, 100, 50, 0};
    ASSERT_EQ(decode(b, pngwriter::image(clear, 2, 1, true)), "");
    EXPECT_TRUE(b.isTransparent());
    // The colours of a pixel with alpha 0 are lost in the multiplication, leaving the single word
    // for clear.
    EXPECT_EQ(b.pixels()[1], 0xFF000000u);
}

struct Refusal {
    const char* what;
    std::string bytes;
    const char* message;
};

TEST(PngDecoder, RefusedInputs) {
    using namespace pngwriter;
    const std::vector<uint8_t> px = randomPixels(4, 4, 4, 1);
    const std::string data = chunk("IDAT", deflate(filterRows(px, 4, 4, 4, {1})));
    const std::string end = chunk("IEND", "");
    std::string bigLength = signature() + ihdr(4, 4);
    // One above the largest length that PNG allows, with only 64 bytes behind it. The decoder must
    // refuse the length rather than act on it.
    put32(bigLength, 0x80000000u);
    bigLength += "IDAT" + std::string(64, '\0');
    std::string shortIhdr = signature();
    // Declares 12 bytes where IHDR has 13, leaving out the interlace byte.
    put32(shortIhdr, 12);
    shortIhdr += "IHDR" + std::string("\0\0\0\4\0\0\0\4\x08\x06\0\0", 12) + std::string(4, '\0') + data + end;
    std::string corrupt = deflate(filterRows(px, 4, 4, 4, {1}));
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0xFF);
    // Index 2 is the first byte after the two-byte zlib header. Its block type bits are both set,
    // which deflate does not allow, so inflating fails at once.
    corrupt[2] = char(0xFF); // an invalid block type right at the start
    // The stream itself is complete but holds three rows of 17 bytes, while the header promises
    // four.
    const std::string fewRows = chunk("IDAT", deflate(filterRows(px, 4, 3, 4, {0})));
    // In the last case each one-byte IDAT takes 4 + 4 + 1 + 4 = 13 bytes, so cutting at 13 places
    // the tEXt chunk exactly between the first and second IDAT, which PNG requires to be
    // consecutive.
    const Refusal cases[] = {
        {"signature", "\x89PNG\r\n\x1a\x0b" + ihdr(4, 4) + data + end, "Invalid PNG signature"},
        {"empty", "", "Invalid PNG signature"},
        {"first chunk", signature() + chunk("gAMA", "\0\0\xAF\xC8") + ihdr(4, 4) + data + end, "Invalid PNG image"},
        {"short IHDR", shortIhdr, "Invalid PNG image"},
        {"chunk length", bigLength, "Invalid PNG image"},
        {"width 0", signature() + ihdr(0, 4) + data + end, "Unsupported PNG format"},
        {"height 2^31", signature() + ihdr(4, 0x80000000u) + data + end, "Unsupported PNG format"},
        {"huge", signature() + ihdr(100000, 100000) + data + end, "Unsupported PNG format"},
        {"16-bit", signature() + ihdr(4, 4, 16) + data + end, "Unsupported PNG format"},
        {"palette", signature() + ihdr(4, 4, 8, 3) + data + end, "Unsupported PNG format"},
        {"grey", signature() + ihdr(4, 4, 8, 0) + data + end, "Unsupported PNG format"},
        {"grey alpha", signature() + ihdr(4, 4, 8, 4) + data + end, "Unsupported PNG format"},
        {"interlaced", signature() + ihdr(4, 4, 8, 6, 1) + data + end, "Unsupported PNG format"},
        {"compression", signature() + ihdr(4, 4, 8, 6, 0, 1) + data + end, "Unsupported PNG format"},
        {"filter method", signature() + ihdr(4, 4, 8, 6, 0, 0, 1) + data + end, "Unsupported PNG format"},
        {"no data", signature() + ihdr(4, 4) + end, "Invalid PNG image"},
        {"short gAMA", signature() + ihdr(4, 4) + chunk("gAMA", "\1") + data + end, "Invalid PNG image"},
        {"corrupt data", signature() + ihdr(4, 4) + chunk("IDAT", corrupt) + end, "Invalid PNG image"},
        {"too few rows", signature() + ihdr(4, 4) + fewRows + end, "Invalid PNG image"},
        {"chunk between data",
         signature() + ihdr(4, 4) + idats(deflate(filterRows(px, 4, 4, 4, {1})), 1).substr(0, 13) + chunk("tEXt", "a") +
             idats(deflate(filterRows(px, 4, 4, 4, {1})), 1).substr(13) + end,
         "Invalid PNG image"},
    };
    for (const Refusal& c : cases) {
        // A new bitmap for each case, so that nothing carries over from the one before.
        DeviceBacking backing;
        Bitmap b(&backing);
        EXPECT_EQ(decode(b, c.bytes), c.message) << c.what;
    }
}

TEST(PngDecoder, EveryTruncationFailsCleanlyOrDecodesTheSame) {
    const std::vector<uint8_t> px = randomPixels(5, 6, 3, 11);
    const std::string file = pngwriter::image(px, 5, 6, false, {0, 1, 2, 3, 4}, pngwriter::gama(50000), 9);
    DeviceBacking backing;
    Bitmap whole(&backing);
    ASSERT_EQ(decode(whole, file), "");
    // The position of the chunk's type, four bytes after its length field. A cut at or before it
    // leaves no image data, so the outcome is certain; later cuts may go either way.
    const std::size_t dataStart = file.find("IDAT");
    for (std::size_t n = 0; n < file.size(); ++n) {
        Bitmap b(&backing);
        const std::string message = decode(b, file.substr(0, n));
        if (n < 8) {
            EXPECT_EQ(message, "Invalid PNG signature") << n;
        } else if (n <= dataStart) {
            EXPECT_EQ(message, "Invalid PNG image") << n;
        } else if (message.empty()) {
            // Enough image data arrived: the end of the file is never needed.
            EXPECT_TRUE(std::equal(whole.pixels(), whole.pixels() + 30, b.pixels())) << n;
        } else {
            EXPECT_EQ(message, "Invalid PNG image") << n;
        }
    }
}

} // namespace
