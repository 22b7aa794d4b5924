// Resampling of images: the fractional weight plans, exact halving, the 1.5
// pattern and nearest neighbour (all in linear light through the gamma
// tables), bilinear rotation and the nearest-neighbour scaled copy.
#include "gui/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gui/bitmap.h"
#include "gui/pixels.h"

namespace gui {

namespace {

constexpr float kScaleEpsilon = 1.1920929e-7f;

// The tolerance equals one float step between 1 and 2, so a ratio such as 1.25 still matches when
// the division lands on the neighbouring float. A ratio like 0.7 matches none of the special
// cases.
bool near(float a, float b) { return std::fabs(a - b) <= kScaleEpsilon; }

// Mean of the values above `limit`, capped at 10000, or noEdges when none is above. With limit
// 1600, the values 2000, 4000 and 50 give 3000. buildWeights then compares strictly, so only the
// 4000 counts as an edge.
int32_t averageAbove(const std::vector<int32_t>& v, std::size_t count, int64_t limit) {
    int64_t sum = 0, n = 0;
    for (std::size_t i = 0; i < count && i < v.size(); ++i) {
        if (v[i] > limit) {
            sum += v[i];
            ++n;
        }
    }
    if (n == 0) return ResamplePlan::noEdges;
    return int32_t(std::min<int64_t>(sum / n, 10000));
}

// Byte k of a pixel as a blending channel: colours as stored, alpha in place
// of the complemented top byte.
inline uint32_t channel(uint32_t p, int k) { return k == 3 ? 255 - (p >> 24) : pixel::byteAt(p, k); }

// A pixel word from linear-light sums of the four channels.
inline uint32_t encodePixel(const int64_t sums[4], int shift) {
    const GammaEncodeTable& enc = gammaEncodeTable();
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        // The decode table is four times finer than the encode table, so weights totalling 2^n
        // need a shift of n + 2. A full channel of 4 x 16320 with total weight 4 sums to 261120,
        // and shifted by 4 that is 16320, the last index. The clamp keeps the lookup inside the
        // table.
        const int64_t index = std::clamp<int64_t>(sums[k] >> shift, 0, int64_t(enc.size()) - 1);
        const uint32_t v = uint32_t(enc[std::size_t(index)]);
        out |= (k == 3 ? 255 - v : v) << (8 * k);
    }
    return out;
}

// Weighted linear-light sums of four pixels.
inline void accumulate(int64_t sums[4], uint32_t p, int64_t w) {
    const GammaDecodeTable& dec = gammaDecodeTable();
    for (int k = 0; k < 4; ++k) sums[k] += w * dec[channel(p, k)];
}

} // namespace

// The largest difference in a single byte, from 0 to 255. The complemented alpha byte needs no
// conversion, since complementing both sides leaves the difference unchanged.
int32_t edgeStrength(uint32_t a, uint32_t b) {
    int32_t m = 0;
    for (int k = 0; k < 4; ++k) m = std::max(m, std::abs(int32_t(pixel::byteAt(a, k)) - int32_t(pixel::byteAt(b, k))));
    return m;
}

// Entry x totals, over all rows, how strongly column x differs from column x + 1. buildWeights
// reads these totals to see where vertical edges run.
void ResamplePlan::measureColumnEdges(const uint32_t* pixels, int32_t w, int32_t h) {
    // This is w - 1, the number of column pairs, rounded up to a multiple of four: w = 10 has 9
    // pairs and gets 12 entries. The extra ones stay 0.
    columnEdges.assign(std::size_t(std::max(0, (w + 2) / 4 * 4)), 0);
    std::vector<int64_t> sums(columnEdges.size(), 0);
    for (int32_t y = 0; y < h && pixels; ++y) {
        const uint32_t* row = pixels + std::ptrdiff_t(y) * w;
        for (int32_t x = 0; x + 1 < w; ++x) sums[std::size_t(x)] += edgeStrength(row[x], row[x + 1]);
    }
    // Totals are gathered in 64 bits and capped, so a very tall image can't overflow an entry.
    for (std::size_t i = 0; i < sums.size(); ++i) columnEdges[i] = int32_t(std::min<int64_t>(sums[i], INT32_MAX));
    // Only columns averaging more than 16 per row enter the threshold: for 100 rows the total must
    // exceed 1600.
    columnThreshold = averageAbove(columnEdges, std::size_t(std::max(0, w - 1)), 16 * int64_t(h));
}

