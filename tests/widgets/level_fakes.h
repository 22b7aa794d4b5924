// A level source with scripted readings that counts its reads and resets
// and, given a log, appends "<name> level <i>" and "<name> reset" in call order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/fourier/level_meter.h"

namespace widgettest {

class FakeLevelSource : public ILevelSource {
public:
    FakeLevelSource() = default;
    FakeLevelSource(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}

    Detection detection() override { return Highest; }
    float level(int32_t info) override {
        ++reads;
        if (log) log->push_back(name + " level " + std::to_string(info));
        return info >= 0 && info < 5 ? readings[info] : -180.0f;
    }
    void resetPeaks() override {
        ++resets;
        if (log) log->push_back(name + " reset");
    }
    void resetOther() override {}

    float readings[5] = {-12.0f, -6.0f, -3.0f, -180.0f, -180.0f};
    int reads = 0;
    int resets = 0;
    std::string name;
    std::vector<std::string>* log = nullptr;
};

} // namespace widgettest
