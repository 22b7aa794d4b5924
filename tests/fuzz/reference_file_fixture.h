// The presenter the reference file fuzzer loads into, shared with its seed
// maker: the first input byte chooses the presenter's FFT size and mode, the
// rest is the file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/fourier/analyzer.h"
#include "eq-display/analyzer/presenter.h"

namespace referencefuzz {

// A source of a fixed size; its frame counter moves only when told.
class FixedSource : public SpectrumSource {
public:
    explicit FixedSource(int32_t n) : fftSize(n), magnitudes(std::size_t(n / 2 + 1), 0.001f) {}
    void lock() override {}
    void unlock() override {}
    const float* data() override { return magnitudes.data(); }
    int32_t size() override { return fftSize; }
    int32_t counter() override { return frame; }

    int32_t fftSize;
    int32_t frame = 1;
    std::vector<float> magnitudes;
};

inline constexpr int32_t kSizes[4] = {1024, 4096, 8192, 32768};

struct Setup {
    explicit Setup(uint8_t choice)
        : source(kSizes[(choice >> 1) & 3]), presenter(std::make_unique<SpectrumPresenter>(&source)) {
        presenter->binCount.set(choice & 8 ? 1 : 400);
        presenter->sampleRate.set(choice & 16 ? 48000.0f : 44100.0f);
        presenter->tilt.set(choice & 32 ? 4.5f : 0.0f);
        presenter->accumulate.set((choice & 1) != 0);
        source.lock();
        presenter->update(16);
        source.unlock();
    }
    // The byte that gives this set-up.
    static uint8_t choice(int32_t sizeIndex, bool accumulate, bool narrow, bool rate48k, bool tilted) {
        return uint8_t((accumulate ? 1 : 0) | (sizeIndex << 1) | (narrow ? 8 : 0) | (rate48k ? 16 : 0) |
                       (tilted ? 32 : 0));
    }

    FixedSource source;
    std::unique_ptr<SpectrumPresenter> presenter;
};

} // namespace referencefuzz
