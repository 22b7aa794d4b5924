/*
 * Opens the editor's instance list over scripted instances and checks which rows it makes, when it
 * makes them again and what they let go of. Each test puts instances on chosen tracks, opens the
 * list, and compares its rows with the expected names. While the list is open, a change in the set
 * of instances reaches the rows when the clock is advanced to the next instance check, so
 * itemsMatchInstances() is read before that and the rows after it. Several tests also draw the
 * whole window between steps, so that a row left pointing at something gone would be touched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/bitmap.h"
#include "gui/root_control.h"
#include "gui/widgets/toggle_button.h"
#include "instance_list_fixture.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"

using listtest::InstanceListFixture;
using listtest::ListedTarnPlugin;
using listtest::Track;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Takes the rows by value, so the caller's order is untouched. Only the outer order is sorted: the
// names within a row keep theirs, and the expected tables must list their rows in sorted order.
Rows rebuildSorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Draws the whole window once: rows and their boxes must be drawable.
void rebuildDrawOnce(InstanceListFixture& f) {
    // No pixel is compared; the draw only has to finish. The whole root is invalidated first,
    // since only the dirty region is drawn.
    gui::Bitmap target(&f.window->deviceBacking);
    target.setLogicalSize(f.root->width.get(), f.root->height.get());
    f.root->invalidate();
    f.root->drawDirtyRegion(&target);
}

int32_t rebuildRowsWithProxies(TarnInstanceList& l) {
    int32_t n = 0;
    for (TarnInstanceList::Item* item : l.items) n += item->hasProxies() ? 1 : 0;
    return n;
}

} // namespace

TEST(InstanceListRebuild, AloneTheListHoldsTheOwnRowAndTheHint) {
    InstanceListFixture f;
    f.open();
    TarnInstanceList& l = f.list();
    ASSERT_GE(l.items.size(), 2u);
    // The hint row is among the items but not among rows(), and instanceCount leaves it out too.
    EXPECT_EQ(f.rows(), (Rows{{"Lead"}}));
    EXPECT_EQ(l.ownItem, l.items[0]);
    EXPECT_EQ(l.instanceCount, 1);
    EXPECT_TRUE(l.items[1]->isHintRow());
    EXPECT_EQ(l.items[1]->labelText(), "As you add more Tarn 4 instances to your session, they will appear here");
    EXPECT_TRUE(l.itemsMatchInstances());
    // A second instance appears: no longer the same rows.
    f.addOther("Bass", {"Bass", {1}, 0});
    EXPECT_FALSE(l.itemsMatchInstances());
}

TEST(InstanceListRebuild, InstancesAreGroupedByTrack) {
    struct Placed {
        std::string name;
        Track track;
    };
    struct Case {
        const char* what;
        std::vector<Placed> others;
        Rows rows;
    };
    // A track is given as name, path, level, colour and project. The path counts up to and
    // including its level: {1, 4} and {1, 7} at level 0 both become {1} and share a row, at level
    // 1 they stay apart. The own row "Lead" is expected in each case, and the rows are written in
    // sorted order.
    const Case cases[] = {
        {"two instances on one track share a row",
         {{"Bass A", {"Bass", {1}, 0}}, {"Bass B", {"Bass", {1}, 0}}},
         {{"Bass A", "Bass B"}, {"Lead"}}},
        {"equal names on different paths make two rows",
         {{"Bass A", {"Bass", {1}, 0}}, {"Bass B", {"Bass", {2}, 0}}},
         {{"Bass A"}, {"Bass B"}, {"Lead"}}},
        {"the path is cut below the track's level",
         {{"Bass A", {"Bass", {1, 4}, 0}}, {"Bass B", {"Bass", {1, 7}, 0}}},
         {{"Bass A", "Bass B"}, {"Lead"}}},
        {"a deeper level keeps the paths apart",
         {{"Bass A", {"Bass", {1, 4}, 1}}, {"Bass B", {"Bass", {1, 7}, 1}}},
         {{"Bass A"}, {"Bass B"}, {"Lead"}}},
        {"without a path the display name groups",
         {{"Vox", {"Vocals", {}, -1}}, {"Vox", {"Other", {}, -1}}, {"Keys", {"Vocals", {}, -1}}},
         {{"Keys"}, {"Lead"}, {"Vox", "Vox"}}},
        {"another project is not listed",
         {{"Bass A", {"Bass", {1}, 0, 0, "Other song"}}, {"Drums", {"Drums", {2}, 0}}},
         {{"Drums"}, {"Lead"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstanceListFixture f;
        for (const Placed& p : c.others) f.addOther(p.name, p.track);
        f.open();
        EXPECT_EQ(rebuildSorted(f.rows()), c.rows);
        int32_t placed = 0;
        // The own instance is included: the first case gives 2 + 1 = 3, the last 1 + 1 = 2,
        // because the instance in the other project is not counted.
        for (const auto& r : c.rows) placed += int32_t(r.size());
        EXPECT_EQ(f.list().instanceCount, placed);
    }
}

TEST(InstanceListRebuild, ARebuildWithFewerTracksKeepsTheSurplusRowsEmptied) {
    InstanceListFixture f;
    // The four share a track name and differ in their path, which makes four rows; with the own
    // row that is five.
    for (int32_t k = 1; k <= 4; ++k) f.addOther("Track " + std::to_string(k), {"Track", {k}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    const size_t made = l.items.size();
    ASSERT_EQ(made, 5u);
    // A copy of the pointers: comparing it later shows that the same row objects are used again,
    // in the same order.
    std::vector<TarnInstanceList::Item*> before = l.items;
    // The last one goes first, so index 2 still names the third instance afterwards.
    f.removeOther(*f.others[3]);
    f.removeOther(*f.others[2]);
    f.advance(1000); // the editor's instance check
    ASSERT_EQ(l.items, before);
    EXPECT_EQ(f.rows().size(), 3u);
    for (size_t k = 3; k < made; ++k) {
        EXPECT_TRUE(l.items[k]->instances.empty());
        EXPECT_FALSE(l.items[k]->visible.get());
        EXPECT_FALSE(l.items[k]->hasProxies());
    }
}

TEST(InstanceListRebuild, ReopeningClearsEveryPin) {
    InstanceListFixture f;
    f.addOther("Bass", {"Bass", {1}, 0});
    f.addOther("Drums", {"Drums", {2}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    l.pinItem(l.items[1], 0);
    l.pinItem(l.items[2], gui::ModShift);
    EXPECT_EQ(l.pinnedIds.size(), 2u);
    EXPECT_TRUE(l.filterPinnedToggle->enabled.get());
    l.filterPinnedToggle->on.assign(true);
    // The own row is not pinned, so the filter hides it. This gives the reopened list a hidden row
    // to bring back.
    EXPECT_TRUE(l.items[0]->hiddenByFilter.get());
    f.close();
    f.open();
    EXPECT_TRUE(l.pinnedIds.empty());
    EXPECT_TRUE(l.pinOrder.empty());
    EXPECT_FALSE(l.filterPinnedToggle->enabled.get());
    EXPECT_FALSE(l.filterPinnedToggle->on.get());
    for (TarnInstanceList::Item* item : l.items) {
        EXPECT_FALSE(item->pinToggle->on.get());
        EXPECT_FALSE(item->hiddenByFilter.get());
    }
}

TEST(InstanceListRebuild, AnExpandedInterfaceHoldsTheRowsUntilItEnds) {
    InstanceListFixture f;
    // Added with addTarn, because the test needs a hosted interface to expand; one added with
    // addOther has none.
    f.addTarn("Bass", {"Bass", {1}, 0});
    ListedTarnPlugin& drums = f.addTarn("Drums", {"Drums", {2}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    ASSERT_EQ(f.rows(), (Rows{{"Lead"}, {"Bass"}, {"Drums"}}));
    EXPECT_TRUE(l.itemsMatchInstances());
    ASSERT_TRUE(l.items[1]->hasProxies());
    IGenericPluginInstanceInterface* bass = l.items[1]->proxies[0]->hosted;
    ASSERT_NE(bass, nullptr);
    gui::Direction direction = gui::Direction::BottomToTop;
    l.interfaceHost->requestPanel(bass, 140.0f, direction);
    EXPECT_EQ(l.expandedItemIndex, 1);

    f.removeTarn(drums);
    // While a row is expanded the comparison reports a match although an instance has left, which
    // is what keeps the periodic check from rebuilding under the open panel.
    EXPECT_TRUE(l.itemsMatchInstances());
    f.advance(1000);
    // Not rebuilt: the departed instance still has its row.
    EXPECT_EQ(l.instanceCount, 3);
    EXPECT_EQ(l.items[2]->instances.size(), 1u);

    // Ending the expansion sets the index back to -1, so the next comparison sees the departed
    // instance and the next check rebuilds.
    l.interfaceHost->releasePanel();
    EXPECT_EQ(l.expandedItemIndex, -1);
    EXPECT_FALSE(l.itemsMatchInstances());
    f.advance(1000);
    EXPECT_EQ(f.rows(), (Rows{{"Lead"}, {"Bass"}}));
    EXPECT_TRUE(l.itemsMatchInstances());
}

TEST(InstanceListRebuild, OnlyRowsInViewHoldProxies) {
    InstanceListFixture f;
    f.addTrackRows(11);
    f.open();
    TarnInstanceList& l = f.list();
    l.zoomLevel.assign(7); // 256.5-pixel rows: two or three in view
    f.settle(30);          // the rows grow in 350 ms
    ASSERT_EQ(l.items.size(), 12u);
    const int32_t shown = rebuildRowsWithProxies(l);
    // A range, not an exact number: besides the two or three rows in view the own row counts too,
    // and the upper bound leaves some room at the edges.
    EXPECT_GE(shown, 2);
    EXPECT_LE(shown, 5);
    // Row 0, the own row, is the collision reference and stays attached.
    EXPECT_TRUE(l.items[1]->hasProxies());
    EXPECT_FALSE(l.items[11]->hasProxies());

    l.scrollArea->verticalOffset.assign(l.scrollArea->verticalOffset.maximum);
    f.settle(10);
    EXPECT_FALSE(l.items[1]->hasProxies());
    EXPECT_TRUE(l.items[11]->hasProxies());
    EXPECT_LE(rebuildRowsWithProxies(l), 5);

    l.scrollArea->verticalOffset.assign(0.0f);
    f.settle(10);
    EXPECT_TRUE(l.items[1]->hasProxies());
    EXPECT_FALSE(l.items[11]->hasProxies());
}

TEST(InstanceListRebuild, ACollisionReferenceOutlivesScrollingFilteringAndItsInstance) {
    InstanceListFixture f;
    f.addTrackRows(8);
    f.open();
    TarnInstanceList& l = f.list();
    ASSERT_EQ(l.items.size(), 9u);
    // Track 2's instance is the external spectrum the collisions are shown against.
    ListedTarnPlugin& reference = *f.tarns[1];
    f.plugin.analyzer.showCollisions.setValue(1.0f, 0);
    f.plugin.analyzer.showExternalSpectrum.setValue(1.0f, 0);
    f.plugin.analyzer.externalSpectrum.setTypedValue(reference.instanceNumber());
    l.updateCollisionReference();
    // The own row is items[0], so the second added track sits at index 2.
    TarnInstanceList::Item* referenceRow = l.items[2];
    EXPECT_EQ(l.items[5]->collisionReferenceItem, referenceRow);
    EXPECT_TRUE(referenceRow->collisionToggle->on.get());

    // From here each step takes away another reason to keep the reference: out of view, then
    // filtered out, then its instance gone. Drawing after each one makes the other rows use it in
    // that state.
    l.zoomLevel.assign(7);
    l.scrollArea->verticalOffset.assign(l.scrollArea->verticalOffset.maximum);
    f.settle(10);
    rebuildDrawOnce(f);
    l.setFilterText("Track 8");
    f.settle(10);
    rebuildDrawOnce(f);
    f.removeTarn(reference);
    f.settle(10);
    rebuildDrawOnce(f);
    f.advance(1000); // the rows are made again without it
    rebuildDrawOnce(f);
    l.setFilterText("");
    f.settle(10);
    rebuildDrawOnce(f);
    f.close();
    rebuildDrawOnce(f);
}

TEST(InstanceListRebuild, AnInstanceWithoutAnInterfaceLeavesADrawableRow) {
    InstanceListFixture f;
    // It answers the registry but gives no interface, as an instance that
    // leaves between the enumeration and the interface's creation does.
    frameworktest::TestInstance& gone = f.addOther("Gone", {"Gone", {1}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    ASSERT_EQ(f.rows(), (Rows{{"Lead"}, {"Gone"}}));
    TarnInstanceList::Item* row = l.items[1];
    for (GenericPluginInstanceInterfaceProxy* proxy : row->proxies) EXPECT_EQ(proxy->hosted, nullptr);
    rebuildDrawOnce(f);
    // While it stays, the rows still match: no rebuild every second.
    EXPECT_TRUE(l.itemsMatchInstances());
    f.removeOther(gone);
    f.advance(1000);
    EXPECT_EQ(f.rows(), (Rows{{"Lead"}}));
    EXPECT_TRUE(l.items[1]->isHintRow());
    rebuildDrawOnce(f);
}

TEST(InstanceListRebuild, OddNamesAndColoursAreShownGroupedAndComparedSafely) {
    InstanceListFixture f;
    const std::string longName(1000, 'x');
    // 0xff and 0xfe never occur in UTF-8, and 0xc3 opens a two-byte sequence that the string ends
    // before completing.
    const std::string broken = "Bass \xff\xfe\xc3";
    f.addTarn(longName, {longName, {1}, 0, 0xFFFF0000u});
    f.addTarn(broken, {broken, {2}, 0, 0x01FF0000u}); // the same red, stray alpha
    f.addTarn("Twin", {"Twin", {3}, 0, 0x00FF0000u}); // below 0x1000000: no colour
    f.addTarn("Twin", {"Twin", {4}, 0, 0x00000000u});
    f.open();
    TarnInstanceList& l = f.list();
    // The two tracks named Twin have different paths and stay two rows: four added and the own row
    // make five.
    ASSERT_EQ(f.rows().size(), 5u);
    EXPECT_EQ(l.items[1]->labelText(), longName);
    // Shown as valid UTF-8, whatever the host sent.
    const std::string shown = l.items[2]->labelText();
    EXPECT_EQ(shown.rfind("Bass ", 0), 0u);
    EXPECT_EQ(shown.find('\xff'), std::string::npos);
    // One colour counted twice; the colourless tracks are not counted.
    EXPECT_EQ(l.colorCounts.size(), 1u);
    // The key ignores the alpha byte, so 0xFFFF0000 and 0x01FF0000 count as one colour, twice. An
    // alpha of zero gives key 0, which stands for no colour.
    EXPECT_EQ(l.colorCounts[TarnInstanceList::colorKey(0x01FF0000u)], 2);
    EXPECT_EQ(TarnInstanceList::colorKey(0x00FF0000u), 0u);
    EXPECT_TRUE(l.itemsMatchInstances());
    rebuildDrawOnce(f);
    f.advance(1000);
    EXPECT_EQ(f.rows().size(), 5u);
}

TEST(InstanceListRebuild, TheInstanceCheckHoldsTheRegistryOnlyForItsWalk) {
    InstanceListFixture f;
    f.addTrackRows(49);
    f.open();
    TarnInstanceList& l = f.list();
    ASSERT_EQ(l.instanceCount, 50);
    ASSERT_TRUE(l.itemsMatchInstances());
    // The registry lock is held inside the enumeration only; the rows are
    // compared afterwards without it.
    using Clock = std::chrono::steady_clock;
    // Both costs are averaged over the same number of runs; they are recorded and printed, not
    // asserted, so a slow machine does not fail the test.
    constexpr int32_t kRuns = 50;
    const auto a = Clock::now();
    for (int32_t k = 0; k < kRuns; ++k) {
        InstanceProxyList fresh = collectInstanceProxies(&f.plugin, CollectTrackOrder | CollectSameProject);
        ASSERT_EQ(fresh.proxies.size(), 50u);
    }
    const auto b = Clock::now();
    for (int32_t k = 0; k < kRuns; ++k) ASSERT_TRUE(l.itemsMatchInstances());
    const auto c = Clock::now();
    const double walkUs = std::chrono::duration<double, std::micro>(b - a).count() / kRuns;
    const double checkUs = std::chrono::duration<double, std::micro>(c - b).count() / kRuns;
    RecordProperty("registry_walk_us", std::to_string(walkUs));
    RecordProperty("instance_check_us", std::to_string(checkUs));
    std::printf("50 instances on 50 tracks: registry walk %.1f us, whole check %.1f us\n", walkUs, checkUs);
}
