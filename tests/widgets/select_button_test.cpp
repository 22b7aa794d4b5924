/*
 * Exercises a button that opens a menu of items and shows the chosen one's name as its label. A
 * scripted menu answers each press with a preset choice, which sets the value, fires the click and
 * reports edits to a recording listener; the wheel steps the same value without the menu. The item
 * index is the value minus the minimum. Changes to menu entries only post a refresh, so a test has
 * to pump the heartbeat before it reads a label that depends on them, whereas value and prefix
 * changes show at once.
 */
#include <gtest/gtest.h>

#include "gui/bitmap.h"
#include "gui/text.h"
#include "gui/widgets/select_button.h"
#include "kit_fakes.h"
#include "support/alloc_counter.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::Point;
using gui::Rect;
using gui::SelectButton;
using Edits = std::vector<std::pair<int32_t, int32_t>>;

// Inside the button that makeButton() places, which covers x 10 to 100 and y 10 to 40.
constexpr Point kSelectInside{40, 20};

struct SelectFixture : ::testing::Test {
    SelectButton* makeButton(std::initializer_list<const char*> names = {"A", "B", "C"}) {
        auto* b = kit.place(new SelectButton(kit.ui.get(), kit.animator.get()), Rect(10, 10, 90, 30));
        for (const char* n : names) b->addItem(n);
        // Three names give a maximum of 2. With no name or one the formula would give -1 or 0, so
        // 1 keeps the range from being empty.
        b->maximum.assign(std::max<int32_t>(1, int32_t(names.size()) - 1));
        b->listener = &listener;
        b->clickedEvent.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++clicks; }));
        // Adding items has posted a refresh. Running it here gives the test a current label and no
        // call left pending.
        kit.pumpHeartbeat();
        return b;
    }
    static std::string label(const SelectButton* b) { return b->segment(0)->text.value; }
    // The cast holds only where the kit's platform supplies the scripted menu. With the plain
    // delegate in the last test popupMenu is null.
    static ScriptedPopupMenu* menuOf(SelectButton* b) { return static_cast<ScriptedPopupMenu*>(b->popupMenu); }
    static std::vector<bool> marks(const SelectButton* b) {
        std::vector<bool> out;
        for (const auto* e : b->menuItems()) out.push_back(e->checked.value);
        return out;
    }
    // One wheel notch over the button; positive turns the wheel up.
    bool notch(float notches) {
        kit.move(kSelectInside);
        const bool handled = kit.wheel(kSelectInside, notches, 100);
        // The pause and the frame let the wheel gesture end, so the next notch opens an edit of
        // its own instead of continuing this one.
        kit.clock.advance(600);
        kit.frame();
        return handled;
    }

    WidgetKit kit;
    RecordingListener listener;
    int clicks = 0;
};

TEST_F(SelectFixture, LabelIsThePrefixAndTheCurrentItemsName) {
    SelectButton* b = makeButton({"A", "B"});
    b->labelPrefix.assign("P");
    struct Case {
        int32_t minimum, maximum, value;
        bool multiple;
        const char* label;
    };
    // The item index comes from the range: -4 with a minimum of -5 is index 1, so B. Value 3 is
    // valid in 0..5 but has no second-row item to name, which leaves the prefix alone unless
    // several values are shown.
    for (const Case& c :
         {Case{0, 1, 1, false, "PB"}, Case{0, 1, 0, false, "PA"}, Case{0, 1, 1, true, "P(Multiple)"},
          Case{-5, 5, -4, false, "PB"}, Case{0, 5, 3, false, "P"}, Case{0, 5, 3, true, "P(Multiple)"}}) {
        // The range goes first so that the value meets this case's limits and not those left by
        // the previous one.
        b->maximum.assign(c.maximum);
        b->minimum.assign(c.minimum);
        b->value.assign(c.value);
        b->multiple.assign(c.multiple);
        EXPECT_EQ(label(b), c.label) << c.minimum << ".." << c.maximum << " value " << c.value;
        const int32_t a = c.value - c.minimum;
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_EQ(b->menuItems()[std::size_t(i)]->checked.value, !c.multiple && i == a) << c.label << " " << i;
        // One wheel step stands for one value, whether or not an item exists for it: -5..5 gives
        // 10 steps for two items.
        EXPECT_EQ(b->wheelHelper().steps.value, c.maximum - c.minimum);
    }
    b->multipleText.assign("various");
    EXPECT_EQ(label(b), "Pvarious");

    b->clearItems();
    EXPECT_TRUE(b->menuItems().empty());
    EXPECT_EQ(b->itemMenu()->count(), 0);
    // The last case left multiple set, and its text would otherwise follow the prefix even without
    // items.
    b->multiple.assign(false);
    b->value.assign(0);
    EXPECT_EQ(label(b), "P") << "no items: the prefix alone";
}

