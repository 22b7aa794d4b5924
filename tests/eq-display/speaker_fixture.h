// The surround speaker panel on the editor frame over a natively built
// TarnPlugin in a chosen channel layout, with the product's images loaded
// and a listener that records every phase it is told.
#pragma once

#include <cstdint>
#include <vector>

#include "controller_fixture.h"
#include "eq-display/controls/surround_speaker_panel.h"
#include "resources/image_resources.h"

namespace speakertest {

inline constexpr int32_t kStereo = 1;
inline constexpr int32_t kFivePointOne = 6;
inline constexpr int32_t kSevenPointOnePointFour = 22;

struct Report {
    int32_t phase;
    AbstractProperty* property;
    bool operator==(const Report&) const = default;
};

class RecordingPanelListener : public SurroundSpeakerPanel::Listener {
public:
    void speakerSelectionChanged(int32_t phase, AbstractProperty* property) override {
        reports.push_back({phase, property});
    }
    std::vector<Report> reports;
};

// The panel at (10, 10) in a 600 x 400 window.
class SpeakerPanelKit : public eqcontrollertest::ControllerKit {
public:
    explicit SpeakerPanelKit(int32_t layout, bool withImages = true) : ControllerKit(layout) {
        window->root->setBounds(0, 0, 600, 400);
        registerImageResources();
        panel = new SurroundSpeakerPanel(frame.get());
        panel->setPosition(gui::Point(10, 10));
        panel->parent.set(window->root);
        if (withImages) panel->loadImages();
        panel->listener = &listener;
    }

    // The centre of a control in window coordinates.
    static gui::Point centreOf(gui::Control* c) {
        const gui::Rect& l = c->local();
        return c->rootOffset() + gui::Point(l.width() / 2.0f, l.height() / 2.0f);
    }
    void clickOn(gui::Control* c) {
        click(centreOf(c));
        advance(400);
    }
    void changeLayout(int32_t layout) {
        plugin.channelLayout = layout;
        frame->channelLayoutChanged();
    }

    RecordingPanelListener listener;
    SurroundSpeakerPanel* panel = nullptr; // owned by the window's tree
};

} // namespace speakertest
