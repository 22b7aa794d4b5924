// The product's interface resources that the main editor and the instance
// interface share: the product's bitmaps in the window's shared bitmap list
// (right after the frame's instance bitmaps) and the first shared button
// styles. Mixed into an interface that is also a GenericPluginInterfaceBase.
#pragma once

#include <cstdint>

#include "plugin-ui/marrowick_plugin_interface.h"

class GenericPluginInterfaceBase;

class TarnInterfaceBase : public MarrowickPluginInterfaceBase {
public:
    // Shared button styles made by loadResources, by index.
    enum SharedButtonStyle : int32_t { DarkButtonStyle = 0, PlainButtonStyle = 1, SoloButtonStyle = 2 };
    static constexpr int32_t kSharedButtonStyleCount = 3;
    // The shared knob styles of the frame's instance controls.
    static constexpr int32_t kSharedKnobStyleCount = 6;

    TarnInterfaceBase() = default;
    TarnInterfaceBase(const TarnInterfaceBase&) = delete;
    TarnInterfaceBase& operator=(const TarnInterfaceBase&) = delete;
    // The lists do not own their styles: the window does.
    ~TarnInterfaceBase() override = default;

    // The frame's instance styles, the product's bitmaps (once per bitmap
    // list), then button styles 0 to 2. A missing image throws; what this
    // call appended to the list stays owned by the list.
    void loadResources();

    // This interface as the frame it is mixed into; null when it is none.
    GenericPluginInterfaceBase* frameBase();
};
