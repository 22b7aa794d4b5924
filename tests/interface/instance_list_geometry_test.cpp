#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "editor_fixture.h"
#include "framework/track_context.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_strip.h"
#include "gui/widgets/toggle_button.h"
#include "instance-list/tarn_instance_list.h"
#include "instance-list/tarn_instance_list_item.h"

using namespace editortest;

namespace {

// An editor 400 high: the largest row height is then 200 (0.45 x 400 lies
// below the 200 floor), whatever the list's zoom.
constexpr float kGeometryListWidth = 950.0f;
constexpr float kGeometryListHeight = 400.0f;
constexpr float kGeometryHmax = 200.0f;
// g = clamp(0.1 x 950, 100, 150) + 80; wmax = min(950, 3.5 x 200) - g.
constexpr float kGeometryG = 180.0f;
constexpr float kGeometryWmax = 520.0f;

// A row of the editor's list, placed on the list and deleted before it.
class RowGeometry : public ::testing::Test {
protected:
    RowGeometry() : f(kStereoLayout, kGeometryListWidth, kGeometryListHeight) {
        list = f.e().instanceList;
        list->setSize(kGeometryListWidth, kGeometryListHeight);
    }
    ~RowGeometry() override {
        for (auto* r : rows) {
            r->deleteChildren();
            delete r;
        }
    }
    TarnInstanceList::Item* makeRow(float w, float h, const std::string& name = "Row") {
        auto* r = new TarnInstanceList::Item(list, int32_t(rows.size()), name);
        r->parent.set(list);
        r->setBounds(0.0f, 100.0f, w, h);
        rows.push_back(r);
        return r;
    }

    EditorFixture f;
    TarnInstanceList* list = nullptr;
    std::vector<TarnInstanceList::Item*> rows;
};

} // namespace

TEST_F(RowGeometry, DetailLevelsChangeWhereTheContentHeightPassesEachThreshold) {
    // c = h - 2 min(0.1 h, 20) - 4 against 80, 110, 150, 200.
    const struct {
        float h;
        int32_t level;
    } cases[] = {{60.0f, 0},  {104.9f, 0}, {105.1f, 1}, {142.4f, 1}, {142.6f, 2},
                 {192.4f, 2}, {192.6f, 3}, {243.9f, 3}, {244.0f, 4}, {600.0f, 4}};
    for (const auto& c : cases) EXPECT_EQ(TarnInstanceList::Item::detailLevel(c.h), c.level) << c.h;
    TarnInstanceList::Item* r = makeRow(940.0f, 60.0f);
    EXPECT_EQ(r->detailLevel(), 0);
}

TEST_F(RowGeometry, ContentRectangleFollowsHeightWidthAndShift) {
    ASSERT_FLOAT_EQ(list->maximumItemHeight(), kGeometryHmax);
    // Expected width: 320 + (wmax - 320)(u - 60)/(Hmax - 60), compressed above
    // A = w - g - 160 into the last 160 pixels before w - g.
    auto linear = [](float u) { return 320.0f + (kGeometryWmax - 320.0f) * (u - 60.0f) / (kGeometryHmax - 60.0f); };
    const struct {
        float w, h, top, contentHeight, width;
    } cases[] = {
        // h 60: margin 6, content 48.
        {940.0f, 60.0f, 6.0f, 48.0f, linear(48.0f)},
        // Content 60 gives 320, content Hmax gives wmax; linear between.
        {940.0f, 75.0f, 7.5f, 60.0f, 320.0f},
        {940.0f, 170.0f, 17.0f, 136.0f, linear(136.0f)},
        {940.0f, 240.0f, 20.0f, 200.0f, kGeometryWmax},
        // w 650: A = 310 < wmax, so widths above 310 are compressed and
        // reach w - g = 470 at Hmax; taller content stays at w - g.
        {650.0f, 200.0f, 20.0f, 160.0f, (linear(160.0f) - 310.0f) * 160.0f / 210.0f + 310.0f},
        {650.0f, 240.0f, 20.0f, 200.0f, 470.0f},
        {650.0f, 400.0f, 20.0f, 360.0f, 470.0f},
        // A row narrower than g leaves no content width.
        {150.0f, 60.0f, 6.0f, 48.0f, 0.0f},
    };
    for (const auto& c : cases) {
        TarnInstanceList::Item* r = makeRow(c.w, c.h);
        const gui::BasicRect<float> rect = r->contentRect(c.h);
        SCOPED_TRACE(testing::Message() << "w " << c.w << " h " << c.h);
        EXPECT_NEAR(rect.top, c.top, 1e-4f);
        EXPECT_NEAR(rect.height(), c.contentHeight, 1e-4f);
        EXPECT_NEAR(rect.width(), c.width, 2e-3f);
        EXPECT_LE(rect.width(), std::max(c.w - kGeometryG, 0.0f) + 1e-3f);
        if (c.w > 200.0f) {
            // H = 0.2 w + 0.3 min(W, 3.5 Hmax) splits the free width.
            const float free = c.w - c.width;
            const float H = 0.2f * c.w + 0.3f * 700.0f;
            EXPECT_NEAR(rect.left, std::max(H / c.w * free, 10.0f), 2e-3f);
        }
    }

    // A negative shift keeps the content at the bottom.
    TarnInstanceList::Item* r = makeRow(940.0f, 100.0f);
    r->shift.assign(-0.5f);
    const gui::BasicRect<float> low = r->contentRect(100.0f);
    EXPECT_FLOAT_EQ(low.bottom, 90.0f);
    EXPECT_NEAR(low.height(), ((list->zoomScale() - 1.0f) * 0.5f + 1.0f) * 80.0f, 1e-3f);
}

