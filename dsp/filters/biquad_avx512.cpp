// The AVX wavefront kernels built with AVX-512VL (and -ffp-contract=off):
// thirty-two vector registers hold what the AVX build keeps on the stack.
// Linked pairs of four or eight sections run eight lanes to a register.
// Called only when biquad::avx512Active().
#include "dsp/filters/biquad_wavefront.h"

namespace {

// Eight lanes to a register, C channels (1, or 2 for a linked pair): K
// registers hold 8K / C sections, register k lanes [section P k, channel 0 ...
// C - 1; section P k + 1, ...] with P = 8 / C sections to a register. As in
// the four-lane kernels, section s processes sample t - s * kLag in step t and
// takes its left neighbour's rounded output of step t - kLag from the ring;
// every lane performs the one-channel kernel's operations in its order.
template <int K, int C>
struct WideMasks {
    static constexpr int P = 8 / C;
    static constexpr int32_t lag = (P * K - 1) * kLag;
    // Section i's lanes of register k are on in step t of an n-sample call
    // when the section's sample t - (P k + i) * kLag lies in [0, n).
    static constexpr uint8_t on(int32_t t, int32_t n, int k) {
        uint8_t m = 0;
        for (int i = 0; i < P; ++i) {
            const int32_t j = t - (P * k + i) * kLag;
            if (j >= 0 && j < n) m = uint8_t(m | (((1u << C) - 1) << (C * i)));
        }
        return m;
    }
    static constexpr WideMasks make() {
        WideMasks w;
        for (int32_t t = 0; t < lag; ++t)
            for (int k = 0; k < K; ++k) {
                w.fill[t][k] = on(t, lag, k);
                w.drain[t][k] = on(lag + t, lag, k);
            }
        return w;
    }
    struct Computed {
        uint8_t m[K];
        __attribute__((always_inline)) const uint8_t* row() const { return m; }
    };
    __attribute__((always_inline)) static Computed compute(int32_t t, int32_t n) {
        Computed c;
        for (int k = 0; k < K; ++k) c.m[k] = on(t, n, k);
        return c;
    }
    __attribute__((always_inline)) const uint8_t* fillRow(int32_t t) const { return fill[t]; }
    __attribute__((always_inline)) const uint8_t* drainRow(int32_t t) const { return drain[t]; }
    uint8_t fill[lag][K] = {};
    uint8_t drain[lag][K] = {};
};

// The state and sets are given per channel (cb, sb and the b pointers are
// unused with one channel).
template <int K, int C, bool Switching>
void runWideWavefront(const double* ca, const double* cb, double* sa, double* sb, const float* ina, const float* inb,
                      float* outa, float* outb, int32_t n, const biquad::SectionSchedule* schedules = nullptr,
                      int32_t scheduleCount = 0) {
    using Masks = WideMasks<K, C>;
    constexpr int P = Masks::P;
    constexpr int32_t lag = Masks::lag;
    __m512d c0[K], c1[K], c2[K], c3[K], c4[K], x1[K], x2[K], y1[K], y2[K];
    auto lanes = [](const double* a, const double* b, int s, int stride, int i) {
        alignas(64) double v[8];
        for (int l = 0; l < 8; ++l) {
            const int j = (s + l / C) * stride + i;
            v[l] = C == 2 && l % 2 ? b[j] : a[j];
        }
        return _mm512_load_pd(v);
    };
    for (int k = 0; k < K; ++k) {
        c0[k] = lanes(ca, cb, P * k, V, 0);
        c1[k] = lanes(ca, cb, P * k, V, 1);
        c2[k] = lanes(ca, cb, P * k, V, 2);
        c3[k] = lanes(ca, cb, P * k, V, 3);
        c4[k] = lanes(ca, cb, P * k, V, 4);
        x1[k] = lanes(sa, sb, P * k, 4, 0);
        x2[k] = lanes(sa, sb, P * k, 4, 1);
        y1[k] = lanes(sa, sb, P * k, 4, 2);
        y2[k] = lanes(sa, sb, P * k, 4, 3);
    }
    alignas(64) double ring[kLag][K][8] = {};
    // Step r's input (lanes C r ... C r + C - 1 of the source), then the
    // first register's ring row without its last section.
    alignas(64) static constexpr int64_t kFirst[kLag][8] = {{0, 1, 8, 9, 10, 11, 12, 13},
                                                            {2, 3, 8, 9, 10, 11, 12, 13},
                                                            {4, 5, 8, 9, 10, 11, 12, 13},
                                                            {6, 7, 8, 9, 10, 11, 12, 13}};
    alignas(64) static constexpr int64_t kFirstMono[kLag][8] = {{0, 8, 9, 10, 11, 12, 13, 14},
                                                                {1, 8, 9, 10, 11, 12, 13, 14},
                                                                {2, 8, 9, 10, 11, 12, 13, 14},
                                                                {3, 8, 9, 10, 11, 12, 13, 14}};
    const auto& firstIndex = C == 2 ? kFirst : kFirstMono;
    // A round hands in its four input samples of each channel (`sources`,
    // step r's in lanes C r ...) and stores the outputs itself; the last
    // register's rounded output is returned. `mask` is null in unmasked steps.
    auto step = [&](int32_t t, int32_t r, const uint8_t* mask, const __m512d* sources = nullptr)
        __attribute__((always_inline)) {
        const bool masked = mask != nullptr;
        double(&row)[K][8] = ring[r];
        __m512d previous[K];
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) previous[k] = _mm512_load_pd(row[k]);
        __m512d source;
        int32_t pick = r;
        if (sources) {
            source = *sources;
        } else {
            __m128d pair = _mm_setzero_pd();
            if (!masked || t < n) {
                const __m128 b = C == 2 ? _mm_load_ss(inb + t) : _mm_setzero_ps();
                pair = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(ina + t), b));
            }
            source = _mm512_castpd128_pd512(pair);
            pick = 0;
        }
        const __m512d first = _mm512_permutex2var_pd(
            source, _mm512_load_si512(reinterpret_cast<const void*>(firstIndex[pick])), previous[0]);
        __m256 last = _mm256_setzero_ps();
        // Unrolled, so that the registers' arrays stay in registers.
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            const __mmask8 m = masked ? __mmask8(mask[k]) : __mmask8(0xff);
            if (masked && m == 0) continue;
            // [left neighbour's last section, own sections but the last]
            const __m512d x = k == 0
                                  ? first
                                  : _mm512_castsi512_pd(_mm512_alignr_epi64(
                                        _mm512_castpd_si512(previous[k]), _mm512_castpd_si512(previous[k - 1]), 8 - C));
            __m512d y = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(c0[k], x), _mm512_mul_pd(c1[k], x1[k])),
                                      _mm512_mul_pd(c2[k], x2[k]));
            y = _mm512_sub_pd(y, _mm512_mul_pd(c4[k], y2[k]));
            y = _mm512_sub_pd(y, _mm512_mul_pd(c3[k], y1[k]));
            if (masked && m != 0xff) {
                // Filling or draining: only sections whose sample lies in [0, n) advance.
                x2[k] = _mm512_mask_mov_pd(x2[k], m, x1[k]);
                x1[k] = _mm512_mask_mov_pd(x1[k], m, x);
                y2[k] = _mm512_mask_mov_pd(y2[k], m, y1[k]);
                y1[k] = _mm512_mask_mov_pd(y1[k], m, y);
            } else {
                x2[k] = x1[k];
                x1[k] = x;
                y2[k] = y1[k];
                y1[k] = y;
            }
            const __m256 f = _mm512_cvtpd_ps(y);
            _mm512_store_pd(row[k], _mm512_cvtps_pd(f));
            if (k == K - 1) last = f;
            if (k == K - 1 && !sources && (!masked || (t >= lag && t - lag < n))) {
                const __m128 h = _mm256_extractf128_ps(f, 1);
                if (C == 2) {
                    _mm_store_ss(outa + (t - lag), _mm_shuffle_ps(h, h, 2));
                    _mm_store_ss(outb + (t - lag), _mm_shuffle_ps(h, h, 3));
                } else {
                    _mm_store_ss(outa + (t - lag), _mm_shuffle_ps(h, h, 3));
                }
            }
        }
        return last;
    };
    static_assert(kLag == 4, "a round moves four samples of each channel");
    // Output may alias input: the round reads samples t ... t + 3 before it
    // writes t - lag ... t - lag + 3, all below t.
    auto round = [&](int32_t t) __attribute__((always_inline)) {
        const __m128 a = _mm_loadu_ps(ina + t);
        __m512d sources;
        if constexpr (C == 2) {
            const __m128 b = _mm_loadu_ps(inb + t);
            sources = _mm512_cvtps_pd(_mm256_set_m128(_mm_unpackhi_ps(a, b), _mm_unpacklo_ps(a, b)));
        } else {
            sources = _mm512_castpd256_pd512(_mm256_cvtps_pd(a));
        }
        __m128 h[kLag];
        forRoundSteps([&](auto r) __attribute__((always_inline)) {
            h[r] = _mm256_extractf128_ps(step(t + r, r, nullptr, &sources), 1);
        });
        // The last section's lanes (6 and 7 of a pair, 7 of one channel) of the four steps.
        const __m128 u01 = _mm_unpackhi_ps(h[0], h[1]), u23 = _mm_unpackhi_ps(h[2], h[3]);
        if constexpr (C == 2) {
            _mm_storeu_ps(outa + (t - lag), _mm_movelh_ps(u01, u23));
            _mm_storeu_ps(outb + (t - lag), _mm_movehl_ps(u23, u01));
        } else {
            _mm_storeu_ps(outa + (t - lag), _mm_movehl_ps(u23, u01));
        }
    };
    if constexpr (Switching) {
        static_assert(!Switching || C == 2, "switching sets are a pair's");
        ScheduleCursor<P * K> cursor(schedules, scheduleCount);
        // Both channels' lanes of section s take the set c.
        const auto put = [&](int32_t s, const double* c) __attribute__((always_inline)) {
            const __mmask8 m = __mmask8(3u << (2 * (s % 4)));
            for (int k = 0; k < K; ++k) {
                if (k != s / 4) continue;
                c0[k] = _mm512_mask_mov_pd(c0[k], m, _mm512_set1_pd(c[0]));
                c1[k] = _mm512_mask_mov_pd(c1[k], m, _mm512_set1_pd(c[1]));
                c2[k] = _mm512_mask_mov_pd(c2[k], m, _mm512_set1_pd(c[2]));
                c3[k] = _mm512_mask_mov_pd(c3[k], m, _mm512_set1_pd(c[3]));
                c4[k] = _mm512_mask_mov_pd(c4[k], m, _mm512_set1_pd(c[4]));
            }
        };
        const auto due = [&](int32_t t) __attribute__((always_inline)) { return cursor.due(t, put); };
        runSwitchingWavefrontSteps<Masks>(step, round, due, n);
    } else {
        runWavefrontSteps<Masks>(step, round, n);
    }
    for (int k = 0; k < K; ++k) {
        const __m512d fields[4] = {x1[k], x2[k], y1[k], y2[k]};
        for (int i = 0; i < 4; ++i) {
            alignas(64) double v[8];
            _mm512_store_pd(v, fields[i]);
            for (int j = 0; j < P; ++j) {
                sa[(P * k + j) * 4 + i] = v[C * j];
                if (C == 2) sb[(P * k + j) * 4 + i] = v[C * j + 1];
            }
        }
    }
}

} // namespace

