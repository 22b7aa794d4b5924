// Bands copied to the clipboard as text presets and pasted back: where the
// copies land, which clipboard texts enable "Paste", and what a damaged text
// leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "menu_fixture.h"

namespace {

using Curve = EQController::Curve;
using menutest::MenuFixture;

// Wide enough that a quarter octave moves a handle more than 16 px.
constexpr float kWide = 1200.0f;

// Frequency values are octaves (log2 of Hz), so the axis span is already an octave count and no
// logarithm is needed here.
float pixelsPerOctave(MenuFixture& f) {
    EQController& c = *f.controller;
    return c.plotWidth() / (c.maxFrequency.value - c.minFrequency.value);
}

// Copy and Paste go through the menu with no host reset between them, so an edit or undo step made
// by Copy would also fail the one-edit check at the end.
TEST(BandClipboard, APastedCopyMovesClearOfItsOriginal) {
    struct Case {
        const char* name;
        float secondBandOctaves; // a band that blocks the first step; 0: none
        bool atTop;              // the original sits at the highest frequency
        float shift;
    };
    const Case cases[] = {
        {"quarter octave up", 0.0f, false, 0.25f},
        {"past a blocking band", 0.25f, false, 0.5f},
        {"down from the top", 0.0f, true, -0.25f},
    };
    for (const Case& c : cases) {
        MenuFixture f(1, kWide);
        // The expected shifts are whole quarter-octave steps, which relies on one step being wider
        // than 16 px. On a narrower plot the table would not apply, so the test stops here.
        ASSERT_GT(pixelsPerOctave(f) * 0.25f, 16.0f);
        f.useBand(0, 1000.0f, 3.0f);
        if (c.atTop) f.setSlot(0, Curve::FrequencySlot, f.set(0).frequency.maximum());
        if (c.secondBandOctaves != 0.0f) {
            f.useBand(1, 1000.0f, 3.0f);
            // Placed relative to band 0's stored value, so it sits exactly where the first step
            // would land and the copy has to go on to 0.5.
            f.setSlot(1, Curve::FrequencySlot, f.set(0).frequency.value() + c.secondBandOctaves);
        }
        f.open(0, {"Copy"});
        EXPECT_EQ(f.undoSteps(), 0) << c.name;
        f.open(-1, {"Paste"});
        // The copy takes the first unused band: 1 normally, 2 when band 1 is the blocker.
        const int32_t pasted = c.secondBandOctaves != 0.0f ? 2 : 1;
        ASSERT_EQ(f.set(pasted).used.value(), 1.0f) << c.name;
        EXPECT_EQ(f.set(pasted).frequency.value(), f.set(0).frequency.value() + c.shift) << c.name;
        EXPECT_EQ(f.set(pasted).gain.value(), 3.0f) << c.name;
        EXPECT_TRUE(f.band(pasted).selected.value) << c.name;
        EXPECT_EQ(f.set(0).used.value(), 1.0f) << c.name;
        f.expectOneEdit();
    }
}

// Unlike a paste on empty space, the copied bands are still selected here. They give up their
// places, so the copies need no shift and the count stays 3 instead of becoming 6.
TEST(BandClipboard, PastingOverTheCopiedSelectionReplacesItUnmoved) {
    MenuFixture f(1, kWide);
    const float gains[] = {2.0f, -4.0f, 6.0f};
    for (int32_t b = 0; b < 3; ++b) {
        // The bands lie at 200, 800 and 1400 Hz.
        f.useBand(b, 200.0f * float(b * 3 + 1), gains[b]);
        f.band(b).selected.assign(true);
    }
    f.controller->currentBand.assign(1);
    float frequencies[3];
    // Read before the paste, which overwrites these bands; the comparison below is exact, so even
    // a small shift would show.
    for (int32_t b = 0; b < 3; ++b) frequencies[b] = f.set(b).frequency.value();

    f.open(1, {"Copy"});
    f.open(1, {"Paste"});
    EXPECT_EQ(f.controller->usedBandCount(), 3);
    EXPECT_TRUE(f.delegate().messageBoxes.empty());
    for (int32_t b = 0; b < 3; ++b) {
        EXPECT_EQ(f.set(b).frequency.value(), frequencies[b]) << b;
        EXPECT_EQ(f.set(b).gain.value(), gains[b]) << b;
        EXPECT_TRUE(f.band(b).selected.value) << b;
    }
    f.expectOneEdit();
}

TEST(BandClipboard, CutCopiesThenDeletes) {
    MenuFixture f;
    f.useBand(3, 500.0f, -5.0f);
    f.open(3, {"Cut"});
    EXPECT_EQ(f.controller->usedBandCount(), 0);
    // This also moves the undo mark forward, and the deletion counts as one step of its own.
    f.expectOneEdit();
    f.open(-1, {"Paste"});
    // The band was cut from slot 3 but comes back in slot 0, the first free one: the text does not
    // bring its old slot along.
    ASSERT_EQ(f.set(0).used.value(), 1.0f);
    EXPECT_EQ(f.set(0).gain.value(), -5.0f);
}

TEST(BandClipboard, OnlyABandPresetHeaderEnablesPaste) {
    // A fixed seed keeps the 10 MiB of noise the same on each run.
    std::mt19937 random(7);
    std::string noise(10u << 20, '\0');
    for (char& ch : noise) ch = char(random() & 0xff);
    MenuFixture source;
    source.useBand(0, 1000.0f, 3.0f);
    source.open(0, {"Copy"});
    const std::string band = source.delegate().clipboard;
    std::string otherSignature = band;
    // The offset 10 skips the length of "Signature=" itself. Four characters replace four, so the
    // rest of the preset stays intact.
    otherSignature.replace(otherSignature.find("Signature=") + 10, 4, "Xyzw");

    struct Case {
        const char* name;
        std::string text;
        bool enabled;
    };
    // The cases share one fixture, and the rejected ones expect one used band and no undo step.
    // The valid preset really pastes, so it has to stay last.
    const Case cases[] = {
        {"empty", "", false},
        {"foreign text", "Some notes about the mix", false},
        {"random bytes", noise, false},
        {"invalid UTF-8", "\xff\xfe\xc3[Band]\n\x80\x81=\xfe\n", false},
        {"another signature", otherSignature, false},
        {"band", band, true},
    };
    MenuFixture f;
    f.useBand(0, 2000.0f, -3.0f);
    for (const Case& c : cases) {
        f.delegate().clipboard = c.text;
        f.resetHost();
        // The fixture picks the entry by visibility and text, not by its enabled state, so a
        // disabled Paste is still chosen and must have no effect.
        f.open(0, {"Paste"});
        ASSERT_NE(f.item("Paste"), nullptr);
        EXPECT_EQ(f.item("Paste")->enabled.value, c.enabled) << c.name;
        if (!c.enabled) {
            EXPECT_TRUE(f.host.gestures.empty()) << c.name;
            EXPECT_EQ(f.undoSteps(), 0) << c.name;
            EXPECT_EQ(f.controller->usedBandCount(), 1) << c.name;
        }
    }
}

TEST(BandClipboard, ADamagedPresetStopsThePasteWithTheLoadersMessage) {
    MenuFixture f;
    f.useBand(0, 100.0f, 6.0f);
    f.useBand(1, 1000.0f, -2.0f);
    f.band(1).selected.assign(true);
    f.open(1, {"Copy"});
    const std::string good = f.delegate().clipboard;
    std::string damaged = good;
    // The leading line break ties the match to the start of a line, so a longer name ending in
    // Gain is not hit. The replacement only turns the equals sign into a space.
    const std::size_t gain = damaged.find("\nGain=");
    ASSERT_NE(gain, std::string::npos);
    damaged.replace(gain, 6, "\nGain ");

    // The state before the paste is the undo record to return to.
    f.controller->currentBand.assign(0);
    f.frame->pushUndoSnapshot(-1);
    // Counts the snapshot just pushed as already checked, so that the one-edit check sees the
    // paste alone.
    f.undoChecked = f.undoSteps();
    f.delegate().clipboard = good + damaged;
    f.controller->pasteBands();

    ASSERT_EQ(f.delegate().messageBoxes.size(), 1u);
    EXPECT_EQ(f.delegate().messageBoxes[0].text, "Could not paste EQ band\nInvalid file format.");
    // Band 0 made room; the first preset landed there, the damaged one nowhere.
    EXPECT_EQ(f.controller->usedBandCount(), 2);
    EXPECT_EQ(f.set(0).used.value(), 1.0f);
    EXPECT_EQ(f.set(0).gain.value(), -2.0f);
    // Slot 2 is the next free band, where the damaged preset would have gone.
    EXPECT_EQ(f.set(2).used.value(), 0.0f);
    f.expectOneEdit();

    // One step back undoes both the removal of band 0 and the preset that landed in it. The
    // controller is then refreshed by hand.
    f.plugin.undoHistory->step(-1);
    f.controller->parameterChanged(-1);
    EXPECT_EQ(f.set(0).gain.value(), 6.0f);
    EXPECT_EQ(f.set(0).frequency.value(), std::log2(100.0f));
    EXPECT_EQ(f.controller->usedBandCount(), 2);
}

TEST(BandClipboard, APresetWithAnUnknownNameLeavesItsBandFree) {
    MenuFixture f;
    f.useBand(0, 1000.0f, 4.0f);
    f.open(0, {"Copy"});
    f.controller->currentBand.assign(-1);
    // The bad line comes after a complete preset, so the values before it are valid and the band
    // must still end up unused.
    f.delegate().clipboard += "Bogus=1\n";
    f.resetHost();
    f.controller->pasteBands();
    ASSERT_EQ(f.delegate().messageBoxes.size(), 1u);
    EXPECT_EQ(f.delegate().messageBoxes[0].text, "Could not paste EQ band\nUnknown parameter: Bogus");
    EXPECT_EQ(f.controller->usedBandCount(), 1);
    EXPECT_EQ(f.set(1).used.value(), 0.0f);
    // Gestures begun before the error was found must be closed as well.
    EXPECT_TRUE(f.host.balanced());
}

TEST(BandClipboard, MorePresetsThanFreeBandsFillThemSilently) {
    MenuFixture f;
    f.useBand(0, 100.0f, 1.0f);
    f.useBand(1, 1000.0f, 2.0f);
    f.open(1, {"Copy"});
    std::string thirty;
    // Two bands are in use, which leaves 22 of 24 free; the last 8 of the 30 presets are dropped
    // without a message.
    for (int32_t i = 0; i < 30; ++i) thirty += f.delegate().clipboard;
    f.delegate().clipboard = thirty;
    f.controller->currentBand.assign(-1);
    f.open(-1, {"Paste"});
    EXPECT_EQ(f.controller->usedBandCount(), 24);
    EXPECT_TRUE(f.delegate().messageBoxes.empty());
    EXPECT_TRUE(f.host.balanced());
}

} // namespace
