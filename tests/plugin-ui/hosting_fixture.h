// Instance hosting over the editor kit: a test product whose plug-in object
// creates an instance interface with a small content control (a filled
// panel with one button-sized child), and a recording host that stands for
// the showing window where a test needs no real one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "editor_fixture.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/user_interface.h"
#include "plugin-ui/instance-hosting/generic_plugin_instance_interface.h"
#include "plugin-ui/instance-hosting/instance_interface.h"

namespace pluginuitest {

// What the content control saw, shared by every content control of one test.
struct HostingContentLog {
    std::vector<std::string> calls;
    std::vector<int32_t> parameterChanges;
    // Notifications per property name.
    std::map<std::string, int32_t> notified;
    int32_t destroyed = 0;
};

// The product's compact control: a panel in `fill` with `knob`, a child at
// (10, 10) 20 x 20 in `knobFill`; the hooks answer what the test set.
class HostingContentControl : public GenericPluginInstanceInterfaceControl {
public:
    static constexpr gui::Color kPanelFill{30, 60, 90, 255};
    static constexpr gui::Color kKnobFill{200, 120, 40, 255};

    HostingContentControl(GenericPluginInterfaceBase* owner, std::shared_ptr<HostingContentLog> l)
        : GenericPluginInstanceInterfaceControl(owner),
          log(*l),
          keptLog(std::move(l)),
          knob(new gui::Control(owner->ui)) {
        backgroundColor.assign(kPanelFill);
        knob->setBounds(10.0f, 10.0f, 20.0f, 20.0f);
        knob->backgroundColor.assign(kKnobFill);
        knob->parent.set(this);
    }
    ~HostingContentControl() override { ++log.destroyed; }

    // The panel, then the shared badge image (when its resource exists) at (80, 10).
    void paint(gui::Canvas* canvas) override {
        GenericPluginInstanceInterfaceControl::paint(canvas);
        const std::vector<gui::Bitmap*>& shared = userInterface->bitmapList->bitmaps;
        if (!shared.empty())
            canvas->drawBitmap(shared[0], gui::Rect(80.0f, 10.0f, 96.0f, 26.0f), gui::Point(0.0f, 0.0f), 255);
    }

    void propertyChanged(AbstractProperty* property) override {
        if (property == &headerOpacity) ++log.notified["headerOpacity"];
        if (property == &instanceColour) ++log.notified["instanceColour"];
        if (property == &contentInsets) ++log.notified["contentInsets"];
        if (property == &instanceLayout) ++log.notified["instanceLayout"];
        if (property == &auxiliaryValue) ++log.notified["auxiliaryValue"];
        if (property == &referenceInstance) ++log.notified["referenceInstance"];
        GenericPluginInstanceInterfaceControl::propertyChanged(property);
    }
    void loadDroppedFile(gui::Point p, const char* path) override {
        log.calls.push_back("drop " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + " " + path);
    }
    SpectrumSource* spectrumMeasurement() override { return measurement; }
    float headerParameterValue() override { return headerValue; }
    bool cancelAction(int32_t kind) override {
        log.calls.push_back("cancel " + std::to_string(kind));
        return cancels;
    }
    void setAnalyzerResolution(int32_t size, double fall, double tilt) override {
        log.calls.push_back("resolution " + std::to_string(size) + " " + std::to_string(fall) + " " +
                            std::to_string(tilt));
    }
    void setCollisionReference(SpectrumSource* reference, gui::Color colour) override {
        log.calls.push_back(std::string("collision ") + (reference ? "source " : "none ") +
                            std::to_string(colour.word()));
    }
    void parameterChanged(int32_t index) override { log.parameterChanges.push_back(index); }

    HostingContentLog& log;
    std::shared_ptr<HostingContentLog> keptLog; // the control may outlive the plug-in
    gui::Control* knob;                         // owned by the tree
    SpectrumSource* measurement = nullptr;
    float headerValue = 0.5f;
    bool cancels = true;
};

// The product's instance interface: the content control first in the root,
// below the layer marker, then the completion step.
class HostingInstanceInterface : public GenericPluginInstanceInterface {
public:
    // Loaded once per shared bitmap list, as a product loads its images.
    static constexpr const char* kBadgeImage = "HostingBadge";

    HostingInstanceInterface(GenericPlugin* plugin, IGenericPluginInstanceInterfaceHost* host,
                             std::shared_ptr<HostingContentLog> log)
        : GenericPluginInstanceInterface(plugin, host) {
        // Tests that look at the image register it; the others run without.
        if (resourceExists(std::string(kBadgeImage) + ".png")) loadSharedBitmaps(&kBadgeImage, 1);
        auto* content = new HostingContentControl(this, log);
        content->setBounds(0.0f, 0.0f, 120.0f, 60.0f);
        contentControl = content;
        content->parent.set(ui->rootControl());
        ui->rootControl()->setChildIndex(content, 0);
        completeConstruction();
    }
    HostingContentControl* content() const { return static_cast<HostingContentControl*>(contentControl); }
};

// The test product with instance interfaces: each request builds one, and
// `made` counts them.
class HostingTestPlugin : public EditorTestPlugin {
public:
    HostingTestPlugin() { addFloat("Gain", -24.0f, 24.0f, 0.0f); }