namespace biquad::avx512detail {

void directMonoCascade(const double* c, double* st, int32_t sections, const float* in, float* out, int32_t n) {
    if (n <= 0) return;
    if (sections == 8)
        runWideWavefront<1, 1, false>(c, c, st, st, in, in, out, out, n);
    else
        wavefrontMonoCascade(c, st, sections, in, out, n);
}

void directPairCascade(const double* ca, const double* cb, double* sa, double* sb, int32_t sections, const float* ina,
                       const float* inb, float* outa, float* outb, int32_t n) {
    if (n <= 0) return;
    // Eight lanes to a register for every four sections; consecutive calls
    // round between sections as one wavefront does.
    const auto next = [&](int32_t done) {
        ca += V * done;
        cb += V * done;
        sa += 4 * done;
        sb += 4 * done;
        sections -= done;
        ina = outa;
        inb = outb;
    };
    if (sections == 8) {
        runWideWavefront<2, 2, false>(ca, cb, sa, sb, ina, inb, outa, outb, n);
        return;
    }
    if (sections >= 4) {
        runWideWavefront<1, 2, false>(ca, cb, sa, sb, ina, inb, outa, outb, n);
        next(4);
    }
    if (sections > 0) wavefrontPairCascade(ca, cb, sa, sb, sections, ina, inb, outa, outb, n);
}

void directPairCascadeSwitching(const double* c, double* sa, double* sb, int32_t sections,
                                const SectionSchedule* schedules, int32_t scheduleCount, const float* ina,
                                const float* inb, float* outa, float* outb, int32_t n) {
    if (n <= 0) return;
    if (sections == 8)
        runWideWavefront<2, 2, true>(c, c, sa, sb, ina, inb, outa, outb, n, schedules, scheduleCount);
    else if (sections == 4)
        runWideWavefront<1, 2, true>(c, c, sa, sb, ina, inb, outa, outb, n, schedules, scheduleCount);
    else
        wavefrontPairCascadeSwitching(c, sa, sb, sections, schedules, scheduleCount, ina, inb, outa, outb, n);
}

} // namespace biquad::avx512detail