TEST_F(SelectFixture, AHiddenCurrentEntryShowsANeighbourButKeepsItsMark) {
    SelectButton* b = makeButton({"A", "B", "C", "D"});
    b->maximum.assign(3);
    b->value.assign(1);
    b->menuItems()[1]->visible.assign(false);
    EXPECT_EQ(label(b), "B") << "menu changes refresh the label on a later pass";
    kit.pumpHeartbeat();
    EXPECT_EQ(label(b), "C") << "the next visible entry after it";
    b->value.assign(2);
    // Entry 1 is still hidden. From 2 the search forward finds nothing, and the search back has to
    // pass over 1 to reach A at 0.
    b->menuItems()[2]->visible.assign(false);
    b->menuItems()[3]->visible.assign(false);
    kit.pumpHeartbeat();
    EXPECT_EQ(label(b), "A") << "none after it: the nearest one before";
    // The mark follows the value, not the label: entry 2 stays checked while the button reads A.
    EXPECT_EQ(marks(b), (std::vector<bool>{false, false, true, false}));
    b->menuItems()[0]->visible.assign(false);
    kit.pumpHeartbeat();
    EXPECT_EQ(label(b), "") << "no visible entry at all: the prefix alone";
    EXPECT_EQ(marks(b), (std::vector<bool>{false, false, true, false}));
}

TEST_F(SelectFixture, SubmenusGroupItemsByTitleOneLevelDeep) {
    SelectButton* b = makeButton({});
    // The arguments are the item's name, its menu text and the title of its submenu. Values count
    // items in the order added, across submenus: Plain T is 0, x, y and z are 1 to 3, w is 4 and
    // Named is 5.
    b->addItem("Plain T", "T");
    for (const char* n : {"x", "y", "z"}) b->addItem(n, "", "T");
    b->addItem("w", "", "U");
    b->addItem("Named", "Menu text");
    b->maximum.assign(5);
    b->value.assign(2);
    kit.pumpHeartbeat();
    EXPECT_EQ(label(b), "y");

    // An empty choice cancels the menu, so the click records what was shown and leaves the value
    // at 2.
    menuOf(b)->choice = {};
    kit.click(kSelectInside);
    using S = ScriptedPopupMenu::Shown;
    auto shown = [](const S& s) { return std::tuple(s.depth, s.text, s.checked, s.hasSubmenu); };
    std::vector<std::tuple<int32_t, std::string, bool, bool>> got;
    for (const S& s : menuOf(b)->shown) got.push_back(shown(s));
    // Each submenu row comes before its own entries, which are one level deeper. The second T is
    // checked because it holds the current item y.
    const std::vector<std::tuple<int32_t, std::string, bool, bool>> want{
        {0, "T", false, false}, {0, "T", true, true},  {1, "x", false, false}, {1, "y", true, false},
        {1, "z", false, false}, {0, "U", false, true}, {1, "w", false, false}, {0, "Menu text", false, false}};
    EXPECT_EQ(got, want) << "the plain entry T is not the submenu; an empty menu text shows the name";

    // Choosing an entry of another submenu moves both marks.
    menuOf(b)->choice = {2, 0};
    kit.click(kSelectInside);
    EXPECT_EQ(b->value.value, 4);
    EXPECT_EQ(label(b), "w");
    EXPECT_FALSE(b->itemMenu()->items[1]->checked.value);
    EXPECT_TRUE(b->itemMenu()->items[2]->checked.value);
    b->value.assign(5);
    EXPECT_EQ(label(b), "Named") << "the item name labels the button, not its menu text";
}

