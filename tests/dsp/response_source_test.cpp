// Response grids, their caches and the EQ response sources.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>
#include <numbers>

#include "dsp/filters/biquad_kernels.h"
#include "dsp/filters/dynamic_eq_filter.h"
#include "dsp/filters/eq_filter.h"
#include "dsp/filters/response_source.h"

namespace {

using Mapping = DiscreteFrequencyResponseSource::Mapping;

// Complex source whose value at index i is (i, 1); counts computations.
class CountingResponse : public CachedDiscreteFrequencyResponseSource {
public:
    using CachedDiscreteFrequencyResponseSource::CachedDiscreteFrequencyResponseSource;
    void computeResponse(ComplexF* out, int32_t index) override {
        ++computed;
        *out = ComplexF(float(index), 1.0f);
    }
    int computed = 0;
};

// Magnitude source with power = index; records the block calls.
class CountingMagnitude : public CachedDiscreteMagnitudeResponseSource {
public:
    explicit CountingMagnitude(Mapping* m) : CachedDiscreteMagnitudeResponseSource(m) {
        powerCache.resize((m->size() + 3) & ~3);
    }
    float computePower(int32_t index) override { return float(index); }
    void computePowers(int32_t first, float* out, int32_t n) override {
        calls.push_back({first, n});
        for (int32_t i = 0; i < n; ++i) out[i] = float(first + i);
    }
    std::vector<std::pair<int32_t, int32_t>> calls;
};

// Fixed values per index.
class TableResponse : public DiscreteFrequencyResponseSource {
public:
    explicit TableResponse(std::vector<std::complex<float>> v) : values(std::move(v)) {}
    void responseAt(ComplexF* out, int32_t i) override {
        *out = values[size_t(std::min<int32_t>(i, int32_t(values.size()) - 1))];
    }
    void responses(int32_t i, ComplexF* out, int32_t n) override {
        for (int k = 0; k < n; ++k) responseAt(out + k, i + k);
    }
    float powerAt(int32_t i) override {
        ComplexF v;
        responseAt(&v, i);
        return std::norm(v);
    }
    void powers(int32_t i, float* out, int32_t n) override {
        for (int k = 0; k < n; ++k) out[k] = powerAt(i + k);
    }
    std::vector<std::complex<float>> values;
};

} // namespace

TEST(ResponseMapping, GridsAndIndices) {
    Mapping m;
    EXPECT_EQ(m.size(), 256);
    EXPECT_FLOAT_EQ(m.frequencyAt(0), 20.0f);
    EXPECT_NEAR(m.frequencyAt(255), 20000.0f, 0.01f);
    EXPECT_EQ(m.indexOf(20000.0f), 255);
    EXPECT_EQ(m.indexOf(-200.0f), -3);
    EXPECT_GT(m.indexOf(30000.0f), 255);

    int fired = 0;
    m.changed.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++fired; }));
    m.lower.assign(0.0f);
    m.upper.assign(22050.0f);
    m.steps.assign(1024);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(m.cachedCount, 0);
    EXPECT_GE(m.frequencies.size(), 1025u);
    EXPECT_EQ(m.indexOf(11025.0f), 512);

    Mapping log;
    log.logarithmic.assign(true);
    EXPECT_NEAR(log.frequencyAt(255), 20000.0f, 0.05f);
    EXPECT_EQ(log.indexOf(log.frequencyAt(100)), 100);
    // The table fills in index order only.
    log.frequencyAt(7);
    EXPECT_EQ(log.cachedCount, 0);
    for (int i = 0; i < 3; ++i) log.frequencyAt(i);
    EXPECT_EQ(log.cachedCount, 3);

    FrequencyResponseSource base;
    ComplexF v(5, 5);
    base.response(&v, 1234.0f);
    EXPECT_EQ(v, ComplexF(1.0f, 0.0f));
}

