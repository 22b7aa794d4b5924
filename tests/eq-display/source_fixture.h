// Synthetic spectra for the analyzer tests: a SpectrumSource of a chosen FFT
// size whose magnitudes and frame counter the test sets, logging its lock
// calls; and presenters whose frame timer runs on a hand-driven clock.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/fourier/analyzer.h"
#include "eq-display/analyzer/presenter.h"
#include "gui/ui_fixture.h"

namespace eqtest {

class FakeSpectrumSource : public SpectrumSource {
public:
    explicit FakeSpectrumSource(int32_t n, std::vector<std::string>* l = nullptr, std::string id = "source")
        : log(l), name(std::move(id)) {
        resize(n);
    }
    void lock() override {
        ++locks;
        ++depth;
        if (log) log->push_back(name + ".lock");
    }
    void unlock() override {
        ++unlocks;
        --depth;
        if (log) log->push_back(name + ".unlock");
    }
    const float* data() override {
        if (log) log->push_back(name + ".read");
        readsOutsideLock += depth > 0 ? 0 : 1;
        return magnitudes.data();
    }
    int32_t size() override { return fftSize; }
    int32_t counter() override { return frame; }

    // N/2 + 1 bins at zero, as the analyzer holds them.
    void resize(int32_t n) {
        fftSize = n;
        magnitudes.assign(std::size_t(n > 0 ? n / 2 + 1 : 1), 0.0f);
    }
    void fill(float m) { magnitudes.assign(magnitudes.size(), m); }
    void setDb(int32_t bin, float db) { magnitudes[std::size_t(bin)] = std::pow(10.0f, db / 20.0f); }
    // Every bin at `db`.
    void fillDb(float db) { fill(std::pow(10.0f, db / 20.0f)); }
    void newFrame() { ++frame; }

    std::vector<std::string>* log;
    std::string name;
    std::vector<float> magnitudes;
    int32_t fftSize = 0;
    int32_t frame = 0;
    int32_t locks = 0;
    int32_t unlocks = 0;
    int32_t depth = 0;
    int32_t readsOutsideLock = 0;
};

// The display column whose frequency is `hz` on a presenter's geometry.
inline double columnOf(const SpectrumPresenter& p, double hz) {
    return (std::log2(hz) - p.minFrequency.value) * double(p.binCount.value - 1) /
           (double(p.maxFrequency.value) - p.minFrequency.value);
}

// A presenter over `source` whose frame timer is `clock`.
inline std::unique_ptr<SpectrumPresenter> makePresenter(SpectrumSource* source, guitest::FakeClock& clock,
                                                        int32_t width = 600) {
    auto p = std::make_unique<SpectrumPresenter>(source, new guitest::FakeIntervalTimer(clock));
    p->binCount.set(width);
    return p;
}

// Runs `frames` updates of `ms` each; with `fresh` every update sees a new frame.
inline void run(SpectrumPresenter& p, FakeSpectrumSource& s, guitest::FakeClock& clock, int32_t frames, int32_t ms = 16,
                bool fresh = true) {
    for (int32_t i = 0; i < frames; ++i) {
        clock.now += uint32_t(ms);
        if (fresh) s.newFrame();
        s.lock();
        p.update(ms);
        s.unlock();
    }
}

inline float outputAt(SpectrumPresenter& p, int32_t column) {
    int32_t count;
    float floor, tilt;
    return p.levels(count, floor, tilt)[column];
}

} // namespace eqtest
