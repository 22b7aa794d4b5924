// The AVX wavefront kernels of the biquad cascade as templates, built twice:
// with the sixteen AVX registers (biquad_avx.cpp) and with the thirty-two
// of AVX-512VL (biquad_avx512.cpp), where the ring rows and the section
// states of a round stay in registers. Same operations in the same order in
// both builds, so the same bits. Include only from those two files; both are
// built with -ffp-contract=off.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "dsp/filters/biquad_kernels.h"

namespace {

constexpr int V = 5;

// Linked pair: K registers hold 2K sections of both channels, register k
// lanes [section 2k a, section 2k b, section 2k+1 a, section 2k+1 b].
// Section s processes sample t - s * kLag in step t. Lagging by one step only
// would make every register wait for its own previous step through the whole
// section and both conversions; kLag steps give that chain time to complete,
// so only each section's own feedback bounds the rate. Row
// `ring[t % kLag]` holds every section's rounded output of step t - kLag
// (read before step t overwrites it), so a section's input is its left
// neighbour's lane pair in that row. The state stays in registers.
constexpr int32_t kLag = 4;

// Blend masks of a wavefront of K registers holding S sections each (lane i
// of register k belongs to section k * S + i * S / 4): a lane is on in step t
// of an n-sample call when its section's sample t - s * kLag lies in [0, n).
// Calls of at least `lag` samples fill and drain the same way every time, so
// those masks are tables; shorter calls compute theirs per step.
template <int K, int S>
struct WavefrontMasks {
    static constexpr int32_t lag = (K * S - 1) * kLag;
    static_assert(lag % kLag == 0);
    static constexpr int64_t on(int32_t t, int32_t n, int k, int lane) {
        const int32_t j = t - (k * S + lane * S / 4) * kLag;
        return j >= 0 && j < n ? -1 : 0;
    }
    static constexpr WavefrontMasks make() {
        WavefrontMasks m;
        for (int32_t t = 0; t < lag; ++t)
            for (int k = 0; k < K; ++k)
                for (int lane = 0; lane < 4; ++lane) {
                    m.fill[t][k][lane] = on(t, lag, k, lane);
                    m.drain[t][k][lane] = on(lag + t, lag, k, lane);
                }
        return m;
    }
    // The masks of step t of a call shorter than lag.
    struct alignas(32) Computed {
        int64_t m[K][4];
        __attribute__((always_inline)) const int64_t* row() const { return &m[0][0]; }
    };
    __attribute__((always_inline)) static Computed compute(int32_t t, int32_t n) {
        Computed c;
        for (int k = 0; k < K; ++k)
            for (int lane = 0; lane < 4; ++lane) c.m[k][lane] = on(t, n, k, lane);
        return c;
    }
    __attribute__((always_inline)) const int64_t* fillRow(int32_t t) const { return &fill[t][0][0]; }
    __attribute__((always_inline)) const int64_t* drainRow(int32_t t) const { return &drain[t][0][0]; }
    // Steps 0 ... lag - 1, and steps n ... n + lag - 1, of a call of n >= lag samples.
    alignas(32) int64_t fill[lag][K][4] = {};
    alignas(32) int64_t drain[lag][K][4] = {};
};

// Whether the four lanes of a register's mask are all `v` (0: the register's
// sections all wait or have finished, so the step skips it; -1: they all run).
// A skipped register's ring lanes are read only by sections that wait or have
// finished as well: a section reads its neighbour's output of the same sample.
__attribute__((always_inline)) inline bool wavefrontMaskAll(const int64_t* m, int64_t v) {
    return m[0] == v && m[1] == v && m[2] == v && m[3] == v;
}

// Calls f(r) for r = 0 ... kLag - 1 as constants: in a round of kLag steps
// starting at a multiple of kLag the ring rows are known and the loop-carried
// values need no moves between steps.
template <typename F, int32_t... r>
__attribute__((always_inline)) inline void forRoundSteps(F&& f, std::integer_sequence<int32_t, r...>) {
    (f(std::integral_constant<int32_t, r>()), ...);
}
template <typename F>
__attribute__((always_inline)) inline void forRoundSteps(F&& f) {
    forRoundSteps(f, std::make_integer_sequence<int32_t, kLag>());
}

// Drives a wavefront over n samples: masked steps while it fills and drains,
// unmasked rounds of kLag steps in between (`round(t)` runs steps t ... t +
// kLag - 1), then single unmasked steps. Unmasked steps lie in [lag, n), so
// they read and write their samples unchecked.
// `Masks` gives the wavefront's lag, its fill and drain rows and the rows of
// shorter calls (WavefrontMasks here, the eight-lane masks of the AVX-512 build).
template <typename Masks, typename Step, typename Round>
__attribute__((always_inline)) inline void runWavefrontSteps(Step& step, Round& round, int32_t n) {
    static constexpr Masks masks = Masks::make();
    constexpr int32_t lag = Masks::lag;
    if (n < lag) {
        for (int32_t t = 0; t < n + lag; ++t) {
            const auto m = Masks::compute(t, n);
            step(t, t % kLag, m.row());
        }
        return;
    }
    int32_t t = 0;
    for (; t < lag; ++t) step(t, t % kLag, masks.fillRow(t));
    for (; t + kLag <= n; t += kLag) round(t);
    for (; t < n; ++t) step(t, t % kLag, nullptr);
    for (; t < n + lag; ++t) step(t, t % kLag, masks.drainRow(t - n));
}

// Calls f(r) with r = t % kLag as a constant, so that no step names its ring
// row by a variable: the switching runner's rounds then keep the ring rows
// in registers between switches (about 8% of its call; the steady runner's
// rounds already do).
template <typename F>
__attribute__((always_inline)) inline void atRoundStep(F&& f, int32_t t) {
    static_assert(kLag == 4, "four rows");
    switch (t % kLag) {
        case 0:
            f(std::integral_constant<int32_t, 0>());
            break;
        case 1:
            f(std::integral_constant<int32_t, 1>());
            break;
        case 2:
            f(std::integral_constant<int32_t, 2>());
            break;
        default:
            f(std::integral_constant<int32_t, 3>());
            break;
    }
}

// The same with coefficient switches: `due(t)` puts in every set that takes
// effect by step t and returns the next step with a switch. A round runs only
// when no switch falls inside it; switches at sample positions that are
// multiples of kLag fall on round starts.
template <typename Masks, typename Step, typename Round, typename Due>
__attribute__((always_inline)) inline void runSwitchingWavefrontSteps(Step& step, Round& round, Due& due, int32_t n) {
    static constexpr Masks masks = Masks::make();
    constexpr int32_t lag = Masks::lag;
    int32_t next = due(0);
    if (n < lag) {
        for (int32_t t = 0; t < n + lag; ++t) {
            if (t >= next) next = due(t);
            const auto m = Masks::compute(t, n);
            atRoundStep(
                [&](auto r) __attribute__((always_inline)) { step(t, r, m.row()); }, t);
        }
        return;
    }
    int32_t t = 0;
    for (; t < lag; ++t) {
        if (t >= next) next = due(t);
        atRoundStep(
            [&](auto r) __attribute__((always_inline)) { step(t, r, masks.fillRow(t)); }, t);
    }
    while (t + kLag <= n) {
        if (t >= next) next = due(t);
        if (t % kLag == 0 && next >= t + kLag) {
            // Rounds up to the next switch.
            const int32_t end = std::min(next, n);
            for (; t + kLag <= end; t += kLag) round(t);
        } else {
            atRoundStep(
                [&](auto r) __attribute__((always_inline)) { step(t, r, nullptr); }, t);
            ++t;
        }
    }
    for (; t < n; ++t) {
        if (t >= next) next = due(t);
        atRoundStep(
            [&](auto r) __attribute__((always_inline)) { step(t, r, nullptr); }, t);
    }
    for (; t < n + lag; ++t) {
        if (t >= next) next = due(t);
        atRoundStep(
            [&](auto r) __attribute__((always_inline)) { step(t, r, masks.drainRow(t - n)); }, t);
    }
}

// The switching sections of a call, at most `Most`: each one's next run
// and the step at which that run starts. `due(t, put)` puts in
// (put(section, set)) every set that takes effect by step t and returns the
// next step with a switch.
template <int Most>
struct ScheduleCursor {
    ScheduleCursor(const biquad::SectionSchedule* q, int32_t count) : schedules(q), scheduleCount(count) {
        for (int32_t j = 0; j < count; ++j) at[j] = q[j].lengths[0] + q[j].section * kLag;
    }
    template <typename Put>
    __attribute__((always_inline)) int32_t due(int32_t t, Put& put) {
        int32_t next = INT32_MAX;
        for (int32_t j = 0; j < scheduleCount; ++j) {
            const biquad::SectionSchedule& q = schedules[j];
            while (at[j] <= t && run[j] + 1 < q.runCount) {
                ++run[j];
                put(q.section, q.sets + size_t(run[j]) * size_t(q.stride));
                at[j] += q.lengths[run[j]];
            }
            if (run[j] + 1 < q.runCount) next = std::min(next, at[j]);
        }
        return next;
    }
    const biquad::SectionSchedule* schedules;
    int32_t scheduleCount;
    int32_t run[Most] = {}, at[Most] = {};
};

template <int K, bool Switching = false>
void runPairWavefront(const double* ca, const double* cb, double* sa, double* sb, const float* ina, const float* inb,
                      float* outa, float* outb, int32_t n, const biquad::SectionSchedule* schedules = nullptr,
                      int32_t scheduleCount = 0) {
    constexpr int32_t lag = (2 * K - 1) * kLag;
    __m256d c0[K], c1[K], c2[K], c3[K], c4[K], x1[K], x2[K], y1[K], y2[K];
    auto lanes = [](const double* a, const double* b, int s, int stride, int i) {
        return _mm256_set_pd(b[(s + 1) * stride + i], a[(s + 1) * stride + i], b[s * stride + i], a[s * stride + i]);
    };
    for (int k = 0; k < K; ++k) {
        c0[k] = lanes(ca, cb, 2 * k, V, 0);
        c1[k] = lanes(ca, cb, 2 * k, V, 1);
        c2[k] = lanes(ca, cb, 2 * k, V, 2);
        c3[k] = lanes(ca, cb, 2 * k, V, 3);
        c4[k] = lanes(ca, cb, 2 * k, V, 4);
        x1[k] = lanes(sa, sb, 2 * k, 4, 0);
        x2[k] = lanes(sa, sb, 2 * k, 4, 1);
        y1[k] = lanes(sa, sb, 2 * k, 4, 2);
        y2[k] = lanes(sa, sb, 2 * k, 4, 3);
    }
    alignas(32) double ring[kLag][K][4] = {};
    // A round hands in its inputs two steps to a register (`sources`, step r
    // in half r % 2 of sources[r / 2]) and stores the outputs itself; the
    // last register's rounded output is returned.
    auto step = [&](int32_t t, int32_t r, const int64_t* mask, const __m256d* sources = nullptr)
        __attribute__((always_inline)) {
        const bool masked = mask != nullptr;
        double(&row)[K][4] = ring[r];
        __m256d previous[K];
        for (int k = 0; k < K; ++k) previous[k] = _mm256_load_pd(row[k]);
        __m256d first;
        if (sources) {
            first = r % 2 ? _mm256_permute2f128_pd(sources[r / 2], previous[0], 0x21)
                          : _mm256_permute2f128_pd(sources[r / 2], previous[0], 0x20);
        } else {
            const __m128d source = !masked || t < n
                                       ? _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(ina + t), _mm_load_ss(inb + t)))
                                       : _mm_setzero_pd();
            first = _mm256_permute2f128_pd(_mm256_castpd128_pd256(source), previous[0], 0x20);
        }
        __m128 last = _mm_setzero_ps();
        for (int k = 0; k < K; ++k) {
            if (masked && wavefrontMaskAll(mask + 4 * k, 0)) continue;
            // [left neighbour's upper pair, own lower pair]
            const __m256d x = k == 0 ? first : _mm256_permute2f128_pd(previous[k - 1], previous[k], 0x21);
            // The direct-form rule in the order of the one-channel kernel.
            __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c0[k], x), _mm256_mul_pd(c1[k], x1[k])),
                                      _mm256_mul_pd(c2[k], x2[k]));
            y = _mm256_sub_pd(y, _mm256_mul_pd(c4[k], y2[k]));
            y = _mm256_sub_pd(y, _mm256_mul_pd(c3[k], y1[k]));
            if (masked && !wavefrontMaskAll(mask + 4 * k, -1)) {
                // Filling or draining: only sections whose sample lies in [0, n) advance.
                const __m256d m = _mm256_load_pd(reinterpret_cast<const double*>(mask + 4 * k));
                x2[k] = _mm256_blendv_pd(x2[k], x1[k], m);
                x1[k] = _mm256_blendv_pd(x1[k], x, m);
                y2[k] = _mm256_blendv_pd(y2[k], y1[k], m);
                y1[k] = _mm256_blendv_pd(y1[k], y, m);
            } else {
                x2[k] = x1[k];
                x1[k] = x;
                y2[k] = y1[k];
                y1[k] = y;
            }
            const __m128 f = _mm256_cvtpd_ps(y);
            _mm256_store_pd(row[k], _mm256_cvtps_pd(f));
            if (k == K - 1) last = f;
            if (k == K - 1 && !sources && (!masked || (t >= lag && t - lag < n))) {
                _mm_store_ss(outa + (t - lag), _mm_shuffle_ps(f, f, 2));
                _mm_store_ss(outb + (t - lag), _mm_shuffle_ps(f, f, 3));
            }
        }
        return last;
    };
    static_assert(kLag == 4, "a round moves four samples of each channel");
    // Output may alias input: the round reads samples t ... t + 3 before it
    // writes t - lag ... t - lag + 3, all below t.
    auto round = [&](int32_t t) __attribute__((always_inline)) {
        const __m128 a = _mm_loadu_ps(ina + t), b = _mm_loadu_ps(inb + t);
        const __m256d sources[2] = {_mm256_cvtps_pd(_mm_unpacklo_ps(a, b)), _mm256_cvtps_pd(_mm_unpackhi_ps(a, b))};
        __m128 f[kLag];
        forRoundSteps([&](auto r) __attribute__((always_inline)) { f[r] = step(t + r, r, nullptr, sources); });
        // Lanes 2 (channel a) and 3 (channel b) of the four steps.
        const __m128 u01 = _mm_unpackhi_ps(f[0], f[1]), u23 = _mm_unpackhi_ps(f[2], f[3]);
        _mm_storeu_ps(outa + (t - lag), _mm_movelh_ps(u01, u23));
        _mm_storeu_ps(outb + (t - lag), _mm_movehl_ps(u23, u01));
    };
    if constexpr (Switching) {
        ScheduleCursor<2 * K> cursor(schedules, scheduleCount);
        // Both channels' lanes of section s take the set c (blends keep the
        // coefficients in registers).
        const auto put = [&](int32_t s, const double* c) __attribute__((always_inline)) {
            for (int k = 0; k < K; ++k) {
                if (k != s / 2) continue;
                __m256d v[5];
                for (int i = 0; i < 5; ++i) v[i] = _mm256_broadcast_sd(c + i);
                if (s % 2) {
                    c0[k] = _mm256_blend_pd(c0[k], v[0], 0xC);
                    c1[k] = _mm256_blend_pd(c1[k], v[1], 0xC);
                    c2[k] = _mm256_blend_pd(c2[k], v[2], 0xC);
                    c3[k] = _mm256_blend_pd(c3[k], v[3], 0xC);
                    c4[k] = _mm256_blend_pd(c4[k], v[4], 0xC);
                } else {
                    c0[k] = _mm256_blend_pd(c0[k], v[0], 0x3);
                    c1[k] = _mm256_blend_pd(c1[k], v[1], 0x3);
                    c2[k] = _mm256_blend_pd(c2[k], v[2], 0x3);
                    c3[k] = _mm256_blend_pd(c3[k], v[3], 0x3);
                    c4[k] = _mm256_blend_pd(c4[k], v[4], 0x3);
                }
            }
        };
        const auto due = [&](int32_t t) __attribute__((always_inline)) { return cursor.due(t, put); };
        runSwitchingWavefrontSteps<WavefrontMasks<K, 2>>(step, round, due, n);
    } else {
        runWavefrontSteps<WavefrontMasks<K, 2>>(step, round, n);
    }
    for (int k = 0; k < K; ++k) {
        const __m256d fields[4] = {x1[k], x2[k], y1[k], y2[k]};
        for (int i = 0; i < 4; ++i) {
            alignas(32) double v[4];
            _mm256_store_pd(v, fields[i]);
            sa[2 * k * 4 + i] = v[0];
            sb[2 * k * 4 + i] = v[1];
            sa[(2 * k + 1) * 4 + i] = v[2];
            sb[(2 * k + 1) * 4 + i] = v[3];
        }
    }
}

