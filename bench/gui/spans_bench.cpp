// The pixel span loops over a 1,000-pixel row, as a blit, a crossfade and a
// gradient line fill draw it; the per-pixel formula runs beside the vector
// blend for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/aligned_buffer.h"
#include "gui/bitmap.h"
#include "gui/pixels.h"

namespace {

constexpr int32_t kPixels = 1000;

// Premultiplied pixels with assorted alphas.
std::vector<uint32_t> pixelsFor(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(kPixels + 1);
    for (auto& p : v) {
        const uint32_t a = rng() % 256;
        const uint32_t r = rng() % (a + 1), g = rng() % (a + 1), b = rng() % (a + 1);
        p = b | g << 8 | r << 16 | (255 - a) << 24;
    }
    return v;
}

void reportPerPixel(benchmark::State& state) {
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * kPixels * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Destination rows start on 16 bytes as bitmap rows of a multiple-of-four
// width do; sources are offset by one pixel so their loads are unaligned.
struct Rows {
    Rows() : dst(kPixels), a(pixelsFor(1)), b(pixelsFor(2)), start(pixelsFor(3)) {
        std::copy(start.begin(), start.begin() + kPixels, dst.data);
    }
    AlignedBuffer<uint32_t> dst;
    std::vector<uint32_t> a, b, start;
};

void Blend(benchmark::State& state) {
    Rows rows;
    for (auto _ : state) {
        gui::blendSpanOver(rows.dst.data, rows.a.data() + 1, kPixels);
        benchmark::DoNotOptimize(rows.dst.data);
        benchmark::ClobberMemory();
    }
    reportPerPixel(state);
}
BENCHMARK(Blend);

void BlendPerPixel(benchmark::State& state) {
    Rows rows;
    for (auto _ : state) {
        for (int32_t i = 0; i < kPixels; ++i) rows.dst.data[i] = gui::pixel::over(rows.dst.data[i], rows.a[i + 1]);
        benchmark::DoNotOptimize(rows.dst.data);
        benchmark::ClobberMemory();
    }
    reportPerPixel(state);
}
BENCHMARK(BlendPerPixel);

void Crossfade(benchmark::State& state) {
    Rows rows;
    for (auto _ : state) {
        gui::crossfadeSpans(rows.dst.data, rows.a.data() + 1, rows.b.data() + 1, kPixels, 100);
        benchmark::DoNotOptimize(rows.dst.data);
        benchmark::ClobberMemory();
    }
    reportPerPixel(state);
}
BENCHMARK(Crossfade);

// A translucent two-colour gradient composited along one bitmap row.
void Fill(benchmark::State& state) {
    gui::DeviceBacking backing;
    gui::Bitmap bitmap(&backing);
    bitmap.setPixelSize(kPixels, 1);
    const std::vector<uint32_t> start = pixelsFor(3);
    std::copy(start.begin(), start.begin() + kPixels, bitmap.pixels());
    for (auto _ : state) {
        bitmap.fillLineSpan(0, 0, kPixels, 0x40102030, 0, 0x80302010, kPixels, true);
        benchmark::DoNotOptimize(bitmap.pixels());
        benchmark::ClobberMemory();
    }
    reportPerPixel(state);
}
BENCHMARK(Fill);

} // namespace