TEST(ResponseCaches, FillInIndexOrder) {
    Mapping m;
    CountingResponse r(&m);
    r.invalidate();
    ComplexF v;
    r.responseAt(&v, 10);
    EXPECT_EQ(v, ComplexF(10.0f, 1.0f));
    EXPECT_EQ(r.cachedCount, 0);
    for (int i = 0; i < 3; ++i) r.responseAt(&v, i);
    EXPECT_EQ(r.cachedCount, 3);
    const int before = r.computed;
    r.responseAt(&v, 1);
    EXPECT_EQ(r.computed, before);
    EXPECT_FLOAT_EQ(r.powerAt(2), 5.0f);
    // Read in place: only where the cache reaches the first index, and
    // never past its end; what it computes stays cached.
    EXPECT_EQ(r.responsesInPlace(4, 2), nullptr);
    EXPECT_EQ(r.responsesInPlace(int32_t(r.cache.size()) - 1, 2), nullptr);
    const ComplexF* in = r.responsesInPlace(1, 4);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in[3], ComplexF(4.0f, 1.0f));
    EXPECT_EQ(r.cachedCount, 5);
    EXPECT_EQ(r.computed, before + 2);

    CountingMagnitude mag(&m);
    float p[8];
    mag.powers(1, p, 5);
    ASSERT_EQ(mag.calls.size(), 1u);
    EXPECT_EQ(mag.calls[0], std::make_pair(0, 8));
    EXPECT_FLOAT_EQ(p[4], 5.0f);
    mag.powers(6, p, 3);
    ASSERT_EQ(mag.calls.size(), 2u);
    EXPECT_EQ(mag.calls[1], std::make_pair(8, 4));
    mag.powers(2, p, 3);
    EXPECT_EQ(mag.calls.size(), 2u);
    ComplexF c[2];
    mag.responses(4, c, 2);
    EXPECT_FLOAT_EQ(c[1].real(), std::sqrt(5.0f));
    EXPECT_FLOAT_EQ(c[1].imag(), 0.0f);
}

// A design that goes on reading after its band changed asks from where it
// stands: the indices it skipped are not computed, and later readers below
// that point still get every value right.
TEST(ResponseCaches, MagnitudeCacheStartsAgainWhereAReaderSkipsAhead) {
    Mapping m;
    m.steps.set(99);
    CountingMagnitude mag(&m);
    float p[8];
    mag.powers(0, p, 8);
    mag.cachedCount = 0; // the band changed
    mag.calls.clear();
    struct Read {
        int32_t first, count;
        std::pair<int32_t, int32_t> computed; // {-1, 0}: read from the cache
    };
    const Read reads[] = {
        {42, 6, {40, 8}}, // beyond the invalidated cache: from 40 only
        {46, 4, {48, 4}}, // the window grows on
        {44, 3, {-1, 0}}, // inside the window
        {10, 2, {8, 4}},  // below it: starts again there
        {12, 4, {12, 4}},
    };
    for (const Read& r : reads) {
        const size_t before = mag.calls.size();
        mag.powers(r.first, p, r.count);
        for (int32_t k = 0; k < r.count; ++k) EXPECT_EQ(p[k], float(r.first + k)) << r.first;
        if (r.computed.first < 0) {
            EXPECT_EQ(mag.calls.size(), before) << r.first;
        } else {
            ASSERT_EQ(mag.calls.size(), before + 1) << r.first;
            EXPECT_EQ(mag.calls.back(), r.computed) << r.first;
        }
    }
    // Single values agree with the window, and an invalidation empties it.
    EXPECT_EQ(mag.powerAt(13), 13.0f);
    mag.cachedCount = 0;
    const size_t before = mag.calls.size();
    mag.powers(0, p, 4);
    ASSERT_EQ(mag.calls.size(), before + 1);
    EXPECT_EQ(mag.calls.back(), std::make_pair(0, 4));
}