    IGenericPluginInstanceInterface* createInstanceInterface(void* host) override {
        ++made;
        return new HostingInstanceInterface(this, static_cast<IGenericPluginInstanceInterfaceHost*>(host), log);
    }

    std::shared_ptr<HostingContentLog> log = std::make_shared<HostingContentLog>();
    int32_t made = 0;
};

// The showing side's services as a recording: lock depth, capture, hints and
// panels are written down; timers are records the test fires; the scales are
// what the test sets.
class RecordingInstanceHost : public IGenericPluginInstanceInterfaceHost {
public:
    struct HostTimer {
        int32_t interval = 0;
        ICallback* target = nullptr;
        intptr_t context = 0;
        bool running = false;
    };

    void lock() override {
        ++lockDepth;
        ++locks;
    }
    void unlock() override { --lockDepth; }
    void requestPanel(IGenericPluginInstanceInterface* requester, float, gui::Direction&) override {
        panelRequester = requester;
    }
    int32_t suspendLock() override {
        const int32_t depth = lockDepth;
        lockDepth = 0;
        ++suspends;
        return depth;
    }
    void setMouseCapture(IGenericPluginInstanceInterface* capturing) override { captures.push_back(capturing); }
    void releaseTimer(void* timer) override {
        static_cast<HostTimer*>(timer)->running = false;
        ++timerReleases;
    }
    int32_t releasePanel() override {
        panelRequester = nullptr;
        return 0;
    }
    void resumeLock(int32_t depth) override {
        lockDepth = depth;
        ++resumes;
    }
    void backingScale(float& system, float& effective) override {
        system = systemScale;
        effective = effectiveScale;
    }
    void* nativeWindow() override { return nullptr; }
    uint32_t uiThreadId() override { return gui::currentThreadId(); }
    bool isActive() override { return true; }
    void* acquireTimer(int32_t interval, ICallback* target, intptr_t context) override {
        timers.push_back(std::make_unique<HostTimer>(HostTimer{interval, target, context, true}));
        return timers.back().get();
    }
    void setHintText(const char* text) override { hints.emplace_back(text ? text : ""); }

    // Ticks every running timer once.
    void fireTimers() {
        for (std::size_t i = 0; i < timers.size(); ++i)
            if (timers[i]->running) timers[i]->target->callback(timers[i]->context);
    }
    int32_t runningTimers() const {
        int32_t n = 0;
        for (const auto& t : timers) n += t->running ? 1 : 0;
        return n;
    }

    int32_t lockDepth = 0;
    int32_t locks = 0;
    int32_t suspends = 0;
    int32_t resumes = 0;
    int32_t timerReleases = 0;
    float systemScale = 1.0f;
    float effectiveScale = 1.0f;
    IGenericPluginInstanceInterface* panelRequester = nullptr;
    std::vector<IGenericPluginInstanceInterface*> captures;
    std::vector<std::string> hints;
    std::vector<std::unique_ptr<HostTimer>> timers;
};

// An initialised hosting plug-in and a recording host; `show` asks the
// plug-in for an interface as a showing window would.
class HostingObjectKit {
public:
    HostingObjectKit() { plugin->initialize(); }
    ~HostingObjectKit() {
        for (IGenericPluginInstanceInterface* shown : interfaces) shown->release();
        plugin.reset();
    }
    HostingObjectKit(const HostingObjectKit&) = delete;
    HostingObjectKit& operator=(const HostingObjectKit&) = delete;

    HostingInstanceInterface& show() {
        IGenericPluginInstanceInterface* shown = plugin->createInstanceInterface(&host);
        interfaces.push_back(shown);
        return *static_cast<HostingInstanceInterface*>(shown);
    }
    // The interface's own release, as the showing side calls it; the
    // returned library handle is what the caller gives back.
    void* release(IGenericPluginInstanceInterface* shown) {
        std::erase(interfaces, shown);
        return shown->release();
    }
    // Ends the plug-in object as a host does: shutdown, then deletion.
    void endPlugin() {
        plugin->shutdown();
        plugin.reset();
    }

    RecordingInstanceHost host;
    std::unique_ptr<HostingTestPlugin> plugin = std::make_unique<HostingTestPlugin>();
    // Outlives the plug-in object, as the content controls do.
    std::shared_ptr<HostingContentLog> log = plugin->log;
    std::vector<IGenericPluginInstanceInterface*> interfaces;
};

} // namespace pluginuitest
