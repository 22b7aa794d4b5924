/*
 * Converts one fitted filter band into the stored parameter values of an EQ band.
 */
#include "interface/eq-match/matched_band.h"

#include <algorithm>
#include <cmath>

#include "dsp/filters/eq_filter.h"
#include "interface/eq-match/eq_match_engine.h"

MatchedBandValues matchedBandValues(const AnalogFilterPrototype& band) {
    MatchedBandValues v;
    v.shape = int32_t(band.shape);

    // A searched order a rounding step off a whole number still means that slope.
    float order = band.order;
    // An order of 1.9995 becomes 2; 1.99 stays as it is.
    const float whole = std::round(order);
    if (std::fabs(order - whole) <= 0.001f) order = whole;
    const float orderUnits = std::clamp(slopeToParameterValue(6.0f * order), -1.0f, 8.0f);
    v.slope = orderUnits + 1.0f;

    v.frequency = float(std::log2(band.w));
    v.gain = bandGainDecibels(band.gain);

    const float q = band.designQ;
    // For shelf shapes, a design Q of 0.125, 0.7071 or 4 gives 0.025, 1 or 40.
    const float shownQ =
        usesShelfQ(band.shape) ? std::pow(40.0f, 2.0f * std::log2(8.0f * q) / 5.0f - 1.0f) : q / analog::R;
    v.q = qUnwarp(shownQ);
    return v;
}