// One channel: K registers hold 4K sections, register k lanes [4k ... 4k+3].
// Section s processes sample t - s * kLag in step t. Row `ring[t % kLag]`
// holds every section's rounded output of step t - kLag (the slot is read
// before step t overwrites it), so a section's input is its left neighbour's
// lane in that row: one load, a lane shift and one store per register and
// step.
template <int K>
void runMonoWavefront(const double* c, double* st, const float* in, float* out, int32_t n) {
    constexpr int32_t lag = (4 * K - 1) * kLag;
    __m256d c0[K], c1[K], c2[K], c3[K], c4[K], x1[K], x2[K], y1[K], y2[K];
    auto lanes = [](const double* a, int s, int stride, int i) {
        return _mm256_set_pd(a[(s + 3) * stride + i], a[(s + 2) * stride + i], a[(s + 1) * stride + i],
                             a[s * stride + i]);
    };
    for (int k = 0; k < K; ++k) {
        c0[k] = lanes(c, 4 * k, V, 0);
        c1[k] = lanes(c, 4 * k, V, 1);
        c2[k] = lanes(c, 4 * k, V, 2);
        c3[k] = lanes(c, 4 * k, V, 3);
        c4[k] = lanes(c, 4 * k, V, 4);
        x1[k] = lanes(st, 4 * k, 4, 0);
        x2[k] = lanes(st, 4 * k, 4, 1);
        y1[k] = lanes(st, 4 * k, 4, 2);
        y2[k] = lanes(st, 4 * k, 4, 3);
    }
    alignas(32) double ring[kLag][K][4] = {};
    // A round hands in its four input samples (`samples`; a step reads only
    // lane 3 of its source) and stores the outputs itself; the last
    // register's rounded output is returned.
    auto step = [&](int32_t t, int32_t r, const int64_t* mask, const __m256d* samples = nullptr)
        __attribute__((always_inline)) {
        const bool inRound = samples != nullptr;
        const bool masked = mask != nullptr;
        double(&row)[K][4] = ring[r];
        __m128 last = _mm_setzero_ps();
        __m256d source;
        if (!inRound)
            source = _mm256_set1_pd(!masked || t < n ? double(in[t]) : 0.0);
        else if (r == 0)
            source = _mm256_permute_pd(_mm256_permute2f128_pd(*samples, *samples, 0x00), 0);
        else if (r == 1)
            source = _mm256_permute2f128_pd(*samples, *samples, 0x00);
        else if (r == 2)
            source = _mm256_permute_pd(*samples, 0);
        else
            source = *samples;
        __m256d previous[K];
        for (int k = 0; k < K; ++k) previous[k] = _mm256_load_pd(row[k]);
        for (int k = 0; k < K; ++k) {
            if (masked && wavefrontMaskAll(mask + 4 * k, 0)) continue;
            // [left neighbour's lane 3, own lanes 0 ... 2]
            const __m256d left = k == 0 ? source : previous[k - 1];
            const __m256d x = _mm256_shuffle_pd(_mm256_permute2f128_pd(left, previous[k], 0x21), previous[k], 5);
            // The direct-form rule in the order of the one-channel kernel.
            __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c0[k], x), _mm256_mul_pd(c1[k], x1[k])),
                                      _mm256_mul_pd(c2[k], x2[k]));
            y = _mm256_sub_pd(y, _mm256_mul_pd(c4[k], y2[k]));
            y = _mm256_sub_pd(y, _mm256_mul_pd(c3[k], y1[k]));
            if (masked && !wavefrontMaskAll(mask + 4 * k, -1)) {
                const __m256d m = _mm256_load_pd(reinterpret_cast<const double*>(mask + 4 * k));
                x2[k] = _mm256_blendv_pd(x2[k], x1[k], m);
                x1[k] = _mm256_blendv_pd(x1[k], x, m);
                y2[k] = _mm256_blendv_pd(y2[k], y1[k], m);
                y1[k] = _mm256_blendv_pd(y1[k], y, m);
            } else {
                x2[k] = x1[k];
                x1[k] = x;
                y2[k] = y1[k];
                y1[k] = y;
            }
            const __m128 f = _mm256_cvtpd_ps(y);
            _mm256_store_pd(row[k], _mm256_cvtps_pd(f));
            if (k == K - 1) last = f;
            if (k == K - 1 && !inRound && (!masked || (t >= lag && t - lag < n)))
                _mm_store_ss(out + (t - lag), _mm_shuffle_ps(f, f, 3));
        }
        return last;
    };
    static_assert(kLag == 4, "a round moves four samples");
    // Output may alias input: the round reads samples t ... t + 3 before it
    // writes t - lag ... t - lag + 3, all below t.
    auto round = [&](int32_t t) __attribute__((always_inline)) {
        __m128 f[kLag];
        const __m256d samples = _mm256_cvtps_pd(_mm_loadu_ps(in + t));
        forRoundSteps([&](auto r) __attribute__((always_inline)) { f[r] = step(t + r, r, nullptr, &samples); });
        // Lane 3 of the four steps.
        _mm_storeu_ps(out + (t - lag), _mm_movehl_ps(_mm_unpackhi_ps(f[2], f[3]), _mm_unpackhi_ps(f[0], f[1])));
    };
    runWavefrontSteps<WavefrontMasks<K, 4>>(step, round, n);
    for (int k = 0; k < K; ++k) {
        const __m256d fields[4] = {x1[k], x2[k], y1[k], y2[k]};
        for (int i = 0; i < 4; ++i) {
            alignas(32) double v[4];
            _mm256_store_pd(v, fields[i]);
            for (int lane = 0; lane < 4; ++lane) st[(4 * k + lane) * 4 + i] = v[lane];
        }
    }
}

} // namespace

