/*
 * Checks single rows of the instance list: when they hold interfaces, how they lay out and draw
 * their boxes, and how the label, colour, pin and collision controls act on the instances behind
 * them. The first group builds rows by hand under the editor's list, fills them with addInstance()
 * and makes their proxies with setVisibleInList(true). The second group opens the real list and
 * mostly finds its rows by label. Rows point at each other through the collision reference, so the
 * order in which they are emptied and deleted matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "editor_fixture.h"
#include "framework/track_context.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/widgets/button.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_strip.h"
#include "gui/widgets/toggle_button.h"
#include "dsp/fourier/analyzer.h"
#include "eq-display/analyzer/plotter.h"
#include "instance-list/tarn_instance_interface.h"
#include "instance_list_fixture.h"
#include "instance-list/tarn_instance_list.h"
#include "instance-list/tarn_instance_list_item.h"
#include "plugin-ui/instance-hosting/generic_plugin_instance_interface.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"

using namespace editortest;

namespace {

// Other instances in the process, each on a scripted track.
struct RowTrack {
    std::string name;
    // The top byte is alpha and is not shown: 0x80FF8000 gives an opaque dot of FF, 80, 00. The
    // tests use 0 for a track without a colour.
    uint32_t colour;
};

// Rows of the editor's list built by hand from real instances, deleted
// before the editor; the list's interface host shows their interfaces.
class RowBehaviour : public ::testing::Test {
protected:
    RowBehaviour() : f(kStereoLayout, 950.0f, 400.0f) {
        // Needed before any row is made visible, as the proxies get their interfaces through this
        // factory.
        installTarnInstanceInterfaceFactory();
        list = f.e().instanceList;
        list->setSize(950.0f, 400.0f);
        // A host is made only when the list has none; a non-null ownHost later tells the
        // destructor that the list's pointer is ours to reset.
        if (!list->interfaceHost) {
            ownHost = std::make_unique<GenericPluginInstanceInterfaceHost>(&f.e());
            list->interfaceHost = ownHost.get();
        }
    }
    ~RowBehaviour() override {
        // The rows are all emptied before the first is deleted. A row may be the collision
        // reference of another, and clear() takes it out of the rows using it; deleting in one
        // pass could leave a later row pointing at freed memory.
        for (auto* r : rows) r->clear();
        for (auto* r : rows) {
            r->deleteChildren();
            delete r;
        }
        // The list belongs to the editor in f, which outlives ownHost, so its pointer must not
        // stay behind.
        if (ownHost) list->interfaceHost = nullptr;
        // Only slots filled by ensureArtwork() are reset; bitmaps the list loaded itself are left
        // to it.
        for (gui::Bitmap*& b : list->bitmaps)
            for (auto& mine : artwork)
                if (b == mine.get()) b = nullptr;
        // The factory is set on the class, not on an instance, and would otherwise stay in place
        // for the tests that follow in this process.
        TarnPlugin::setInstanceInterfaceFactory(nullptr);
    }

    TarnPlugin& instanceOn(const RowTrack& track) {
        plugins.push_back(std::make_unique<TarnPlugin>(kStereoLayout));
        GenericPluginTrackContext context;
        context.nameText = track.name;
        context.colourValue = track.colour;
        plugins.back()->setTrackContext(context);
        return *plugins.back();
    }
    // A row of `count` instances on one track, laid out at 940 x 160.
    TarnInstanceList::Item* makeRow(const RowTrack& track, int32_t count, bool withOwn = false) {
        auto* r = new TarnInstanceList::Item(list, int32_t(rows.size()), "");
        r->parent.set(list);
        r->setBounds(0.0f, 40.0f + 160.0f * float(rows.size()), 940.0f, 160.0f);
        r->labelWidth.assign(150.0f);
        rows.push_back(r);
        if (withOwn) {
            GenericPluginTrackContext context;
            context.nameText = track.name;
            context.colourValue = track.colour;
            f.plugin.setTrackContext(context);
            r->addInstance(&f.plugin);
        }
        for (int32_t k = 0; k < count; ++k) r->addInstance(&instanceOn(track));
        return r;
    }

    // The list's artwork, loaded here when the list has none yet.
    void ensureArtwork() {
        // names[k] is loaded into list->bitmaps[k], so this order has to follow the list's own
        // bitmap indices.
        const char* names[] = {"InstanceListTrack.png", "InstanceListTrackDot.png", "InstanceListLabel.png",
                               "InstanceListLabelSmall.png"};
        for (int32_t k = 0; k < 4; ++k)
            if (!list->bitmaps[k]) {
                artwork.push_back(std::make_unique<gui::Bitmap>(&f.window->deviceBacking));
                artwork.back()->loadResource(names[k]);
                list->bitmaps[k] = artwork.back().get();
            }
    }

    // The shown side of a row's proxy.
    static TarnInstanceInterfaceControl* shown(GenericPluginInstanceInterfaceProxy* proxy) {
        // Null when the proxy hosts nothing, or something other than this kind of interface, so
        // the tests assert on the result before relying on it.
        auto* i = dynamic_cast<GenericPluginInstanceInterface*>(proxy->hosted);
        return i ? dynamic_cast<TarnInstanceInterfaceControl*>(i->contentControl) : nullptr;
    }

    // Declared first and so destroyed last: the bitmaps, the host and the plugins below go while
    // the window and the editor still exist.
    EditorFixture f;
    TarnInstanceList* list = nullptr;
    std::unique_ptr<GenericPluginInstanceInterfaceHost> ownHost;
    std::vector<std::unique_ptr<gui::Bitmap>> artwork;
    std::vector<std::unique_ptr<TarnPlugin>> plugins;
    std::vector<TarnInstanceList::Item*> rows;
};

} // namespace

TEST_F(RowBehaviour, ARowHoldsProxiesOnlyWhileVisibleOrAReference) {
    TarnInstanceList::Item* drums = makeRow({"Drums", 0xFF202020}, 3);
    TarnInstanceList::Item* bass = makeRow({"Bass", 0}, 1);
    EXPECT_FALSE(drums->hasProxies());

    drums->setVisibleInList(true);
    ASSERT_EQ(drums->proxies.size(), 3u);
    ASSERT_EQ(drums->containers.size(), 3u);
    EXPECT_EQ(drums->currentInstanceIndex, 0);
    drums->scrollToInstance(2);
    drums->layoutControls();
    // The last box is brought in at the row's right edge.
    const gui::BasicRect<float> placed = drums->boxRect(2);
    EXPECT_NEAR(placed.right, 940.0f, 0.5f);

    // Scrolled away: the proxies go; back: they return at the same instance.
    drums->setVisibleInList(false);
    EXPECT_TRUE(drums->proxies.empty());
    EXPECT_TRUE(drums->containers.empty());
    drums->setVisibleInList(true);
    ASSERT_EQ(drums->proxies.size(), 3u);
    // The index is kept in the row, not in the proxies, and so survives their removal.
    EXPECT_EQ(drums->currentInstanceIndex, 2);
    EXPECT_NEAR(drums->boxRect(2).left, placed.left, 0.5f);

    // A reference keeps its interfaces while scrolled away.
    bass->setVisibleInList(true);
    bass->setCollisionReferenceItem(drums);
    EXPECT_EQ(bass->collisionReferenceItem, drums);
    // Counts the rows using this one. While it is above zero, leaving the view does not release
    // the proxies.
    EXPECT_EQ(drums->referenceCount, 1);
    drums->setVisibleInList(false);
    EXPECT_EQ(drums->proxies.size(), 3u);
    // The drums row is out of view by now, so dropping its last user must release the proxies at
    // once; no later visibility change would do it.
    bass->setCollisionReferenceItem(nullptr);
    EXPECT_EQ(drums->referenceCount, 0);
    EXPECT_TRUE(drums->proxies.empty());

    // Emptying a reference first sets every row using it to none.
    drums->setVisibleInList(true);
    bass->setCollisionReferenceItem(drums);
    drums->clear();
    EXPECT_EQ(bass->collisionReferenceItem, nullptr);
    EXPECT_TRUE(drums->proxies.empty());
    EXPECT_FALSE(drums->visible.get());
}

TEST_F(RowBehaviour, TypingIntoTheLabelRenamesEveryInstanceOfTheTrack) {
    TarnInstanceList::Item* r = makeRow({"Drums", 0}, 2);
    TarnPlugin& first = *plugins[0];
    TarnPlugin& second = *plugins[1];
    // Puts the label into editing, with a scripted editor in place of the platform's; its native
    // text is what the user would see.
    r->label->beginEdit(0);
    auto* editor = dynamic_cast<widgettest::FakeTextEditor*>(r->label->textEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(list->editingLabel);

    // Each keystroke renames the instances at once, before Enter. The first gets exactly the typed
    // text; the second only has to start with it, which leaves room for an added ending.
    for (const std::string typed : {"K", "Ki", "Kick"}) {
        editor->type(typed);
        EXPECT_EQ(std::string(first.displayName()), typed);
        EXPECT_EQ(std::string(second.displayName()).rfind(typed, 0), 0u) << second.displayName();
        EXPECT_EQ(editor->native, typed);
    }
    // An empty name follows the track again: the editor shows what the
    // first instance reports.
    editor->type("");
    EXPECT_EQ(std::string(first.displayName()), "Drums");
    EXPECT_EQ(editor->native, "Drums");
    editor->type("Kick In");
    editor->pressEnter();
    f.pumpHeartbeat();
    EXPECT_FALSE(list->editingLabel);
    EXPECT_EQ(r->labelText(), "Kick In");

    // The name is part of the instance's state.
    std::stringstream state;
    BinaryDataWriter writer(&state);
    ASSERT_TRUE(first.writeHostState(writer));
    // Renamed between writing and reading, so the last check can only pass if the name came from
    // the stream.
    first.setInstanceName("Other");
    ASSERT_EQ(std::string(first.displayName()), "Other");
    BinaryDataReader reader(&state);
    ASSERT_TRUE(first.readHostState(reader));
    EXPECT_EQ(std::string(first.displayName()), "Kick In");
}

TEST_F(RowBehaviour, TheMaximizeButtonShowsOnlyAtMiddleDetailWithoutAutoZoom) {
    TarnInstanceList::Item* r = makeRow({"Keys", 0}, 1);
    r->setVisibleInList(true);
    ASSERT_EQ(r->containers.size(), 1u);
    TarnInstanceList::InstanceContainer* box = r->containers[0];
    box->hover.set(true, 0);
    const struct {
        float height;
        bool maximized;
        bool autoZoom;
        int32_t opacity;
    } cases[] = {
        {60.0f, false, false, 0},    // level 0
        {120.0f, false, false, 0},   // level 1
        {160.0f, false, false, 255}, // level 2
        {220.0f, false, false, 255}, // level 3
        {300.0f, false, false, 0},   // level 4: already at full size
        {160.0f, true, false, 0},    // the maximized row
        {160.0f, false, true, 0},    // Auto Zoom
    };
    for (const auto& c : cases) {
        if (c.autoZoom && !list->autoZoomToggle) continue;
        if (list->autoZoomToggle) list->autoZoomToggle->on.assign(c.autoZoom);
        r->maximized = c.maximized;
        // The detail level comes from the row's height, so the size is set before the button is
        // updated.
        r->setSize(940.0f, c.height);
        box->updateMaximizeButton();
        EXPECT_EQ(box->maximizeButton->opacity.get(), c.opacity) << c.height;
    }
    if (list->autoZoomToggle) list->autoZoomToggle->on.assign(false);
    r->maximized = false;
    // The row is still 160 high, where the hovered button showed, so with the other two conditions
    // reset only the lost hover can hide it.
    box->hover.set(false, 0);
    EXPECT_EQ(box->maximizeButton->opacity.get(), 0);
}

TEST_F(RowBehaviour, ALowBoxStretchesTheSmallTabOverItsHeight) {
    ensureArtwork();
    const float tabHeight = list->bitmaps[TarnInstanceList::LabelBitmap]->logicalRect().height();
    // The artwork's flat fills, read from the bitmaps themselves.
    gui::Bitmap* track = list->bitmaps[TarnInstanceList::TrackBitmap];
    const gui::Color trackFill =
        track->readPixel({track->logicalRect().width() / 2, track->logicalRect().height() / 2});
    const gui::Color tabFill = list->bitmaps[TarnInstanceList::LabelSmallBitmap]->readPixel({4.0f, 5.0f});
    // The two fills have to be distinct and the tab opaque; otherwise a pixel could match without
    // the tab being drawn there.
    ASSERT_EQ(tabFill.alpha, 255);
    ASSERT_NE(tabFill, trackFill);

    TarnInstanceList::Item* r = makeRow({"Keys", 0}, 1);
    r->setVisibleInList(true);
    ASSERT_EQ(r->containers.size(), 1u);
    TarnInstanceList::InstanceContainer* box = r->containers[0];
    auto paintBox = [&](float height) {
        box->setSize(200.0f, height);
        // A fresh, cleared bitmap for each height: a pixel the box does not paint keeps alpha 0,
        // which is checked below.
        auto target = std::make_unique<gui::Bitmap>(&f.window->deviceBacking);
        target->setLogicalSize(200.0f, height);
        target->clear();
        gui::Canvas canvas(target.get());
        canvas.clip.assign(target->logicalRect());
        canvas.opacity.assign(255);
        box->paint(&canvas);
        EXPECT_FLOAT_EQ(box->local().height(), height);
        return target;
    };
    // Lower than the tab + 4: the small tab covers the whole left edge.
    auto low = paintBox(tabHeight + 3.0f);
    for (float y : {4.0f, tabHeight * 0.5f - 2.5f, tabHeight - 2.0f})
        EXPECT_EQ(low->readPixel({4.0f, y}), tabFill) << y;
    EXPECT_EQ(low->readPixel({100.0f, 20.0f}), trackFill);
    // Tall enough: the tab stands unscaled in the bottom-left corner.
    auto tall = paintBox(tabHeight + 30.0f);
    // The box is 30 higher than the tab, so the tab starts at y = 30: y = 10 lies above it and is
    // empty, and 30 + half the tab - 6 lies just above the tab's middle.
    EXPECT_EQ(tall->readPixel({4.0f, 10.0f}).alpha, 0);
    EXPECT_EQ(tall->readPixel({4.0f, 30.0f + tabHeight * 0.5f - 6.0f}), tabFill);
    EXPECT_EQ(tall->readPixel({100.0f, 20.0f}), trackFill);
}

TEST_F(RowBehaviour, BrokenAndLongNamesAreShownSafely) {
    const std::string longName(400, 'W');
    // 0x80 is a continuation byte with no lead byte before it, 0xC3 a lead byte with nothing after
    // it. Each becomes one U+FFFD, the bytes EF BF BD, and the text around them stays.
    TarnInstanceList::Item* broken = makeRow({std::string("Drums \x80 Room \xC3"), 0x80FF8000}, 1);
    TarnInstanceList::Item* longRow = makeRow({longName, 0}, 1);
    EXPECT_EQ(broken->labelText(), "Drums \xEF\xBF\xBD Room \xEF\xBF\xBD");
    EXPECT_TRUE(broken->colorDot->visible.get());
    EXPECT_EQ(broken->colorDot->colour.get(), gui::Color(0xFF, 0x80, 0x00, 255));
    longRow->layoutControls();
    const float room = longRow->label->maximumWidth.get();
    EXPECT_GT(room, 0.0f);
    // The label may pass its room by its right margin and one unit of tolerance, however long the
    // name is.
    EXPECT_LE(longRow->label->local().width(), room + longRow->label->rightMargin.get() + 1.0f);
    // Both draw without trouble.
    for (TarnInstanceList::Item* r : {broken, longRow}) {
        gui::Bitmap target(&f.window->deviceBacking);
        target.setLogicalSize(r->local().width(), r->local().height());
        gui::Canvas canvas(&target);
        canvas.clip.assign(target.logicalRect());
        canvas.opacity.assign(255);
        r->drawTree(&canvas);
    }
}

TEST_F(RowBehaviour, ARowsProxiesShowTheLastInstanceOfItsReferenceAsCollisions) {
    TarnInstanceList::Item* drums = makeRow({"Drums", 0}, 2);
    TarnInstanceList::Item* bass = makeRow({"Bass", 0}, 1);
    drums->setVisibleInList(true);
    bass->setVisibleInList(true);
    ASSERT_NE(shown(bass->proxies[0]), nullptr);
    SpectrumSource* last = drums->proxies[1]->spectrumMeasurement();
    ASSERT_NE(last, nullptr);
    // With two instances the last is proxies[1]. Its source must differ from the first one's, or
    // the check below could not tell which of them was chosen.
    ASSERT_NE(last, drums->proxies[0]->spectrumMeasurement());
    bass->setCollisionReferenceItem(drums);
    SpectrumPlotter* reference = shown(bass->proxies[0])->referencePlotter;
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->presenter.source, last);
    // The reference scrolled away stays attached, so its source stays valid;
    // emptied, the row using it lets go of its source first.
    drums->setVisibleInList(false);
    // Holds only because the reference from the bass row keeps the proxies of the drums; without
    // it proxies[1] would be gone here.
    EXPECT_EQ(reference->presenter.source, drums->proxies[1]->spectrumMeasurement());
    drums->clear();
    EXPECT_EQ(reference->presenter.source, nullptr);
    for (int32_t i = 0; i < 5; ++i) f.advance(16);
}

TEST_F(RowBehaviour, AnalyzerResolutionFollowsTheBoxShareOfTheRow) {
    TarnInstanceList::Item* r = makeRow({"Keys", 0}, 1);
    r->setVisibleInList(true);
    TarnInstanceInterfaceControl* content = shown(r->proxies[0]);
    ASSERT_NE(content, nullptr);
    // The box is 0.444 of the 940-pixel row at height 160: the smallest
    // power of two at or above 0.444 x base (1024 << "Analyzer Resolution").
    ASSERT_NEAR(r->proxies[0]->local().width() / 940.0f, 0.444f, 0.001f);
    // The base is 1024 << 1 = 2048 in the first case: 0.444 x 2048 = 909, so 1024. Then 0.444 x
    // 4096 = 1819 gives 2048, and 0.444 x 8192 = 3637 gives 4096.
    const struct {
        int32_t resolution;
        int32_t fft;
    } cases[] = {{1, 1024}, {2, 2048}, {3, 4096}};
    for (const auto& c : cases) {
        f.plugin.analyzer.resolution.setValue(float(c.resolution), 0);
        r->updateAnalyzerResolution();
        EXPECT_EQ(content->analyzer->resolution.get(), c.fft) << c.resolution;
    }
}

TEST_F(RowBehaviour, RowsLayTheirBoxesOverTheContentAtScalesOneAndTwo) {
    ensureArtwork();
    // The list is not opened here, so it is made opaque by hand for the picture to contain its
    // rows.
    list->opacity.assign(255);
    // Detail levels 0, 0 and 3, filling the 400-pixel window below the toolbar.
    const float heights[] = {60.0f, 100.0f, 200.0f};
    // 40 + 60 + 100 + 200 = 400, the height the list was given. These bounds replace the even
    // 160-unit placing done by makeRow().
    float y = 40.0f;
    for (float h : heights) {
        TarnInstanceList::Item* r = makeRow({"Track " + std::to_string(int(h)), 0xFF3070D0}, 2);
        r->setBounds(0.0f, y, 940.0f, h);
        r->setVisibleInList(true);
        y += h;
    }
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        f.window->deviceBacking.setSystemScale(scale);
        for (int32_t i = 0; i < 10; ++i) f.advance(16);
        gui::Bitmap picture(&f.window->deviceBacking);
        picture.setLogicalSize(f.root->width.get(), f.root->height.get());
        f.root->invalidate();
        f.root->drawDirtyRegion(&picture);
        for (TarnInstanceList::Item* r : rows) {
            // Every box is as wide as the content and spans its height, the
            // second one gap (0.8 m) after the first.
            const float h = r->local().height();
            const gui::BasicRect<float> c = r->contentRect(h);
            const gui::BasicRect<float> first = r->boxRect(0), second = r->boxRect(1);
            // Tolerances are in device pixels: half a pixel is 0.5 units at scale 1 and 0.25 at
            // scale 2.
            EXPECT_NEAR(first.top, c.top, 0.5f / scale) << r->labelText();
            EXPECT_NEAR(first.height(), c.height(), 0.5f / scale);
            EXPECT_NEAR(first.width(), c.width(), 1.0f / scale);
            // Here m is a tenth of the row's height, at most 20: rows of 60, 100 and 200 give 6,
            // 10 and 20, and so gaps of 4.8, 8 and 16.
            EXPECT_NEAR(second.left - first.right, 0.8f * std::min(0.1f * h, 20.0f), 1.0f / scale);
        }
    }
    f.window->deviceBacking.setSystemScale(1.0f);
}

// ---------------------------------------------------------------- rows inside the open list

namespace {

using listtest::InstanceListFixture;
using listtest::Track;

// The row whose label (its last instance's display name) is `name`.
TarnInstanceList::Item* rowNamed(TarnInstanceList& l, const std::string& name) {
    // Emptied rows stay in items and are skipped. The first match wins, and null means that no row
    // carries the name.
    for (TarnInstanceList::Item* r : l.items)
        if (!r->instances.empty() && r->labelText() == name) return r;
    return nullptr;
}

} // namespace

TEST(RowsInList, ScrolledAwayRowsLetTheirInterfacesGoAndComeBackAtTheSameInstance) {
    InstanceListFixture f;
    for (int32_t k = 0; k < 12; ++k) f.addTarn("T" + std::to_string(k), {"Track " + std::to_string(k), {k + 1}, 0});
    // Same name and path as the track of T3 (k = 3 gives {4}), so it joins that row as its second
    // and last instance, and the row is labelled T3b.
    f.addTarn("T3b", {"Track 3", {4}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    TarnInstanceList::Item* r = rowNamed(l, "T3b");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->instances.size(), 2u);
    ASSERT_TRUE(r->hasProxies());
    r->scrollToInstance(1);
    r->layoutControls();

    l.scrollArea->verticalOffset.assign(l.scrollArea->verticalOffset.maximum);
    f.settle(5);
    EXPECT_FALSE(r->hasProxies());
    EXPECT_TRUE(l.items.back()->hasProxies() || l.items.back()->instances.empty());
    l.scrollArea->verticalOffset.assign(0.0f);
    f.settle(5);
    ASSERT_TRUE(r->hasProxies());
    EXPECT_EQ(r->currentInstanceIndex, 1);
    // The current box is inside the strip.
    const gui::BasicRect<float> b = r->boxRect(1);
    // Being current is not enough; the box has to be placed in view again too, within half a unit.
    EXPECT_GE(b.left, r->strip->bounds.get().left - 0.5f);
    EXPECT_LE(b.right, r->strip->bounds.get().right + 0.5f);
}

TEST(RowsInList, TheLabelColumnIsCommonToEveryRowAndYieldsToTheWidestStrip) {
    {
        InstanceListFixture f;
        f.addTarn("Bass", {"Bass", {1}, 0, 0xFF00FF00});
        f.open();
        TarnInstanceList& l = f.list();
        const float h = l.itemHeight();
        // The common width is the smallest left edge of the content over the rows, each raised to
        // at least 100, and no more than the list's width.
        float expected = l.local().width();
        for (TarnInstanceList::Item* r : l.items)
            expected = std::min(expected, std::max(r->contentRect(h).left, 100.0f));
        for (TarnInstanceList::Item* r : l.items) EXPECT_FLOAT_EQ(r->labelWidth.get(), expected);
        EXPECT_GT(expected, 100.0f);
    }
    {
        // Three boxes overhang the content to the left past the column's floor.
        InstanceListFixture f;
        for (int32_t k = 0; k < 3; ++k) f.addTarn("Drums", {"Drums", {1}, 0});
        f.open();
        for (TarnInstanceList::Item* r : f.list().items) EXPECT_FLOAT_EQ(r->labelWidth.get(), 100.0f);
    }
}

TEST(RowsInList, CollisionTogglesSetTheShowingAnalyzerAndPickTheReferenceRow) {
    InstanceListFixture f;
    f.addTarn("Pad A", {"Pad", {1}, 0});
    listtest::ListedTarnPlugin& last = f.addTarn("Pad B", {"Pad", {1}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    TarnPlugin& p = f.plugin;
    const struct {
        int32_t index;
        const char* name;
    } names[] = {{571, "Analyzer Show Collisions"},
                 {564, "Analyzer Show External Spectrum"},
                 {565, "Analyzer External Spectrum"}};
    // The parameters are reached by index below; checking the names first makes a shifted index
    // fail here.
    for (const auto& n : names) ASSERT_EQ(p.parameter(n.index)->name, n.name);
    TarnInstanceList::Item* own = l.ownItem;
    TarnInstanceList::Item* pad = rowNamed(l, "Pad B");
    ASSERT_TRUE(own && pad && own != pad);
    ASSERT_EQ(p.analyzer.showCollisions.value(), 1.0f);
    // Collisions on without another source: the own row is the reference.
    EXPECT_TRUE(own->collisionToggle->on.get());
    EXPECT_EQ(own->collisionToggle->opacity.get(), 255);

    // What a click does: the toggle flips, then the row reacts.
    auto click = [](TarnInstanceList::Item* r) {
        r->collisionToggle->on.assign(!r->collisionToggle->on.get());
        r->collisionButtonClicked(r->collisionToggle);
    };
    click(pad);
    EXPECT_EQ(p.parameter(571)->value(), 1.0f);
    EXPECT_EQ(p.parameter(564)->value(), 1.0f);
    // The row stands for its last instance: the number is that of Pad B, not of Pad A.
    EXPECT_EQ(p.parameter(565)->value(), float(last.instanceNumber()));
    EXPECT_TRUE(pad->collisionToggle->on.get());
    EXPECT_FALSE(own->collisionToggle->on.get());
    EXPECT_EQ(own->collisionReferenceItem, pad);
    // The reference row does not refer to itself, so its count of one comes from the own row
    // alone.
    EXPECT_EQ(pad->collisionReferenceItem, nullptr);
    EXPECT_EQ(pad->referenceCount, 1);

    // The own row needs no external spectrum, so 564 goes off while collisions stay on.
    click(own);
    EXPECT_EQ(p.parameter(571)->value(), 1.0f);
    EXPECT_EQ(p.parameter(564)->value(), 0.0f);
    EXPECT_EQ(pad->collisionReferenceItem, own);
    EXPECT_FALSE(pad->collisionToggle->on.get());
    // Clicking the row that already is the reference turns collisions off altogether, and the rows
    // are left without one.
    click(own);
    EXPECT_EQ(p.parameter(571)->value(), 0.0f);
    for (TarnInstanceList::Item* r : l.items) EXPECT_EQ(r->collisionReferenceItem, nullptr);
    f.close();
}

TEST(RowsInList, PinSimilarColorsPinsEveryRowOfTheColourAndAgainUnpins) {
    InstanceListFixture f;
    f.addTarn("Kick", {"Kick", {1}, 0, 0xFF10A040});
    f.addTarn("Snare", {"Snare", {2}, 0, 0x2010A040});
    f.addTarn("Bass", {"Bass", {3}, 0, 0xFF2040FF});
    f.open();
    TarnInstanceList& l = f.list();
    // Offered where another instance shares the colour (alpha bits aside).
    for (const char* name : {"Lead", "Bass"}) {
        TarnInstanceList::Item* r = rowNamed(l, name);
        ASSERT_TRUE(r && r->hasProxies()) << name;
        auto* i = dynamic_cast<GenericPluginInstanceInterface*>(r->proxies[0]->hosted);
        EXPECT_TRUE(!i || i->instanceMenuActions.empty()) << name;
    }
    TarnInstanceList::Item* kick = rowNamed(l, "Kick");
    ASSERT_NE(kick, nullptr);
    auto* shownKick = dynamic_cast<GenericPluginInstanceInterface*>(kick->proxies[0]->hosted);
    ASSERT_NE(shownKick, nullptr);
    ASSERT_EQ(shownKick->instanceMenuActions.size(), 1u);
    // Copied, so the same entry can be called a second time, whatever the first call does to the
    // interface's own menu.
    const InstanceMenuAction entry = shownKick->instanceMenuActions[0];
    EXPECT_STREQ(entry.text, "Pin Similar Colors");
    entry.target->callback(entry.context);
    std::vector<std::string> pinned;
    for (TarnInstanceList::Item* r : l.items)
        if (r->pinned.get()) pinned.push_back(r->labelText());
    EXPECT_EQ(pinned, (std::vector<std::string>{"Kick", "Snare"}));
    entry.target->callback(entry.context);
    for (TarnInstanceList::Item* r : l.items) EXPECT_FALSE(r->pinned.get()) << r->labelText();
    EXPECT_TRUE(l.pinnedIds.empty());
}

TEST(RowsInList, ScrolledStripsAndReferencesComeApartCleanlyWithTheEditor) {
    InstanceListFixture f;
    for (int32_t k = 0; k < 4; ++k) f.addTarn("Drum " + std::to_string(k), {"Drums", {1}, 0});
    f.addTarn("Bass", {"Bass", {2}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    // A row is found by its last instance, so Drum 3 names the row of all four drums.
    TarnInstanceList::Item* drums = rowNamed(l, "Drum 3");
    TarnInstanceList::Item* bass = rowNamed(l, "Bass");
    ASSERT_TRUE(drums && bass && drums->hasProxies());
    // The last drum current, its strip scrolled; the drums the bass row's reference.
    drums->scrollToInstance(3);
    drums->layoutControls();
    ASSERT_GT(drums->strip->scrollArea()->horizontalOffset.get(), 0.0f);
    bass->setCollisionReferenceItem(drums);
    f.settle(3);
    // Rebuilt rows first, then the whole editor goes: ASan watches both.
    l.clearItems();
    // The row objects stay after clearItems(), only emptied, so the old pointers can still be read
    // here.
    EXPECT_FALSE(drums->hasProxies());
    EXPECT_EQ(bass->collisionReferenceItem, nullptr);
    l.rebuildItems();
    l.updateVisibleItems();
    drums = rowNamed(l, "Drum 3");
    ASSERT_TRUE(drums && drums->hasProxies());
    drums->scrollToInstance(3);
    drums->layoutControls();
    rowNamed(l, "Bass")->setCollisionReferenceItem(drums);
    // The editor is destroyed with a scrolled strip and a live reference in place, without close()
    // first.
    f.editor.reset();
}

TEST(RowsInList, TheOwnRowShowsTheShowingInstanceWhileTheListIsOpen) {
    InstanceListFixture f;
    f.addTarn("Bass", {"Bass", {1}, 0});
    f.open();
    TarnInstanceList::Item* own = f.list().ownItem;
    ASSERT_TRUE(own && own->hasProxies());
    ASSERT_EQ(own->containers.size(), 1u);
    // The showing instance's display is inside the own row's box now, so the editor's controller
    // is hidden and the proxy is shown.
    EXPECT_FALSE(f.e().controller->visible.get());
    EXPECT_TRUE(own->containers[0]->proxy->visible.get());
    // Closing hides it while the display grows back out of its box; the
    // rows go at the end.
    f.e().controller->controllerMode.assign(EQSketchController::MainEditor);
    EXPECT_FALSE(own->containers[0]->proxy->visible.get());
    f.settle(100);
    EXPECT_FALSE(own->hasProxies());
}
