// The main editor's MIDI-learn overlay: the current band cleared, the band
// selector with its 25 entries, the EQ display drawn under every other
// registered control, and a band chosen in the selector made current.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "editor_fixture.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/bitmap.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "plugin-ui/midi_control_manager.h"
#include "plugin-ui/midi_learn_controller.h"

using namespace editortest;

namespace {

bool learnOverlayHolds(const MidiLearnController& o, gui::Control* c) {
    return std::find(o.controls.begin(), o.controls.end(), c) != o.controls.end();
}

} // namespace

TEST(EditorMidiLearn, SwitchingOnClearsTheCurrentBandAndOffersTheBandSelector) {
    EditorFixture f;
    TarnInterface& e = f.e();
    // A control without a parameter, registered under a name, is learnable too.
    e.midiControls->registerControl(e.pianoRollButton, "Piano Roll");
    f.plugin.bands[2].used.setValue(1.0f, 0);
    e.controller->parameterChanged(-1);
    e.controller->currentBand.assign(2);

    e.midiLearnActive.assign(true);
    EXPECT_EQ(e.controller->currentBand.get(), -1);
    auto* overlay = dynamic_cast<MidiLearnController*>(e.midiLearnController);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(learnOverlayHolds(*overlay, e.pianoRollButton));

    gui::SelectButton* selector = overlay->selector;
    ASSERT_NE(selector, nullptr);
    ASSERT_NE(overlay->selectorImage, nullptr);
    EXPECT_GT(overlay->selectorImage->bitmap()->logicalRect().width(), 0.0f);
    const auto& names = selector->itemNames();
    ASSERT_EQ(names.size(), 25u);
    EXPECT_EQ(names.front(), "Active Band");
    for (int32_t n = 1; n <= 24; ++n) EXPECT_EQ(names[std::size_t(n)], "Band " + std::to_string(n));
    EXPECT_EQ(selector->rolloverAlpha.get(), 0);

    // The display is drawn first, under every other registered control.
    ASSERT_FALSE(overlay->order.empty());
    const gui::Overlay::OrderEntry first = overlay->order.front();
    EXPECT_EQ(first.kind, 0);
    EXPECT_EQ(overlay->controls[std::size_t(first.index)], e.controller);
    for (gui::PopupButton* b : {e.analyzerButton, e.outputButton}) {
        if (!b) continue;
        EXPECT_TRUE(learnOverlayHolds(*overlay, b));
        if (b->popup()) { EXPECT_TRUE(learnOverlayHolds(*overlay, b->popup())); }
    }

    // A used band becomes current; an unused one and "Active Band" leave none.
    struct Choice {
        int32_t entry;
        int32_t current;
    };
    for (const Choice& c : {Choice{3, 2}, Choice{10, -1}, Choice{3, 2}, Choice{0, -1}}) {
        SCOPED_TRACE(c.entry);
        selector->menuItems()[std::size_t(c.entry)]->select();
        EXPECT_EQ(selector->value.get(), c.entry);
        EXPECT_EQ(e.controller->currentBand.get(), c.current);
    }

    e.midiLearnActive.assign(false);
    f.advance(500);
    f.pumpHeartbeat();
    EXPECT_EQ(e.midiLearnController, nullptr);
}