// A cache kept as a window over its newest values: readers in step read
// each value once computed; a reader behind the window moves it back to
// where it reads, and the readers in step behind it find the values again.
TEST(ResponseCaches, MagnitudeWindowServesReadersInStep) {
    Mapping m;
    m.steps.set(99);
    CountingMagnitude mag(&m);
    mag.powerCache.resize(16);
    mag.cachedLimit = 100;
    struct Read {
        int32_t first, count;
        std::pair<int32_t, int32_t> computed; // {-1, 0}: nothing computed
    };
    const Read reads[] = {
        {0, 10, {0, 12}},                  // first reader
        {0, 10, {-1, 0}},                  // second reader, in step
        {10, 10, {12, 4}},                 // on from where the first stopped, up to the window's end first
        {10, 10, {-1, 0}}, {2, 5, {0, 8}}, // behind the window (it holds 4 .. 19)
        {2, 5, {-1, 0}},                   // the reader in step behind it
        {60, 30, {60, 4}},                 // skips ahead, longer than the window
    };
    float p[40];
    for (const Read& r : reads) {
        SCOPED_TRACE(r.first);
        const size_t before = mag.calls.size();
        mag.powers(r.first, p, r.count);
        for (int32_t k = 0; k < r.count; ++k) EXPECT_EQ(p[k], float(r.first + k)) << k;
        if (r.computed.first < 0)
            EXPECT_EQ(mag.calls.size(), before);
        else
            EXPECT_EQ(mag.calls.at(before), r.computed);
    }
    // ... then around it twice.
    EXPECT_EQ(mag.calls.back(), std::make_pair(80, 12));
    EXPECT_EQ(mag.windowRestarts, 1u);
    EXPECT_EQ(mag.powerAt(89), 89.0f);
    EXPECT_EQ(mag.powerAt(61), 61.0f);
    // The band's own responses, windowed or not, keep every bit.
    const float toRadians = float(2 * std::numbers::pi / 48000.0);
    AnalogFilterPrototype proto;
    setupBandPrototype(AnalogFilterPrototype::Bell, 3, 9, 2, 2 * std::numbers::pi * 1000 / 48000.0, proto, 1.0f);
    AlignedBuffer<float> table;
    fillGridFrequencies(&m, table, toRadians);
    EQMagnitudeResponse whole(&m, &proto, toRadians, &table), window(&m, &proto, toRadians, &table, 16);
    EXPECT_EQ(window.powerCache.size, 16);
    float a[40], b[40];
    for (const Read& r : reads) {
        whole.powers(r.first, a, r.count);
        window.powers(r.first, b, r.count);
        EXPECT_EQ(std::memcmp(a, b, sizeof(float) * size_t(r.count)), 0) << r.first;
    }
}

TEST(EQResponseSources, FollowTheirDesigns) {
    Mapping m;
    m.logarithmic.assign(true);
    const float rate = 48000.0f;
    const float toRadians = float(2 * std::numbers::pi / rate);
    AnalogFilterPrototype p;
    setupBandPrototype(AnalogFilterPrototype::Bell, 3, 9, 2, 2 * std::numbers::pi * 1000 / rate, p, 1.0f);

    EQMagnitudeResponse mag(&m, &p, toRadians);
    EQAnalogResponse analogResponse(&m, toRadians);
    analogResponse.prototype = p;
    analogResponse.invalidate();
    EQBiquadResponse digital(&m, toRadians);
    digital.prototype = p;
    digital.invalidate();
    double set[40] = {};
    p.toBiquads(set, 0, biquad::directForm, true);

    std::vector<float> powers(256);
    mag.powers(0, powers.data(), 256);
    for (int i = 0; i < 256; i += 15) {
        const double w = double(m.frequencyAt(i)) * toRadians;
        EXPECT_NEAR(powers[size_t(i)] / p.power(float(w)), 1.0, 1e-5) << i;
        ComplexF a, d;
        analogResponse.responseAt(&a, i);
        digital.responseAt(&d, i);
        const std::complex<double> ha = p.response(float(w)),
                                   hd = coefficientSetResponse(set, p.sectionCount, float(w));
        EXPECT_NEAR(a.real(), ha.real(), 1e-5);
        EXPECT_NEAR(a.imag(), ha.imag(), 1e-5);
        EXPECT_NEAR(d.real(), hd.real(), 1e-5);
        EXPECT_NEAR(d.imag(), hd.imag(), 1e-5);
    }
}

