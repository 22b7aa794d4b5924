// The product's EQ display over a natively built TarnPlugin: the editor frame
// with the recording host adapter (begin, set, end per parameter index, undo
// pushes counted), the kit's fake clock and animator, the product's images in
// the shared bitmap list where the main interface puts them, and spectral
// frames stored into a band's data the way the display stream does, under
// the data's lock, with a timer on the fake clock.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "controller_fixture.h"
#include "engine/tarn_display.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "resources/image_resources.h"

namespace producttest {

using eqcontrollertest::EventCounter;
using eqcontrollertest::RecordingAdapter;
using eqcontrollertest::RecordingCanvas;

// A spectral frame as the processor sends it: `bins` reduction amounts,
// the first bin at `lowest` (log2 Hz), `binWidth` octaves apart.
struct ProductFrame {
    std::vector<float> bins;
    float lowest = 5.0f;
    float binWidth = 0.125f;
    int32_t binCount = -1; // -1: bins.size()
    std::array<uint32_t, 4> emptyBins{};
    int64_t position = 0;
};

class ProductFixture : public eqcontrollertest::ControllerKit {
public:
    // The display at the given size in the given controller mode, with the
    // product's images in the shared list unless `images` is false.
    explicit ProductFixture(float width = 900.0f, float height = 480.0f,
                            EQSketchController::ControllerMode mode = EQSketchController::MainEditor,
                            bool images = true) {
        registerImageResources();
        if (images) loadProductImages();
        window->root->setBounds(0, 0, width, height);
        controller = new TarnController(frame.get(), mode);
        place(controller, gui::Rect(0, 0, width, height));
        for (auto& data : plugin.spectralData) data->timer = std::make_unique<guitest::FakeIntervalTimer>(clock);
        adapter.gestures.clear();
    }

    // Indices 0..32 hold the frame's own bitmaps; the product's follow. An
    // image nobody has drawn yet stays empty, as a missing list entry does.
    void loadProductImages() {
        gui::BitmapResourceList* list = window->bitmapList;
        while (list->bitmaps.size() < std::size_t(TarnController::kFirstProductBitmap))
            list->bitmaps.push_back(new gui::Bitmap(&window->deviceBacking));
        for (const char* name : TarnController::kProductBitmaps) {
            auto* bitmap = new gui::Bitmap(&window->deviceBacking);
            const std::string file = std::string(name) + ".png";
            if (resourceExists(file)) bitmap->loadResource(file);
            list->bitmaps.push_back(bitmap);
        }
    }

    TarnController& c() { return *controller; }
    EQController::Curve& band(int32_t b) { return *controller->bands[std::size_t(b)]; }
    EQParameterSet& set(int32_t b) { return plugin.bands[b]; }
    TarnPlugin::SpectralAnalyzerData& spectral(int32_t b) { return *plugin.spectralData[std::size_t(b)]; }

    // Makes a band used at a frequency (Hz) and gain, as the host would.
    void useBand(int32_t b, float hz, float gainDb, int32_t shapeIndex = -1) {
        set(b).used.setValue(1.0f, 0);
        set(b).frequency.setValue(std::log2(hz), 0);
        set(b).gain.setValue(gainDb, 0);
        if (shapeIndex >= 0) set(b).shape.setValue(float(shapeIndex), 0);
        controller->parameterChanged(-1);
    }

    // Stores a frame into the band's ring as the display stream does.
    void storeFrame(int32_t b, const ProductFrame& f) {
        TarnPlugin::SpectralAnalyzerData& data = spectral(b);
        ScopedLock guard(&data);
        TarnPlugin::SpectralAnalyzerData::Frame& slot = data.frames[std::size_t(data.writeIndex)];
        slot.bins = f.bins;
        slot.binCount = f.binCount < 0 ? int32_t(f.bins.size()) : f.binCount;
        slot.lowerLimit = f.lowest;
        slot.binWidth = f.binWidth;
        slot.emptyBinMask = f.emptyBins;
        slot.samplePosition = f.position;
        if (slot.samplePosition != data.lastPosition) data.timer->restart();
        data.lastPosition = slot.samplePosition;
        data.writeIndex = (data.writeIndex + 1) % data.ringLength();
    }

    TarnController* controller = nullptr; // owned by the window's tree
};

} // namespace producttest
