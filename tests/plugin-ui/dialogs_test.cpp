// The About dialog in the frame: its labels and their places, covering the
// window through a resize, swallowing clicks beside its image, and closing
// through the frame's message so it is never deleted inside its own click.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "frame_fixture.h"
#include "gui/text.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/shapes.h"
#include "plugin-ui/dialogs.h"
#include "resources/image_resources.h"

namespace pluginuitest {
namespace {

// The cast is unchecked, so c has to be a Label with at least one text; only the first text's
// value is returned.
std::string labelText(gui::Control* c) { return static_cast<gui::Label*>(c)->text(0)->text.value; }

// The version info lives in a process-wide object rather than in the fixture, so SetUp assigns the
// date and format again before each test instead of relying on what an earlier test left there.
class AboutDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        registerImageResources();
        // Every expected rectangle below is computed from this root size.
        kit.root->setBounds(0, 0, 800, 500);
        frame = &kit.open();
        style = new GenericDialog::Style(kit.window);
        style->backgroundImage.set("DialogGeneric.png");
        style->contentOrigin.set(gui::Point(124, 29));
        // The month counts from 0 and the year from 1900, so {2, 14, 126} reads as March 14, 2026.
        info().buildDate = {2, 14, 126};
        info().pluginFormatText = "CLAP plug-in";
    }
    // TearDown runs before the members are destroyed, so the style goes while the kit's window
    // still exists.
    void TearDown() override { delete style; }
    static VersionInfo& info() { return *GenericPlugin::processWide().versionInfo; }
    // Compares addresses without dereferencing c, so it can be asked about a dialog that has
    // already been deleted.
    bool inRoot(gui::Control* c) const {
        const auto& children = kit.root->childList();
        return std::find(children.begin(), children.end(), c) != children.end();
    }

    FrameKit kit;
    TestFrame* frame = nullptr;
    GenericDialog::Style* style = nullptr;
};

TEST_F(AboutDialogs, ShowsSevenLabelsAtTheirPlacesOnTheCentredImage) {
    auto* dialog = new AboutDialog(frame, style);
    EXPECT_EQ(dialog->bounds.get(), gui::Rect(0, 0, 800, 500));
    gui::Image* image = dialog->backgroundImageControl;
    // Left is (800 - 420) / 2 = 190 and top is (500 - 220) / 2 = 140.
    EXPECT_EQ(image->bounds.get(), gui::Rect(190, 140, 610, 360)); // 420 x 220 centred

    const auto& labels = image->childList();
    // Fatal on a mismatch, because the code below indexes the list up to 6.
    ASSERT_EQ(labels.size(), 7u);
    const std::string version = "version " + info().toString();
    // Positions are relative to the image, and the first label sits on the style's contentOrigin.
    // The third label starts 6 units after the version label's right edge; that width depends on
    // the text, so its x is computed.
    struct Expected {
        float x, y;
        std::string text;
    } expected[] = {
        {124, 29, info().displayName + info().majorSuffix()},
        {124, 45, version},
        {124 + labels[1]->width.get() + 6, 45, "(64-bit)"},
        {124, 71, "info@marrowick.example"},
        {124, 87, frame->linkUrl(0)},
        {124, 113, "March 14, 2026"},
        {124, 197, "CLAP plug-in"},
    };
    for (std::size_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(expected[k].text);
        EXPECT_EQ(labelText(labels[k]), expected[k].text);
        EXPECT_FLOAT_EQ(labels[k]->left.get(), expected[k].x);
        EXPECT_FLOAT_EQ(labels[k]->top.get(), expected[k].y);
        EXPECT_EQ(labels[k]->hitThreshold.get(), 255);
        // Only the "(64-bit)" label, index 2, is drawn fainter.
        EXPECT_EQ(labels[k]->opacity.get(), k == 2 ? 160 : 255);
    }
    // Without this, a version label of zero width would still satisfy the computed x of the label
    // after it.
    EXPECT_GT(labels[1]->width.get(), 0.0f);
    EXPECT_TRUE(static_cast<gui::Label*>(labels[0])->text(0)->bold.get());
    EXPECT_FALSE(static_cast<gui::Label*>(labels[1])->text(0)->bold.get());
    delete dialog;
}