// The shared unit-circle points stand in for the sine and cosine of each
// redesign: the responses keep their bits, for every shape and past the table.
TEST(EQResponseSources, SharedUnitPointsKeepTheBiquadResponsesBits) {
    Mapping m;
    m.logarithmic.assign(true);
    const float rate = 44100.0f;
    const float toRadians = float(2 * std::numbers::pi / rate);
    AlignedBuffer<float> table;
    AlignedBuffer<double> points;
    fillGridFrequencies(&m, table, toRadians);
    fillGridUnitPoints(table, points);
    const AnalogFilterPrototype::Shape shapes[] = {AnalogFilterPrototype::Bell, AnalogFilterPrototype::LowShelf,
                                                   AnalogFilterPrototype::HighCut};
    for (AnalogFilterPrototype::Shape shape : shapes) {
        SCOPED_TRACE(shape);
        AnalogFilterPrototype p;
        setupBandPrototype(shape, 4, 12, 3, 2 * std::numbers::pi * 700 / rate, p, 1.0f);
        EQBiquadResponse plain(&m, toRadians), shared(&m, toRadians, &table);
        shared.sharedPoints = &points;
        for (EQBiquadResponse* r : {&plain, &shared}) {
            r->prototype = p;
            r->invalidate();
        }
        for (int i = 0; i < table.size + 3; ++i) {
            ComplexF a, b;
            plain.responseAt(&a, i);
            shared.responseAt(&b, i);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
        }
    }
}

// Responses filled two grid points at a time keep the bits of each point's
// own evaluation: every shape, steep and gentle, cut and boosted, low and
// high, on the natural-phase grid (from 0 Hz, where the divisors are real)
// and a logarithmic one, read in chunks that start at odd and even points.
TEST(EQResponseSources, ResponsesInPairsKeepThePointwiseBits) {
    const float rate = 48000.0f;
    const float toRadians = float(2 * std::numbers::pi / rate);
    for (const bool linear : {true, false}) {
        Mapping m;
        m.logarithmic.assign(!linear);
        if (linear) {
            m.lower.set(0.0f);
            m.upper.set(rate * 0.5f);
            m.steps.set(256);
        }
        AlignedBuffer<float> table;
        AlignedBuffer<double> points;
        fillGridFrequencies(&m, table, toRadians);
        fillGridUnitPoints(table, points);
        for (int shape = AnalogFilterPrototype::HighCut; shape <= AnalogFilterPrototype::FlatTilt; ++shape)
            for (const float v : {1.0f, 4.0f, 12.0f})
                for (const float gain : {-30.0f, 0.0f, 12.0f})
                    for (const double hz : {20.0, 1000.0, 23000.0}) {
                        SCOPED_TRACE(testing::Message() << "linear " << linear << ", shape " << shape << ", v " << v
                                                        << ", gain " << gain << ", " << hz << " Hz");
                        AnalogFilterPrototype p;
                        setupBandPrototype(AnalogFilterPrototype::Shape(shape), v, gain, 2.0f,
                                           2 * std::numbers::pi * hz / rate, p, 1.0f);
                        EQAnalogResponse analog(&m, toRadians, &table);
                        EQBiquadResponse digital(&m, toRadians, &table);
                        digital.sharedPoints = &points;
                        analog.prototype = p;
                        digital.prototype = p;
                        analog.invalidate();
                        digital.invalidate();
                        for (CachedDiscreteFrequencyResponseSource* r :
                             std::initializer_list<CachedDiscreteFrequencyResponseSource*>{&analog, &digital}) {
                            const int32_t size = int32_t(r->cache.size());
                            for (int32_t at = 0, chunk = 0; at < size; at += chunk) {
                                chunk = std::min(size - at, at % 5 == 0 ? 1 : at % 3 == 0 ? 64 : 7);
                                ASSERT_NE(r->responsesInPlace(at, chunk), nullptr);
                            }
                            for (int32_t i = 0; i < size; ++i) {
                                ComplexF one;
                                r->computeResponse(&one, i);
                                ASSERT_EQ(std::memcmp(&one, &r->cache[size_t(i)], sizeof one), 0)
                                    << (r == &analog ? "analog" : "digital") << " point " << i;
                            }
                        }
                    }
    }
}

