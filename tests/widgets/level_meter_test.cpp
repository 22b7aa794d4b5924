/*
 * Checks a LevelMeterDisplay by its numbers and its drawn pixels: how levels map to positions, how
 * columns, groups and speaker labels follow the layout, what a tick reads, and when the caches are
 * rebuilt. MeterFixture makes meters from a bare bar image or from a style, hangs them in the root
 * and reads colours back after drawing the tree into a bitmap. Sources go into numbered slots,
 * from 16 for the primary bars and from 0 for the dimmed secondary ones. Readings reach the meter
 * at a tick, so tests set them, call frame() and then look at pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/level_mapping.h"
#include "button_fixture.h"
#include "dsp/chl/layout.h"
#include "gui/bitmap.h"
#include "gui/root_control.h"
#include "gui/widgets/level_meter.h"
#include "level_fakes.h"
#include "support/alloc_counter.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::Bitmap;
using gui::Color;
using gui::LevelDisplay;
using gui::LevelMeterDisplay;
using gui::Orientation;
using gui::Point;
using gui::Rect;

constexpr Color kLitRed{255, 0, 0, 255};
constexpr Color kLitGreen{0, 200, 0, 255};
constexpr Color kUnlitGrey{60, 60, 60, 255};
constexpr Color kEndBlue{0, 0, 255, 255};
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Meters sit at the root's origin, so root and meter coordinates agree.
struct MeterFixture : ::testing::TestWithParam<float> {
    // `kit` has to stay declared before `target`: members are built in declaration order, and the
    // bitmap takes the kit's device backing. The scale is set before a test makes its first meter.
    explicit MeterFixture(float scale = 1.0f) : target(&kit.ui->deviceBacking) {
        kit.ui->deviceBacking.setSystemScale(scale);
        kit.root->setBounds(0, 0, 400, 400);
    }

    // Returns a new bitmap that the caller has to hand on; hold() gives it to a style's holder and
    // marks it as owned.
    Bitmap* solid(float w, float h, Color c) {
        auto* b = new Bitmap(&kit.ui->deviceBacking);
        b->setLogicalSize(w, h);
        b->clear();
        b->fillRect(Rect(0, 0, w, h), c);
        return b;
    }
    // Releases the holder's earlier image first, which matters where a test replaces one, as
    // meterOfLayout5() does with the grey background.
    static void hold(gui::BitmapHolder& holder, Bitmap* b) {
        holder.release();
        holder.bitmap = b;
        holder.owned = true;
    }

    // A style-less vertical meter w x h whose lit image is solid red.
    LevelMeterDisplay* plainMeter(float w = 20, float h = 100) {
        auto* m = new LevelMeterDisplay(kit.ui.get(), kit.animator.get());
        // Without a style the meter takes its size and orientation from this bitmap, so sizing it
        // also shapes the meter: 100 x 20 gives a horizontal one.
        Bitmap* b = m->barCache();
        b->setLogicalSize(w, h);
        b->clear();
        b->fillRect(Rect(0, 0, w, h), kLitRed);
        m->parent.set(kit.root);
        return m;
    }

    // Full-length lit and unlit images of w x h: lit white (recoloured by the
    // lit gradient), unlit from a plain grey image.
    LevelMeterDisplay::Style* fullLengthStyle(float w, float h) {
        auto* s = new LevelMeterDisplay::Style(kit.ui.get());
        hold(s->meter, solid(w, h, Color{255, 255, 255, 255}));
        hold(s->background, solid(w, h, kUnlitGrey));
        s->litGradient.appendStop(kLitRed, 0.0f);
        s->litGradient.appendStop(kLitGreen, 1.0f);
        return s;
    }

    LevelMeterDisplay* styledMeter(LevelMeterDisplay::Style* s) {
        auto* m = new LevelMeterDisplay(s, kit.animator.get());
        m->parent.set(kit.root);
        return m;
    }

    // Draws before reading, so the colour reflects the meter's present state. Tests also call it
    // with Point() just to have the caches built.
    Color pixel(Point p) {
        drawTree(*kit.ui, target);
        return target.readPixel(p);
    }
    // Whether the lit image (red to green) shows at p rather than the dark
    // unlit image, a blue end or nothing.
    bool lit(Point p) {
        const Color c = pixel(p);
        // Red plus green separates the test colours: 255 and 200 for the lit pair, 60 + 60 = 120
        // for the unlit grey and 0 for the blue.
        return c.alpha > 0 && c.red + c.green > 180;
    }

    // Long enough for exactly one tick of the 60 fps Animator.
    void frame() { kit.frame(20); }
    // Draws what is pending, so that dirty() afterwards reports later changes alone.
    void clearDirty() { kit.root->drawDirtyRegion(&target); }
    bool dirty() { return !kit.root->collectedDirtyRect().isEmpty(); }

    WidgetKit kit;
    Bitmap target;
};

struct ScaledMeterFixture : MeterFixture {
    // GetParam() is static in GoogleTest, so it can be called here before the base is constructed.
    ScaledMeterFixture() : MeterFixture(GetParam()) {}
};

// ----------------------------------------------------------------- mapping

TEST_F(MeterFixture, LevelsMapToSegmentBoundariesOnTheLouderSide) {
    struct Case {
        const char* what;
        Orientation orientation;
        LevelDisplay::LevelDomain domain;
        gui::LevelInterpretation interpretation;
        float origin, ppu, segment, minimum, maximum, size;
        float level, pixel;
    };
    const auto V = Orientation::Vertical, Hz = Orientation::Horizontal;
    const auto S = LevelDisplay::ScaleDomain, R = LevelDisplay::RangeDomain;
    const auto dB = gui::DecibelLevels, lin = gui::LinearLevels;
    // In ScaleDomain a vertical position is origin - level * ppu and a horizontal one origin +
    // level * ppu: 6 + 40 = 46 and 60 - 40 = 20. Between boundaries decibels go to the louder side
    // and linear levels to the other: 0.3 gives 4.8, hence 4 or 6, and horizontally -10.3 gives
    // 18.8, hence 20 or 18. RangeDomain spreads minimum to maximum over size - 1 pixels, so 0.5 in
    // -1..1 lies a quarter of 100 from the top, at 25.
    const Case cases[] = {
        {"vertical dB", V, S, dB, 6, 4, 2, -1, 1, 100, -10.0f, 46},
        {"vertical dB above 0", V, S, dB, 6, 4, 2, -1, 1, 100, 1.0f, 2},
        {"vertical dB snaps down", V, S, dB, 6, 4, 2, -1, 1, 100, 0.3f, 4},
        {"vertical linear snaps up", V, S, lin, 6, 4, 2, -1, 1, 100, 0.3f, 6},
        {"vertical range", V, R, dB, 0, 4, 1, -1, 1, 101, 0.5f, 25},
        {"vertical range middle", V, R, dB, 0, 4, 1, -1, 1, 101, 0.0f, 50},
        {"horizontal dB", Hz, S, dB, 60, 4, 2, -1, 1, 100, -10.0f, 20},
        {"horizontal dB snaps right", Hz, S, dB, 60, 4, 2, -1, 1, 100, -10.3f, 20},
        {"horizontal linear snaps left", Hz, S, lin, 60, 4, 2, -1, 1, 100, -10.3f, 18},
        {"horizontal range", Hz, R, dB, 0, 4, 1, 0, 10, 101, 5.0f, 50},
    };
    for (const Case& c : cases) {
        // A fresh meter for each case keeps properties from carrying over.
        LevelMeterDisplay* m = plainMeter();
        m->orientation.assign(c.orientation);
        m->setSize(c.orientation == V ? 20 : c.size, c.orientation == V ? c.size : 20);
        m->levelDomain.assign(c.domain);
        m->levelInterpretation.assign(c.interpretation);
        m->origin.assign(c.origin);
        m->pixelsPerUnit.assign(c.ppu);
        m->segmentLength.assign(c.segment);
        m->minimum.assign(c.minimum);
        m->maximum.assign(c.maximum);
        EXPECT_EQ(m->levelToPixel(c.level), c.pixel) << c.what;
    }
}

TEST_F(MeterFixture, LevelsBeyondTheEndsDrawAnEmptyOrAFullBar) {
    LevelMeterDisplay* m = plainMeter(20, 100);
    m->origin.assign(6);
    m->segmentLength.assign(2);
    // Keeps the peak marker from being stretched to the line, so that the rows checked below
    // depend on the bar.
    m->peakToOrigin = false;
    FakeLevelSource source;
    m->setSource(16, &source);
    // At 4 pixels per dB and an origin of 6, y = 0 is 6 / 4 = 1.5 dB and y = 100 is (6 - 100) / 4
    // = -23.5 dB. The readings -60 and 40 lie well outside both.
    EXPECT_FLOAT_EQ(m->highLevel(), 1.5f) << "the level at y = 0";
    EXPECT_FLOAT_EQ(m->lowLevel(), -23.5f) << "one partial segment below the bottom";

    source.readings[0] = source.readings[1] = -60.0f;
    frame();
    for (float y : {1.0f, 50.0f, 99.0f}) EXPECT_FALSE(lit(Point(10, y))) << y;
    source.readings[0] = source.readings[1] = 40.0f;
    frame();
    for (float y : {0.0f, 50.0f, 99.0f}) EXPECT_TRUE(lit(Point(10, y))) << y;
}

TEST_F(MeterFixture, AHardColourEdgeIsNeverCutBySegment) {
    LevelMeterDisplay::Style* s = fullLengthStyle(12, 120);
    s->litGradient.stops.clear();
    // Two stops at 0.3 make red jump to green without a blend, which the meter reports as a single
    // colour step.
    s->litGradient.appendStop(kLitRed, 0.0f);
    s->litGradient.appendStop(kLitRed, 0.3f);
    s->litGradient.appendStop(kLitGreen, 0.3f);
    s->litGradient.appendStop(kLitGreen, 1.0f);
    LevelMeterDisplay* m = styledMeter(s);
    m->origin.assign(11);
    // Draws once so that the colour steps are worked out for the new origin before they are read.
    pixel(Point());
    ASSERT_EQ(m->colourSteps().size(), 1u);
    const float edge = m->colourSteps()[0].position;
    const float s2 = m->segmentLength.value;
    EXPECT_EQ(s2, 2.0f);
    bool below = false, above = false;
    for (float level = -30.0f; level <= 2.0f; level += 0.05f) {
        const float p = m->levelToPixel(level);
        // y grows downwards, so a bar ends at or below the edge, or at least a whole segment above
        // it. An end in between would show a strip of red thinner than a segment.
        EXPECT_TRUE(p >= edge || p <= edge - s2) << "level " << level << " ends at " << p << ", edge " << edge;
        below |= p >= edge;
        above |= p <= edge - s2;
    }
    // Both sides have to be reached, or the loop could pass without ever crossing the edge.
    EXPECT_TRUE(below && above);
    // The pixels agree: just above the edge is red, just below green.
    EXPECT_EQ(m->barCache()->readPixel(Point(6, edge - 1)).red, 255);
    EXPECT_EQ(m->barCache()->readPixel(Point(6, edge + 1)).green, 200);
}

TEST_F(MeterFixture, TheThresholdMeterUsesTheThresholdScale) {
    EXPECT_FLOAT_EQ(LevelDisplay::thresholdMeterScale(), 98.0f / 90.0f);
    LevelMeterDisplay* m = plainMeter(20, 130);
    // The taper bends the scale: a straight one would put -72 at 10 + 72 * 98 / 90 = 88.4, while
    // the test wants 10 + 98 * 0.9 = 98.2, which one-pixel segments bring to 98. The ends stay
    // fixed, 0 at 10 and -90 at 10 + 98 = 108.
    m->useMeterTaper();
    m->pixelsPerUnit.assign(LevelDisplay::thresholdMeterScale());
    m->origin.assign(10);
    m->segmentLength.assign(1);
    EXPECT_EQ(m->levelToPixel(-90.0f), 108.0f);
    EXPECT_EQ(m->levelToPixel(0.0f), 10.0f);
    // -72 dB sits where the threshold slider puts it: a tenth of the travel.
    EXPECT_EQ(m->levelToPixel(-72.0f), std::floor(10 + 98 * 0.9f + 0.001f));
    // The way back starts from the unsnapped 98.2; from the snapped 98 the level would be slightly
    // off.
    EXPECT_NEAR(m->positionToLevel(10 + 98 * 0.9f), -72.0f, 1e-3f);
}

// ------------------------------------------------- columns, groups, labels

TEST_F(MeterFixture, ColumnsOrderAndGroupsComeFromTheLayoutTables) {
    LevelMeterDisplay* m = plainMeter(100, 100);
    m->margin.assign(2);
    m->gap.assign(1);
    for (int32_t layout = 0; layout < chl::kLayoutCount; ++layout) {
        m->channelLayout.assign(layout);
        const int32_t n = chl::channelCount(layout);
        ASSERT_EQ(m->channelCount(), n) << "layout " << layout;
        // The column width is an integer division, to which the gap is added: six channels give
        // (100 - 4 - 5) / 6 = 15, so columns start 16 apart. Pixels left over by the division are
        // not shared out.
        const int32_t column = 1 + (100 - 4 - (n - 1)) / n;
        for (int32_t p = 0; p < n; ++p) {
            EXPECT_EQ(m->channelOrder(p), chl::displayOrder(layout)[p]) << layout << "/" << p;
            EXPECT_EQ(m->channelGroup(p), chl::displayGroups(layout)[p]) << layout << "/" << p;
            EXPECT_EQ(m->channelOffset(p), 2 + p * column) << layout << "/" << p;
        }
    }
    m->channelLayout.assign(6);
    // Runs to p = 6, one past the last column: channelOffset() also takes the channel count and
    // gives 2 + 96 = 98. drawnCell() relies on this for its p + 1.
    for (int32_t p = 0; p <= 6; ++p) EXPECT_EQ(m->channelOffset(p), 2 + 16 * p);
}

TEST_F(MeterFixture, WithoutALayoutTheSetPrimarySlotsCount) {
    LevelMeterDisplay* m = plainMeter(100, 100);
    FakeLevelSource a, b;
    // None of these is a usable layout, so the channel count comes from the run of set primary
    // slots that starts at 16.
    for (int32_t layout : {-1, -7, 29, 99}) {
        m->channelLayout.assign(layout);
        EXPECT_EQ(m->effectiveLayout(), -1) << layout;
        m->setSource(16, nullptr);
        m->setSource(17, nullptr);
        EXPECT_EQ(m->channelCount(), 0);
        EXPECT_EQ(m->channelOffset(1), 0) << "no division by an empty layout";
        pixel(Point());
        m->setSource(16, &a);
        m->setSource(17, &b);
        m->setSource(19, &a); // not consecutive
        // Slot 18 is empty, so the run ends after 17 and slot 19 does not count.
        EXPECT_EQ(m->channelCount(), 2) << layout;
        EXPECT_EQ(m->channelOrder(1), 1);
        EXPECT_EQ(m->channelGroup(1), 0);
        EXPECT_TRUE(m->speakerLabelRect(0).isEmpty());
        m->setSource(19, nullptr);
    }
}

// A labels image of 22 cells of 10 x 8, cell i coloured (10 i, 100, 200).
struct MeterLabelFixture : MeterFixture {
    static constexpr float kCell = 10, kCellHeight = 8;
    Bitmap* labelStrip() {
        auto* b = new Bitmap(&kit.ui->deviceBacking);
        b->setLogicalSize(kCell * 22, kCellHeight);
        b->clear();
        // The red channel carries the cell number, up to 10 * 21 = 210, which still fits in a
        // byte. drawnCell() divides by 10 to get the number back.
        for (int i = 0; i < 22; ++i)
            b->fillRect(Rect(i * kCell, 0, (i + 1) * kCell, kCellHeight), Color{uint8_t(10 * i), 100, 200, 255});
        return b;
    }
    // The cell drawn under column p, or -1 when no label is there.
    int drawnCell(LevelMeterDisplay* m, int32_t p) {
        // The next column's offset less the gap is this column's right edge, so half the sum is
        // its middle: offsets 2 and 18 with a gap of 1 give 9.5.
        const float centre = (m->channelOffset(p) + m->channelOffset(p + 1) - m->gap.value) * 0.5f;
        const Color c = pixel(Point(centre, m->height.get() - kCellHeight * 0.5f));
        // Green 100 with blue 200 marks the label strip; neither the lit nor the unlit image has
        // that pair.
        if (c.green != 100 || c.blue != 200) return -1;
        return c.red / 10;
    }
};

// The cell a speaker code's azimuth band selects.
int expectedCell(int32_t code, chl::Layout layout) {
    // The low byte of a code is the azimuth; other bits tell side, height, centre and LFE.
    // Together the branches share out the 22 cells: 0 to 11 for the pairs of the first table, 12
    // to 17 for height pairs, 18 to 20 for centres and 21 for LFE, which is tested first so that
    // its azimuth does not matter.
    const int az = code & 0xFF;
    if (code & chl::kLfeBit) return 21;
    if (code & chl::kCentreBit) return az == 180 ? (layout == 4 ? 20 : 19) : 18;
    if (!(code & (chl::kLeft | chl::kRight))) return -1;
    struct Band {
        int upTo, cell;
    };
    // Upper bounds are inclusive and ascending, and the first that fits wins: azimuths 30 to 49
    // give cell 2 on the left and 3 on the right. A byte cannot exceed 255, so the 360 entry
    // catches the rest.
    static const Band ear[] = {{29, 0}, {49, 2}, {69, 4}, {109, 6}, {134, 8}, {360, 10}};
    static const Band top[] = {{69, 12}, {109, 14}, {360, 16}};
    int cell = -1;
    // The tables differ in length, so both branches copy into a vector to share a type. The
    // range-for keeps that temporary alive for the whole loop.
    for (const Band& b : (code & chl::kHeight) ? std::vector<Band>(top, top + 3) : std::vector<Band>(ear, ear + 6))
        if (az <= b.upTo) {
            cell = b.cell;
            break;
        }
    return (code & chl::kRight) ? cell + 1 : cell;
}

TEST_F(MeterLabelFixture, EverySpeakerIsLabelledByItsAzimuthBand) {
    LevelMeterDisplay::Style* s = fullLengthStyle(330, 340);
    hold(s->labels, labelStrip());
    LevelMeterDisplay* m = styledMeter(s);
    m->gap.assign(2);
    for (int32_t layout = 0; layout < chl::kLayoutCount; ++layout) {
        m->channelLayout.assign(layout);
        for (int32_t p = 0; p < m->channelCount(); ++p) {
            // Two lookups lead from a column to its speaker: the display order turns the position
            // into a channel, and the channel selects the code.
            const int32_t code = chl::speakerCodes(layout)[chl::displayOrder(layout)[p]];
            // Layouts 0 and 1 show no labels, whatever their codes would select.
            const int want = layout <= 1 ? -1 : expectedCell(code, layout);
            EXPECT_EQ(drawnCell(m, p), want) << "layout " << layout << " position " << p;
        }
    }
    m->channelLayout.assign(6);
    // These cells are written out and do not depend on expectedCell(), so a mistake shared by the
    // helper and the meter would show up here.
    const int fiveOne[] = {2, 18, 3, 8, 9, 21};
    for (int32_t p = 0; p < 6; ++p) EXPECT_EQ(drawnCell(m, p), fiveOne[p]) << p;
    m->channelLayout.assign(4);
    EXPECT_EQ(m->speakerLabelCell(3), 20) << "the rear centre of LCRS";
    m->channelLayout.assign(7);
    EXPECT_EQ(m->speakerLabelCell(4), 19);
    // The rectangle is in the labels image, not in the meter: cell 19 starts at 19 * 10 = 190.
    EXPECT_EQ(m->speakerLabelRect(4), Rect(190, 0, 200, 8));
}

// A 12-wide unlit image: its left quarter blue, so each stretched block
// shows blue only where it starts.
struct GroupingFixture : MeterFixture {
    LevelMeterDisplay* meterOfLayout5(LevelMeterDisplay::ChannelGrouping grouping) {
        style = fullLengthStyle(12, 100);
        Bitmap* bg = solid(12, 100, kUnlitGrey);
        // The image is stretched over a whole block, so about a quarter of the block is blue: 5
        // pixels of a single 20-pixel column, but some 15 of the 62 that three columns and their
        // gaps take, which ends short of the second column at 21.
        bg->fillRect(Rect(0, 0, 3, 100), kEndBlue);
        hold(style->background, bg);
        style->channelGrouping = grouping;
        LevelMeterDisplay* m = styledMeter(style);
        m->setSize(104, 100); // five columns of 20 and gaps of 1
        m->channelLayout.assign(5);
        m->origin.assign(10);
        return m;
    }
    bool blockStartsAt(LevelMeterDisplay* m, int32_t p) {
        // The background shows here only while y = 20 is unlit. The loudest bar used with this
        // fixture, -5 dB, tops out at 10 + 5 * 4 = 30.
        return pixel(Point(float(m->channelOffset(p)) + 1, 20)) == kEndBlue;
    }
    LevelMeterDisplay::Style* style = nullptr;
};

TEST_F(GroupingFixture, GroupsJoinColumnsIntoBlocksWithDimmedGaps) {
    LevelMeterDisplay* m = meterOfLayout5(LevelMeterDisplay::GroupByLayout);
    // L C R form one block, Ls Rs another.
    const bool starts[] = {true, false, false, true, false};
    for (int32_t p = 0; p < 5; ++p) EXPECT_EQ(blockStartsAt(m, p), starts[p]) << p;
    for (int32_t p = 0; p < 4; ++p) {
        // The one-pixel gaps are at x = 20, 41, 62 and 83. The third lies between the two blocks
        // and shows blue, the others lie inside a block and show grey, each at alpha 128.
        const Color g = pixel(Point(float(m->channelOffset(p + 1)) - 1, 60));
        EXPECT_TRUE(sameColour(g, withAlpha(p == 2 ? kEndBlue : kUnlitGrey, 128), 1))
            << "gap after " << p << ": " << int(g.red) << "," << int(g.green) << "," << int(g.blue) << ","
            << int(g.alpha);
    }

    // The grouping is written straight into the style, so a property of the meter is changed
    // afterwards to renew the caches. Going to 2 and back to 1 leaves the columns where they were.
    style->channelGrouping = LevelMeterDisplay::EachChannel;
    m->gap.assign(2);
    m->gap.assign(1); // the caches follow
    for (int32_t p = 0; p < 5; ++p) EXPECT_TRUE(blockStartsAt(m, p)) << p;
}

TEST_F(GroupingFixture, OneBarShowsTheLoudestChannel) {
    LevelMeterDisplay* m = meterOfLayout5(LevelMeterDisplay::OneBar);
    FakeLevelSource quiet, loud;
    quiet.readings[0] = quiet.readings[1] = -20.0f;
    loud.readings[0] = loud.readings[1] = -5.0f;
    // The loud source is neither the first nor the last channel, so a meter that simply kept one
    // end's value would fail.
    for (int32_t c = 0; c < 5; ++c) m->setSource(16 + c, c == 3 ? &loud : &quiet);
    frame();
    const float top = m->levelToPixel(-5.0f);
    for (float x : {1.0f, 50.0f, 100.0f}) {
        EXPECT_TRUE(lit(Point(x, top + 1))) << x;
        EXPECT_FALSE(lit(Point(x, top - 3))) << x;
    }
    // A single block spans all 104 pixels and is blue up to about 26, so column 3, which starts at
    // 63, is grey.
    EXPECT_TRUE(blockStartsAt(m, 0));
    EXPECT_FALSE(blockStartsAt(m, 3));
}

// --------------------------------------------------------- reading, drawing

TEST_F(MeterFixture, EachTickReadsBothValuesOfEverySetSourceOnce) {
    LevelMeterDisplay* m = plainMeter(60, 100);
    m->channelLayout.assign(1);
    std::vector<std::string> log;
    FakeLevelSource l0("L", &log), r0("R", &log), l1("l", &log);
    m->setSource(16, &l0);
    m->setSource(17, &r0);
    // Slots 0 and 16 belong to the same channel. The log below therefore runs channel by channel,
    // primary before secondary, with value 0 before value 1.
    m->setSource(0, &l1);
    m->setSource(20, &l0); // beyond the layout's channels: never read
    frame();
    EXPECT_EQ(log,
              (std::vector<std::string>{"L level 0", "L level 1", "l level 0", "l level 1", "R level 0", "R level 1"}));
    EXPECT_EQ(m->value(16, 0), l0.readings[0]);

    r0.readings[1] = 0.0f;
    frame();
    clearDirty();
    frame();
    EXPECT_FALSE(dirty()) << "nothing moved";
    // The stored value is 0 here because floats near -3 are about 2.4e-7 apart and could not hold
    // so small a step. 1e-7 is under the limit of about 1.19e-7 and is ignored; 2.5e-7 is over it.
    r0.readings[1] = 1e-7f; // below 2^-23
    frame();
    EXPECT_FALSE(dirty());
    r0.readings[1] = 2.5e-7f;
    frame();
    EXPECT_TRUE(dirty());
    EXPECT_EQ(m->value(17, 1), r0.readings[1]);

    m->enabled.assign(false);
    log.clear();
    r0.readings[0] = 3;
    frame();
    EXPECT_TRUE(log.empty()) << "a disabled meter reads nothing";
    EXPECT_NE(m->value(17, 0), 3.0f);
    m->enabled.assign(true);

    // A switch of interpretation sets the stored values to the silence of the new kind, 0 for
    // linear and -180 for decibels. No frame may run before the checks, or the sources would fill
    // their slots again.
    m->levelInterpretation.assign(gui::LinearLevels);
    for (int32_t slot = 0; slot < 32; ++slot)
        for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(m->value(slot, i), 0.0f) << slot;
    m->levelInterpretation.assign(gui::DecibelLevels);
    EXPECT_EQ(m->value(16, 0), -180.0f);
}

TEST_F(MeterFixture, IdleSourcesKeepTheDirtyRegionEmpty) {
    LevelMeterDisplay* m = plainMeter(60, 100);
    m->channelLayout.assign(1);
    FakeLevelSource l, r;
    // -180 is also the empty decibel value, so even the first read after attaching the sources
    // changes nothing.
    l.readings[0] = l.readings[1] = r.readings[0] = r.readings[1] = -180.0f;
    m->setSource(16, &l);
    m->setSource(17, &r);
    clearDirty();
    for (int i = 0; i < 10; ++i) {
        const int reads = l.reads;
        frame();
        EXPECT_GT(l.reads, reads) << "the meter keeps reading";
        EXPECT_FALSE(dirty()) << "frame " << i;
    }
}

TEST_P(ScaledMeterFixture, PeaksStretchToTheOriginLineOrStopThere) {
    LevelMeterDisplay* m = plainMeter(20, 100);
    m->origin.assign(20);
    m->segmentLength.assign(2);
    FakeLevelSource source;
    source.readings[0] = -10.0f; // bar top at 60
    source.readings[1] = 2.0f;   // marker at 12..14
    m->setSource(16, &source);
    frame();
    EXPECT_EQ(m->levelToPixel(2.0f), 12.0f);
    // At a scale of 1.25 the marker's lower edge at 14 falls on 17.5 device pixels, so the points
    // read keep clear of the edges.
    EXPECT_TRUE(lit(Point(10, 12.5f)));
    EXPECT_TRUE(lit(Point(10, 19))) << "down to the origin line";
    EXPECT_FALSE(lit(Point(10, 21)));
    EXPECT_FALSE(lit(Point(10, 10)));
    EXPECT_TRUE(lit(Point(10, 61)));

    m->peakToOrigin = false;
    // peakToOrigin is set without assign(), so the redraw is asked for explicitly. The marker then
    // covers just 12 to 14, and y = 16 goes dark.
    m->invalidate();
    EXPECT_TRUE(lit(Point(10, 12.5f)));
    EXPECT_FALSE(lit(Point(10, 16)));

    m->clipAtOrigin = true;
    // 4 dB would reach y = 20 - 16 = 4, so only the clipping can keep y = 19 dark.
    source.readings[0] = 4.0f; // bar beyond the line
    frame();
    EXPECT_FALSE(lit(Point(10, 19))) << "the bar stops at the line";
    EXPECT_TRUE(lit(Point(10, 20.5f))) << "one over-segment just below it";
    EXPECT_TRUE(lit(Point(10, 30)));
}

TEST_P(ScaledMeterFixture, HorizontalBarsGrowToTheRight) {
    LevelMeterDisplay* m = plainMeter(100, 20);
    ASSERT_EQ(m->orientation.value, Orientation::Horizontal);
    m->origin.assign(80);
    m->segmentLength.assign(2);
    FakeLevelSource source;
    source.readings[0] = -10.0f; // bar to 40
    source.readings[1] = 2.0f;   // marker 86..88, stretched back to 80
    m->setSource(16, &source);
    frame();
    // 81 is lit by the marker stretched back to the line. 78 is dark because the bar ends at 40
    // and the stretch stops at 80.
    for (float x : {1.0f, 39.0f, 81.0f, 87.0f}) EXPECT_TRUE(lit(Point(x, 10))) << x;
    for (float x : {41.0f, 78.0f, 89.0f}) EXPECT_FALSE(lit(Point(x, 10))) << x;

    m->clipAtOrigin = true;
    // 3 dB would end at 80 + 12 = 92. x = 81 was lit before and has to be dark now, although
    // readings[1] is still 2.
    source.readings[0] = 3.0f;
    frame();
    EXPECT_TRUE(lit(Point(79, 10))) << "the bar ends at the line";
    EXPECT_FALSE(lit(Point(81, 10)));
}

TEST_P(ScaledMeterFixture, SecondaryBarsAreDimmedAndLinearBarsHangFromTheTop) {
    LevelMeterDisplay* m = plainMeter(20, 100);
    m->origin.assign(20);
    m->segmentLength.assign(2);
    FakeLevelSource primary, secondary;
    primary.readings[0] = primary.readings[1] = -20.0f; // top at 100: empty
    // 0 dB puts the top of the secondary bar at the origin, 20, and the primary bar is empty, so y
    // = 50 shows the secondary alone.
    secondary.readings[0] = secondary.readings[1] = 0.0f;
    m->setSource(16, &primary);
    m->setSource(0, &secondary);
    m->secondaryAlpha = 100;
    frame();
    EXPECT_TRUE(sameColour(pixel(Point(10, 50)), withAlpha(kLitRed, 100), 1));

    m->setSource(0, nullptr);
    m->levelInterpretation.assign(gui::LinearLevels);
    // Linear bars start at y = 0 and reach down to the level, so 1 maps above the top and draws
    // nothing, while -1 maps to 20 + 40 = 60.
    m->pixelsPerUnit.assign(40);
    primary.readings[0] = primary.readings[1] = 1.0f; // 20 - 40 -> -20: top, no bar
    frame();
    EXPECT_FALSE(lit(Point(10, 5)));
    primary.readings[0] = primary.readings[1] = -1.0f; // down to 60
    frame();
    EXPECT_TRUE(lit(Point(10, 1)));
    EXPECT_TRUE(lit(Point(10, 59)));
    EXPECT_FALSE(lit(Point(10, 61)));
}

// The TEST_P cases run once at each scale; the TEST_F ones take the fixture's default of 1.
INSTANTIATE_TEST_SUITE_P(Scales, ScaledMeterFixture, ::testing::Values(1.0f, 1.25f));

TEST_F(MeterFixture, AClickAboveTheOriginLineResetsEveryPeak) {
    LevelMeterDisplay* m = plainMeter(60, 100);
    m->origin.assign(6);
    m->channelLayout.assign(1);
    std::vector<std::string> log;
    FakeLevelSource l("L", &log), r("R", &log), ls("l", &log), rs("r", &log);
    m->setSource(16, &l);
    m->setSource(17, &r);
    m->setSource(0, &ls);
    m->setSource(1, &rs);
    // y = 20 lies below the line at 6 and does nothing. The click at y = 3 is over the first
    // column, yet both channels are reset, primary before secondary as in reading.
    kit.click(Point(10, 20));
    EXPECT_TRUE(log.empty());
    kit.click(Point(10, 3));
    EXPECT_EQ(log, (std::vector<std::string>{"L reset", "l reset", "R reset", "r reset"}));
}

// ----------------------------------------------------------- styles, caches

TEST_F(MeterFixture, StylesShapeTheMeterFromTheirImages) {
    // For a full-length image the longer side gives the direction of the meter.
    LevelMeterDisplay* tall = styledMeter(fullLengthStyle(12, 120));
    EXPECT_EQ(tall->orientation.value, Orientation::Vertical);
    EXPECT_EQ(tall->size.get(), Point(12, 120));
    EXPECT_EQ(tall->segmentLength.value, 2.0f);
    LevelMeterDisplay* wide = styledMeter(fullLengthStyle(120, 12));
    EXPECT_EQ(wide->orientation.value, Orientation::Horizontal);

    auto* segmentStyle = new LevelMeterDisplay::Style(kit.ui.get());
    // A single segment works the other way round: a flat 14 x 3 piece stacks upwards, giving a
    // vertical meter of width 14 and segment length 3, while an upright 4 x 10 piece lines up
    // sideways with segment length 4.
    hold(segmentStyle->meter, solid(14, 3, kLitRed));
    LevelMeterDisplay* flat = styledMeter(segmentStyle);
    EXPECT_EQ(flat->orientation.value, Orientation::Vertical);
    EXPECT_EQ(flat->width.get(), 14);
    EXPECT_EQ(flat->segmentLength.value, 3.0f);
    hold(segmentStyle->meter, solid(4, 10, kLitRed));
    LevelMeterDisplay* upright = styledMeter(segmentStyle);
    EXPECT_EQ(upright->orientation.value, Orientation::Horizontal);
    EXPECT_EQ(upright->height.get(), 10);
    EXPECT_EQ(upright->segmentLength.value, 4.0f);

    LevelMeterDisplay* plain = plainMeter(80, 16);
    EXPECT_EQ(plain->size.get(), Point(80, 16));
    EXPECT_EQ(plain->orientation.value, Orientation::Horizontal);
    Bitmap* b = plain->barCache();
    // Resizing the bar cache reshapes an existing style-less meter too, orientation included.
    b->setLogicalSize(10, 90);
    EXPECT_EQ(plain->size.get(), Point(10, 90));
    EXPECT_EQ(plain->orientation.value, Orientation::Vertical);
}

TEST_F(MeterFixture, CachesAreRebuiltOnlyAfterChangesOfTheirShape) {
    LevelMeterDisplay* m = styledMeter(fullLengthStyle(40, 120));
    m->channelLayout.assign(1);
    pixel(Point());
    EXPECT_EQ(m->cacheRebuildCount(), 1);
    // These settings affect where a bar ends or how it is put on screen, not the cached images, so
    // the count has to stay at 1.
    m->pixelsPerUnit.assign(3);
    m->alpha.assign(200);
    m->labelOffset.assign(2);
    m->levelInterpretation.assign(gui::LinearLevels);
    pixel(Point());
    EXPECT_EQ(m->cacheRebuildCount(), 1);
    int expected = 1;
    auto changes = std::vector<std::function<void()>>{
        [&] { m->setSize(44, 120); },
        [&] { m->origin.assign(9); },
        [&] { m->channelLayout.assign(6); },
        [&] { m->gap.assign(3); },
        [&] { m->margin.assign(1); },
        [&] { kit.ui->deviceBacking.setSystemScale(2.0f); },
        [&] { m->orientation.assign(Orientation::Horizontal); },
    };
    // The changes add up on one meter, and each costs one rebuild at the next draw. EXPECT_EQ
    // evaluates its arguments once, so ++expected steps once per change.
    for (auto& change : changes) {
        change();
        pixel(Point());
        EXPECT_EQ(m->cacheRebuildCount(), ++expected);
        pixel(Point());
        EXPECT_EQ(m->cacheRebuildCount(), expected) << "valid until the next change";
    }
}

TEST_F(MeterFixture, SegmentsTakeTheGradientHueAndKeepTheirAlpha) {
    auto* s = new LevelMeterDisplay::Style(kit.ui.get());
    // A segment with a soft, half transparent edge row.
    Bitmap* segment = solid(10, 4, Color{200, 200, 200, 255});
    // Starts again from an empty image, because a half transparent row laid over the opaque fill
    // would come out opaque.
    segment->clear();
    segment->fillRect(Rect(0, 0, 10, 3), Color{200, 200, 200, 255});
    segment->fillRect(Rect(0, 3, 10, 4), Color{200, 200, 200, 128});
    hold(s->meter, segment);
    // Both stops are the same blue, so the hue does not depend on where a segment sits. The grey
    // segment has no saturation of its own, so what is measured below comes from the gradient.
    s->litGradient.appendStop(Color{0, 0, 255, 255}, 0.0f);
    s->litGradient.appendStop(Color{0, 0, 255, 255}, 1.0f);
    LevelMeterDisplay* m = styledMeter(s);
    m->setSize(10, 40);
    pixel(Point());
    const Color solidPart = m->barCache()->readPixel(Point(5, 1));
    const Color softPart = m->barCache()->readPixel(Point(5, 3));
    const gui::HslColor h = gui::rgbToHsl(solidPart);
    EXPECT_NEAR(h.hue, gui::rgbToHsl(Color{0, 0, 255, 255}).hue, 1.0f);
    EXPECT_GT(h.saturation, 200.0f);
    EXPECT_EQ(solidPart.alpha, 255);
    EXPECT_NEAR(softPart.alpha, 128, 1);
}

// ----------------------------------------------------- speed and bad input

TEST_F(MeterFixture, AFrameOfSixteenChannelsAllocatesNothing) {
    LevelMeterDisplay::Style* s = fullLengthStyle(200, 280);
    hold(s->labels, solid(220, 8, kEndBlue));
    LevelMeterDisplay* m = styledMeter(s);
    m->channelLayout.assign(28);
    m->origin.assign(10);
    FakeLevelSource sources[16];
    for (int32_t c = 0; c < 16; ++c) {
        m->setSource(16 + c, &sources[c]);
        // The secondary bar takes the mirrored channel's source. c never equals 15 - c, so the two
        // bars of a column have different levels.
        m->setSource(c, &sources[15 - c]);
    }
    // The first draw builds the caches outside the measured part.
    clearDirty();
    ASSERT_EQ(m->cacheRebuildCount(), 1);
    for (int i = 0; i < 3; ++i) {
        // Levels rise by 2 dB from frame to frame, so each measured frame has bars to redraw.
        for (int32_t c = 0; c < 16; ++c) sources[c].readings[0] = sources[c].readings[1] = -40.0f + 2 * i + c;
        testsupport::AllocationScope scope;
        m->tick();
        kit.root->drawDirtyRegion(&target);
        EXPECT_EQ(scope.count(), 0u) << "frame " << i;
    }
}

TEST_F(MeterFixture, BadInputIsDrawnSafely) {
    // Any reading: nothing non-finite reaches a pixel.
    LevelMeterDisplay* m = styledMeter(fullLengthStyle(40, 120));
    m->channelLayout.assign(1);
    FakeLevelSource l, r;
    m->setSource(16, &l);
    m->setSource(17, &r);
    for (float v : {kNan, kInf, -kInf, 1e30f, -1e30f}) {
        l.readings[0] = l.readings[1] = v;
        // The right channel gets the opposite extreme in the same frame; a negated NaN is still
        // NaN.
        r.readings[0] = r.readings[1] = -v;
        frame();
        pixel(Point());
        if (std::isnan(v)) {
            EXPECT_EQ(m->value(16, 0), -180.0f) << "NaN is the empty value";
            EXPECT_FALSE(lit(Point(10, 60)));
        }
        // Comparisons with NaN are false, so this covers just infinity and 1e30.
        if (v > 0) { EXPECT_TRUE(lit(Point(10, 60))) << v; }
    }
    // Degenerate mappings draw the background only.
    l.readings[0] = l.readings[1] = 0.0f;
    frame();
    // A zero segment, a zero scale and a minimum equal to the maximum each invite a division by
    // zero. They are tried one at a time, with the segment length and the scale put back before
    // the next.
    m->segmentLength.assign(0);
    pixel(Point());
    EXPECT_TRUE(std::isfinite(m->levelToPixel(-3.0f)));
    m->segmentLength.assign(2);
    m->pixelsPerUnit.assign(0);
    EXPECT_FALSE(lit(Point(10, 60)));
    m->pixelsPerUnit.assign(4);
    m->levelDomain.assign(LevelDisplay::RangeDomain);
    m->minimum.assign(1.0f);
    m->maximum.assign(1.0f);
    EXPECT_FALSE(lit(Point(10, 60)));
    EXPECT_TRUE(std::isfinite(m->positionToLevel(5)));
    m->maximum.assign(2.0f);
    // The range is spread over size - 1 pixels, which is 0 here, so 1.5 cannot land between the
    // ends and has to come out as 1.
    m->setSize(1, 1);
    pixel(Point());
    EXPECT_EQ(m->levelToPixel(1.5f), 1.0f) << "a one-pixel meter maps to its quiet end";

    // A style without images draws nothing but does not fail.
    LevelMeterDisplay* bare = styledMeter(new LevelMeterDisplay::Style(kit.ui.get()));
    // No image supplies a size, so the test sets one; the orientation checked at the end is what
    // the meter has without an image to judge by.
    bare->setSize(30, 80);
    bare->channelLayout.assign(6);
    bare->setSource(16, &l);
    frame();
    pixel(Point());
    EXPECT_EQ(bare->orientation.value, Orientation::Vertical);
}

} // namespace
} // namespace widgettest