// The counterpart for rows: entry y - 1 totals the difference between rows y - 1 and y. With fewer
// than two rows there is no pair to compare, so the list stays empty and the threshold is noEdges.
void ResamplePlan::measureRowEdges(const uint32_t* pixels, int32_t w, int32_t h) {
    rowEdges.clear();
    if (h >= 2 && pixels) {
        for (int32_t y = 1; y < h; ++y) {
            const uint32_t* above = pixels + std::ptrdiff_t(y - 1) * w;
            const uint32_t* row = above + w;
            int64_t sum = 0;
            for (int32_t x = 0; x < w; ++x) sum += edgeStrength(above[x], row[x]);
            rowEdges.push_back(int32_t(std::min<int64_t>(sum, INT32_MAX)));
        }
        rowThreshold = averageAbove(rowEdges, rowEdges.size(), 16 * int64_t(w));
    } else {
        rowThreshold = noEdges;
    }
    while (rowEdges.size() % 4 != 0) rowEdges.push_back(0);
}

// Fills `weights` up to its existing size, so the caller must size it first. Each value is the
// share, out of `period`, that an output takes from the first of its two source pixels;
// applyResamplePlan gives the rest to the second. Every pass covers one period of source pixels,
// and the last pattern is cut off where the output ends.
void ResamplePlan::buildWeights(const std::vector<int32_t>& edges, int32_t threshold,
                                std::vector<int32_t>& weights) const {
    const int64_t n = int64_t(edges.size());
    // Positions outside the list count as strength 0, because the last period may reach beyond the
    // image.
    auto strength = [&](int64_t k) -> int64_t { return k >= 0 && k < n ? edges[std::size_t(k)] : 0; };
    auto isEdge = [&](int64_t k) { return strength(k) > threshold; };
    const int32_t h = period, g = outputsPerPeriod;
    std::size_t out = 0;
    for (int64_t s = 0; out < weights.size(); s += h) {
        // The edge in the middle of the period: between pixels 3 and 4 of eight, or 1 and 2 of
        // four. That is the pair the middle output blends.
        const int64_t m = s + (h == 8 ? 3 : 1);
        // Without an edge the middle output is an even mix, M being half the period. With one, it
        // leans to a side chosen by the strongest neighbouring edge, so the edge isn't smeared: M
        // becomes 2 or 6 for a period of 8, and 1 or 3 for a period of 4.
        int32_t q = 2;
        if (isEdge(m)) {
            const int64_t around[4] = {m - 2 >= 0 ? strength(m - 2) : int64_t(noEdges), strength(m - 1),
                                       strength(m + 1), strength(m + 2)};
            // The comparison is strict, so among equally strong neighbours the earliest in the
            // list wins.
            int best = 0;
            for (int i = 1; i < 4; ++i)
                if (around[i] > around[best]) best = i;
            q = best == 0 || best == 2 ? 1 : 3;
        }
        const int32_t M = q * h / 4;
        int32_t pattern[9];
        int32_t count = 0;
        if (h == 8 && g == 5) {
            // The five outputs start at source pixels 0, 1, 3, 5 and 6. The second blends pixels 1
            // and 2, so an edge between them cuts pixel 1 from 2/8 to 1/8. The fourth blends 5 and
            // 6, where an edge lifts pixel 5 from 6/8 to 7/8.
            const int32_t p[5] = {5, isEdge(s + 1) ? 1 : 2, M, isEdge(s + 5) ? 7 : 6, 3};
            count = 5;
            std::copy(p, p + 5, pattern);
        } else if (h == 8 && g == 7) {
            const int32_t p[7] = {7, 6, 5, M, 3, 2, 1};
            count = 7;
            std::copy(p, p + 7, pattern);
        } else if (h == 8 && g == 9) {
            // Enlarging starts two outputs at source pixel 0. The first takes it whole (8 of 8),
            // the second takes 1/8 of it and 7/8 of pixel 1, and the last takes pixel 7 whole.
            const int32_t p[9] = {8, 1, 2, 3, M, 5, 6, 7, 8};
            count = 9;
            std::copy(p, p + 9, pattern);
        } else if (h == 4 && g == 3) {
            const int32_t p[3] = {3, M, 1};
            count = 3;
            std::copy(p, p + 3, pattern);
        } else {
            const int32_t p[5] = {4, 1, M, 3, 4};
            count = 5;
            std::copy(p, p + 5, pattern);
        }
        for (int32_t i = 0; i < count && out < weights.size(); ++i) weights[out++] = pattern[i];
    }
}