// Months outside 0 to 11 are clamped: -1 gives January and 12 gives December. Years add 1900, so
// 99 becomes 1999 and 100 becomes 2000.
TEST_F(AboutDialogs, DateAndFormatTexts) {
    struct Case {
        int month, day, year;
        const char* text;
    } cases[] = {
        {-1, 3, 99, "January 3, 1999"},     {0, 1, 126, "January 1, 2026"},   {5, 30, 100, "June 30, 2000"},
        {11, 31, 125, "December 31, 2025"}, {12, 9, 126, "December 9, 2026"},
    };
    for (const Case& c : cases) EXPECT_EQ(AboutDialog::buildDateText(c.month, c.day, c.year), c.text);
    EXPECT_EQ(AboutDialog::formatText(""), "AAX plug-in for Pro Tools");
    EXPECT_EQ(AboutDialog::formatText("CLAP plug-in"), "CLAP plug-in");

    // The labels are checked straight after construction, so the text has to be empty before the
    // dialog is built.
    info().pluginFormatText.clear();
    auto* dialog = new AboutDialog(frame, style);
    EXPECT_EQ(labelText(dialog->backgroundImageControl->childList()[6]), "AAX plug-in for Pro Tools");
    delete dialog;
}

TEST_F(AboutDialogs, KeepsCoveringAResizedWindowAndTakesClicksBesideTheImage) {
    auto* dialog = new AboutDialog(frame, style);
    kit.root->setBounds(0, 0, 1000, 700);
    EXPECT_EQ(dialog->bounds.get(), gui::Rect(0, 0, 1000, 700));
    // Anchored to nothing: it stays centred.
    EXPECT_EQ(dialog->backgroundImageControl->bounds.get(), gui::Rect(290, 240, 710, 460));

    // The knob under the dialog gets nothing and the dialog stays open.
    const float before = kit.knobs[0]->value.get();
    // Knob 0 is 40 x 40 at (10, 10), so the drag starts at its centre and would turn it if the
    // dialog let the press through.
    kit.drag(gui::Point(30, 30), gui::Point(30, 5), 5, 16);
    EXPECT_FLOAT_EQ(kit.knobs[0]->value.get(), before);
    kit.click(gui::Point(900, 650));
    EXPECT_EQ(frame->dialogToDelete, nullptr);
    // A close is carried out on the heartbeat, so one has to pass before the dialog can be said to
    // have stayed.
    kit.pumpHeartbeat();
    EXPECT_TRUE(inRoot(dialog));
    delete dialog;
}

TEST_F(AboutDialogs, AClickOnALabelClosesItAfterTheClickReturned) {
    auto* dialog = new AboutDialog(frame, style);
    gui::Control* versionLabel = dialog->backgroundImageControl->childList()[1];
    const gui::Rect r = versionLabel->bounds.get();
    // Image at (190, 140); the label's middle in root coordinates.
    kit.click(gui::Point(190 + (r.left + r.right) / 2, 140 + (r.top + r.bottom) / 2));
    // The click only notes the dialog in dialogToDelete; it stays in the root until the heartbeat
    // takes it out.
    EXPECT_EQ(frame->dialogToDelete, dialog);
    EXPECT_TRUE(inRoot(dialog));
    kit.pumpHeartbeat();
    EXPECT_EQ(frame->dialogToDelete, nullptr);
    // No delete follows here, unlike in the other tests, because the frame has already disposed of
    // the dialog.
    EXPECT_FALSE(inRoot(dialog));
}

} // namespace
} // namespace pluginuitest
