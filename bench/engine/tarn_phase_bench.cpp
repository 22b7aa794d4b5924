// Natural- and linear-phase band chains on their own, stereo at 48 kHz with
// 24 bells: the convolution, and the kernel recomputed without pause as a
// dynamic band makes it. Slices of 256 samples; worst_slice_ratio is the
// slowest slice over the mean one, the slowest taken as the least of each
// iteration's slowest: a slice that is heavy by design recurs in every
// iteration (a kernel update comes round several times in 64 slices), while
// the shared machine's preemptions do not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "dsp/filters/eq_filter.h"
#include "engine/tarn_phase.h"

namespace {

// Each benchmark row runs through runChains, which builds 24 bands, wires them into one response
// and one convolver per channel, and pulls the same noise through both convolvers slice by slice.
// Both channels share the band objects, so redesigning a band reaches both. An untimed warm-up
// precedes the timed loop, which reads the clock around each slice to get the mean and the worst.
// Responses, terms and convolvers are handed raw pointers, so what they point to is declared
// before them.
constexpr int kSlice = 256;
constexpr int kSlicesPerIteration = 64;
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

// The linear-phase response is given the address of this band's own prototype, so a band must stay
// where it was built; runChains holds each one through a unique_ptr, and growing the vector moves
// only the pointers.
struct BenchBand {
    BenchBand(PhaseConfigurations& c, int b, bool natural) {
        const float scale = float(kTwoPi / kRate);
        // Steps of about a third of an octave: b = 0 gives 40 Hz, b = 12 about 640 Hz and b = 23
        // about 8.1 kHz.
        const double hz = 40.0 * std::pow(1.26, b);
        setupBandPrototype(AnalogFilterPrototype::Bell, 1.0f, b % 2 ? -6.0f : 6.0f, 1.0f, kTwoPi * hz / kRate,
                           prototype, float(kTwoPi * 640.0 / kRate));
        if (natural) {
            analog = std::make_unique<EQAnalogResponse>(&c.grids[0], scale);
            analog->prototype = prototype;
            analog->invalidate();
            digital = std::make_unique<EQBiquadResponse>(&c.grids[0], scale);
            digital->prototype = prototype;
            digital->invalidate();
        } else {
            magnitude = std::make_unique<EQMagnitudeResponse>(&c.grids[1], &prototype, scale);
        }
    }
    AnalogFilterPrototype prototype;
    // A natural-phase band sets analog and digital, a linear-phase one only magnitude; the rest
    // stay null.
    std::unique_ptr<EQAnalogResponse> analog;
    std::unique_ptr<EQBiquadResponse> digital;
    std::unique_ptr<EQMagnitudeResponse> magnitude;
};

// Redesigns its band (a moving gain) whenever a recomputation starts.
class MovingBand : public LinearPhaseBandTerm {
public:
    explicit MovingBand(BenchBand* b) : band(b) {}
    void refreshForKernel(int64_t position) override {
        // The gain swings between -6 and +6, one cycle per about 62832 positions; position 15708
        // gives nearly +6. The first call also moves the band from about 640 Hz to 1 kHz.
        const float g = 6.0f * float(std::sin(double(position) * 1e-4));
        setupBandPrototype(AnalogFilterPrototype::Bell, 1.0f, g, 1.0f, kTwoPi * 1000.0 / kRate, band->prototype,
                           float(kTwoPi * 640.0 / kRate));
        // The prototype was rewritten in place behind the response's pointer, so the count is
        // zeroed to drop values cached for the previous gain.
        band->magnitude->cachedCount = 0;
    }
    BenchBand* band;
};

void runChains(benchmark::State& state, bool natural, bool dynamic) {
    wave::Environment env;
    env.setSampleRate(float(kRate));
    PhaseConfigurations configs;
    // Must come before the bands, which are built on pointers to its grids.
    configs.rebuild(natural, !natural, 1, kRate);
    std::vector<std::unique_ptr<BenchBand>> bands;
    for (int b = 0; b < 24; ++b) bands.push_back(std::make_unique<BenchBand>(configs, b, natural));
    // Attached only in the dynamic linear-phase row: in a natural-phase band magnitude is null,
    // and refreshForKernel dereferences it.
    MovingBand mover(bands[12].get());
    std::unique_ptr<PhaseChainResponse> responses[2];
    std::unique_ptr<PhaseChainConvolver> chains[2];
    std::unique_ptr<wave::Input> inputs[2];
    for (int c = 0; c < 2; ++c) {
        responses[c] = std::make_unique<PhaseChainResponse>(&configs, !natural);
        for (auto& b : bands) {
            if (natural) {
                responses[c]->addCorrection(b->analog.get(), b->digital.get());
            } else {
                PhaseChainResponse::Term t;
                t.staticMagnitude = b->magnitude.get();
                if (dynamic && b.get() == bands[12].get()) t.dynamicBand = &mover;
                responses[c]->addTerm(t);
            }
        }
        inputs[c] = std::make_unique<wave::Input>(&env);
        chains[c] =
            std::make_unique<PhaseChainConvolver>(&env, configs.configuration(natural ? 0 : 1), responses[c].get());
        chains[c]->producer()->input = inputs[c].get();
        chains[c]->setContinuous(dynamic);
    }
    std::mt19937 g(1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> in(kSlice * kSlicesPerIteration);
    for (float& v : in) v = d(g);
    float sink = 0.0f;
    // k must stay below 64, as slice 63 reads samples 16128 to 16383, the last in the buffer. Each
    // input is refilled with exactly one slice before its pull, and the environment advances only
    // after both channels have run.
    const auto slice = [&](int k) {
        env.tick();
        for (int c = 0; c < 2; ++c) {
            inputs[c]->data = in.data() + k * kSlice;
            inputs[c]->remaining = kSlice;
            sink += chains[c]->producer()->pull(kSlice)->data[0];
        }
        env.advance(kSlice);
    };
    // Until the first kernels are in place.
    for (int k = 0; k < 2000; ++k) slice(k % kSlicesPerIteration);
    double worst = 0.0, total = 0.0;
    int64_t slices = 0;
    bool first = true;
    for (auto _ : state) {
        double iterationWorst = 0.0;
        for (int k = 0; k < kSlicesPerIteration; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            slice(k);
            const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
            iterationWorst = std::max(iterationWorst, ns);
            total += ns;
            ++slices;
        }
        // The first iteration has to seed the minimum, since worst starts at 0 and would stay
        // there. Iteration worsts of 90, 40 and 45 give 40.
        worst = first ? iterationWorst : std::min(worst, iterationWorst);
        first = false;
        benchmark::DoNotOptimize(sink);
    }
    const double frames = double(state.iterations()) * kSlice * kSlicesPerIteration;
    // A rate divides by the elapsed time and the inversion turns that into time per unit: 163840
    // frames in 16.384 ms read as 100 ns. One frame covers both channels.
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["worst_slice_ratio"] = slices > 0 ? worst / (total / double(slices)) : 0.0;
}

void NaturalPhaseChains24Bells(benchmark::State& state) { runChains(state, true, false); }
void LinearPhaseChains24Bells(benchmark::State& state) { runChains(state, false, false); }
void LinearPhaseChains24BellsRecomputing(benchmark::State& state) { runChains(state, false, true); }

} // namespace

BENCHMARK(NaturalPhaseChains24Bells)->Unit(benchmark::kMicrosecond);
BENCHMARK(LinearPhaseChains24Bells)->Unit(benchmark::kMicrosecond);
BENCHMARK(LinearPhaseChains24BellsRecomputing)->Unit(benchmark::kMicrosecond);