// Walks the destination and maps each pixel back into the source, so no destination pixel is left
// unset. `c` in the source lands on `d` here, both in logical units. Positions are fixed-point in
// 1024ths of a pixel.
void Bitmap::rotateFrom(const Bitmap& S, float angle, Point c, Point d) {
    transparent.set(true);
    const float k = currentScale();
    const double csx = double(k) * c.x, csy = double(k) * c.y, dsx = double(k) * d.x, dsy = double(k) * d.y;
    const double sn = std::sin(double(angle)), cn = std::cos(double(angle));
    // Source movement per destination pixel to the right. Each row's start is computed afresh in
    // double, so the rounding of these steps builds up only along a single row.
    const int64_t du = std::llround(cn * 1024.0), dv = std::llround(-sn * 1024.0);
    const BilinearWeightTable& table = bilinearWeightTable();
    const int32_t sw = S.pixelWidth(), sh = S.pixelHeight();
    const uint32_t* src = S.pixelData;
    // Converting a double beyond the int64_t range is undefined, hence the clamp, whose bound also
    // leaves room for the steps added along a row. floor keeps positions left of or above the
    // source negative.
    auto fixed = [](double v) { return int64_t(std::floor(std::clamp(v * 1024.0, -4.0e15, 4.0e15))); };
    for (int32_t y = 0; y < pixelBounds.bottom && pixelData; ++y) {
        int64_t u = fixed(csx + (0.0 - dsx) * cn + (double(y) - dsy) * sn);
        int64_t v = fixed(csy + (double(y) - dsy) * cn - (0.0 - dsx) * sn);
        uint32_t* row = pixelData + std::ptrdiff_t(y) * pixelBounds.right;
        for (int32_t x = 0; x < pixelBounds.right; ++x, u += du, v += dv) {
            const int64_t sx = u >> 10, sy = v >> 10;
            // The table takes the top five of the ten fraction bits. u = 2816 is 2.75 pixels: sx
            // is 2, the fraction is 768, and 768 >> 5 gives 24 of 32.
            const auto& w4 = table[std::size_t(((u >> 5) & 31) * 32 + ((v >> 5) & 31))];
            uint32_t acc[4] = {0, 0, 0, 0};
            for (int n = 0; n < 4; ++n) {
                const uint32_t w = w4[std::size_t(n)];
                // Bit 0 of n selects the right neighbour and bit 1 the lower one, matching the
                // table's weight order.
                const int64_t px = sx + (n & 1), py = sy + (n >> 1);
                if (src && px >= 0 && py >= 0 && px < sw && py < sh) {
                    const uint32_t p = src[std::ptrdiff_t(py) * sw + std::ptrdiff_t(px)];
                    // Widens 255 to 256, so a pixel that holds the entire weight comes through the
                    // shift by 8 unchanged. Weights sum to 255, so at most one reaches 128 and
                    // gains the extra 1.
                    const uint32_t wide = w + (w >> 7);
                    for (int b = 0; b < 4; ++b) acc[b] += pixel::byteAt(p, b) * wide;
                } else {
                    // Outside the source counts as fully transparent.
                    acc[3] += w * 256;
                }
            }
            uint32_t out = 0;
            for (int b = 0; b < 4; ++b) out |= std::min<uint32_t>(acc[b] >> 8, 255) << (8 * b);
            row[x] = out;
        }
    }
    addDirtyRect(pixelBounds);
}