TEST(EQResponseSources, NaturalPhaseRatioIsConditioned) {
    // Target 2 e^{j 0.3} everywhere; the realisation is 1, except index 5, which is 0.
    std::vector<std::complex<float>> target(300, std::polar(2.0f, 0.3f)), real(300, {1.0f, 0.0f});
    real[5] = {0.0f, 0.0f};
    TableResponse t(target), r(real);
    Mapping m;
    m.steps.assign(299);
    NaturalPhaseFrequencyResponseSource np(&m);
    np.targets.push_back(&t);
    np.realisations.push_back(&r);
    std::vector<ComplexF> out(300);
    np.responses(0, out.data(), 300);
    // Index 0: the ratio's phase at index 1 is not small, so (1, 0).
    EXPECT_EQ(out[0], ComplexF(1.0f, 0.0f));
    EXPECT_NEAR(std::arg(out[4]), 0.3f, 1e-6);
    // An all-zero realisation repeats the previous value.
    EXPECT_EQ(out[5], out[4]);
    // Phase tapers from index 249 and is zero at 256; the magnitude stays.
    EXPECT_NEAR(std::arg(out[248]), 0.3f, 1e-6);
    EXPECT_NEAR(std::arg(out[252]), 0.3f * (1.0f - 16.0f / 64.0f), 1e-6);
    EXPECT_NEAR(std::arg(out[256]), 0.0f, 1e-7);
    EXPECT_NEAR(std::abs(out[256]), 2.0f, 1e-6);
    // Past 256 the taper stays at zero phase instead of turning negative.
    EXPECT_NEAR(std::arg(out[280]), 0.0f, 1e-7);
    // Reads one index at a time give the same values.
    np.lastValue = {1.0, 0.0};
    for (int i = 0; i < 8; ++i) {
        ComplexF v;
        np.responseAt(&v, i);
        EXPECT_EQ(v, out[size_t(i)]) << i;
    }
}

// Where the realisation is far from zero the ratio plays as it is: points
// whose divisors are complex (two at a time) and real or imaginary (the
// library's path) give the library's quotients, through granules of every size.
TEST(EQResponseSources, NaturalPhaseRatiosAreTheLibrarysQuotients) {
    std::mt19937 g(3);
    std::uniform_real_distribution<float> magnitude(0.1f, 10.0f), phase(-3.1f, 3.1f);
    std::vector<std::complex<float>> target(257), real(257);
    for (size_t i = 0; i < target.size(); ++i) {
        target[i] = i % 11 == 0 ? ComplexF(0.0f, 0.0f) : std::polar(magnitude(g), phase(g));
        const float r = magnitude(g);
        real[i] = i % 3 == 0 ? ComplexF(r, 0.0f) : i % 7 == 0 ? ComplexF(0.0f, -r) : std::polar(r, phase(g));
    }
    TableResponse t(target), r(real);
    Mapping m;
    m.logarithmic.assign(false);
    m.steps.assign(256);
    for (const int granule : {257, 64, 5, 1}) {
        SCOPED_TRACE(granule);
        NaturalPhaseFrequencyResponseSource np(&m);
        np.targets.push_back(&t);
        np.realisations.push_back(&r);
        std::vector<ComplexF> out(257);
        for (int i = 0; i < 257; i += granule) np.responses(i, out.data() + i, std::min(granule, 257 - i));
        for (size_t i = 1; i < 249; ++i) {
            const std::complex<double> one(1.0, 0.0);
            const std::complex<double> q =
                one * std::complex<double>(target[i]) / (one * std::complex<double>(real[i]));
            const ComplexF want(float(q.real()), float(q.imag()));
            ASSERT_EQ(std::memcmp(&out[i], &want, sizeof want), 0) << "point " << i;
        }
    }
}

