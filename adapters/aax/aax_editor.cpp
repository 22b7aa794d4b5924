/*
 * Connects the host's editor calls to the plug-in object and to a view that a subclass opens and
 * closes. initialize takes a reference on the effect-parameters object and fetches the plug-in's
 * address through it; setViewContainer then opens the view. Sizes pass through aaxDisplayScale in
 * both directions of the conversation, when the host asks for the size and when the content
 * requests a new one. Teardown closes the view before the effect reference is dropped, because the
 * plug-in pointer is only borrowed through that object.
 */
#include "adapters/aax/aax_editor.h"

#include <cstdio>
#include <string>

#include "framework/generic_plugin.h"
#include "gui/control.h"
#include "gui/device_backing.h"
#include "gui/dpi.h"

AaxPluginEditor::AaxPluginEditor() : monitorScales(&aaxMonitorScales) {}

AaxPluginEditor::~AaxPluginEditor() {
    plugin = nullptr;
    viewContainer = nullptr;
    if (effect) effect->release();
    effect = nullptr;
}

int32_t AaxPluginEditor::addReference() { return references.fetch_add(1) + 1; }

int32_t AaxPluginEditor::release() {
    // fetch_sub returns the count before the subtraction, hence the extra 1. After the delete only
    // the local copy may be used.
    const int32_t left = references.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

AaxResult AaxPluginEditor::initialize(IAaxEffectParameters* effectParameters) {
    if (!effectParameters) return kAaxErrorNullObject;
    // A second initialisation starts over with the new object.
    uninitialize();
    effectParameters->addReference();
    effect = effectParameters;
    return connectPlugin();
}

AaxResult AaxPluginEditor::uninitialize() {
    detachView();
    viewContainer = nullptr;
    plugin = nullptr;
    if (effect) effect->release();
    effect = nullptr;
    return kAaxSuccess;
}

AaxResult AaxPluginEditor::setViewContainer(IAaxViewContainer* container) {
    if (!container) {
        detachView();
        viewContainer = nullptr;
        return kAaxSuccess;
    }
    // The open view goes before the container it lives in is replaced.
    detachView();
    viewContainer = container;
    attachView();
    return kAaxSuccess;
}

AaxResult AaxPluginEditor::connectPlugin() {
    plugin = nullptr;
    if (!effect) return kAaxErrorNullObject;
    GenericPlugin* found = nullptr;
    uint32_t written = 0;
    static_assert(sizeof found == 8, "custom data block 0 carries a 64-bit address");
    // The plug-in is kept only if the call succeeds and all 8 bytes were written. The result is
    // passed on unchanged, so callers judge by the plugin pointer whether one was found.
    const AaxResult result = effect->GetCustomData(0, 8, &found, written);
    if (result == kAaxSuccess && written == 8) plugin = found;
    return result;
}

AaxResult AaxPluginEditor::GetViewSize(AaxPoint& size) {
    if (!plugin) return kAaxErrorUnimplemented;
    const float s = aaxDisplayScale(*this);
    size.horizontal = float(plugin->interfaceWidth()) * s;
    size.vertical = float(plugin->interfaceHeight()) * s;
    return kAaxSuccess;
}

bool AaxPluginEditor::mouseHook(int32_t button, gui::Point p, int32_t flags) {
    const int32_t index = parameterAtPosition(p);
    if (index < 0) return true;
    const uint32_t bits = aaxHostModifiers(flags);
    // The host's automation shortcuts: Control plus Command, with or without
    // Option, never with Shift.
    if ((bits & ~uint32_t(kAaxModifierOption)) != (kAaxModifierControl | kAaxModifierCommand)) return true;
    if (!viewContainer) return true;
    char id[16];
    // The host is given the parameter's index as decimal text. An int32 needs at most 11
    // characters and a terminator, so 16 bytes suffice.
    std::snprintf(id, sizeof id, "%d", int(index));
    // Success means the host took the press, so the hook returns false and the controls never see
    // it.
    return viewContainer->handleParameterMouseDown(id, bits) != kAaxSuccess;
}

bool AaxPluginEditor::interfaceResizeRequest(int32_t width, int32_t height) {
    if (!viewContainer) return false;
    const float s = aaxDisplayScale(*this);
    AaxPoint size;
    size.vertical = float(height) * s;
    size.horizontal = float(width) * s;
    return viewContainer->setViewSize(size) == kAaxSuccess;
}

uint32_t aaxHostModifiers(int32_t flags) {
    uint32_t bits = 0;
    if (flags & gui::ModShift) bits |= kAaxModifierShift;
    // The Control bit comes from the secondary-click flag and the Command bit from Ctrl, so a
    // secondary click with Ctrl held yields the pair mouseHook looks for.
    if (flags & gui::ModSecondaryClick) bits |= kAaxModifierControl;
    if (flags & gui::ModAlt) bits |= kAaxModifierOption;
    if (flags & gui::ModCtrl) bits |= kAaxModifierCommand;
    return bits;
}

uint32_t aaxAdjustedModifiers(uint32_t flags, uint32_t hostModifiers) {
    if (hostModifiers & kAaxModifierOption) flags |= gui::ModAlt;
    if (hostModifiers & kAaxModifierControl) flags |= gui::ModSecondaryClick;
    return flags;
}

float aaxDisplayScale(AaxPluginEditor& editor) {
    float scale = 1.0f;
    if (editor.openViewScale(scale)) return scale;
    if (gui::hasDisplayScaleOverride()) {
        scale = gui::displayScaleOverride;
    } else {
        // The monitor query only lowers this value, so 3 is also the upper limit. If the query is
        // missing or fails, the scale is 1.
        float smallest = 3.0f;
        scale = editor.monitorScales && editor.monitorScales(smallest) ? smallest : 1.0f;
    }
    int32_t step = gui::DeviceBacking::quantize(scale);
    if (editor.plugin && editor.plugin->settings) {
        // A calculator without listeners: only its tables are read.
        gui::DeviceBacking adjustments;
        adjustments.parseOverrides(editor.plugin->settings->scalingAdjustments.get());
        const int32_t entry = adjustments.normalOverrides[std::size_t(step)];
        // An entry of -1 means the plug-in's settings have no adjustment for this step.
        if (entry != -1) step = entry;
    }
    return gui::DeviceBacking::stepFactor(step);
}