// Turns the source's centre onto this bitmap's centre. The half device pixel is subtracted because
// rotateFrom counts from pixel centres: at scale 1 a width of 10 has its middle at 4.5, between
// pixels 4 and 5.
void Bitmap::drawRotated(const Bitmap& S, float angle) {
    const float half = 0.5f / currentScale();
    const Point c = {(S.logicalBounds.left + S.logicalBounds.right) * 0.5f - half,
                     (S.logicalBounds.top + S.logicalBounds.bottom) * 0.5f - half};
    const Point d = {(logicalBounds.left + logicalBounds.right) * 0.5f - half,
                     (logicalBounds.top + logicalBounds.bottom) * 0.5f - half};
    rotateFrom(S, angle, c, d);
}

void Bitmap::cropFrom(const Bitmap& I, const Rect& src, const Rect& dst) {
    const Rect& b = I.logicalBounds;
    // Does nothing unless the source rectangle lies wholly within the image. The condition is
    // written as a negation so that a NaN coordinate is turned away too.
    if (!(src.left >= b.left && src.top >= b.top && src.right <= b.right && src.bottom <= b.bottom)) return;
    if (dst.isEmpty()) return;
    UpdateLock lock(this);
    const float k = currentScale();
    setPixelSize(DeviceBacking::toDevice(dst.right, k), DeviceBacking::toDevice(dst.bottom, k));
    transparent.set(I.transparent.value);
    const int32_t W = pixelBounds.right, H = pixelBounds.bottom;
    const int32_t sl = DeviceBacking::toDevice(src.left, k), st = DeviceBacking::toDevice(src.top, k);
    // Source pixels per output pixel, with max keeping the divisor from being zero. 30 source
    // pixels over 20 outputs step by 1.5, and output 3 lands on 4.5, which truncates to source
    // offset 4.
    const double stepX = double(DeviceBacking::toDevice(src.right, k) - sl) / double(std::max(W, 1));
    const double stepY = double(DeviceBacking::toDevice(src.bottom, k) - st) / double(std::max(H, 1));
    const int32_t iw = I.pixelWidth(), ih = I.pixelHeight();
    if (pixelData && I.pixelData && iw > 0 && ih > 0) {
        for (int32_t y = 0; y < H; ++y) {
            // The image may have another scale than ours: stay inside its pixels.
            const int64_t sy = std::clamp<int64_t>(st + int64_t(double(y) * stepY), 0, ih - 1);
            const uint32_t* in = I.pixelData + std::ptrdiff_t(sy) * iw;
            uint32_t* out = pixelData + std::ptrdiff_t(y) * W;
            for (int32_t x = 0; x < W; ++x)
                out[x] = in[std::clamp<int64_t>(sl + int64_t(double(x) * stepX), 0, iw - 1)];
        }
    }
    addDirtyRect(pixelBounds);
}

