// The showing side of instance hosting over the widget kit: the kit's editor
// interface as the showing window, a host on it, and plug-ins whose instance
// interface is a recording stand-in for another library's shown interface
// (what it answers is set by the test; every call it receives is logged).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/root_control.h"
#include "hosting_fixture.h"
#include "interface_fixture.h"
#include "plugin-ui/instance-hosting/instance_interface.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"

namespace pluginuitest {

// What the stand-in answers and what it was told; outlives the stand-in so
// that its release can be checked.
struct ShownRecord {
    std::vector<std::string> calls;
    // Where the content has controls (content coordinates) and where its
    // root holds popups (root coordinates).
    gui::Rect contentHits;
    gui::Rect popupHits;
    gui::Rect dirty;
    gui::Rect contentBounds;
    gui::Point lastPoint;
    int32_t lastButton = -1;
    float rootWidth = 0.0f;
    float rootHeight = 0.0f;
    bool fullScreen = false;
    bool keyAnswer = false;
    bool wheelAnswer = false;
    int32_t releases = 0;
    // Clip and origin of the canvas handed to each draw, per layer.
    std::vector<int32_t> drawnLayers;
    std::vector<gui::Rect> drawClips;

    int32_t count(const std::string& call) const {
        int32_t n = 0;
        for (const std::string& c : calls) n += c == call;
        return n;
    }
};

class ShownStandIn : public IGenericPluginInstanceInterface {
public:
    ShownStandIn(IGenericPluginInstanceInterfaceHost* h, ShownRecord& r) : host(h), record(r) {}
    virtual ~ShownStandIn() = default;

    void frameUpdate() override { record.calls.push_back("frameUpdate"); }
    void heartbeat() override { record.calls.push_back("heartbeat"); }
    void fileDropped(gui::Point, const char* path) override { record.calls.push_back(std::string("drop ") + path); }
    SpectrumSource* spectrumMeasurement() override {
        record.calls.push_back("spectrum");
        return nullptr;
    }
    float headerParameterValue() override { return 0.25f; }
    bool cancelAction(int32_t kind) override {
        record.calls.push_back("cancel " + std::to_string(kind));
        return true;
    }
    bool isAttached() override { return true; }
    bool hitTest(int32_t layer, gui::Point p) override {
        return (layer == 0 ? record.contentHits : record.popupHits).contains(p);
    }
    void updateBackingScale() override { record.calls.push_back("backingScale"); }
    void draw(gui::ICanvas* target, int32_t layer) override {
        record.drawnLayers.push_back(layer);
        auto* canvas = static_cast<gui::Canvas*>(target);
        record.drawClips.push_back(canvas->clip.get());
    }
    void* release() override {
        ++record.releases;
        record.calls.push_back("release");
        delete this;
        return nullptr;
    }
    gui::Rect takeDirtyRect() override {
        const gui::Rect r = record.dirty;
        record.dirty = {};
        return r;
    }
    bool keyEvent(int32_t key, int32_t, int32_t) override {
        record.calls.push_back("key " + std::to_string(key));
        return record.keyAnswer;
    }
    void mouseEvent(int32_t type, int32_t button, gui::Point p, int32_t) override {
        record.calls.push_back("mouse " + std::to_string(type));
        record.lastPoint = p;
        record.lastButton = button;
    }
    bool wheelEvent(int32_t, int32_t phase, gui::Point p, int32_t, gui::Point, gui::Point, float zoom) override {
        record.calls.push_back("wheel " + std::to_string(phase) + " " + std::to_string(zoom));
        record.lastPoint = p;
        return record.wheelAnswer;
    }
    void touchEvent(gui::TouchEvent& touch, gui::Point p) override {
        record.calls.push_back("touch " + std::to_string(touch.phase));
        record.lastPoint = p;
    }
    void setAnalyzerResolution(int32_t fftSize, double, double) override {
        record.calls.push_back("resolution " + std::to_string(fftSize));
    }
    void setInstanceColour(gui::Color) override { record.calls.push_back("colour"); }
    void setContentBounds(gui::Rect bounds) override { record.contentBounds = bounds; }
    void setInstanceMenuActions(const InstanceMenuAction*, int32_t) override {}
    void setCollisionReference(SpectrumSource*, gui::Color) override { record.calls.push_back("collision"); }
    void setFullScreen(bool on) override { record.fullScreen = on; }
    void setHeaderOpacity(float) override { record.calls.push_back("opacity"); }
    void setRootSize(float width, float height) override {
        record.rootWidth = width;
        record.rootHeight = height;
    }
    void setContentInsets(gui::Rect) override { record.calls.push_back("insets"); }
    void setLayout(Layout layout) override { record.calls.push_back("layout " + std::to_string(int32_t(layout))); }
    void setAuxiliaryValue(float) override { record.calls.push_back("auxiliary"); }
    void setReferenceInstance(int32_t number) override {
        record.calls.push_back("reference " + std::to_string(number));
    }