TEST_F(SelectFixture, AChoiceJumpsAndClicksOnceInsideThePressesEdit) {
    SelectButton* b = makeButton();
    // The choice has to be set before the press, because the menu opens and returns within it; the
    // value is already 2 before the release.
    menuOf(b)->choice = {2};
    kit.press(kSelectInside);
    EXPECT_EQ(b->value.value, 2);
    EXPECT_EQ(clicks, 1);
    kit.release(kSelectInside);
    EXPECT_EQ(clicks, 1) << "the release after the menu closed fires nothing";
    // The first number of each pair is the phase: 0 opens the edit, 1 reports a change and 2
    // closes it. One opening and one closing show that the menu's change lies inside the press's
    // edit and doesn't start a second.
    EXPECT_EQ(listener.editsOf(b), (Edits{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(label(b), "C");

    // The current entry while several values are shown is still applied.
    listener.edits.clear();
    int changed = 0;
    b->valueChanged.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++changed; }));
    // The scripted choice is still 2, equal to the value, so a plain comparison would see no
    // change. While several values are shown, choosing it must still notify and record phase 1.
    b->multiple.assign(true);
    kit.click(kSelectInside);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(listener.editsOf(b), (Edits{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(clicks, 2);

    // A cancelled menu ends the press and the edit and keeps the value.
    listener.edits.clear();
    b->multiple.assign(false);
    menuOf(b)->choice = {};
    kit.click(kSelectInside);
    EXPECT_EQ(b->value.value, 2);
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(b->isPressed());
    // Phase 1 is absent because nothing was chosen, but the edit that the press opened is still
    // closed.
    EXPECT_EQ(listener.editsOf(b), (Edits{{0, 0}, {2, 0}}));
}

TEST_F(SelectFixture, ARightClickAsksForTheContextMenuAndFiresNoClick) {
    SelectButton* b = makeButton();
    int contexts = 0;
    b->contextClickedEvent.setHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++contexts; }));
    // The last argument selects the right mouse button. The value stays 0 and no click is counted,
    // though the fixture's handler is attached.
    kit.press(kSelectInside, 0, 1);
    kit.release(kSelectInside, 0, 1);
    EXPECT_EQ(contexts, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(b->value.value, 0);
}

TEST_F(SelectFixture, AClickHandlerMayRebuildTheItems) {
    SelectButton* b = makeButton();
    menuOf(b)->choice = {1};
    // The handler removes the entries while the choice of one of them is still being handled, so
    // the button can't rely on that entry once the event has fired. The value is kept through the
    // rebuild: index 1 then names Y.
    b->clickedEvent.setHandler(new NotifyEvent::HandlerImplFunc([b](void*) {
        b->clearItems();
        for (const char* n : {"X", "Y"}) b->addItem(n);
    }));
    kit.click(kSelectInside);
    kit.pumpHeartbeat();
    EXPECT_EQ(b->value.value, 1);
    EXPECT_EQ(label(b), "Y");
    EXPECT_EQ(b->menuItems().size(), 2u);
}

TEST_F(SelectFixture, TheWheelStepsOverHiddenEntriesAndStopsAtTheEnds) {
    SelectButton* b = makeButton({"A", "B", "C", "D"});
    // Four items fill values 0 to 3. Raising the maximum to 5 leaves 4 and 5 reachable by wheel
    // but without a name.
    b->maximum.assign(5);
    b->menuItems()[1]->visible.assign(false);
    kit.pumpHeartbeat();
    ASSERT_TRUE(notch(-1));
    EXPECT_EQ(b->value.value, 2) << "down moves on, over the hidden entry";
    ASSERT_TRUE(notch(1));
    EXPECT_EQ(b->value.value, 0) << "up moves back, over it again";

    listener.edits.clear();
    ASSERT_TRUE(notch(1));
    EXPECT_EQ(b->value.value, 0);
    EXPECT_EQ(listener.editsOf(b), (Edits{{0, 0}, {2, 0}})) << "below the minimum: no change, phases still passed";

    b->labelPrefix.assign("P");
    b->value.assign(3);
    ASSERT_TRUE(notch(-1));
    EXPECT_EQ(b->value.value, 4) << "past the last item but within the range";
    EXPECT_EQ(label(b), "P");
    ASSERT_TRUE(notch(-1));
    // The notch before this one reached 5, so this one asks for 6 and has to stop at the maximum.
    ASSERT_TRUE(notch(-1));
    EXPECT_EQ(b->value.value, 5);

    // A button without a label, or with an off icon, leaves the wheel alone.
    b->value.assign(0);
    // Clearing the prefix matters as much as clearing the items: the prefix alone would still be a
    // label, and the button would go on taking the wheel.
    b->labelPrefix.assign("");
    b->clearItems();
    kit.pumpHeartbeat();
    EXPECT_FALSE(notch(-1));
    EXPECT_EQ(b->value.value, 0);
}

TEST_F(SelectFixture, AButtonWithAnOffIconLeavesTheWheelToItsParent) {
    // Registered first so that the name can be found when the icons are loaded below.
    registerPngResource("select_icon_8x8.png", 8, 8, [](int32_t, int32_t) { return kOverlayYellow; });
    SelectButton* b = makeButton();
    b->loadIconBitmaps("", "select_icon_8x8.png");
    ASSERT_TRUE(notch(-1)) << "an on icon alone does not opt out";
    // The first name is the off icon and the second the on icon. The earlier notch moved the value
    // to 1, and the refused one must leave it there.
    b->loadIconBitmaps("select_icon_8x8.png", "");
    EXPECT_FALSE(notch(-1));
    EXPECT_EQ(b->value.value, 1);
}

TEST_F(SelectFixture, ABurstOfMenuChangesPostsOneRefresh) {
    SelectButton* b = makeButton({});
    ASSERT_FALSE(b->isRefreshPending());
    // Four additions with a new submenu and four enabled changes would each ask for a refresh; the
    // pending flag folds them into a single deferred call.
    for (const char* n : {"A", "B", "C", "D"}) b->addItem(n, "", "Group");
    for (auto* e : b->menuItems()) e->enabled.assign(false);
    EXPECT_TRUE(b->isRefreshPending());
    EXPECT_EQ(kit.ui->pendingDeferredCalls(0), 1u);
    kit.pumpHeartbeat();
    EXPECT_FALSE(b->isRefreshPending());
    EXPECT_EQ(kit.ui->pendingDeferredCalls(0), 0u) << "the refresh itself changes nothing that posts again";
    // Disabled entries still name the button; unlike hidden ones they aren't passed over.
    EXPECT_EQ(label(b), "A");
}

TEST_F(SelectFixture, AWheelStepAllocatesNothing) {
    // The long names and prefix don't fit a string's inline buffer, so a temporary copy made while
    // building the label would show up as an allocation.
    SelectButton* b = makeButton({"A first rather long item name", "B second rather long item name", "C"});
    b->labelPrefix.assign("A prefix long enough to leave the small string: ");
    // Goes from 0 to 2 and back, so buffers that grow with the longer labels have reached their
    // size before the count.
    for (float n : {-1.0f, -1.0f, 1.0f, 1.0f}) notch(n);
    kit.pumpHeartbeat();
    ASSERT_EQ(b->value.value, 0);
    kit.move(kSelectInside);
    // This step opens the wheel gesture outside the scope. The one counted below follows with no
    // pause, so it measures a step within a running gesture.
    kit.wheel(kSelectInside, -1, 100);
    ASSERT_EQ(b->value.value, 1);
    {
        testsupport::AllocationScope scope;
        kit.wheel(kSelectInside, -1, 100);
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_EQ(b->value.value, 2);
}

TEST_F(SelectFixture, WithoutAPlatformMenuTheItemsStillLabelTheButton) {
    // A kit with the plain delegate replaces the fixture's own for this test, so the button has to
    // keep labels and marks without a menu to show.
    WidgetKit plain(new guitest::FakeDelegate());
    auto* b = plain.place(new SelectButton(plain.ui.get(), plain.animator.get()), Rect(0, 0, 50, 20));
    EXPECT_EQ(b->popupMenu, nullptr);
    b->addItem("A");
    b->addItem("B");
    b->value.assign(1);
    plain.pumpHeartbeat();
    EXPECT_EQ(b->menuItems()[1]->checked.value, true);
    plain.click(Point(10, 10));
    // With no menu to open, the click has nothing to choose from and leaves the value as it was.
    EXPECT_EQ(b->value.value, 1);
}

} // namespace
} // namespace widgettest