// Rebuilds the shown pixels from the kept source for the current scale. Each call starts from the
// source and not from the last result, so repeated scale changes don't add up losses.
void Bitmap::resampleFromSource() {
    if (!sourceData) return;
    const float imgScale = imageScale > 0.0f ? imageScale : 1.0f;
    const float a = currentScale() / imgScale;
    const int32_t sw = sourceWidth, sh = sourceHeight;
    if (near(a, 1.0f)) {
        // At matching scales the bitmap shows the source buffer itself, so pixelData and
        // sourceData are one allocation. Code that frees either must check for this, as the test
        // here and the one further down do.
        if (pixelData == sourceData) return;
        if (pixelData) freePixels(pixelData);
        pixelData = sourceData;
        pixelBounds = {0, 0, sw, sh};
        requestUpdate();
        return;
    }
    // Keep the source alive through the resize, which would release it.
    uint32_t* const src = sourceData;
    sourceData = nullptr;
    // If the shown pixels are the source, they are detached too, or the resize would still reach
    // the buffer through pixelData.
    if (pixelData == src) {
        pixelData = nullptr;
        pixelBounds = {0, 0, 0, 0};
    }
    // Adding 0.7 before truncation rounds up from a fraction of 0.3: 10 pixels at 0.625 give 6,
    // and at 0.875 give 9.
    setPixelSize(int32_t(double(sw) * a + 0.7), int32_t(double(sh) * a + 0.7));
    sourceData = src;
    // The logical size comes from the source and not from the rounded pixel size, so it is the
    // same at every scale: 100 pixels at image scale 2 are 50 units wide.
    logicalBounds.right = float(sw) / imgScale;
    logicalBounds.bottom = float(sh) / imgScale;
    requestUpdate();
    const int32_t W = pixelBounds.right, H = pixelBounds.bottom;
    if (!pixelData || sw <= 0 || sh <= 0) return;

    static constexpr int32_t kRatios[5][2] = {{5, 8}, {3, 4}, {7, 8}, {9, 8}, {5, 4}};
    if (near(a, 0.625f) || near(a, 0.75f) || near(a, 0.875f) || near(a, 1.125f) || near(a, 1.25f)) {
        for (const auto& gh : kRatios) {
            const int64_t g = gh[0], h = gh[1];
            // Takes the first ratio whose last output still starts inside the source on both axes.
            // This depends on the table's ascending order, since a larger ratio passes whenever a
            // smaller one does. For 80 pixels shrunk to 60, 5/8 fails (472 against 400) and 3/4
            // fits (236 against 240). If none fits, the nearest-neighbour loop at the end takes
            // over.
            if ((int64_t(W) - 1) * h < int64_t(sw) * g && (int64_t(H) - 1) * h < int64_t(sh) * g) {
                ResamplePlan plan;
                plan.period = int32_t(h);
                plan.outputsPerPeriod = int32_t(g);
                plan.measureColumnEdges(src, sw, sh);
                plan.measureRowEdges(src, sw, sh);
                plan.columnWeights.assign(std::size_t(W), 0);
                plan.rowWeights.assign(std::size_t(H), 0);
                plan.buildWeights(plan.columnEdges, plan.columnThreshold, plan.columnWeights);
                plan.buildWeights(plan.rowEdges, plan.rowThreshold, plan.rowWeights);
                applyResamplePlan(plan, src, sw, sh);
                return;
            }
        }
    } else if (int64_t(sw) == 2 * int64_t(W) && int64_t(sh) == 2 * int64_t(H)) {
        // Each output is the plain average of a 2 x 2 source block. This needs exactly even sizes:
        // 101 pixels at half scale become 51 and go to nearest neighbour instead.
        for (int32_t y = 0; y < H; ++y) {
            const uint32_t* r0 = src + std::ptrdiff_t(2 * y) * sw;
            const uint32_t* r1 = r0 + sw;
            uint32_t* out = pixelData + std::ptrdiff_t(y) * W;
            for (int32_t x = 0; x < W; ++x) {
                int64_t sums[4] = {0, 0, 0, 0};
                accumulate(sums, r0[2 * x], 1);
                accumulate(sums, r0[2 * x + 1], 1);
                accumulate(sums, r1[2 * x], 1);
                accumulate(sums, r1[2 * x + 1], 1);
                out[x] = encodePixel(sums, 4);
            }
        }
        return;
    } else if (near(a, 1.5f)) {
        // Three outputs come from two source pixels: the first pixel alone, an equal mix, then the
        // second alone. The weights are out of 2 on each axis, 4 in total, hence the shift of 4.
        static constexpr int64_t kPhaseWeight[3] = {2, 1, 0};
        for (int32_t y = 0; y < H; ++y) {
            const int64_t o = std::min<int64_t>(int64_t(y) * sh / H, sh - 1);
            // In the third phase the division has already moved o on to the second row of the
            // pair. Stepping further would blend in a row of the next pair, so both rows are the
            // same there, as they are at the bottom edge.
            const int64_t o2 = (y % 3 == 2 || o == sh - 1) ? o : o + 1;
            const int64_t wy = kPhaseWeight[y % 3];
            const uint32_t* r0 = src + std::ptrdiff_t(o) * sw;
            const uint32_t* r1 = src + std::ptrdiff_t(o2) * sw;
            uint32_t* out = pixelData + std::ptrdiff_t(y) * W;
            int64_t sc = 0;
            for (int32_t x = 0; x < W; ++x) {
                const int phase = x % 3;
                const int64_t p = std::min<int64_t>(sc, sw - 1), q = std::min<int64_t>(p + 1, sw - 1);
                const int64_t wp = kPhaseWeight[phase], wq = 2 - wp;
                int64_t sums[4] = {0, 0, 0, 0};
                accumulate(sums, r0[p], wy * wp);
                accumulate(sums, r0[q], wy * wq);
                accumulate(sums, r1[p], (2 - wy) * wp);
                accumulate(sums, r1[q], (2 - wy) * wq);
                out[x] = encodePixel(sums, 4);
                // The column pair stays put for all three phases and then moves on by two, unlike
                // the row index, which advances within its pair.
                if (phase == 2) sc += 2;
            }
        }
        return;
    }
    // Nearest neighbour for every other ratio.
    for (int32_t y = 0; y < H; ++y) {
        // The products are taken in 64 bits to avoid overflow, and y < H keeps the index below sh.
        // With 10 source pixels and 7 outputs, output 6 reads pixel 60 / 7 = 8.
        const uint32_t* in = src + std::ptrdiff_t(int64_t(y) * sh / H) * sw;
        uint32_t* out = pixelData + std::ptrdiff_t(y) * W;
        for (int32_t x = 0; x < W; ++x) out[x] = in[int64_t(x) * sw / W];
    }
}

