// One shown instance inside the showing window: the proxy asks the other
// instance for its instance interface, keeps the shown content exactly under
// itself, forwards drawing (layer 0) and input in showing-root coordinates,
// passes its content properties on, and gives the shown module's reference
// back when it goes. An instance that vanished before it could be shown
// leaves a proxy that draws nothing, takes no pointer and forwards nothing.
//
// Threads: input, the heartbeat and property changes on the showing
// window's interface thread; the animation tick and painting on its frame
// source under the showing root's lock.
#pragma once

#include <cstdint>

#include "base/notify_event.h"
#include "gui/animation.h"
#include "plugin-ui/instance-hosting/generic_plugin_instance_interface.h"
#include "plugin-ui/instance-hosting/instance_interface.h"

class GenericPluginInstanceInterfaceHost;
class IGenericPluginInstance;

namespace gui {
class Timer;
} // namespace gui

class GenericPluginInstanceInterfaceProxy : public GenericPluginInstanceInterfaceControl, public gui::AnimatedObject {
public:
    // The mouse-left message to the shown interface waits this long, so that
    // moving onto the same instance's popup sends none.
    static constexpr int32_t kLeaveDelay = 50;

    GenericPluginInstanceInterfaceProxy(GenericPluginInstanceInterfaceHost* owner, IGenericPluginInstance* instance);

    // ---- gui::Control
    void propertyChanged(AbstractProperty* property) override;
    ~GenericPluginInstanceInterfaceProxy() override;
    int32_t alphaAt(gui::Point p) override;
    bool keyPressed(int32_t key, int32_t character, int32_t flags) override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    bool scrollGesture(int32_t device, int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta,
                       gui::Point scrollDelta, float zoom) override;
    void mouseExited() override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    void backingScaleChanged() override;
    void paint(gui::Canvas* canvas) override;
    void touchEvent(gui::TouchEvent& touch, gui::Point p) override;

    // ---- GenericPluginInstanceInterfaceControl
    SpectrumSource* spectrumMeasurement() override;
    float headerParameterValue() override;
    bool cancelAction(int32_t kind) override;
    void setAnalyzerResolution(int32_t fftSize, double fallTime, double tilt) override;
    void setCollisionReference(SpectrumSource* reference, gui::Color colour) override;

    // ---- gui::AnimatedObject: the shown side's frame and its dirty area
    void tick() override;

    // A point of this proxy in showing-root coordinates.
    gui::Point toRootPoint(gui::Point local);
    // Puts the shown content exactly under the proxy.
    void updateContentBounds();
    // Root size and full-screen state of the showing window, passed on.
    void synchroniseRoot();

    NotifyEvent topLevelEntered;
    NotifyEvent topLevelExited;
    GenericPluginInstanceInterfaceHost* host;
    IGenericPluginInstanceInterface* hosted = nullptr;
    bool pressed = false;
    gui::Timer* leaveTimer = nullptr;

private:
    void showingRootResized(void* sender);
    void showingHeartbeat(void* sender);
    void leaveTick(void* sender);
};
