// The maker mix-in's shared looks of instance controls and its output knobs.
#include <cstddef>
#include <string>

#include "framework/parameter_units.h"
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/popup_button.h"
#include "plugin-ui/channel_count_delegates.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/generic_plugin_interface.h"
#include "plugin-ui/generic_plugin_interface_base.h"
#include "plugin-ui/marrowick_plugin_interface.h"

// The order is a contract: the looks and the value display index below refer to these names by
// position, counted from 0. Position 5 is `KnobOuterBackNormal` and 32 the last entry, so a name
// inserted in the middle shifts the later ones and means renumbering. Append new names at the end
// and raise `kInstanceBitmapCount` with them.
const char* const MarrowickPluginInterfaceBase::kInstanceBitmapNames[kInstanceBitmapCount] = {
    "ButtonInstanceBoostActive",
    "ButtonInstanceBoostDown",
    "ButtonInstanceListOutputDot",
    "ButtonInstanceListOutputRing",
    "ButtonInstanceListOutputOn",
    "KnobOuterBackNormal",
    "KnobOuterBackActive",
    "KnobOuterOverlayNormal",
    "KnobOuterOverlayActive",
    "KnobInnerBackNormal",
    "KnobInnerBackActive",
    "KnobInnerOverlayNormal",
    "KnobInnerOverlayActive",
    "KnobInstanceInnerBackNormal",
    "KnobInstanceInnerBackActive",
    "KnobInstanceInnerOverlayNormal",
    "KnobInstanceInnerOverlayActive",
    "KnobInstanceOuterBackNormal",
    "KnobInstanceOuterBackActive",
    "KnobInstanceOuterOverlayNormal",
    "KnobInstanceOuterOverlayActive",
    "KnobInstanceLargeOverlayNormal",
    "KnobInstanceLargeOverlayActive",
    "KnobLargeOverlayNormal",
    "KnobLargeOverlayActive",
    "IconInstanceBoost",
    "IconInstanceBypass",
    "IconInstanceBypassOn",
    "IconUndo",
    "IconRedo",
    "IconInstanceMenu",
    "InstanceListLabelText",
    "ParameterValueDisplayBackground",
};

namespace {

// Position of `ParameterValueDisplayBackground`, the 33rd and last name in the table.
constexpr int32_t kValueDisplayBackgroundIndex = 32;
// These three bottoms go into `contentAdjust` only for instance interfaces; a main interface
// leaves its knobs as the builder made them.
constexpr float kInstanceLevelAdjust = 12.0f;
constexpr float kInstanceStereoAdjust = 20.0f;
constexpr float kInstanceSurroundAdjust = 12.0f;

// Background, background hover, pointer, pointer hover; outer radius 0 makes
// the knob answer to a linear drag only.
struct InstanceKnobLook {
    // The four numbers are positions in `kInstanceBitmapNames`.
    int32_t background;
    int32_t backgroundHover;
    int32_t pointer;
    int32_t pointerHover;
    bool noRing;
};
// Row order matters, because `addOutputControls` picks styles by number: rows 0 to 2 serve a main
// interface, rows 3 to 5 an instance interface.
constexpr InstanceKnobLook kInstanceKnobLooks[] = {
    {5, 7, 6, 8, true},      {9, 11, 10, 12, false},  {5, 23, 6, 24, false},
    {17, 19, 18, 20, false}, {13, 15, 14, 16, false}, {17, 21, 18, 22, true},
};
// The first of the three output knob styles of each kind of interface.
constexpr std::size_t kMainOutputStyles = 0;
constexpr std::size_t kInstanceOutputStyles = 3;

// Changes a copy and assigns it whole, so the other three sides are kept and the change goes
// through the property.
void adjustContentBottom(gui::Knob* knob, float bottom) {
    gui::Rect r = knob->contentAdjust.value;
    r.bottom = bottom;
    knob->contentAdjust.assign(r);
}

} // namespace

void MarrowickPluginInterfaceBase::createInstanceStyles() {
    // The mix-in has no user interface of its own and reaches it by casting across to the other
    // base; an object without that base gets no styles.
    auto* owner = dynamic_cast<GenericPluginInterfaceBase*>(this);
    if (!owner) return;
    gui::UserInterface* ui = owner->ui;
    // Loaded before the styles, which name their bitmaps by position only.
    owner->loadSharedBitmaps(kInstanceBitmapNames, kInstanceBitmapCount);
    applyValueDisplayLook(ui, owner->parameterValueDisplay(), kValueDisplayBackgroundIndex);
    for (const InstanceKnobLook& look : kInstanceKnobLooks) {
        auto* style = new gui::Knob::Style(ui);
        style->setBitmaps(look.background, look.backgroundHover, look.pointer, look.pointerHover);
        if (look.noRing) style->outerRadius.assign(0.0f);
        // Appended in table order, so `knobStyles[i]` matches row i as long as the list was empty
        // before.
        knobStyles.push_back(style);
    }
}

void MarrowickPluginInterfaceBase::addOutputControls(ControlBuilder& builder, float x, float y,
                                                     AbstractPluginParameter* outputLevel,
                                                     AbstractPluginParameter* outputPan, gui::PopupButton* popupButton,
                                                     int32_t zoneIndex, gui::Rect zoneRect) {
    auto* owner = dynamic_cast<GenericPluginInterfaceBase*>(this);
    if (!owner) return;
    // Told by type: an owner that is not a `GenericPluginInterface` counts as an instance
    // interface and takes styles 3, 4 and 5 instead of 0, 1 and 2.
    const bool instance = dynamic_cast<GenericPluginInterface*>(owner) == nullptr;
    const std::size_t first = instance ? kInstanceOutputStyles : kMainOutputStyles;
    // `createInstanceStyles` must have run before. An instance interface needs six styles and a
    // main one three; with fewer, no control is added at all, not just some of them.
    if (knobStyles.size() < first + 3) return;

    // This knob and both placement knobs are put at the same x and y; which of them appear depends
    // on the channel layout.
    gui::Knob* levelKnob = builder.addKnob(x, y, knobStyles[first]);
    owner->bindControl(outputPan, levelKnob);
    owner->showForStereoOnly(levelKnob);
    if (instance) adjustContentBottom(levelKnob, kInstanceLevelAdjust);

    // Placement knobs: one for stereo, one for every other layout; the
    // delegates bind and zone exactly the one shown.
    struct Placement {
        int32_t mode;
        float bottom;
    };
    // Both entries are compared against 2 channels below, one for equal and one for not equal, so
    // exactly one condition holds for any channel count.
    const Placement placements[] = {{NumChannelsControlDelegate::Equal, kInstanceStereoAdjust},
                                    {NumChannelsControlDelegate::NotEqual, kInstanceSurroundAdjust}};
    for (std::size_t i = 0; i < 2; ++i) {
        // For an instance interface the stereo knob (i = 0) takes style 3 + 1 + 0 = 4 and bottom
        // 20, the other one style 5 and bottom 12.
        gui::Knob* knob = builder.addKnob(x, y, knobStyles[first + 1 + i]);
        knob->toNormalised = &centreFineToNormalised;
        knob->fromNormalised = &centreFineFromNormalised;
        if (instance) adjustContentBottom(knob, placements[i].bottom);
        // The owner's list keeps the delegates beyond this call, as they must go on choosing
        // between the two knobs.
        owner->channelLayoutDelegates.push_back(std::make_unique<NumChannelsPopupControlDelegate>(
            owner, 2, placements[i].mode, knob, outputLevel, popupButton, zoneIndex, zoneRect));
    }
}