TEST(EQResponseSources, NaturalPhaseRatioComputesEachBandOncePerDesign) {
    // Cached bands, as the equalizer's are; each index asked for in granules
    // of 64 (the kernel's), several times over.
    class BandResponse : public CachedDiscreteFrequencyResponseSource {
    public:
        BandResponse(Mapping* m, float s) : CachedDiscreteFrequencyResponseSource(m), skew(s) { invalidate(); }
        void computeResponse(ComplexF* out, int32_t i) override {
            ++computed;
            *out = ComplexF(1.0f + skew * float(i) * 0.01f, skew - 0.003f * float(i));
        }
        float skew;
        int computed = 0;
    };
    Mapping m;
    m.logarithmic.assign(false);
    m.lower.assign(0.0f);
    m.upper.assign(24000.0f);
    m.steps.assign(256);
    for (int i = 0; i < m.size(); ++i) m.frequencyAt(i);
    std::vector<std::unique_ptr<BandResponse>> bands;
    NaturalPhaseFrequencyResponseSource np(&m);
    for (int b = 0; b < 6; ++b) {
        bands.push_back(std::make_unique<BandResponse>(&m, 0.1f * float(b + 1)));
        bands.push_back(std::make_unique<BandResponse>(&m, 0.07f * float(b + 1)));
        np.targets.push_back(bands[bands.size() - 2].get());
        np.realisations.push_back(bands.back().get());
    }
    const int points = m.size();
    std::vector<ComplexF> whole(static_cast<size_t>(points)), granular(static_cast<size_t>(points));
    np.responses(0, whole.data(), points);
    for (int pass = 0; pass < 3; ++pass) {
        np.lastValue = {1.0, 0.0};
        for (int first = 0; first < points; first += 64)
            np.responses(first, granular.data() + first, std::min(64, points - first));
        for (int i = 0; i < points; ++i) ASSERT_EQ(granular[size_t(i)], whole[size_t(i)]) << pass << " " << i;
    }
    for (const auto& b : bands) EXPECT_EQ(b->computed, points);

    // The ratio is the complex products' quotient, bit for bit.
    for (int i : {1, 63, 64, 65, 200}) {
        std::complex<double> num(1.0, 0.0), den(1.0, 0.0);
        ComplexF v;
        for (size_t t = 0; t < np.targets.size(); ++t) {
            np.targets[t]->responseAt(&v, i);
            num *= std::complex<double>(v.real(), v.imag());
            np.realisations[t]->responseAt(&v, i);
            den *= std::complex<double>(v.real(), v.imag());
        }
        const std::complex<double> r = num / den;
        EXPECT_EQ(whole[size_t(i)], ComplexF(float(r.real()), float(r.imag()))) << i;
    }

    // A redesigned band is computed anew, once, and the ratio follows it.
    bands[4]->skew = 0.5f;
    bands[4]->invalidate();
    np.lastValue = {1.0, 0.0};
    np.responses(0, granular.data(), points);
    EXPECT_EQ(bands[4]->computed, 2 * points);
    EXPECT_EQ(bands[0]->computed, points);
    EXPECT_NE(granular[100], whole[100]);
}