// The kernels' entry points, dispatched on the section count.
namespace {

void wavefrontMonoCascade(const double* c, double* st, int32_t sections, const float* in, float* out, int32_t n) {
    if (n <= 0) return;
    if (sections == 4)
        runMonoWavefront<1>(c, st, in, out, n);
    else if (sections == 8)
        runMonoWavefront<2>(c, st, in, out, n);
}

void wavefrontPairCascade(const double* ca, const double* cb, double* sa, double* sb, int32_t sections,
                          const float* ina, const float* inb, float* outa, float* outb, int32_t n) {
    if (n <= 0) return;
    switch (sections) {
        case 2:
            runPairWavefront<1>(ca, cb, sa, sb, ina, inb, outa, outb, n);
            break;
        case 4:
            runPairWavefront<2>(ca, cb, sa, sb, ina, inb, outa, outb, n);
            break;
        case 6:
            runPairWavefront<3>(ca, cb, sa, sb, ina, inb, outa, outb, n);
            break;
        case 8:
            runPairWavefront<4>(ca, cb, sa, sb, ina, inb, outa, outb, n);
            break;
        default:
            break;
    }
}

void wavefrontPairCascadeSwitching(const double* c, double* sa, double* sb, int32_t sections,
                                   const biquad::SectionSchedule* schedules, int32_t scheduleCount, const float* ina,
                                   const float* inb, float* outa, float* outb, int32_t n) {
    if (n <= 0) return;
    if (sections == 2)
        runPairWavefront<1, true>(c, c, sa, sb, ina, inb, outa, outb, n, schedules, scheduleCount);
    else if (sections == 4)
        runPairWavefront<2, true>(c, c, sa, sb, ina, inb, outa, outb, n, schedules, scheduleCount);
    else if (sections == 6)
        runPairWavefront<3, true>(c, c, sa, sb, ina, inb, outa, outb, n, schedules, scheduleCount);
    else if (sections == 8)
        runPairWavefront<4, true>(c, c, sa, sb, ina, inb, outa, outb, n, schedules, scheduleCount);
}

} // namespace

// The AVX-512VL build's entry points (biquad_avx512.cpp); call only when
// biquad::avx512Active().
namespace biquad::avx512detail {
void directMonoCascade(const double* c, double* st, int32_t sections, const float* in, float* out, int32_t n);
void directPairCascade(const double* ca, const double* cb, double* sa, double* sb, int32_t sections, const float* ina,
                       const float* inb, float* outa, float* outb, int32_t n);
void directPairCascadeSwitching(const double* c, double* sa, double* sb, int32_t sections,
                                const SectionSchedule* schedules, int32_t scheduleCount, const float* ina,
                                const float* inb, float* outa, float* outb, int32_t n);
} // namespace biquad::avx512detail
