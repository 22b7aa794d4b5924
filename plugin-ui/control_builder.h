// Building editors in code: a placement object that keeps a current parent
// and turns positions in root coordinates (moved by a base offset) into that
// parent's, appends controls to bars and flexible slots, and gives each new
// widget the interface's animator and value-control wiring; and free
// functions that fill select buttons from parameters and grey controls out.
#pragma once

#include <cstdint>
#include <string>

#include "gui/geometry.h"
#include "gui/widgets/arc_knob.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/switch.h"

class ABButton;
class AbstractPluginParameter;
class GenericPluginInterfaceBase;

namespace gui {
class AnimatedControl;
class Animator;
class Control;
class ControlBar;
class FlexibleControl;
class Image;
class ImageSelectButton;
class Label;
class LevelButton;
class PopupButton;
class SelectButton;
class SelectButtonBase;
class ToggleButton;
class UserInterface;
class ValueControl;
} // namespace gui

class ControlBuilder {
public:
    // Buttons of every kind take the pointer only where they are this opaque.
    static constexpr int32_t kButtonHitThreshold = 128;
    static constexpr float kABButtonWidth = 24.0f;
    // Where the level button goes and the row arc knobs are centred on.
    static constexpr gui::Point kLevelButtonPosition{748.0f, 460.0f};
    static constexpr float kArcKnobRowCentre = 433.0f;

    // The parent starts as the interface's root control.
    explicit ControlBuilder(GenericPluginInterfaceBase* owner, gui::Point baseOffset = gui::Point(0.0f, 0.0f));

    // Null: the root.
    void setParent(gui::Control* control);
    // Into the pending slot when there is one, else into the parent at (x, y).
    void add(gui::Control* control, float x, float y);
    // Appended after the last item of the nearest bar at or above the parent.
    void addToBar(gui::Control* control, float length);
    void addStyled(gui::AnimatedControl* control, float x, float y);
    void placeButton(gui::Button* button, float x, float y, float width);

    gui::Button* addButton(float x, float y, gui::Button::Style* style);
    // Placed at (0, 0) with its width; the caller positions it.
    ABButton* addABButton(gui::Button::Style* style);
    gui::ToggleButton* addToggleButton(float x, float y, gui::Button::Style* style);
    gui::ToggleButton* addToggleButtonOfWidth(float x, float y, float width, gui::Button::Style* style);
    // The button's own style loads the five named images and gives the size.
    gui::ToggleButton* addToggleButtonFromImages(float x, float y, const std::string& normal, const std::string& hover,
                                                 const std::string& pressed, const std::string& overlayOff,
                                                 const std::string& overlayOn);
    gui::SelectButton* addSelectButton(float x, float y, gui::Button::Style* style);
    gui::ImageSelectButton* addImageSelectButton(float x, float y, gui::Button::Style* style,
                                                 AbstractPluginParameter* parameter);
    gui::PopupButton* addPopupButton(float x, float y, gui::Button::Style* style, int32_t zoneCount);
    gui::Switch* addSwitch(float x, float y, gui::Switch::Style* style);
    // Centred on (x, y) by the size of the style's pointer image.
    gui::Knob* addKnob(float x, float y, gui::Knob::Style* style);
    gui::ArcKnob* addArcKnob(float x, float y, gui::ArcKnob::ArcStyle* style, const std::string& centreImage);
    // Centred on (x, 433) by the size of the style's background image.
    gui::ArcKnob* addArcKnobCentred(float x, gui::ArcKnob::ArcStyle* style, const std::string& centreImage);
    gui::LevelButton* addLevelButton(gui::Button::Style* style);
    gui::Label* addLabel(float x, float y, float width, float height);
    // A label from x to the button's left edge in the button's row; the
    // button is then drawn above it.
    gui::Label* addLabelBeside(float x, gui::Control* button);
    gui::Image* addImage(float x, float y, const std::string& bitmapName);
    gui::ControlBar* addControlBar(float x, float y, float width, float height);
    gui::Control* addContainer(float x, float y, float width, float height);
    gui::FlexibleControl* addFlexibleSpace(float length, float minimum, float maximum, float weight);
    // A flexible space that the next added control fills.
    gui::FlexibleControl* addFlexibleSlot(float length, float minimum, float maximum, float weight);

    gui::Control* parent;
    // Added to every position: the base offset minus the origins of the
    // parent and its ancestors below the root.
    gui::Point offset;
    gui::FlexibleControl* pendingSlot = nullptr;
    gui::Point baseOffset;
    GenericPluginInterfaceBase* owner;
    gui::Control* root;

private:
    gui::UserInterface* ui() const;
    gui::Animator* animator() const;
    // The interface's wiring of a value control (hover read-out, typed values).
    void attach(gui::ValueControl* control);
    template <typename B>
    B* button(B* made, float x, float y);
};

// Enabled at opacity 255, or disabled (never hit) at `disabledOpacity`.
void setControlEnabled(gui::Control* control, bool enabled, int32_t disabledOpacity);

// One item per integer value of the parameter, minimum to maximum, each
// showing the parameter's text for that value.
void fillSelectButtonFromParameter(gui::SelectButtonBase* button, AbstractPluginParameter* parameter);
