/*
 * Tests the pane that shows one preset's name, author, description, tags and favourite mark and
 * lets the user edit them. The presets are real files in a temporary tree, scanned into a cache
 * before the pane is built, because the pane is given the cache's records. A committed edit
 * changes the record in memory, and the pane's events announce it; saving the record to its file
 * is a separate step. The fixture logs both events with the number of the changed field, so a test
 * can compare their order and count.
 */
#include "plugin-ui/preset-browser/preset_details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "framework/preset_cache.h"
#include "framework/preset_library_support.h"
#include "gui/bitmap.h"
#include "gui/text.h"
#include "gui/widgets/button.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/labels.h"
#include "interface_fixture.h"
#include "plugin-ui/preset-browser/tag_editor.h"

namespace pluginuitest {
namespace {

using gui::Point;
using widgettest::FakeTextEditor;

// Where the pane sits in the window. As neither is zero, mixing up pane and window coordinates
// makes the pixel and click checks fail.
constexpr float kPaneLeft = 20, kPaneTop = 10;

// Three presets in a cache whose scan has completed, and the pane on an
// editor interface, 156 x 280, as the browser places it.
struct PresetDetailsTest : ::testing::Test {
    // The comma expression creates the App folder before the cache is constructed with a file path
    // inside it.
    PresetDetailsTest() : cache((createFolderRecursive(tree.path("App\\")), tree.path("App\\PresetCache.dat"))) {
        write("Lead.mkp", {{"AUTHOR", "Ann"}, {"DESCRIPTION", "Bright lead"}, {"TAGS", "warm,bass"}});
        write("Pad.mkp", {});
        write("Shimmering glass pad with a long name.mkp", {{"AUTHOR", "Cy"}});
        rescan();
        kit.window->root->setBounds(0, 0, 300, 320);
        editor = &kit.open();
        pane = new PresetDetails(editor, &cache);
        kit.place(pane, gui::Rect(kPaneLeft, kPaneTop, kPaneLeft + 156, kPaneTop + 280));
        record(pane->editedEvent, "edited");
        record(pane->editFinishedEvent, "finished");
    }
    // The fixture owns the listed objects. The cache keeps records of its own, which is why a test
    // can delete a listed preset and go on using the cache's record.
    ~PresetDetailsTest() override {
        for (PresetInfo* p : listed) delete p;
    }

    std::string path(const std::string& name) { return tree.path("Presets\\" + name); }
    // The order of the calls fixes the positions in listed: Lead is 0, Pad is 1 and the long name
    // is 2. The test that deletes a preset relies on this.
    void write(const std::string& name, const CustomSettings& metadata) {
        tree.write("Presets/" + name, presettest::binaryPreset(metadata));
        listed.push_back(new PresetInfo(path(name)));
    }
    // A failed wait ends only this function; the caller, which may be the constructor, carries on.
    void rescan() {
        cache.rescan(listed, {tree.path("Presets\\")});
        ASSERT_TRUE(presettest::waitForScan(cache));
    }
    // Looks the record up anew, so a name the cache doesn't know gives null and leaves the pane
    // without a preset.
    PresetInfo* show(const std::string& name) {
        PresetInfo* p = cache.findPreset(path(name));
        pane->preset.assign(p);
        return p;
    }
    // The handler keeps the name pointer, so pass a string literal. The field number is read when
    // the event fires: 1 is the author, 2 the description and 3 the tags.
    void record(NotifyEvent& e, const char* name) {
        e.addHandler(new NotifyEvent::HandlerImplFunc(
            [this, name](void*) { log.push_back(std::string(name) + ":" + std::to_string(pane->changedField)); }));
    }
    // Gives null when the label has no editor, which editing() relies on.
    FakeTextEditor* editorOf(gui::MultiLabel* l) { return dynamic_cast<FakeTextEditor*>(l->textEditor()); }
    bool editing(gui::MultiLabel* l) { return editorOf(l) && editorOf(l)->isEditing(); }
    gui::MultiLabel* chipLabel(int32_t i) { return pane->tagEditor->tag(i)->label; }
    Point centreOf(gui::Control* c) { return c->rootOffset() + Point(c->width.get() / 2, c->height.get() / 2); }
    std::string shown(gui::MultiLabel* l) { return l->text(0)->text.value; }

