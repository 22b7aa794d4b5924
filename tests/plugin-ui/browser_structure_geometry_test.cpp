// The browser's construction by the interface base, its images and its
// geometry: column width, origin and anchor placement, height and the
// buttons under the first column.
#include <cmath>

#include "browser_fixture.h"
#include "gui/bitmap.h"

namespace browsertest {
namespace {

class BrowserGeometry : public ::testing::Test {
protected:
    // Sizes the root (and the browser with it) as the host would.
    void resizeRoot(float w, float h) {
        kit.root->setBounds(0, 0, w, h);
        browser().updateWidths();
        browser().fitHeight();
        browser().layout();
    }
    PresetBrowser& browser() { return *kit.browser(); }

    ImageOverrides images;
    BrowserKit kit;
    TestMakerEditor& editor = kit.openEditor();
};

TEST_F(BrowserGeometry, TheInterfaceBaseBuildsAndWiresTheBrowser) {
    PresetBrowser& b = browser();
    EXPECT_EQ(b.currentParentControl(), kit.root);
    EXPECT_EQ(b.anchors.get(), gui::Control::AnchorTop);
    EXPECT_EQ(b.hitThreshold.get(), 5);
    EXPECT_EQ(b.rootInsets.get(), gui::BasicRect<float>(8, 0, 8, 8));
    EXPECT_EQ(b.margins.get(), gui::BasicRect<float>(16, 38, 16, 16));
    EXPECT_EQ(b.rootFolder, kit.presetRoot());
    EXPECT_EQ(b.opacity.get(), 0);
    EXPECT_EQ(b.optionsButton->popupMenu, editor.presetsMenu);
    EXPECT_EQ(b.saveAsAnchor(), b.saveAsButton);
    // With a browser the name button opens it rather than the presets menu.
    EXPECT_EQ(dynamic_cast<gui::Button*>(kit.nameButton())->popupMenu, nullptr);
    ASSERT_NE(b.backgroundPlane, nullptr);
    EXPECT_EQ(b.backgroundPlane->currentParentControl(), kit.root);
    EXPECT_FALSE(b.backgroundPlane->visible.get());

    // The images of the table reached their targets.
    for (int32_t slot : {0, 1, 2, 3, 4}) EXPECT_GT(b.listBitmap(slot)->pixelWidth(), 0) << slot;
    EXPECT_GT(b.backgroundImage->bitmap()->pixelWidth(), 0);
    EXPECT_GT(b.activeLineImage->bitmap()->pixelWidth(), 0);
    EXPECT_GT(b.optionsButton->iconBitmap(0)->pixelWidth(), 0);
    EXPECT_GT(b.favouritesButton->iconBitmap(1)->pixelWidth(), 0);
    EXPECT_GT(b.bottomButtonStyle->bitmap(gui::Button::Style::SlotHover)->pixelWidth(), 0);
    EXPECT_EQ(b.separatorImage->width.get(), b.listBitmap(0)->logicalRect().width());
    EXPECT_EQ(b.pointerImage, nullptr);
}

TEST_F(BrowserGeometry, TheCurrentPresetBarIsTheSelectionBarWithoutItsColour) {
    images.set("PresetBrowserActiveItem.png", 20, 22, gui::Color(200, 60, 60, 255));
    browser().loadBitmap(PresetBrowser::SelectionBarBitmap, "PresetBrowserActiveItem.png");
    const gui::Bitmap& current = *browser().listBitmap(PresetBrowser::CurrentBarBitmap);
    ASSERT_EQ(current.pixelWidth(), 20);
    ASSERT_EQ(current.pixelHeight(), 22);
    // Saturation gone, lightness (max + min) / 2 = 130 kept, alpha kept.
    const gui::Color c = current.readPixelAt(10, 11);
    EXPECT_NEAR(c.red, 130, 1);
    EXPECT_EQ(c.red, c.green);
    EXPECT_EQ(c.green, c.blue);
    EXPECT_EQ(c.alpha, 255);

    // A new backing scale re-makes it from the reloaded selection bar.
    kit.setSystemScale(2.0f);
    kit.advance(16);
    EXPECT_EQ(current.pixelWidth(), browser().listBitmap(PresetBrowser::SelectionBarBitmap)->pixelWidth());
    EXPECT_EQ(current.pixelWidth(), 40);
}

TEST_F(BrowserGeometry, TheBackgroundsCentrePixelColoursEveryEdgeFade) {
    images.set("PresetBrowserBackground.png", 64, 64, gui::Color(30, 32, 40, 255));
    browser().loadBitmap(PresetBrowser::BackgroundBitmap, "PresetBrowserBackground.png");
    const gui::Color c = browser().fadeColour;
    // The decoded image may differ from the drawn colour by a rounding step.
    EXPECT_NEAR(c.red, 30, 1);
    EXPECT_NEAR(c.green, 32, 1);
    EXPECT_NEAR(c.blue, 40, 1);
    EXPECT_EQ(c.alpha, 255);
    EXPECT_EQ(browser().edgeFade->color.get(), c);
    EXPECT_EQ(browser().activeLineFade->color.get(), c);
}

// What loadBitmap may touch, to compare before and after.
struct Looks {
    explicit Looks(PresetBrowser& b) {
        for (int32_t slot = 0; slot < 5; ++slot) listWidths.push_back(b.listBitmap(slot)->pixelWidth());
        background = b.backgroundImage->bitmap()->pixelWidth();
        activeLine = b.activeLineImage->bitmap()->pixelWidth();
        scrollBars = {b.verticalScrollBarStyle->width.get(), b.horizontalScrollBarStyle->height.get()};
        hover = b.bottomButtonStyle->bitmap(gui::Button::Style::SlotHover)->pixelWidth();
        options = b.optionsButton->iconBitmap(0)->pixelWidth();
        bounds = b.bounds.get();
        children = b.childList().size();
        fade = b.fadeColour;
    }
    bool operator==(const Looks&) const = default;
    std::vector<int32_t> listWidths;
    int32_t background, activeLine, hover, options;
    std::pair<float, float> scrollBars;
    gui::Rect bounds;
    std::size_t children;
    gui::Color fade;
};

TEST_F(BrowserGeometry, OnlyTheTablesIndicesLoadAndThePointerIndexTouchesOnlyThePointer) {
    images.set("Odd.png", 30, 30);
    const Looks before(browser());
    browser().loadBitmap(14, "Odd.png");
    browser().loadBitmap(-1, "Odd.png");
    browser().loadBitmap(5, "Odd.png");
    EXPECT_TRUE(Looks(browser()) == before);

    browser().loadBitmap(PresetBrowser::PointerBitmap, "Odd.png");
    ASSERT_NE(browser().pointerImage, nullptr);
    EXPECT_EQ(browser().pointerImage->currentParentControl(), &browser());
    EXPECT_EQ(browser().pointerImage->width.get(), 30.0f);
    Looks after(browser());
    EXPECT_EQ(after.children, before.children + 1);
    after.children = before.children;
    EXPECT_TRUE(after == before);
}

TEST_F(BrowserGeometry, ColumnWidthFollowsTheRootAndTheProgramNumbers) {
    struct Case {
        float root;
        bool programNumbers;
        float width;
    };
    GenericPlugin::SharedSettings& shared = *GenericPlugin::processWide().sharedSettings;
    for (const Case& c : {Case{700, false, 156}, Case{1000, false, 163}, Case{1500, false, 170},
                          Case{1000.4f, false, 163}, Case{700, true, 172}, Case{1500, true, 186}}) {
        shared.enableMidiProgramChanges.assign(c.programNumbers);
        resizeRoot(c.root, 600);
        EXPECT_FLOAT_EQ(browser().columnWidth, c.width) << c.root << " " << c.programNumbers;
        EXPECT_FLOAT_EQ(browser().details->panelWidth.get(), c.width);
    }
    shared.enableMidiProgramChanges.assign(false);

    // A collapsed pane takes the width only when it shows again.
    browser().details->setSize(0, browser().details->height.get());
    resizeRoot(1500, 600);
    EXPECT_EQ(browser().details->width.get(), 0.0f);
    EXPECT_FLOAT_EQ(browser().details->panelWidth.get(), 170);
}

TEST_F(BrowserGeometry, OriginModeCentresOnTheOriginInsideTheInsets) {
    resizeRoot(1000, 600);
    PresetBrowser& b = browser();
    const float w = b.width.get();
    ASSERT_GE(w, PresetBrowser::kMinContentWidth);
    struct Case {
        float x, left;
    };
    for (const Case& c :
         {Case{30, 8}, Case{-500, 8}, Case{500, 500 - w / 2}, Case{990, 1000 - w - 8}, Case{5000, 1000 - w - 8}}) {
        b.setOrigin({c.x, 19});
        EXPECT_FLOAT_EQ(b.left.get(), c.left) << c.x;
        EXPECT_FLOAT_EQ(b.top.get(), 0.0f);
    }
    // The header row sits on the origin's height: search box centred in the
    // browser, options 6 to its left, favourites 6 to its right.
    b.setOrigin({500, 19});
    const gui::Point search = BrowserKit::centreOf(b.searchBox);
    EXPECT_FLOAT_EQ(search.x, b.left.get() + w / 2);
    EXPECT_FLOAT_EQ(search.y, 19);
    EXPECT_FLOAT_EQ(BrowserKit::centreOf(b.optionsButton).y, 19);
    EXPECT_FLOAT_EQ(BrowserKit::centreOf(b.favouritesButton).y, 19);
    EXPECT_FLOAT_EQ(b.optionsButton->rootOffset().x + b.optionsButton->width.get() + 6, b.searchBox->rootOffset().x);
    EXPECT_FLOAT_EQ(b.searchBox->rootOffset().x + b.searchBox->width.get() + 6, b.favouritesButton->rootOffset().x);

    // A root narrower than the least content width still gets it.
    resizeRoot(200, 600);
    EXPECT_FLOAT_EQ(b.width.get(), PresetBrowser::kMinContentWidth);
}

TEST_F(BrowserGeometry, AnchorModeOpensBesideTheRectangleAndSlidesIn) {
    images.set("Pointer.png", 12, 24);
    kit.writePreset("Only.mkp");
    kit.rescan();
    PresetBrowser& b = browser();
    resizeRoot(1000, 600);
    b.loadBitmap(PresetBrowser::PointerBitmap, "Pointer.png");
    b.margins.assign(gui::BasicRect<float>(24, 13, 24, 24));
    b.headerHeight.assign(35);
    b.rootInsets.assign(gui::BasicRect<float>(8, 8, 8, 8));
    b.anchorRect.assign(gui::BasicRect<float>(100, 200, 300, 240));
    b.setOrigin({280, 220});
    // Opening slides in from 12 px to the left.
    b.show();
    EXPECT_FLOAT_EQ(b.left.get(), 300 - 6 - 12);
    kit.advance(400);
    EXPECT_FLOAT_EQ(b.left.get(), 300 - 6);

    const float w = b.width.get(), h = b.height.get();
    EXPECT_FLOAT_EQ(w, b.contentPanel->width.get() + 12);
    EXPECT_FLOAT_EQ(b.contentPanel->left.get(), 6);
    // The rectangle (40 high) is lower than the first column's one row with
    // margins and header: that counts.
    ASSERT_EQ(b.columns.size(), 1u);
    ASSERT_FLOAT_EQ(b.columns[0]->rowBar()->height.get(), PresetList::kRowHeight);
    EXPECT_FALSE(b.messageLabel->visible.get());
    EXPECT_FLOAT_EQ(h, (37 + 22 + 35) + 37 + 35 + 32);
    EXPECT_FLOAT_EQ(b.top.get(), 220 - h / 2);
    EXPECT_FLOAT_EQ(b.left.get(), 300 - 6);
    EXPECT_TRUE(b.pointerImage->visible.get());
    EXPECT_FLOAT_EQ(BrowserKit::centreOf(b.pointerImage).y, 220);
    EXPECT_FLOAT_EQ(b.pointerImage->left.get(), 0);
    // Header: search box and favourites on the header's middle line.
    EXPECT_FLOAT_EQ(BrowserKit::centreOf(b.searchBox).y, b.top.get() + 13 + 35.0f / 2);
    EXPECT_FLOAT_EQ(BrowserKit::centreOf(b.favouritesButton).y, b.top.get() + 13 + 35.0f / 2);
    EXPECT_FLOAT_EQ(BrowserKit::centreOf(b.searchBox).x, b.left.get() + 6 + b.contentPanel->width.get() / 2);

    // The pointer shows only while the browser's left is near the origin.
    b.setOrigin({306.5f, 220});
    EXPECT_FALSE(b.pointerImage->visible.get());
    b.setOrigin({300, 220});
    EXPECT_TRUE(b.pointerImage->visible.get());

    // Near the bottom the browser stays inside the bottom inset.
    b.anchorRect.assign(gui::BasicRect<float>(100, 560, 300, 590));
    EXPECT_FLOAT_EQ(b.top.get(), 600 - h - 8);
}

TEST_F(BrowserGeometry, HeightFollowsTheDefaultListTheRootAndTheMessage) {
    PresetBrowser& b = browser();
    // v = 38 + 16; g = max(v, 300) = 300; tall root: g + v + 32.
    resizeRoot(1000, 2000);
    EXPECT_FLOAT_EQ(b.height.get(), 300 + 54 + 32);
    const float inner = 300 + 32;
    for (gui::Control* c : {static_cast<gui::Control*>(b.scrollArea), static_cast<gui::Control*>(b.edgeFade),
                            b.columnContainer, static_cast<gui::Control*>(b.separatorImage), b.activeLineHolder})
        EXPECT_FLOAT_EQ(c->height.get(), inner);
    EXPECT_FLOAT_EQ(b.scrollArea->top.get(), 38);
    EXPECT_FLOAT_EQ(b.messageLabel->top.get(), 38);

    // A short root: its height less the top and bottom insets.
    resizeRoot(1000, 300);
    ASSERT_LT(kit.root->height.get(), 386 + 8);
    EXPECT_FLOAT_EQ(b.height.get(), kit.root->height.get() - 0 - 8);

    // A visible message taller than the list raises the height.
    resizeRoot(1000, 2000);
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "word ";
    b.messageLabel->text(0)->text.assign(lines);
    b.messageLabel->visible.assign(true);
    const float m = b.messageLabel->height.get();
    ASSERT_GT(m + 38 + 16 + 16, 300.0f);
    b.fitHeight();
    EXPECT_FLOAT_EQ(b.height.get(), m + 38 + 16 + 16 + 54 + 32);
}

TEST_F(BrowserGeometry, OnATallRootTheFirstColumnsRowsSetTheHeight) {
    for (int i = 0; i < 20; ++i) kit.writePreset("Preset " + std::to_string(100 + i) + ".mkp");
    kit.rescan();
    kit.openBrowser();
    PresetBrowser& b = browser();
    ASSERT_FALSE(b.columns.empty());
    const float rows = b.columns[0]->rowBar()->height.get();
    ASSERT_FLOAT_EQ(rows, 20 * PresetList::kRowHeight);
    // g = max(300, 54 + rows); height g + 54 + 32, whatever the tall root.
    for (float rootHeight : {900.0f, 1400.0f}) {
        resizeRoot(1000, rootHeight);
        EXPECT_FLOAT_EQ(b.height.get(), 54 + rows + 54 + 32) << rootHeight;
    }
}

TEST_F(BrowserGeometry, ButtonsSitUnderTheFirstColumn) {
    PresetBrowser& b = browser();
    resizeRoot(1000, 2000);
    const float w = 163, h = b.scrollArea->height.get();
    const auto centreY = [](gui::Control* c) { return c->top.get() + c->height.get() / 2; };
    EXPECT_EQ(b.saveAsButton->bounds.get(), gui::Rect(0, h - 27, w - 4, h - 5));
    EXPECT_FLOAT_EQ(centreY(b.copyButton), h - 38);
    EXPECT_FLOAT_EQ(centreY(b.pasteButton), h - 38);
    EXPECT_FLOAT_EQ(b.copyButton->width.get(), (w - 8) / 2);
    EXPECT_FLOAT_EQ(b.pasteButton->left.get(), (w - 8) / 2 + 4);
    EXPECT_FLOAT_EQ(b.pasteButton->bounds.get().right, w - 4);
    EXPECT_TRUE(b.copyButton->visible.get());
    EXPECT_TRUE(b.pasteButton->visible.get());
    for (gui::Button* button : {b.copyButton, b.pasteButton, b.saveAsButton})
        EXPECT_EQ(button->currentParentControl(), b.columnContainer);

    // Extra buttons stack above Copy and Paste, 4 apart; the first column
    // keeps room for all of them.
    b.show();
    ASSERT_FALSE(b.columns.empty());
    EXPECT_FLOAT_EQ(b.columns[0]->bottomInset.get(), 54);
    b.close();
    kit.advance(400);
    gui::Button* extra[] = {b.addButton("One", {}, [] {}), b.addButton("Two", {}, [] {})};
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(centreY(extra[i]), h - 38 - 4 - 22 * float(i + 1)) << i;
        EXPECT_EQ(extra[i]->bounds.get().width(), w - 4);
        EXPECT_EQ(extra[i]->left.get(), 0.0f);
    }
    b.show();
    EXPECT_FLOAT_EQ(b.columns[0]->bottomInset.get(), 98);
}

} // namespace
} // namespace browsertest
