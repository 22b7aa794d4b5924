// The EQ display painted as a user sees it: bands of several shapes, a
// selection, a hovered band, two result curves, at scales 1 and 2 into a
// software bitmap. A few pixels are checked; with MT_RENDER_DIR set the
// pictures are also written there as PNG files to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/result_curve.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/pixels.h"

using eqcontrollertest::ControllerFixture;
using Curve = EQController::Curve;

namespace {

// ---- a small PNG writer: stored deflate blocks, no compression needed

uint32_t crc32Of(const uint8_t* data, std::size_t n, uint32_t crc = 0) {
    // The value is inverted on the way in and again on the way out, so the result of one call can
    // be passed as crc to the next to continue over more data.
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // Bits are taken lowest first. 0 - (crc & 1) is all ones when the lowest bit is set and 0
        // otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBig(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void chunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
    // The length counts the data alone, while the checksum below covers the four type letters as
    // well. An empty chunk such as IEND therefore has length 0 but still a checksum.
    putBig(file, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    putBig(file, crc32Of(body.data(), body.size()));
}

// Opaque RGB rows, the bitmap composited over `background`.
bool writePng(const std::string& path, const gui::Bitmap& bitmap, gui::Color background) {
    const int32_t w = bitmap.pixelWidth(), h = bitmap.pixelHeight();
    std::vector<uint8_t> raw;
    raw.reserve(std::size_t(h) * (std::size_t(w) * 3 + 1));
    for (int32_t y = 0; y < h; ++y) {
        // Every PNG row starts with a filter byte; 0 means the bytes are stored as they are. A row
        // of 1350 pixels thus takes 4051 bytes.
        raw.push_back(0);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = bitmap.pixels()[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            const uint32_t rest = p >> 24; // 255 - alpha
            // The stored colour is already multiplied by alpha, so only the background needs
            // weighting. A clear pixel has rest = 255 and gives the plain background; an opaque
            // one has rest = 0.
            raw.push_back(uint8_t(((p >> 16) & 0xff) + gui::mul255(background.red, rest)));
            raw.push_back(uint8_t(((p >> 8) & 0xff) + gui::mul255(background.green, rest)));
            raw.push_back(uint8_t((p & 0xff) + gui::mul255(background.blue, rest)));
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        // Adler-32 over the uncompressed bytes, which the zlib stream needs at its end. a starts
        // at 1 and b sums every value a takes, so the order of the bytes counts.
        a = (a + v) % 65521u;
        b = (b + a) % 65521u;
    }
    // A stored block has a 16-bit length, so the data is cut into pieces of at most 65535 bytes.
    // At scale 1 the 2795190 bytes make 43 blocks, the last of 42720. The test for at == 0 lets
    // empty data still produce the one final block a stream must have.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        // The length is followed by its complement, both low byte first, unlike the big-endian
        // numbers of the PNG chunks around them.
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
        if (n == 0) break;
    }
    putBig(z, (b << 16) | a);
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    putBig(header, uint32_t(w));
    putBig(header, uint32_t(h));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", z);
    chunk(file, "IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return bool(out);
}

// ---- the controller's images, drawn in memory at the backing's scale

// A white image of `size` points whose coverage at (x, y) in points (centre
// at 0, 0) is `shape`, 4 x 4 samples per device pixel.
template <typename Shape>
void putImage(EQController& c, int32_t slot, float size, Shape shape, uint8_t grey = 255) {
    gui::BitmapHolder& holder = c.images[std::size_t(slot)];
    // The holder owns its bitmap, and this runs again for every scale, so the former image is
    // deleted before the pointer is replaced.
    if (holder.owned) delete holder.bitmap;
    auto* image = new gui::Bitmap(&c.userInterface->deviceBacking);
    holder.bitmap = image;
    holder.owned = true;
    image->setLogicalSize(size, size);
    image->transparent.set(true);
    const int32_t w = image->pixelWidth(), h = image->pixelHeight();
    // Device pixels per point. Each sample is moved to the middle of its sub-cell and back into
    // points: for a size of 14 at scale 1, the first sample is at 0.125 - 7 = -6.875.
    const float s = float(w) / size;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t hits = 0;
            for (int32_t sy = 0; sy < 4; ++sy)
                for (int32_t sx = 0; sx < 4; ++sx)
                    hits += shape((float(x) + (float(sx) + 0.5f) / 4.0f) / s - size / 2,
                                  (float(y) + (float(sy) + 0.5f) / 4.0f) / s - size / 2)
                                ? 1
                                : 0;
            // 16 samples map to 0..255, so 8 hits give 127 and all 16 give exactly 255.
            const auto alpha = uint8_t(hits * 255 / 16);
            image->pixels()[y * w + x] = gui::colorToPixel(gui::Color(grey, grey, grey, alpha));
        }
}

void putHandleImages(EQController& c) {
    auto disc = [](float r) { return [r](float x, float y) { return x * x + y * y <= r * r; }; };
    auto ring = [](float r, float t) {
        return [r, t](float x, float y) {
            const float d = std::sqrt(x * x + y * y);
            return d <= r && d >= r - t;
        };
    };
    putImage(c, 0, 14.0f, disc(5.0f), 235);
    putImage(c, 1, 14.0f, disc(6.0f));
    putImage(c, 2, 22.0f, ring(9.5f, 1.5f));
    putImage(c, 3, 22.0f, ring(10.0f, 2.0f));
    putImage(c, 11, 12.0f, ring(4.5f, 1.5f));
    c.handleColorizeMode.assign(2);
    // These two calls come after the images are in place, so that they work on the new ones and
    // not on those just deleted.
    c.measureHandleInset(0);
    c.updateDerivedImages(-1);
}

struct Band {
    int32_t shape;
    float hz, gain, range, q; // q as the parameter's value
    uint8_t rgb[3];
    int32_t placement = 2;
};

// A display of 1350 x 690 with nine bands over the axis.
struct PictureFixture : ControllerFixture {
    PictureFixture() : ControllerFixture(1350.0f, 690.0f) {
        const Band bands[] = {
            {3, 28.0f, 0.0f, 0.0f, 0.5f, {0xe0, 0x58, 0x4f}},      {2, 110.0f, 4.0f, 0.0f, 0.5f, {0xeb, 0x9a, 0x3c}},
            {7, 380.0f, -7.0f, 0.0f, 0.55f, {0xdc, 0xd2, 0x4a}},   {7, 1200.0f, 9.0f, 0.0f, 0.5f, {0x70, 0xc9, 0x5a}},
            {10, 3100.0f, 0.0f, 0.0f, 0.6f, {0x43, 0xc2, 0xc0}},   {5, 8200.0f, -4.0f, 0.0f, 0.5f, {0x4f, 0x8e, 0xe6}},
            {7, 2100.0f, 3.0f, -6.0f, 0.6f, {0x9a, 0x6a, 0xe8}},   {0, 17000.0f, 0.0f, 0.0f, 0.5f, {0xe0, 0x6a, 0xc4}},
            {7, 650.0f, 5.0f, 0.0f, 0.45f, {0xc0, 0xc0, 0xc0}, 0},
        };
        for (int32_t b = 0; b < int32_t(std::size(bands)); ++b) {
            const Band& d = bands[b];
            EQParameterSet& s = set(b);
            // The table names shapes by the display's numbers, while the parameter has its own
            // order, so each one is converted through its band.
            s.shape.setValue(band(b).indexToValue(Curve::ShapeSlot, float(d.shape)), 0);
            s.q.setValue(d.q, 0);
            s.dynamicRange.setValue(d.range, 0);
            s.stereoPlacement.setValue(float(d.placement), 0);
            band(b).colour.assign(gui::Color(d.rgb[0], d.rgb[1], d.rgb[2], 255));
            useBand(b, d.hz, d.gain);
        }
        putHandleImages(*controller);
        controller->peakLabelStyle.assign(EQController::BandLabelsWithHighlight);
        controller->currentBand.set(3);
        band(5).selected.set(true);
        controller->hoveredBand = 2;
        band(2).highlighted.set(true);
        settle();
    }
    void settle() {
        // 60 steps of 16 ms are 960 ms on the fake clock, time for running animations to come to
        // rest before anything is painted.
        for (int32_t i = 0; i < 60; ++i) advance(16);
    }
    gui::Bitmap& paint() {
        target.setLogicalSize(1350.0f, 690.0f);
        gui::Canvas* canvas = target.canvas;
        canvas->origin.assign(gui::Point());
        canvas->opacity.assign(255);
        canvas->clip.assign(target.logicalRect());
        // The same target serves every paint, so it is cleared first; otherwise the translucent
        // parts would pile up on the picture before.
        target.clear();
        controller->paint(canvas);
        return target;
    }
    gui::Color at(gui::Point p) {
        // Points become device pixels by the target's present width: at scale 2, x = 1000 reads
        // column 2000. The colour returned is still multiplied by alpha.
        const float s = float(target.pixelWidth()) / 1350.0f;
        const uint32_t w = target.pixels()[int32_t(p.y * s) * target.pixelWidth() + int32_t(p.x * s)];
        return gui::Color(uint8_t((w >> 16) & 0xff), uint8_t((w >> 8) & 0xff), uint8_t(w & 0xff),
                          uint8_t(255 - (w >> 24)));
    }
    gui::Bitmap target{&controller->userInterface->deviceBacking};
};

} // namespace

TEST(DisplayPicture, BandsAndResultCurvesAtScalesOneAndTwo) {
    PictureFixture f;
    const char* dir = std::getenv("MT_RENDER_DIR");
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        f.window->deviceBacking.setSystemScale(scale);
        // The images have a fixed number of device pixels, so they are drawn again after the scale
        // changes and before the display settles and paints.
        putHandleImages(*f.controller);
        f.settle();
        gui::Bitmap& picture = f.paint();
        ASSERT_EQ(picture.pixelWidth(), int32_t(1350 * scale));

        // The current band's handle is its own colour, opaque.
        const gui::Color handle = f.at(f.band(3).handle);
        EXPECT_EQ(handle.alpha, 255);
        // Band 3 is coloured (112, 201, 90), so green leads by 89 and 111. A margin of 40 leaves
        // room for shading but fails for a white or grey handle.
        EXPECT_GT(handle.green, handle.red + 40);
        EXPECT_GT(handle.green, handle.blue + 40);
        // The main result curve's line is drawn where its graph says, in white.
        ASSERT_GE(f.controller->resultCurves.size(), 2u);
        EQController::ResultCurve* main =
            f.controller->resultCurves[std::size_t(f.controller->resultCurveForChannel(0))];
        const float x = 1000.0f;
        // The graph's height is rounded to a whole row, to read the line near its centre. The
        // limits of 150 allow for antialiasing, which can spread the line over two rows.
        const gui::Color line = f.at(gui::Point(x, std::round(main->yAt(x))));
        EXPECT_GT(line.alpha, 150);
        EXPECT_GT(std::min({line.red, line.green, line.blue}), 150);
        // Away from every band and curve only the grid shows: nothing opaque.
        EXPECT_LT(f.at(gui::Point(1250.0f, 40.0f)).alpha, 128);

        // Without the environment variable the pixel checks above are the whole test, and no file
        // is written.
        if (dir) {
            const std::string path = std::string(dir) + "/eq_display_" + std::to_string(int(scale)) + "x.png";
            EXPECT_TRUE(writePng(path, picture, gui::Color(28, 30, 34, 255))) << path;
        }
    }
}