// Blends each output from a 2 x 2 source block, using the products of its row and column weights.
// The plan must hold at least one weight per output row and column of the current pixel size.
void Bitmap::applyResamplePlan(const ResamplePlan& plan, const uint32_t* src, int32_t sw, int32_t sh) {
    const int32_t h = plan.period, g = plan.outputsPerPeriod;
    const int32_t W = pixelBounds.right, H = pixelBounds.bottom;
    if (!pixelData || !src || sw <= 0 || sh <= 0 || g <= 0) return;
    // The extra 1 makes the row starts for 5 from 8 come out as 0, 1, 3, 5, 6, the same sequence
    // the columns follow below. Without it the fourth output would start at row 4, and its weight
    // would apply to the wrong pair.
    const int64_t e = (g == 5 && h == 8) ? 1 : 0;
    // The four weights sum to h * h, 16 or 64, and the decode table adds a factor of four, so the
    // divisor is 64 or 256.
    const int shift = h == 4 ? 6 : 8;
    for (int32_t y = 0; y < H; ++y) {
        const int64_t o = std::min<int64_t>((int64_t(h) * y + e) / g, sh - 1);
        // At the bottom edge the last row is paired with itself, and c1 does the same for the last
        // column, so no read leaves the source.
        const int64_t o2 = o >= sh - 1 ? o : o + 1;
        const int64_t rw = plan.rowWeights[std::size_t(y)];
        const uint32_t* r0 = src + std::ptrdiff_t(o) * sw;
        const uint32_t* r1 = src + std::ptrdiff_t(o2) * sw;
        uint32_t* out = pixelData + std::ptrdiff_t(y) * W;
        int64_t col = 0;
        for (int32_t x = 0; x < W; ++x) {
            const int64_t c0 = std::min<int64_t>(col, sw - 1), c1 = std::min<int64_t>(c0 + 1, sw - 1);
            const int64_t cw = plan.columnWeights[std::size_t(x)];
            int64_t sums[4] = {0, 0, 0, 0};
            accumulate(sums, r0[c0], rw * cw);
            accumulate(sums, r0[c1], rw * (h - cw));
            accumulate(sums, r1[c0], (h - rw) * cw);
            accumulate(sums, r1[c1], (h - rw) * (h - cw));
            out[x] = encodePixel(sums, shift);
            // Moves the column start so that each group of g outputs covers h source pixels.
            // Enlarging stays on the first pixel once (0, 0, 1, 2, ...), 3 from 4 and 7 from 8
            // skip one pixel at the end of the group, and 5 from 8 goes 0, 1, 3, 5, 6 and then 8.
            const int32_t l = x % g;
            if (g > h)
                col += l == 0 ? 0 : 1;
            else if (h == g + 1)
                col += l == g - 1 ? 2 : 1;
            else
                col += (l == 0 || l == 3) ? 1 : 2;
        }
    }
}

} // namespace gui
