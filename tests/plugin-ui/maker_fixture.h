// The maker frame over the kit: a test product editor built the way a
// product builds (top bar, its own knobs, bottom bar, its own bottom-bar
// extras, finishInterface), on the kit's fake clock, with a platform
// delegate whose available screen area the test sets, the backing's system
// scale set by the test, and a host editor that accepts or refuses resizes.
// Image resources the test chooses replace the product's for one test.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "frame_fixture.h"
#include "plugin-ui/marrowick_plugin_interface.h"
#include "resources/image_resources.h"

namespace pluginuitest {

// The product's images, with single images replaced or removed for one
// test; the product's set is back when it goes.
class ImageOverrides {
public:
    ImageOverrides() { registerImageResources(); }
    ~ImageOverrides() {
        for (const std::string& name : removed) unregisterResource(name);
        registerImageResources();
    }
    ImageOverrides(const ImageOverrides&) = delete;
    ImageOverrides& operator=(const ImageOverrides&) = delete;

    // A plain image of width x height at scale 1 (and twice that at scale 2).
    void set(const std::string& name, int32_t width, int32_t height, gui::Color colour = {40, 40, 48, 255}) {
        const auto fill = [colour](int32_t, int32_t) { return colour; };
        widgettest::registerPngResource(name, width, height, fill);
        widgettest::registerPngResource(highResolutionResourceName(name), 2 * width, 2 * height, fill);
        removed.push_back(name);
        removed.push_back(highResolutionResourceName(name));
    }
    // Both scales gone; images the product does not draw are simply absent.
    void remove(const std::string& name) {
        unregisterResource(name);
        unregisterResource(highResolutionResourceName(name));
    }

private:
    std::vector<std::string> removed;
};

// Answers the frame's screen queries with what the test set.
class MakerDelegate : public RecordingDelegate {
public:
    gui::Point availableScreenSize() override { return available; }
    gui::Point available{1920.0f, 875.0f};
};

class TestMakerEditor : public MarrowickPluginInterface, public MarrowickPluginInterfaceBase {
public:
    using Extras = std::function<void(TestMakerEditor&)>;

    // `knobs` are bound to the parameters and placed in the product area;
    // `bottomBarExtras` runs right after buildBottomBar, where a product adds
    // its own bottom-bar controls and the size button.
    TestMakerEditor(gui::UserInterface* ui, GenericPlugin* plugin, InterfaceListener* listener,
                    gui::Knob::Style* knobStyle, const std::vector<AbstractPluginParameter*>& parameters,
                    const Extras& bottomBarExtras)
        : MarrowickPluginInterface(ui, plugin, listener) {
        buildTopBar();
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            gui::Knob* k = builder.addKnob(60.0f + 60.0f * float(i), 120.0f, knobStyle);
            initValueControlFromParameter(k, parameters[i]);
            bindControl(parameters[i], k);
            knobs.push_back(k);
        }
        buildBottomBar();
        if (bottomBarExtras) bottomBarExtras(*this);
        layoutBars();
        layoutTopBar();
        finishInterface();
    }

    // The frame's hooks in the order they ran.
    void instanceNameChanged() override { hooks.push_back("instanceName"); }
    void trackContextChanged() override { hooks.push_back("trackContext"); }
    void restoreInterfaceState() override { hooks.push_back("restoreInterfaceState"); }
    void updateBackground() override {
        hooks.push_back("background");
        MarrowickPluginInterface::updateBackground();
    }
    void layoutBars() override {
        hooks.push_back("layoutBars");
        MarrowickPluginInterface::layoutBars();
    }
    void adaptToSize() override {
        hooks.push_back("adaptToSize");
        MarrowickPluginInterface::adaptToSize();
    }
    void buildHelpMenu() override {
        hooks.push_back("helpMenu");
        MarrowickPluginInterface::buildHelpMenu();
    }

    gui::Button* frameButton(FrameButton kind) const {
        return dynamic_cast<gui::Button*>(frameButtons[std::size_t(kind)]);
    }

    std::vector<gui::Knob*> knobs;
    std::vector<std::string> hooks;
};

// EditorKit with an initialised plug-in of three parameters (0 "Gain",
// 1 "Frequency", 2 "Mode") and the product's five sizes; `open` sizes the
// root to the plug-in's interface size and builds the editor.
class MakerKit : public EditorKit {
public:
    MakerKit() : EditorKit(new MakerDelegate), delegate(static_cast<MakerDelegate*>(window->platformDelegate)) {
        plugin.initialize();
        gain = &plugin.addFloat("Gain", -24.0f, 24.0f, 0.0f);
        frequency = &plugin.addFloat("Frequency", 20.0f, 20000.0f, 1000.0f);
        mode = &plugin.addIndexed("Mode", 0, 3, 0);
        savedSizes = GenericPlugin::processWide().interfaceSizes;
    }
    ~MakerKit() {
        editor.reset();
        GenericPlugin::processWide().interfaceSizes = savedSizes;
    }

    void setAvailableArea(float width, float height) { delegate->available = gui::Point(width, height); }
    void setSystemScale(float scale) { window->deviceBacking.setSystemScale(scale); }
    // A product without the size table.
    void removeSizes() { GenericPlugin::processWide().interfaceSizes.clear(); }

    TestMakerEditor& open(GenericPluginInterface::InterfaceListener* listener,
                          const TestMakerEditor::Extras& bottomBarExtras = {}) {
        root->setBounds(0.0f, 0.0f, float(plugin.interfaceWidth()), float(plugin.interfaceHeight()));
        editor = std::make_unique<TestMakerEditor>(ui.release(), &plugin, listener, knobStyle,
                                                   std::vector<AbstractPluginParameter*>{gain, frequency, mode},
                                                   bottomBarExtras);
        return *editor;
    }
    TestMakerEditor& open(const TestMakerEditor::Extras& bottomBarExtras = {}) {
        return open(&hostEditor, bottomBarExtras);
    }

    MakerDelegate* delegate; // owned by the interface
    RecordingHostEditor hostEditor;
    FloatPluginParameter* gain;
    FloatPluginParameter* frequency;
    IndexedPluginParameter<int32_t>* mode;
    std::vector<GenericPlugin::InterfaceSize> savedSizes;
    std::unique_ptr<TestMakerEditor> editor;
};

} // namespace pluginuitest