TEST(EQResponseSources, NaturalPhaseKeptProductsMatchFreshOnes) {
    // One source keeps the products of the leading unchanged pairs, the
    // other multiplies every pair each time; both read the same bands, in
    // granules, while pairs change between readings and within one.
    class BandResponse : public CachedDiscreteFrequencyResponseSource {
    public:
        BandResponse(Mapping* m, float s) : CachedDiscreteFrequencyResponseSource(m), skew(s) { invalidate(); }
        void computeResponse(ComplexF* out, int32_t i) override {
            *out = ComplexF(1.0f + skew * float(i) * 0.01f, skew - 0.003f * float(i));
        }
        float skew;
    };
    Mapping m;
    m.logarithmic.assign(false);
    m.steps.assign(256);
    for (int i = 0; i < m.size(); ++i) m.frequencyAt(i);
    constexpr int kPairs = 8;
    std::vector<std::unique_ptr<BandResponse>> targets, realisations;
    NaturalPhaseFrequencyResponseSource kept(&m), fresh(&m);
    kept.reserveKeptProducts(m.size());
    for (int b = 0; b < kPairs; ++b) {
        targets.push_back(std::make_unique<BandResponse>(&m, 0.1f * float(b + 1)));
        realisations.push_back(std::make_unique<BandResponse>(&m, 0.07f * float(b + 1)));
        for (auto* np : {&kept, &fresh}) {
            np->targets.push_back(targets.back().get());
            np->realisations.push_back(realisations.back().get());
        }
    }
    const auto redesign = [&](int pair, float skew) {
        targets[size_t(pair)]->skew = skew;
        targets[size_t(pair)]->invalidate();
    };
    struct Reading {
        int changedPair;     // -1: none
        int changeAtGranule; // 0: before the reading
    };
    const Reading readings[] = {{-1, 0}, {-1, 0}, {5, 0}, {5, 0}, {5, 0}, {2, 0}, {7, 0},
                                {-1, 0}, {1, 2},  {6, 3}, {6, 0}, {0, 0}, {-1, 0}};
    const int points = m.size();
    std::vector<ComplexF> a(static_cast<size_t>(points)), b(static_cast<size_t>(points));
    int step = 0;
    for (const Reading& r : readings) {
        ++step;
        kept.lastValue = fresh.lastValue = {1.0, 0.0};
        for (int first = 0, granule = 0; first < points; first += 48, ++granule) {
            if (r.changedPair >= 0 && granule == r.changeAtGranule) redesign(r.changedPair, 0.05f * float(step));
            const int n = std::min(48, points - first);
            kept.responses(first, a.data() + first, n);
            fresh.responses(first, b.data() + first, n);
        }
        for (int i = 0; i < points; ++i) ASSERT_EQ(a[size_t(i)], b[size_t(i)]) << step << " " << i;
    }
    // Untracked values are multiplied every time.
    TableResponse table(std::vector<std::complex<float>>(size_t(points), {2.0f, 0.5f}));
    kept.targets[3] = fresh.targets[3] = &table;
    for (const float re : {2.0f, 3.0f}) {
        for (auto& v : table.values) v = {re, 0.5f};
        kept.lastValue = fresh.lastValue = {1.0, 0.0};
        kept.responses(0, a.data(), points);
        fresh.responses(0, b.data(), points);
        for (int i = 0; i < points; ++i) ASSERT_EQ(a[size_t(i)], b[size_t(i)]) << re << " " << i;
    }
}