    // Members are destroyed from the last to the first: the kit with the pane goes before the
    // cache whose records it shows, and the folder tree goes after both.
    presettest::TempTree tree;
    PresetCache cache;
    std::vector<PresetInfo*> listed;
    // What controls of a test log; they live as long as the interface.
    std::vector<std::string> clicks;
    InterfaceKit kit;
    TestPluginInterface* editor;
    PresetDetails* pane;
    std::vector<std::string> log;
};

TEST_F(PresetDetailsTest, ShowsEveryFieldAndPlaceholdersForMissingOnes) {
    show("Lead.mkp");
    EXPECT_EQ(shown(pane->nameLabel), "Lead");
    EXPECT_EQ(shown(pane->authorLabel), "Ann");
    EXPECT_EQ(shown(pane->descriptionLabel), "Bright lead");
    ASSERT_EQ(pane->tagEditor->tagCount(), 2);
    EXPECT_EQ(pane->tagEditor->tag(1)->tagText.value, "bass");
    EXPECT_FALSE(pane->favoriteButton->on.value);
    // The pane's 156 less a margin of 8 on either side.
    EXPECT_EQ(pane->tagEditor->width.get(), 140);
    EXPECT_EQ(pane->columnBar->frameRect(), gui::Rect(8, 0, 148, 280));

    show("Pad.mkp");
    EXPECT_EQ(pane->tagEditor->tagCount(), 0);
    EXPECT_TRUE(pane->authorLabel->isPlaceholderShown(0));
    EXPECT_TRUE(pane->descriptionLabel->isPlaceholderShown(0));

    pane->preset.assign(nullptr);
    EXPECT_EQ(shown(pane->nameLabel), "Pad") << "no preset leaves the texts";
    // Without a preset there is nothing to mark, so the click must not reach the cache's
    // favourites.
    kit.click(centreOf(pane->favoriteButton));
    EXPECT_TRUE(cache.favorites().empty());
}

TEST_F(PresetDetailsTest, ACommittedAuthorGoesIntoTheRecordAndEscapeWritesNothing) {
    PresetInfo* lead = show("Lead.mkp");
    pane->authorLabel->beginEdit(0);
    editorOf(pane->authorLabel)->type("Bo");
    editorOf(pane->authorLabel)->pressEnter();
    kit.pumpHeartbeat();
    EXPECT_EQ(lead->author, "Bo");
    // The edit is announced first and the end of editing second, each once.
    EXPECT_EQ(log, (std::vector<std::string>{"edited:1", "finished:1"}));

    log.clear();
    pane->descriptionLabel->beginEdit(0);
    editorOf(pane->descriptionLabel)->type("zz");
    editorOf(pane->descriptionLabel)->pressEscape();
    // Escape ends the editing, so only that event fires, without an edited event before it.
    EXPECT_EQ(log, std::vector<std::string>{"finished:2"});
    EXPECT_EQ(lead->description, "Bright lead");
    EXPECT_EQ(shown(pane->descriptionLabel), "Bright lead") << "the abandoned text is not shown as stored";

    // An unchanged commit writes nothing either.
    log.clear();
    pane->authorLabel->beginEdit(0);
    editorOf(pane->authorLabel)->pressEnter();
    kit.pumpHeartbeat();
    EXPECT_EQ(log, std::vector<std::string>{"finished:1"});
}

TEST_F(PresetDetailsTest, RemovingATagWritesTheRemainingTags) {
    PresetInfo* lead = show("Lead.mkp");
    TagEditor::TagControl* warm = pane->tagEditor->tag(0);
    kit.move(centreOf(warm->label));
    kit.frame(250);
    kit.click(centreOf(warm->removeButton));
    EXPECT_EQ(lead->tags, std::vector<std::string>{"bass"});
    // Removing a chip counts as a complete edit: both events fire although no text editor was
    // open.
    EXPECT_EQ(log, (std::vector<std::string>{"edited:3", "finished:3"}));
    kit.pumpHeartbeat();
}

TEST_F(PresetDetailsTest, TagsAreWrittenAsTypedAndACommaSplitsOnlyAfterAReload) {
    PresetInfo* lead = show("Lead.mkp");
    chipLabel(1)->beginEdit(0);
    editorOf(chipLabel(1))->type(" deep, dark ");
    editorOf(chipLabel(1))->pressEnter();
    kit.pumpHeartbeat();
    // In memory the typed text stays one tag, with its comma and its outer spaces.
    EXPECT_EQ(lead->tags, (std::vector<std::string>{"warm", " deep, dark "}));
    // What the browser does with the edit: no text of the tag is lost.
    ASSERT_TRUE(lead->writeMetadata());
    // The file stores the tags joined by commas, here as "warm, deep, dark ". Reading splits at
    // each comma and keeps the spaces, so two tags come back as three.
    PresetInfo reread(lead->path);
    ASSERT_TRUE(reread.readMetadata());
    EXPECT_EQ(reread.tags, (std::vector<std::string>{"warm", " deep", " dark "}));
}

TEST_F(PresetDetailsTest, TabRunsFromAuthorThroughTheTagsToTheDescriptionAndBack) {
    PresetInfo* pad = show("Pad.mkp");
    pane->authorLabel->beginEdit(0);
    editorOf(pane->authorLabel)->pressTab();
    // Stops here if no chip was made, because chipLabel(0) below would have no tag to work on.
    ASSERT_EQ(pane->tagEditor->tagCount(), 1) << "no tags: a new one";
    EXPECT_TRUE(editing(chipLabel(0)));
    kit.pumpHeartbeat();
    // The new editor opens at once, but the old one is checked only after the heartbeat.
    EXPECT_FALSE(editing(pane->authorLabel));

    editorOf(chipLabel(0))->type("word");
    editorOf(chipLabel(0))->pressTab();
    // Tab in the last chip opens another empty one, as long as the chip it leaves has a text.
    EXPECT_TRUE(editing(chipLabel(1)));
    kit.pumpHeartbeat();
    EXPECT_EQ(pad->tags, std::vector<std::string>{"word"}) << "the empty chip in edit is no tag";

    log.clear();
    // From an empty chip Tab goes on to the description instead of adding chips without end.
    editorOf(chipLabel(1))->pressTab();
    EXPECT_TRUE(editing(pane->descriptionLabel));
    kit.pumpHeartbeat();
    EXPECT_EQ(pane->tagEditor->tagCount(), 1) << "the empty chip is dropped";
    EXPECT_EQ(pad->tags, std::vector<std::string>{"word"});
    // Dropping the empty chip fires both events once, even though the record's tags are the same
    // as before.
    EXPECT_EQ(log, (std::vector<std::string>{"edited:3", "finished:3"}));
    editorOf(pane->descriptionLabel)->pressEscape();

    // Back: Shift+Tab from the first tag reaches the author.
    chipLabel(0)->beginEdit(0);
    editorOf(chipLabel(0))->pressShiftTab();
    EXPECT_TRUE(editing(pane->authorLabel));
    // The pane counts as editing while one of its fields is, here the author.
    EXPECT_TRUE(pane->isEditing());
    kit.pumpHeartbeat();
    editorOf(pane->authorLabel)->pressEscape();
    EXPECT_FALSE(pane->isEditing());
}

TEST_F(PresetDetailsTest, ALongNameWrapsAndPushesTheFieldsDown) {
    show("Pad.mkp");
    // Measured with a short name, so the checks below hold for whatever line height the font has.
    const float oneLine = pane->nameLabel->height.get();
    const float authorTop = pane->authorLabel->top.get();
    EXPECT_EQ(pane->header->height.get(), oneLine);
    // The button is 22.5 high and centred on the single line of the name.
    EXPECT_NEAR(pane->favoriteButton->top.get(), (oneLine - 22.5f) / 2, 1e-4);

    show("Shimmering glass pad with a long name.mkp");
    const float wrapped = pane->nameLabel->height.get();
    EXPECT_GE(wrapped, 3 * oneLine) << "wraps within 156 - 4 x 8";
    EXPECT_LE(pane->nameLabel->width.get(), 124);
    EXPECT_EQ(pane->header->height.get(), wrapped);
    // The fields move down by exactly the height gained: for a name of three lines, that is two
    // line heights.
    EXPECT_EQ(pane->authorLabel->top.get(), authorTop + wrapped - oneLine);
    EXPECT_EQ(shown(pane->authorLabel), "Cy");
}

TEST_F(PresetDetailsTest, DrawsOnlyASeparatorAboveTheDescriptionAndLetsClicksThroughBelowIt) {
    show("Lead.mkp");
    kit.window->deviceBacking.setSystemScale(2.0f);
    gui::Bitmap target(&kit.window->deviceBacking);
    widgettest::drawTree(*kit.window, target);
    // A line of width 1 at y covers the band [y, y + 1) (device pixels from
    // y x scale + 0.5 - scale / 2): at scale 2, 6.75 below a whole-numbered
    // top, the whole device rows 2 top + 13 and 2 top + 14.
    const float top = kPaneTop + pane->descriptionLabel->top.get();
    ASSERT_EQ(top, std::floor(top));
    // With top at 100 the line lies at 106.75; 106.75 x 2 + 0.5 - 1 gives 213, the same as 2 x 100
    // + 13.
    const int32_t row = int32_t(2 * top) + 13;
    const int32_t middle = int32_t(2 * (kPaneLeft + 78));
    for (int32_t r : {row, row + 1}) EXPECT_EQ(target.readPixelAt(middle, r), gui::Color(255, 255, 255, 32)) << r;
    // The rows directly above and below stay fully transparent, so the pane paints no background
    // there.
    EXPECT_EQ(target.readPixelAt(middle, row - 1).alpha, 0);
    EXPECT_EQ(target.readPixelAt(middle, row + 2).alpha, 0);
    // From margin to margin: x 8 to 148 of the pane.
    EXPECT_EQ(target.readPixelAt(int32_t(2 * (kPaneLeft + 8)), row).alpha, 32);
    // The right end is exclusive: 2 x 168 = 336 is the first clear column and 335 the last one
    // drawn. On the left the line starts at 56, and 55 is clear.
    EXPECT_EQ(target.readPixelAt(int32_t(2 * (kPaneLeft + 148)) - 1, row).alpha, 32);
    EXPECT_EQ(target.readPixelAt(int32_t(2 * (kPaneLeft + 148)), row).alpha, 0);
    EXPECT_EQ(target.readPixelAt(int32_t(2 * (kPaneLeft + 8)) - 1, row).alpha, 0);
    kit.window->deviceBacking.setSystemScale(1.0f);

    // A control behind the pane gets the clicks below the description only.
    auto* behind = new guitest::LoggingControl(kit.window, clicks, "behind");
    behind->setBounds(0, 0, 300, 320);
    behind->parent.set(kit.root);
    // Index 0 puts the control underneath the pane, so it receives only the clicks that the pane
    // lets through.
    kit.root->setChildIndex(behind, 0);
    const float below = kPaneTop + pane->descriptionLabel->frameRect().bottom + 5;
    kit.click(Point(kPaneLeft + 40, below));
    EXPECT_EQ(std::count(clicks.begin(), clicks.end(), "behind.clicked"), 1);
    kit.click(Point(kPaneLeft + 40, kPaneTop + pane->descriptionLabel->top.get() + 2));
    // The count covers both clicks; if it is still 1, the one on the description didn't pass
    // through.
    EXPECT_EQ(std::count(clicks.begin(), clicks.end(), "behind.clicked"), 1) << "the pane's own area";
}

TEST_F(PresetDetailsTest, TheFavouriteButtonAddsAndRemovesThroughTheCache) {
    PresetInfo* lead = show("Lead.mkp");
    kit.click(centreOf(pane->favoriteButton));
    EXPECT_TRUE(cache.isFavorite(*lead));
    kit.frame(600);
    kit.click(centreOf(pane->favoriteButton));
    EXPECT_FALSE(cache.isFavorite(*lead));
    cache.addFavorite(*lead);
    // The favourite was added in the cache, not through the button. Showing another preset and
    // coming back makes the pane read the mark again.
    show("Pad.mkp");
    show("Lead.mkp");
    EXPECT_TRUE(pane->favoriteButton->on.value) << "a shown favourite";
}

TEST_F(PresetDetailsTest, WithoutEditingNothingIsEditable) {
    show("Lead.mkp");
    // Switching on first makes the following switch to off a real change, whatever the initial
    // value was.
    pane->editingEnabled.assign(true);
    pane->editingEnabled.assign(false);
    EXPECT_FALSE(pane->authorLabel->editable);
    EXPECT_FALSE(pane->descriptionLabel->editable);
    EXPECT_FALSE(pane->tagEditor->editingEnabled.value);
    EXPECT_FALSE(pane->tagEditor->addButton->visible.value);
    kit.doubleClick(centreOf(pane->authorLabel));
    EXPECT_FALSE(editing(pane->authorLabel));
}

TEST_F(PresetDetailsTest, APresetDeletedOnDiskStaysReadableUntilItIsReplaced) {
    PresetInfo* pad = show("Pad.mkp");
    ASSERT_TRUE(std::filesystem::remove(tree.native / "Presets" / "Pad.mkp"));
    // Position 1 is Pad. It has to leave the list as well as the disk, since the list is what the
    // next scan is given.
    delete listed[1];
    listed.erase(listed.begin() + 1);
    rescan();
    // The cache no longer finds the preset by its path, yet pad still points to a living record.
    ASSERT_EQ(cache.findPreset(path("Pad.mkp")), nullptr);
    // The record lives on with the cache: the pane still reads and writes it.
    pane->authorLabel->beginEdit(0);
    editorOf(pane->authorLabel)->type("Dee");
    editorOf(pane->authorLabel)->pressEnter();
    kit.pumpHeartbeat();
    EXPECT_EQ(pad->author, "Dee");
    // Fills the fields again from the record, which proves that it can still be read after the
    // edit.
    pane->showPreset();
    EXPECT_EQ(shown(pane->nameLabel), "Pad");
    show("Lead.mkp");
    EXPECT_EQ(shown(pane->nameLabel), "Lead");
}

} // namespace
} // namespace pluginuitest
