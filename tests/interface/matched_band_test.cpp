/*
 * Checks how matchedBandValues() turns an analog filter prototype into a band's stored values. The
 * band() helper designs the prototype and sets its frequency. The tests then compare q, slope,
 * gain and frequency on their stored scales, and use qWarp() and slopeParameterToDbPerOctave() to
 * check what the user would read.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/filters/eq_filter.h"
#include "interface/eq-match/matched_band.h"

namespace {

using Shape = AnalogFilterPrototype::Shape;

AnalogFilterPrototype band(Shape shape, float order, float gain, float q, double hz) {
    AnalogFilterPrototype p(shape, order, gain);
    p.design(0, shape, order, q, gain);
    p.setFrequency(hz);
    return p;
}

} // namespace

TEST(MatchedBandValues, QReadsAsTheBandsQ) {
    // A bell's design Q 1/sqrt(2) is the band's Q 1; a shelf's Q 1 reads 40^0.2.
    const MatchedBandValues bell = matchedBandValues(band(Shape::Bell, 2, 2.0f, analog::R, 1000.0));
    // The stored q is a position on a scale, not the Q itself: 0.5 reads as Q 1 and 0.6 as 40^0.2
    // = 2.091, both of which fit 40^(2q - 1).
    EXPECT_NEAR(bell.q, 0.5f, 1e-6f);
    EXPECT_NEAR(qWarp(bell.q), 1.0f, 1e-5f);
    const MatchedBandValues shelf = matchedBandValues(band(Shape::HighShelf, 2, 2.0f, 1.0f, 1000.0));
    EXPECT_NEAR(qWarp(shelf.q), 2.0912638f, 2e-5f);
    EXPECT_NEAR(shelf.q, 0.6f, 1e-6f);
    EXPECT_EQ(shelf.shape, int32_t(Shape::HighShelf));
}

TEST(MatchedBandValues, SlopeFromOrder) {
    struct Case {
        float order;
        float slope; // stored value
        float dbPerOct;
    };
    // Each order adds 6 dB/oct, but stored values and orders part above 3: order 8 is stored as 7.
    // An order of 1.9995 snaps to 2, while 2.01 is kept and reads 12.06.
    const Case cases[] = {{1, 1, 6}, {2, 2, 12}, {3, 3, 18}, {8, 7, 48}, {1.9995f, 2, 12}, {2.01f, 2.01f, 12.06f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        const MatchedBandValues v = matchedBandValues(band(Shape::LowCut, c.order, 1.0f, analog::R, 80.0));
        EXPECT_NEAR(v.slope, c.slope, 1e-5f);
        // What the Slope parameter shows for that stored value (order units = stored - 1).
        EXPECT_NEAR(slopeParameterToDbPerOctave(v.slope - 1.0f), c.dbPerOct, 1e-4f);
    }
    // Steeper cuts follow the Slope scale up to 96 dB/oct (order units 8), no further.
    EXPECT_NEAR(matchedBandValues(band(Shape::HighCut, 12, 1.0f, analog::R, 80.0)).slope, 8.0f, 1e-5f);
    // Order 20 would be 120 dB/oct; it is held at the stored value 9, which is order units 8.
    EXPECT_EQ(matchedBandValues(band(Shape::HighCut, 20, 1.0f, analog::R, 80.0)).slope, 9.0f);
}

TEST(MatchedBandValues, GainAndFrequency) {
    struct Case {
        float gain;
        float db;
    };
    // Gains are 20 log10(gain) with a floor of -180 dB: 1e-9 lands on it exactly, 1e-11 would be
    // -220, and 0 has no finite logarithm.
    const Case cases[] = {{0.5f, -6.0206f}, {2.0f, 6.0206f}, {1e-11f, -180.0f}, {1e-9f, -180.0f}, {0.0f, -180.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        AnalogFilterPrototype p = band(Shape::Bell, 2, 1.0f, analog::R, 1000.0);
        // Written after the design, so extreme gains, 0 included, reach only the conversion under
        // test.
        p.gain = c.gain;
        EXPECT_NEAR(matchedBandValues(p).gain, c.db, 1e-4f);
    }
    // The frequency is stored as log2 of the hertz value: log2(1000) = 9.965784.
    EXPECT_NEAR(matchedBandValues(band(Shape::Bell, 2, 1.0f, analog::R, 1000.0)).frequency, 9.965784f, 1e-6f);
}