TEST(EQResponseSources, NaturalPhaseProductsReadInPlaceKeepTheirBits) {
    // Cached bands are multiplied in place, eight or four points at a time;
    // the same bands behind a wrapper without a cache to read are
    // multiplied pair by pair from copies. Their ratios agree bit for bit
    // through granules of every size, kept products, redesigns, a product
    // that needs std::complex's recovery of infinities and a zero
    // denominator.
    class BandResponse : public CachedDiscreteFrequencyResponseSource {
    public:
        BandResponse(Mapping* m, float s) : CachedDiscreteFrequencyResponseSource(m), skew(s) { invalidate(); }
        void computeResponse(ComplexF* out, int32_t i) override {
            for (const auto& [index, v] : pinned)
                if (index == i) {
                    *out = v;
                    return;
                }
            *out = ComplexF(1.0f + skew * std::sin(0.05f * float(i)), skew - 0.003f * float(i));
        }
        float skew;
        std::vector<std::pair<int32_t, ComplexF>> pinned;
    };
    class Opaque : public DiscreteFrequencyResponseSource {
    public:
        explicit Opaque(DiscreteFrequencyResponseSource* s) : DiscreteFrequencyResponseSource(s->mapping), inner(s) {}
        void responseAt(ComplexF* out, int32_t i) override { inner->responseAt(out, i); }
        void responses(int32_t i, ComplexF* out, int32_t n) override { inner->responses(i, out, n); }
        float powerAt(int32_t i) override { return inner->powerAt(i); }
        void powers(int32_t i, float* out, int32_t n) override { inner->powers(i, out, n); }
        DiscreteFrequencyResponseSource* inner;
    };
    Mapping m;
    m.logarithmic.assign(false);
    m.steps.assign(256);
    for (int i = 0; i < m.size(); ++i) m.frequencyAt(i);
    constexpr int kPairs = 7;
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::unique_ptr<BandResponse>> bands;
    std::vector<std::unique_ptr<Opaque>> wrapped;
    NaturalPhaseFrequencyResponseSource inPlace(&m), copied(&m);
    inPlace.reserveKeptProducts(m.size());
    copied.reserveKeptProducts(m.size());
    for (int b = 0; b < 2 * kPairs; ++b) {
        bands.push_back(std::make_unique<BandResponse>(&m, 0.04f * float(b + 1)));
        wrapped.push_back(std::make_unique<Opaque>(bands.back().get()));
        (b % 2 ? inPlace.realisations : inPlace.targets).push_back(bands.back().get());
        (b % 2 ? copied.realisations : copied.targets).push_back(wrapped.back().get());
    }
    // Pair 5's target makes the numerator (inf, inf); times pair 6's (1, 0)
    // that comes out (NaN, NaN) plainly and (inf, inf) recovered. Pair 2's
    // realisation makes a zero denominator.
    for (const int32_t index : {10, 133, 255}) {
        bands[10]->pinned.push_back({index, {inf, 0.0f}});
        bands[12]->pinned.push_back({index, {1.0f, 0.0f}});
    }
    bands[5]->pinned.push_back({70, {0.0f, 0.0f}});
    for (auto& band : bands) band->invalidate();
    const int points = m.size();
    const int granules[][3] = {{257, 257, 257}, {64, 64, 64}, {5, 1, 7}, {3, 61, 2}, {48, 48, 48}};
    std::vector<ComplexF> a(static_cast<size_t>(points)), b(static_cast<size_t>(points));
    int reading = 0;
    // Eight-point registers, four-point ones, none.
    for (const int widest : {8, 4, 0}) {
        biquad::allowAvx512(widest == 8);
        biquad::allowAvx(widest >= 4);
        for (const auto& sizes : granules) {
            ++reading;
            // Pair 3's target changes between readings: the pairs before it are kept.
            if (reading % 2 == 0) {
                bands[6]->skew = 0.01f * float(reading);
                bands[6]->invalidate();
            }
            for (size_t w = 0; w < wrapped.size(); ++w) wrapped[w]->valuesRevision = bands[w]->valuesRevision;
            inPlace.lastValue = copied.lastValue = {1.0, 0.0};
            for (int first = 0, g = 0; first < points; ++g) {
                const int n = std::min(sizes[g % 3], points - first);
                inPlace.responses(first, a.data() + first, n);
                copied.responses(first, b.data() + first, n);
                first += n;
            }
            for (int i = 0; i < points; ++i)
                ASSERT_EQ(std::memcmp(&a[size_t(i)], &b[size_t(i)], sizeof(ComplexF)), 0) << reading << " " << i;
        }
    }
    biquad::allowAvx512(true);
    biquad::allowAvx(true);
    // The recovered products reach the ratio, where plain ones give NaN in both parts.
    for (const size_t i : {10u, 133u}) EXPECT_FALSE(std::isnan(a[i].real()) && std::isnan(a[i].imag())) << i;
}