TEST_F(RowGeometry, AFadingRowLaysOutForItsTargetHeight) {
    TarnInstanceList::Item* r = makeRow(940.0f, 300.0f);
    r->opacity.assign(128);
    // m comes from the momentary height (20); the height is the target's.
    EXPECT_NEAR(r->contentRect(300.0f).height(), list->itemHeight() - 40.0f, 1e-3f);
    r->maximized = true;
    EXPECT_NEAR(r->contentRect(300.0f).height(), kGeometryHmax - 40.0f, 1e-3f);
    r->opacity.assign(255);
    EXPECT_NEAR(r->contentRect(300.0f).height(), 260.0f, 1e-3f);
}

TEST_F(RowGeometry, TheLabelSitsAtTheColumnEdgeWithRoomForTheDot) {
    TarnPlugin coloured(kStereoLayout);
    GenericPluginTrackContext context;
    context.nameText = "Drums";
    context.colourValue = 0x7F3366CC; // a stray alpha: still a colour
    coloured.setTrackContext(context);
    TarnPlugin plain(kStereoLayout);
    context.nameText = "Bass";
    context.colourValue = 0x00FFFFFF; // alpha 0: no colour, whatever the rest
    plain.setTrackContext(context);

    for (TarnPlugin* p : {&coloured, &plain}) {
        TarnInstanceList::Item* r = makeRow(940.0f, 100.0f);
        r->labelWidth.assign(200.0f);
        r->addInstance(p);
        r->layoutControls();
        const bool dot = p == &coloured;
        SCOPED_TRACE(dot ? "coloured" : "plain");
        EXPECT_EQ(r->labelText(), dot ? "Drums" : "Bass");
        EXPECT_EQ(r->colorDot->visible.get(), dot);
        // e = strip left - (0.8 min(0.1 h, 20) - 4) = 200 - 4.
        const float e = 196.0f;
        const float dotWidth = r->colorDot->local().width();
        EXPECT_FLOAT_EQ(r->label->rightMargin.get(), dot ? dotWidth + 6.0f : 1.0f);
        EXPECT_FLOAT_EQ(r->label->bounds.get().right, e - 4.0f);
        EXPECT_FLOAT_EQ(r->label->maximumWidth.get(), e - 16.0f - r->label->rightMargin.get());
        // The label stands on the content's bottom.
        EXPECT_FLOAT_EQ(r->label->bounds.get().bottom, r->contentRect(100.0f).bottom);
        if (dot) {
            EXPECT_FLOAT_EQ(r->colorDot->bounds.get().left, e - dotWidth - 7.0f);
            const gui::Rect l = r->label->bounds.get(), d = r->colorDot->bounds.get();
            EXPECT_FLOAT_EQ(d.top + d.bottom, l.top + l.bottom);
        }
        // Toggles above the label: level 0 puts them at e - 20 and e - 38.
        const float y = r->label->bounds.get().top - 22.0f;
        EXPECT_FLOAT_EQ(r->pinToggle->bounds.get().left, e - 20.0f);
        EXPECT_FLOAT_EQ(r->collisionToggle->bounds.get().left, e - 38.0f);
        EXPECT_FLOAT_EQ(r->pinToggle->bounds.get().top, y);
    }
}

TEST_F(RowGeometry, TheHintRowCentresItsLabelOverTheContent) {
    TarnInstanceList::Item* r = makeRow(940.0f, 100.0f);
    r->labelWidth.assign(200.0f);
    r->showEmptyListHint();
    EXPECT_FALSE(r->enabled.get());
    EXPECT_FALSE(r->pinToggle->visible.get());
    EXPECT_FALSE(r->collisionToggle->visible.get());
    EXPECT_NE(r->labelText().find(" instances to your session, they will appear here"), std::string::npos);
    EXPECT_EQ(r->labelText().rfind("As you add more Tarn ", 0), 0u);
    const gui::BasicRect<float> c = r->contentRect(100.0f);
    const gui::Rect l = r->label->bounds.get();
    EXPECT_NEAR(l.left + l.right, c.left + c.right, 1e-3f);
    EXPECT_NEAR(l.top + l.bottom, c.top + c.bottom, 1e-3f);
}

TEST(RowColourDot, TintsTheSharedDotWithTheTrackColour) {
    EditorFixture f;
    gui::Bitmap dot(&f.window->deviceBacking);
    dot.setLogicalSize(4.0f, 4.0f);
    dot.fillRect(dot.logicalRect(), gui::Color(255, 255, 255, 255));
    dot.setPixel(gui::Point(1.0f, 1.0f), gui::Color(128, 128, 128, 255));
    auto* indicator = new TarnInstanceList::ColorIndicator(f.window, &dot);
    EXPECT_FLOAT_EQ(indicator->local().width(), 4.0f);
    indicator->colour.assign(gui::Color(0x33, 0x66, 0xCC, 255));
    EXPECT_EQ(indicator->tinted->readPixel(gui::Point(0.0f, 0.0f)), gui::Color(0x33, 0x66, 0xCC, 255));
    // Channel products rounded as a x b / 255.
    const gui::Color mid = indicator->tinted->readPixel(gui::Point(1.0f, 1.0f));
    EXPECT_EQ(mid, gui::Color(26, 51, 102, 255));
    // The dot never takes the pointer.
    EXPECT_FALSE(indicator->image->hitsAt(gui::Point(1.0f, 1.0f)));
    indicator->deleteChildren();
    delete indicator;
}
