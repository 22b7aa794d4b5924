/*
 * Builds whole editors and checks what their construction leaves behind: child controls,
 * analyzers, shared bitmaps, button and knob styles, and the values the display takes from
 * settings and from the plugin. Tests that need a setting in place beforehand create the fixture
 * with a last argument of false, change the plugin and then call openEditor; the others use the
 * editor the fixture has already opened. The bitmaps lie in a reference-counted list that several
 * editors may share, and styles are checked against its entries. The tests therefore also cover
 * reuse of the list by a second editor and its state after a constructor that throws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dsp/chl/layout.h"
#include "editor_fixture.h"
#include "engine/tarn_settings.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/widgets/arc_knob.h"
#include "instance-list/tarn_instance_list.h"
#include "plugin-ui/maker_fixture.h"
#include "plugin-ui/parameter_value_display.h"
#include "resources/image_resources.h"

using namespace editortest;

namespace {

// The logical size a bitmap of the list was loaded at must be its image's.
void expectImageOfSize(const gui::Bitmap* bitmap, const std::string& name) {
    // An assertion that fails in here leaves only this helper; the calling test goes on with its
    // next image. The name in each message tells which one failed.
    ASSERT_NE(bitmap, nullptr) << name;
    const ImageResourceSize size = imageResourceSize(name);
    // Without this stop, a name that has no size would match an empty bitmap, 0 against 0, and
    // pass.
    ASSERT_GT(size.width, 0) << name << " is not drawn";
    // Compares the logical size and not the pixel count, so the backing scale does not enter into
    // it.
    EXPECT_EQ(bitmap->logicalRect().width(), float(size.width)) << name;
    EXPECT_EQ(bitmap->logicalRect().height(), float(size.height)) << name;
}

} // namespace

TEST(EditorConstruction, FrameOptionsHintDelayAndTheHiddenInstanceList) {
    EditorFixture f;
    TarnInterface& e = f.e();
    EXPECT_EQ(e.frameOptions, 7);
    EXPECT_EQ(e.hintDelay(), 25);

    ASSERT_NE(e.controller, nullptr);
    EXPECT_EQ(e.controller->parent.get(), f.root);
    EXPECT_EQ(e.controller->left.get(), 0.0f);
    EXPECT_EQ(e.controller->top.get(), 0.0f);
    EXPECT_EQ(e.controller->controllerMode.get(), EQSketchController::MainEditor);

    TarnInstanceList* list = e.instanceList;
    ASSERT_NE(list, nullptr);
    // The list is built along with the editor and fills the window from the start; opacity 0 is
    // what keeps it out of sight.
    EXPECT_EQ(f.root->childList().front(), list);
    EXPECT_EQ(list->opacity.get(), 0);
    EXPECT_EQ(list->anchors.get(), 15);
    EXPECT_EQ(list->animator, e.animator);
    EXPECT_EQ(list->controller, e.controller);
    EXPECT_EQ(list->width.get(), 950.0f);
    EXPECT_EQ(list->height.get(), 570.0f);
    // The list follows the window.
    f.root->setBounds(0.0f, 0.0f, 1150.0f, 690.0f);
    // Only the root was resized, from 950 x 570 to 1150 x 690. The list must have followed without
    // any call on it.
    EXPECT_EQ(list->width.get(), 1150.0f);
    EXPECT_EQ(list->height.get(), 690.0f);
}

TEST(EditorConstruction, AnalyzerMeasuresPreAndPostProcessingAndTheSideChain) {
    EditorFixture f;
    TarnInterface& e = f.e();
    // The count is asserted first because the loop indexes the measurements; their order must
    // match the plugin's numbering of its audio sources.
    ASSERT_EQ(e.analyzer->measurements.size(), 3u);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(e.analyzer->measurements[std::size_t(i)]->source, f.plugin.audioSource(i)) << i;
    EXPECT_EQ(e.analyzer->plan.size, TarnInterface::kLargestFft);
    ASSERT_EQ(e.instanceAnalyzer->measurements.size(), 1u);
    // The instance list's analyzer starts with one measurement that is not yet tied to a source.
    EXPECT_EQ(e.instanceAnalyzer->measurements[0]->source, nullptr);
    // Bands count from 0, so -1 stands for no band.
    EXPECT_EQ(e.boundBand, -1);
    EXPECT_EQ(e.lastBoundBand, -1);
}

TEST(EditorConstruction, EveryChannelLayoutBuildsAndTearsDown) {
    // The fixture lives inside the loop body, so each editor is torn down completely before the
    // next layout is built.
    for (int32_t layout = 0; layout < chl::kLayoutCount; ++layout) {
        EditorFixture f(layout);
        EXPECT_NE(f.e().controller, nullptr) << layout;
        // Lets the clock run on, so that timed work also happens on every layout before the
        // teardown.
        f.advance(100);
    }
}

TEST(EditorConstruction, SharedBitmapsSitAtTheirIndices) {
    EditorFixture f;
    const std::vector<gui::Bitmap*>& list = f.window->bitmapList->bitmaps;
    // The equality also says that the editor's images are the end of the list, with nothing after
    // them. It is asserted because the loops index up to that size.
    ASSERT_EQ(list.size(), std::size_t(TarnInterface::kFirstEditorBitmap + TarnInterface::kEditorBitmapCount));
    for (int32_t i = 0; i < TarnController::kProductBitmapCount; ++i)
        expectImageOfSize(list[std::size_t(TarnController::kFirstProductBitmap + i)],
                          TarnController::kProductBitmaps[i]);
    // Two names occur twice; each occurrence is an entry of its own.
    EXPECT_NE(list[std::size_t(TarnController::kFirstProductBitmap + 47)],
              list[std::size_t(TarnController::kFirstProductBitmap + 52)]);
    // One side is made a std::string so that the texts are compared; two plain character pointers
    // would compare addresses.
    EXPECT_EQ(std::string(TarnController::kProductBitmaps[47]), TarnController::kProductBitmaps[52]);
    for (int32_t i = 0; i < TarnInterface::kEditorBitmapCount; ++i)
        expectImageOfSize(list[std::size_t(TarnInterface::kFirstEditorBitmap + i)], TarnInterface::kEditorBitmaps[i]);
    // The loops take names and order from the tables themselves and would not notice entries
    // changing places. These two names are written out to pin the order that code using fixed
    // offsets relies on.
    EXPECT_EQ(std::string(TarnInterface::kEditorBitmaps[0]), "ControlsBackground");
    EXPECT_EQ(std::string(TarnInterface::kEditorBitmaps[8]), "InstanceListTrackName");
}

TEST(EditorConstruction, ASecondEditorOfTheInstanceReusesTheLoadedBitmaps) {
    EditorFixture f;
    gui::BitmapResourceList* shared = f.window->bitmapList;
    // A copy of the pointers, taken before the second editor exists. If that editor loaded the
    // images again, the entries would be new objects and the comparison would fail.
    const std::vector<gui::Bitmap*> first = shared->bitmaps;
    ASSERT_TRUE(shared->loaded);

    // A second window of the same instance shares the list.
    shared->addReference();
    auto* second = new guitest::TestInterface(f.clock, shared, new pluginuitest::RecordingDelegate);
    second->root->setBounds(0.0f, 0.0f, 950.0f, 570.0f);
    {
        RecordingTarnInterface other(second, &f.plugin, &f.hostEditor);
        // Checked while both editors are open, and again after the block, when the second has
        // gone: neither its opening nor its closing may touch the first one's images.
        EXPECT_EQ(shared->bitmaps, first);
        EXPECT_EQ(other.buttonStyles.size(), std::size_t(TarnInterface::kButtonStyleCount));
    }
    EXPECT_EQ(shared->bitmaps, first);
}

TEST(EditorConstruction, ButtonStylesFollowTheirTable) {
    EditorFixture f;
    TarnInterface& e = f.e();
    ASSERT_EQ(e.buttonStyles.size(), std::size_t(TarnInterface::kButtonStyleCount));
    const std::vector<gui::Bitmap*>& list = f.window->bitmapList->bitmaps;
    using Slot = gui::Button::Style::Slot;

    // The shared three: dark and solo on their list entries, one imageless.
    EXPECT_EQ(e.buttonStyles[0]->bitmap(Slot::SlotNormal), list[33]);
    EXPECT_EQ(e.buttonStyles[0]->bitmap(Slot::SlotPressed), list[35]);
    EXPECT_EQ(e.buttonStyles[0]->width.get(), float(imageResourceSize("ButtonDarkNormal").width));
    EXPECT_EQ(e.buttonStyles[0]->textColour.get(), gui::Color(255, 255, 255, 255));
    EXPECT_EQ(e.buttonStyles[0]->textAlpha.get(), 128);
    EXPECT_EQ(e.buttonStyles[1]->width.get(), 20.0f);
    EXPECT_EQ(e.buttonStyles[1]->height.get(), 20.0f);
    EXPECT_EQ(e.buttonStyles[1]->overlayAlpha.get(), 160);
    EXPECT_EQ(e.buttonStyles[1]->onOverlayAlpha.get(), 255);
    EXPECT_EQ(e.buttonStyles[2]->bitmap(Slot::SlotHover), list[37]);

    // Styles 3 to 12: which slots hold an image, named by its suffix.
    struct Row {
        int32_t style;
        const char* base;
        const char* slots[5];
    };
    // An image may serve two slots: style 8 uses its Active image twice, and styles 10 and 11
    // their Glow image.
    const Row rows[] = {
        {3, "ButtonDark", {"Normal", "Active", "Down", "Off", "Yellow"}},
        {4, "ButtonOutputOption", {"", "Active", "Down", "", "On"}},
        {5, "ButtonShape", {"Normal", "Active", "Down", "Glow", ""}},
        {6, "ButtonStereo", {"Normal", "Active", "Down", "Glow", ""}},
        {7, "ButtonHover", {"Normal", "Active", "Down", "", "On"}},
        {8, "ButtonGainScale", {"Normal", "Active", "Active", "Off", "On"}},
        {9, "ButtonInstance", {"Normal", "Active", "Down", "", ""}},
        {10, "ButtonSpectral", {"", "", "", "Glow", "Glow"}},
        {11, "ButtonSpectralExpanded", {"", "", "", "Glow", "Glow"}},
        {12, "ButtonSidechainFiltering", {"Normal", "Active", "Down", "", ""}},
    };
    for (const Row& row : rows) {
        gui::Button::Style* style = e.buttonStyles[std::size_t(row.style)];
        for (int32_t slot = 0; slot < 5; ++slot) {
            gui::Bitmap* b = style->bitmap(slot);
            const std::string suffix = row.slots[slot];
            if (suffix.empty()) {
                // A slot without an image may be a null pointer or a bitmap of no pixels; both
                // count as empty.
                EXPECT_TRUE(b == nullptr || b->pixelWidth() == 0) << row.style << " slot " << slot;
            } else {
                expectImageOfSize(b, row.base + suffix);
            }
        }
        // Only styles 4 and 7 have grey text; the other rows are white.
        const bool grey = row.style == 4 || row.style == 7;
        EXPECT_EQ(style->textColour.get(), grey ? gui::Color(200, 200, 200, 255) : gui::Color(255, 255, 255, 255))
            << row.style;
    }
    const auto stretched = gui::ButtonLookProperties::OverlayStretched;
    for (int32_t s : {3, 5, 6, 7}) EXPECT_EQ(e.buttonStyles[std::size_t(s)]->overlayStyle.get(), stretched) << s;
    EXPECT_EQ(e.buttonStyles[3]->textOffsetX.get(), 2.0f);
    EXPECT_EQ(e.buttonStyles[5]->textAlpha.get(), 128);
    EXPECT_EQ(e.buttonStyles[9]->sliceSize.get(), 30.0f);
    EXPECT_EQ(e.buttonStyles[9]->textAlpha.get(), 180);
    // In the two spectral styles the overlay has alpha 0 normally and 255 when on, so the glow
    // shows only on a button that is switched on.
    for (int32_t s : {10, 11}) {
        gui::Button::Style* style = e.buttonStyles[std::size_t(s)];
        EXPECT_EQ(style->textAlpha.get(), 200);
        EXPECT_EQ(style->onIconAlpha.get(), 200);
        EXPECT_EQ(style->overlayAlpha.get(), 0);
        EXPECT_EQ(style->onOverlayAlpha.get(), 255);
        EXPECT_EQ(style->margins.get(), gui::Rect(12.0f, 0.0f, 12.0f, 0.0f));
    }
    // The last four are plain.
    for (int32_t s = 13; s < 17; ++s) {
        for (int32_t slot = 0; slot < 5; ++slot) {
            gui::Bitmap* b = e.buttonStyles[std::size_t(s)]->bitmap(slot);
            EXPECT_TRUE(b == nullptr || b->pixelWidth() == 0) << s;
        }
    }
}

TEST(EditorConstruction, KnobStylesFollowTheirTable) {
    EditorFixture f;
    TarnInterface& e = f.e();
    ASSERT_EQ(e.knobStyles.size(), std::size_t(TarnInterface::kKnobStyleCount));
    const char* const names[] = {"KnobFreqQ", "KnobGain", "KnobTime"};
    // Styles 6 to 8 have images and 9 to 11 have none. The last of each three, 8 and 11, is an arc
    // style.
    for (int32_t s = 6; s < 12; ++s) {
        gui::Knob::Style* style = e.knobStyles[std::size_t(s)];
        // The cast gives null for a style of another kind, which is how the next check tells arc
        // styles from plain ones.
        auto* arc = dynamic_cast<gui::ArcKnob::ArcStyle*>(style);
        EXPECT_EQ(arc != nullptr, s == 8 || s == 11) << s;
        if (arc) {
            EXPECT_EQ(arc->capWidth.get(), 0.0f);
            EXPECT_EQ(arc->gap.get(), 0.0f);
            EXPECT_EQ(arc->minArc.get(), 0.004f);
            EXPECT_EQ(arc->centreAlpha.get(), 128);
            EXPECT_EQ(arc->hitThreshold.get(), 240);
        }
        EXPECT_EQ(style->outerRadius.get(), 0.0f) << s;
        if (s < 9) {
            // Style 6 takes the first name. Style 7, for example, gives "KnobGain", so its images
            // are "KnobGainBackNormal" and "KnobGainOverlayActive".
            const std::string base = names[s - 6];
            expectImageOfSize(style->bitmap(gui::Knob::Style::SlotBackground), base + "BackNormal");
            expectImageOfSize(style->bitmap(gui::Knob::Style::SlotPointerHover), base + "OverlayActive");
        } else {
            const gui::Bitmap* b = style->bitmap(gui::Knob::Style::SlotBackground);
            EXPECT_TRUE(b == nullptr || b->pixelWidth() == 0) << s;
        }
    }
    // Asserted because the lines below read through these pointers.
    ASSERT_NE(e.spectralDensityStyle, nullptr);
    ASSERT_NE(e.spectralDensityTintedStyle, nullptr);
    ASSERT_NE(e.spectralDensityStyle->fill, nullptr);
    EXPECT_GT(e.spectralDensityStyle->fill->pixelWidth(), 0);
    EXPECT_GT(e.spectralDensityTintedStyle->handle->pixelWidth(), 0);
}

TEST(EditorConstruction, TheDisplayTakesTheEditorLookAndTheSettings) {
    // 640 high with the 90 dB range and no piano roll: the window's layout
    // keeps the display's -90 dB floor (other heights step it).
    EditorFixture f(kStereoLayout, 950.0f, 640.0f, false);
    f.plugin.analyzer.range.setValue(1.0f, 0);
    f.plugin.tarnSettings()->pianoRoll.assign(false);
    f.plugin.tarnSettings()->gainQInteraction.assign(true);
    TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings();
    // These two settings are shared beyond this fixture, so their present values are remembered.
    const bool autoRange = shared->autoAdjustDisplayRange.get();
    const bool autoSketch = shared->autoEQSketch.get();
    // Both are turned over before the editor opens. The display must then show the turned values,
    // and the two toggle calls further down bring the old ones back, so the test needs no separate
    // restore.
    shared->autoAdjustDisplayRange.assign(!autoRange);
    shared->autoEQSketch.assign(!autoSketch);
    TarnInterface& e = f.openEditor();
    TarnController& c = *e.controller;
    EXPECT_EQ(c.analyzerBottom.get(), -90.0f);
    EXPECT_EQ(c.analyzerLabelStep.get(), 10);
    EXPECT_EQ(c.analyzerScaleAlignment.get(), gui::Alignment(2));
    EXPECT_FALSE(c.analyzerScaleOnlyWhenRunning.get());
    EXPECT_EQ(c.scaleIdleOpacity.get(), 180);
    EXPECT_EQ(c.scaleBottomOffset.get(), 28.0f);
    EXPECT_EQ(c.mouseFrequencyColor.get(), gui::Color(255, 255, 255, 255));
    EXPECT_TRUE(c.gainQInteraction.get());
    EXPECT_EQ(c.autoRange.get(), !autoRange);
    EXPECT_EQ(c.autoEQSketch.get(), !autoSketch);

    // The settings menu's two toggles flip the setting and the display.
    e.toggleAutoAdjustDisplayRange();
    e.toggleAutoEQSketch();
    EXPECT_EQ(shared->autoAdjustDisplayRange.get(), autoRange);
    EXPECT_EQ(c.autoRange.get(), autoRange);
    EXPECT_EQ(shared->autoEQSketch.get(), autoSketch);
    EXPECT_EQ(c.autoEQSketch.get(), autoSketch);
}

TEST(EditorConstruction, TheStoredFrequencyRangeIsRestoredWhenSound) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float storedLow, storedHigh, low, high;
    };
    // The display opens on its whole range, which is also the limit of the
    // range properties.
    EditorFixture probe;
    const LimitedProperty<float>& probeLow = probe.e().controller->minFrequency;
    const LimitedProperty<float>& probeHigh = probe.e().controller->maxFrequency;
    // The limits are read from a real display, so the table below holds no copy of them that could
    // go out of date.
    const float lowest = probeLow.minimum, highest = probeHigh.maximum;
    ASSERT_EQ(probeLow.get(), lowest);
    ASSERT_EQ(probeHigh.get(), highest);
    // The stored pair is taken or dropped as a whole: with 1.0e-7 as the low end, the sound 12 is
    // dropped too. Clamping comes before the check for an empty range: 99 and 120 both become the
    // upper limit, nothing is left between them, and the display keeps its whole range.
    const Case cases[] = {
        {0.0f, 14.0f, lowest, highest},    // nothing stored
        {1.0e-7f, 12.0f, lowest, highest}, // within the "nothing" margin
        {5.0f, 14.0f, 5.0f, 14.0f},        // restored
        {-40.0f, 99.0f, lowest, highest},  // clamped into the limits
        {4.0f, 99.0f, 4.0f, highest},      // one end clamped
        {nan, 14.0f, lowest, highest},     // damaged
        {5.0f, nan, lowest, highest},      // damaged
        {12.0f, 6.0f, lowest, highest},    // empty range
        {99.0f, 120.0f, lowest, highest},  // clamps to nothing
    };
    for (const Case& c : cases) {
        // A new, unopened fixture for each case, because the stored range is read while the editor
        // is being built.
        EditorFixture f(kStereoLayout, 950.0f, 570.0f, false);
        f.plugin.displayMinFrequency.assign(c.storedLow);
        f.plugin.displayMaxFrequency.assign(c.storedHigh);
        TarnController& display = *f.openEditor().controller;
        EXPECT_FLOAT_EQ(display.minFrequency.get(), c.low) << c.storedLow << " " << c.storedHigh;
        EXPECT_FLOAT_EQ(display.maxFrequency.get(), c.high) << c.storedLow << " " << c.storedHigh;
    }
}

TEST(EditorConstruction, TheDisplayedRangeIsStoredInThePlugin) {
    EditorFixture f;
    TarnController& c = *f.e().controller;
    c.minFrequency.assign(6.0f);
    c.maxFrequency.assign(13.5f);
    // The plugin's values follow the display at once; the editor need not close first.
    EXPECT_EQ(f.plugin.displayMinFrequency.get(), 6.0f);
    EXPECT_EQ(f.plugin.displayMaxFrequency.get(), 13.5f);

    // The next editor opens on it.
    f.editor.reset();
    EditorFixture g(kStereoLayout, 950.0f, 570.0f, false);
    // The second fixture has a plugin of its own, so the range is carried over by hand, as a saved
    // state would carry it.
    g.plugin.displayMinFrequency.assign(f.plugin.displayMinFrequency.get());
    g.plugin.displayMaxFrequency.assign(f.plugin.displayMaxFrequency.get());
    TarnController& next = *g.openEditor().controller;
    EXPECT_EQ(next.minFrequency.get(), 6.0f);
    EXPECT_EQ(next.maxFrequency.get(), 13.5f);
}

TEST(EditorConstruction, TheValueDisplayTakesItsFrameAndHighlightsTheSelection) {
    EditorFixture f;
    TarnInterface& e = f.e();
    ParameterValueDisplay* display = e.parameterValueDisplay();
    // Asserted because everything after it reads through the pointer.
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->frameWidth.get(), 10.0f);
    EXPECT_EQ(display->contentInset, 7.0f);
    EXPECT_EQ(display->leftMargin.get(), 3.0f);
    EXPECT_EQ(display->rightMargin.get(), 3.0f);

    // Shown and hidden in turn: the display's highlight nests once and ends.
    const int32_t before = e.controller->highlightCount;
    display->shownEvent.notify(display);
    EXPECT_EQ(e.controller->highlightCount, before + 1);
    // Each showing must be matched by one hiding; a highlight left over would keep the count above
    // its start.
    display->hiddenEvent.notify(display);
    EXPECT_EQ(e.controller->highlightCount, before);
}

TEST(EditorConstruction, AMissingImageFailsTheConstructorAndLeavesNothingBehind) {
    // One image of each resource step: the product's, the editor's and a style's.
    for (const char* missing : {"IconPhaseOn.png", "ControlsGlow.png", "ButtonShapeGlow.png"}) {
        EditorFixture f(kStereoLayout, 950.0f, 570.0f, false);
        pluginuitest::ImageOverrides images;
        // The image has to be gone before openEditor, which loads the images while it builds the
        // editor.
        images.remove(missing);
        // The list outlives the failed editor, as a list shared by an
        // instance's editors does.
        gui::BitmapResourceList* shared = f.window->bitmapList;
        // The extra reference keeps the list alive after the constructor throws; without it the
        // checks below might read a deleted object.
        shared->addReference();
        EXPECT_ANY_THROW(f.openEditor()) << missing;
        EXPECT_EQ(f.editor, nullptr);
        // Images loaded before the failure must be gone too, and the list must not count as
        // loaded. Otherwise the next editor to share it would take a partly filled list for a
        // complete one.
        EXPECT_TRUE(shared->bitmaps.empty()) << missing;
        EXPECT_FALSE(shared->loaded);
        // Gives back the reference taken above. It comes last because the list may be deleted
        // here.
        gui::BitmapResourceList::release(shared);
    }
}
