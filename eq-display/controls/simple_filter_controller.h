// A frequency range with two handles: the low and the high handle each edit
// a plug-in parameter, and a band image is stretched between them. The range
// narrows from either side or moves as a whole (drag the band, or hold the
// group modifier); the handles never cross: a handle dragged into the other
// pushes it along, and a typed value stops at the other handle.
//
// Subclasses map values to columns their own way through valueToX,
// usableWidth and xToValue. Interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "gui/bitmap_resources.h"
#include "gui/control.h"
#include "gui/widgets/button.h"
#include "plugin-ui/parameter_value_display.h"

class AbstractPluginParameter;
class GenericPluginInterfaceBase;

class SimpleFilterController : public gui::Control {
public:
    class FilterButton;

    explicit SimpleFilterController(GenericPluginInterfaceBase* pluginInterface);

    // ---- gui::Control
    void propertyChanged(AbstractProperty* property) override;
    ~SimpleFilterController() override;
    void componentUnlinked(gui::Component* other) override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseExited() override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    void paint(gui::Canvas* canvas) override;
    void resized() override;

    // ---- the mapping between handle positions (0..1) and columns
    virtual void layoutHandles();
    // The left edge of a handle at normalised position `position`.
    virtual float valueToX(float position);
    virtual float usableWidth();
    virtual float xToValue(float x);

    // Image resource names; an empty band name draws no band.
    void setImages(const std::string& band, const std::string& highNormal, const std::string& lowNormal,
                   const std::string& highActive, const std::string& lowActive);

    Property<int32_t> handleOffset;
    float fineFactor = 0.1f; // silent
    Property<float> bandInset;
    bool valueDisplayEnabled = false; // silent

    gui::BitmapHolder bandImage;
    FilterButton* low = nullptr;                 // a child, owned
    FilterButton* high = nullptr;                // a child, owned
    GenericPluginInterfaceBase* pluginInterface; // not owned
    // The band between the handles is being dragged: both handles move.
    bool bandDrag = false;

private:
    // The press, move or release in the low handle's coordinates.
    gui::Point inLowHandle(gui::Point p) const;
    bool betweenHandles(gui::Point p) const;
    void setHighlights(bool on);
};

class SimpleFilterController::FilterButton : public gui::Button, public ParameterValueDisplay::Listener {
public:
    enum DragState : int32_t { NotPressed = 0, Pressed = 1, Dragging = 2 };

    explicit FilterButton(SimpleFilterController* owner);

    // ---- gui::Button
    ~FilterButton() override;
    int32_t alphaAt(gui::Point p) override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    void valuePropertyChanged(AbstractProperty* property) override;
    void change(int32_t phase, int32_t delta) override;
    const gui::ModifierKeyBinding* lookupModifier(int32_t flags) override;

    // ---- ParameterValueDisplay::Listener
    void valueEntered(ParameterValueDisplay* display, int32_t part, float value) override;
    bool isPartEditable(ParameterValueDisplay* display, int32_t part) override;
    bool parseText(ParameterValueDisplay* display, int32_t part, const std::string& text, float& value) override;
    void updateTexts(ParameterValueDisplay* display) override;

    // Binds the handle (null: unbinds it).
    void setParameter(AbstractPluginParameter* p);
    // Type 1: this handle is about to take value v; the other one follows
    // when v would pass it. Type 2: the push, if any, ends.
    void pushOther(int32_t type, int32_t v);
    // One gesture to the default value.
    void resetToDefault();
    // The value's position, through the taper when there is one.
    float normalisedPosition() const;
    bool isLow() const;
    FilterButton* other() const;

    SimpleFilterController* controller; // not owned
    AbstractPluginParameter* parameter = nullptr;
    int32_t dragState = NotPressed;
    bool pushing = false;
    // In the controller's coordinates.
    gui::Point pressPoint;
    gui::Point lastPoint;
    // The modifier row of the press (null: none).
    const gui::ModifierKeyBinding* binding = nullptr;
    int32_t lastFlags = 0;
};
