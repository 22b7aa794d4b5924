// Loads arbitrary bytes as a reference spectrum file into a presenter (the
// first byte picks the presenter's set-up). Besides crashes and sanitizer
// reports it checks that a refused file leaves the presenter as it was and
// that an accepted one stops the live frames and shows finite levels only.
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "fuzz/reference_file_fixture.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    referencefuzz::Setup setup(data[0]);
    SpectrumPresenter& p = *setup.presenter;
    const std::vector<SpectrumPresenter::Bin> before = p.bins;

    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    BinaryDataReader reader(&in);
    if (!p.loadSpectrum(reader)) {
        require(p.running.value);
        require(p.bins.size() == before.size());
        for (std::size_t j = 0; j < before.size(); ++j)
            require(p.bins[j].level == before[j].level && p.bins[j].value == before[j].value);
        return 0;
    }
    require(!p.running.value);
    require(p.accumulatedFrames >= 9);
    for (const auto& b : p.bins) require(std::isfinite(b.level) && std::isfinite(b.value));
    setup.source.lock();
    p.update(16);
    setup.source.unlock();
    int32_t count;
    float floor, tilt;
    const float* levels = p.levels(count, floor, tilt);
    for (int32_t i = 0; i < count; ++i) require(std::isfinite(levels[i]));
    return 0;
}
