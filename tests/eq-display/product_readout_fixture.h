// The product's band read-out as the product display's builder makes it,
// over the shared product fixture: a host adapter records every gesture and
// applies each value as a host would (so the display sees it), and the
// read-out is a child of the window with the controller showing a band.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/solo_button.h"
#include "eq-display/controls/slope_button.h"
#include "eq-display/product/tarn_controller.h"
#include "eq-display/product/tarn_value_display.h"
#include "gui/bitmap.h"
#include "gui/text.h"
#include "gui/widgets/float_value_button.h"
#include "gui/widgets/image_select_button.h"
#include "gui/widgets/toggle_button.h"
#include "product_fixture.h"

namespace readouttest {

// Records like the recording adapter, then applies the value to the
// plug-in and tells the display, as a host does.
class ApplyingAdapter : public eqcontrollertest::RecordingAdapter {
public:
    void setParameterFromPlugin(int32_t index, float value) override {
        RecordingAdapter::setParameterFromPlugin(index, value);
        if (!plugin) return;
        plugin->parameter(index)->setValue(value, 0);
        if (display) display->parameterChanged(index);
    }

    GenericPlugin* plugin = nullptr;
    EQController* display = nullptr;
};

class ReadoutFixture : public producttest::ProductFixture {
public:
    using Curve = EQController::Curve;
    static constexpr float kWidth = 1000.0f;
    static constexpr float kHeight = 500.0f;

    ReadoutFixture() : ProductFixture(kWidth, kHeight) {
        readout = dynamic_cast<TarnController::TarnParameterValueDisplay*>(controller->valueDisplay);
        if (!readout) {
            ADD_FAILURE() << "the builder made no product read-out";
            readout = new TarnController::TarnParameterValueDisplay(controller);
            delete controller->valueDisplay;
            controller->valueDisplay = readout;
        }
        place(readout, gui::Rect(300, 100, 400, 140));
        controller->parameterChanged(-1);
        applying.plugin = &plugin;
        applying.display = controller;
        plugin.adapter = &applying;
        adapter.gestures.clear();
    }

    int32_t undoSteps() const { return int32_t(frame->undoPushes.size()); }

    void setShape(int32_t b, float listPosition) {
        set(b).shape.setValue(listPosition, 0);
        controller->parameterChanged(-1);
    }
    void setDisplayRange(float index) {
        plugin.displayRange.setValue(index, 0);
        controller->parameterChanged(plugin.displayRange.index);
        // Past the range animation.
        advance(400);
    }
    void select(std::initializer_list<int32_t> bands, int32_t current) {
        for (Curve* c : controller->bands) c->selected.assign(false);
        for (int32_t b : bands) band(b).selected.assign(true);
        controller->currentBand.assign(current);
    }
    // The controller shows the read-out for a band; its texts and controls
    // are laid out.
    void show(int32_t b) {
        controller->hideValueDisplay();
        controller->showValueDisplay(b);
        readout->updateTexts(&band(b));
        // Faded in.
        advance(200);
        frame->undoPushes.clear();
        applying.gestures.clear();
    }

    // The value last sent for a parameter; its current value when none was.
    float lastSent(AbstractPluginParameter& p) const {
        float v = p.value();
        for (const auto& g : applying.gestures)
            if (g.index == p.index && g.kind == eqcontrollertest::RecordingAdapter::Set) v = g.value;
        return v;
    }

    // In window coordinates.
    static gui::Point centreOf(gui::Control* c) {
        return c->rootOffset() + gui::Point(c->width.get() * 0.5f, c->height.get() * 0.5f);
    }
    // A drag from the control's centre by `by`, in eight steps 20 ms apart.
    void dragButton(gui::Control* c, gui::Point by) {
        const gui::Point from = centreOf(c);
        drag(from, from + by, 8, 20);
    }
    void clickButton(gui::Control* c) { click(centreOf(c)); }

    std::vector<std::string> partTexts() {
        std::vector<std::string> t;
        for (int32_t p = 0; p < readout->partCount.value; ++p) t.push_back(readout->text(p)->text.value);
        return t;
    }
    std::string buttonText(gui::Button* b) { return b->segment(0) ? b->segment(0)->text.value : std::string(); }

    ApplyingAdapter applying;
    TarnController::TarnParameterValueDisplay* readout = nullptr; // owned by the controller
};

} // namespace readouttest