    IGenericPluginInstanceInterfaceHost* host;
    ShownRecord& record;
};

// An instance that another window can show; `vanished` makes it answer
// null, as an instance that went between enumeration and creation does.
class HostingShownPlugin : public EditorTestPlugin {
public:
    IGenericPluginInstanceInterface* createInstanceInterface(void* host) override {
        if (vanished) return nullptr;
        return new ShownStandIn(static_cast<IGenericPluginInstanceInterfaceHost*>(host), record);
    }
    ShownRecord record;
    bool vanished = false;
};

// The showing window's interface: keeps the hint texts it is given.
class HostingShowingInterface : public TestPluginInterface {
public:
    using TestPluginInterface::TestPluginInterface;
    void hintTextChanged(const std::string& text) override { hints.push_back(text); }
    std::vector<std::string> hints;
};

class HostingProxyKit : public InterfaceKit {
public:
    HostingProxyKit() {
        root->setBounds(0, 0, 400, 300);
        // The showing window's own control, below the host's surfaces; the
        // proxies lie on it, so that it gets what they do not take.
        rows = place(new guitest::LoggingControl(window, log, "rows"), {0, 0, 400, 300});
        editor = std::make_unique<HostingShowingInterface>(ui.release(), &plugin, animator.release());
        host = std::make_unique<GenericPluginInstanceInterfaceHost>(editor.get());
    }
    ~HostingProxyKit() {
        proxies.clear();
        host.reset();
        delete rows;
    }
    HostingShowingInterface& showing() { return static_cast<HostingShowingInterface&>(*editor); }

    HostingShownPlugin& addShown() {
        shownPlugins.push_back(std::make_unique<HostingShownPlugin>());
        return *shownPlugins.back();
    }
    // A proxy for `shown` at r in `parent` (the rows container by default).
    GenericPluginInstanceInterfaceProxy* show(HostingShownPlugin& shown, gui::Rect r, gui::Control* parent = nullptr) {
        auto proxy = std::make_unique<GenericPluginInstanceInterfaceProxy>(host.get(), &shown);
        place(proxy.get(), r, parent ? parent : rows);
        proxies.push_back(std::move(proxy));
        return proxies.back().get();
    }
    void drop(GenericPluginInstanceInterfaceProxy* proxy) {
        std::erase_if(proxies, [&](const auto& p) { return p.get() == proxy; });
    }

    // Presses and releases that reached the showing window's own controls.
    std::vector<std::string> clicksBelow() const {
        std::vector<std::string> out;
        for (const std::string& entry : log)
            if (entry.find(".down") != std::string::npos || entry.find(".up") != std::string::npos)
                out.push_back(entry);
        return out;
    }

    std::vector<std::string> log;
    guitest::LoggingControl* rows;
    // Declared first: the stand-ins they record into outlive every proxy.
    std::vector<std::unique_ptr<HostingShownPlugin>> shownPlugins;
    std::unique_ptr<GenericPluginInstanceInterfaceHost> host;
    std::vector<std::unique_ptr<GenericPluginInstanceInterfaceProxy>> proxies;
};

// Sixteen instances of the test product shown in one window, four by four,
// each through its own proxy; `drawShown` paints every proxy (layer 0) into
// `target` as the window's frame does.
class HostedInstancesScene : public HostingProxyKit {
public:
    static constexpr int32_t kCount = 16;

    HostedInstancesScene() {
        target.setLogicalSize(400, 300);
        target.clear();
        for (int32_t i = 0; i < kCount; ++i) {
            shown.push_back(std::make_unique<HostingTestPlugin>());
            shown.back()->initialize();
            auto proxy = std::make_unique<GenericPluginInstanceInterfaceProxy>(host.get(), shown.back().get());
            place(proxy.get(),
                  {float(i % 4) * 100.0f, float(i / 4) * 75.0f, float(i % 4) * 100.0f + 96.0f,
                   float(i / 4) * 75.0f + 70.0f},
                  rows);
            proxies.push_back(std::move(proxy));
        }
    }
    ~HostedInstancesScene() {
        proxies.clear();
        for (auto& plugin : shown) plugin->shutdown();
    }

    void drawShown() {
        gui::Canvas* canvas = target.canvas;
        canvas->opacity.assign(255);
        for (const auto& proxy : proxies) {
            const gui::Rect& r = proxy->frameRect();
            canvas->origin.assign({r.left, r.top});
            canvas->clip.assign(proxy->local());
            proxy->paint(canvas);
        }
    }
    // One frame of the window: every proxy's animation tick, then the drawing.
    void frameAndDraw() {
        frame();
        drawShown();
    }

    std::vector<std::unique_ptr<HostingTestPlugin>> shown;
    gui::Bitmap target{&window->deviceBacking};
};

} // namespace pluginuitest
