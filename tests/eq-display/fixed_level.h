// A level source that reports one settable value, for a band's dynamic gain.
#pragma once

#include "dsp/fourier/level_meter.h"

namespace eqcontrollertest {

struct FixedLevel : ILevelSource {
    Detection detection() override { return Highest; }
    float level(int32_t) override { return value; }
    void resetPeaks() override {}
    void resetOther() override {}
    float value = 0.0f;
};

} // namespace eqcontrollertest
