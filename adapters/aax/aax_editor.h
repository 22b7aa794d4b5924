// The editor object an AAX host creates for an instance, without its
// windows: it finds the instance's plug-in object, reports the editor's size
// in host pixels, works out the display scale before a window exists, maps
// modifier keys between host and toolkit and decides which presses on a
// parameter's control go to the host's automation shortcuts. The platform's
// subclass opens and closes the view itself (AaxWindowsEditor).
//
// Threading: the host calls everything on its main thread, which becomes the
// thread of the view's window; the mouse and message hooks run inside that
// window's procedure. The editor takes no lock of its own.
//
// Lifetime: the editor holds one reference on the effect-parameters object
// from initialize to uninitialize (or its destruction), so the plug-in object
// it reaches through it outlives every view the editor opens, whatever order
// the host releases the two objects in.
#pragma once

#include <atomic>
#include <cstdint>

#include "adapters/aax/aax_host.h"
#include "gui/geometry.h"

class GenericPlugin;

class AaxPluginEditor : public IAaxEffectGui {
public:
    // Lowers `smallest` to the scale of each monitor; false when the
    // monitors cannot be enumerated.
    using MonitorScales = bool (*)(float& smallest);

    AaxPluginEditor();
    AaxPluginEditor(const AaxPluginEditor&) = delete;
    AaxPluginEditor& operator=(const AaxPluginEditor&) = delete;

    // ---- the host's calls
    int32_t addReference() override;
    int32_t release() override;
    AaxResult initialize(IAaxEffectParameters* effect) override;
    AaxResult uninitialize() override;
    AaxResult setViewContainer(IAaxViewContainer* container) override;
    // Without a plug-in kAaxErrorUnimplemented.
    AaxResult GetViewSize(AaxPoint& size) override;

    // The plug-in object from the instance's custom data block 0; the
    // block's result, with no plug-in kept on failure.
    AaxResult connectPlugin();
    // Opens the view in the current container, closing an open one first.
    virtual void attachView() = 0;
    virtual void detachView() = 0;

    // A press on the open view before the controls see it; false consumes it.
    bool mouseHook(int32_t button, gui::Point p, int32_t flags);
    // The content asks for a new size in interface units; true when the
    // host accepted it.
    bool interfaceResizeRequest(int32_t width, int32_t height);

    // The open view's backing scale; false while no view is open.
    virtual bool openViewScale(float& scale) const = 0;
    // The parameter whose control lies under a point of the open view, or -1.
    virtual int32_t parameterAtPosition(gui::Point p) = 0;

    GenericPlugin* plugin = nullptr;            // not owned; null until found
    IAaxEffectParameters* effect = nullptr;     // one reference held
    IAaxViewContainer* viewContainer = nullptr; // the host's
    MonitorScales monitorScales;

protected:
    // A subclass closes its view in its own destructor; this lets go of the
    // effect-parameters object.
    ~AaxPluginEditor() override;

private:
    std::atomic<int32_t> references{1};
};

// The host's modifier bits (AaxModifierBits) for the toolkit's flags.
uint32_t aaxHostModifiers(int32_t flags);
// The toolkit's flags with the host's modifiers added: Option adds Alt,
// Control adds the secondary-click modifier. Nothing is removed.
uint32_t aaxAdjustedModifiers(uint32_t flags, uint32_t hostModifiers);
// The display scale the editor converts host pixels with: the open view's,
// else the process's override, else the smallest monitor's, quantised to a
// step and mapped through the plug-in's scaling adjustments.
float aaxDisplayScale(AaxPluginEditor& editor);

// ---- the platform's part
// The system's monitors (false where there are none to enumerate).
bool aaxMonitorScales(float& smallest);
// The editor create procedure the library registers.
AaxCreateGui aaxEditorCreateProcedure();
