// The product's band read-out: the EQ read-out turned into a small band
// editor. Draggable value buttons carry the texts; an enable switch, a shape
// selector, a slope button, a delete button, a band-menu button and a solo
// button sit around them. Its own control-change manager binds the controls
// to the shown band (the current band when the shown one is selected) and
// links the other selected bands, so one drag edits the whole selection.
//
// Window thread only.
#pragma once

#include <cstdint>

#include "eq-display/controller/band_value_display.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/color.h"
#include "plugin-ui/control_change_manager.h"

class SlopeButton;

namespace gui {
class Bitmap;
class Button;
class Canvas;
class FloatValueButton;
class ImageSelectButton;
class ToggleButton;
class ValueControl;
} // namespace gui

class TarnController::TarnParameterValueDisplay : public EQController::EQParameterValueDisplay {
public:
    // Binds the read-out's controls and carries their gestures to the bands.
    class DisplayControlChangeManager : public ControlChangeManager {
    public:
        DisplayControlChangeManager(GenericPlugin* plugin, TarnParameterValueDisplay* display);
        ~DisplayControlChangeManager() override;

        // ---- gui::ValueControlListener
        void edit(gui::ValueControl* control, int32_t phase, int32_t delta) override;

        TarnParameterValueDisplay* display; // not owned
    };

    enum ValueButton : int32_t { FrequencyButton = 0, NoteButton = 1, GainButton = 2, QButton = 3, ValueButtonCount };
    // Frequency, gain and Q buttons, enable switch, shape selector, slope button.
    static constexpr int32_t kBoundControlCount = 6;
    static constexpr int32_t kShapeCount = 10;

    // The interface's shared images that the read-out uses.
    static constexpr const char* kSwitchOffImage = "IconEnabled";
    static constexpr const char* kSwitchOnImage = "IconEnabledOn";
    static constexpr const char* kShapeIconsImage = "ShapeEQIconsOff";
    static constexpr const char* kShapeIconsHoverImage = "ShapeEQIconsOn";
    static constexpr const char* kShapeLabelImage = "ShapeMenu";
    static constexpr const char* kDeleteImages[3] = {"ButtonEQDeleteNormal", "ButtonEQDeleteActive",
                                                     "ButtonEQDeleteDown"};
    static constexpr const char* kMenuImage = "IconUpDown";
    static constexpr const char* kSoloImages[3] = {"ButtonSoloNormal", "ButtonSoloActive", "ButtonSoloDown"};
    // The read-out's card above the handle (pointer edge at the bottom) and below it.
    static constexpr const char* kBackgroundAboveImage = "EQParameterDisplay";
    static constexpr const char* kBackgroundBelowImage = "EQParameterDisplayBottom";
    // The strip along the pointer edge, with the pointer, that takes the band's colour.
    static constexpr const char* kPointerImage = "EQParameterDisplayGlow";
    // The slope popup's first image in the shared list.
    static constexpr const char* kSlopeMenuImage = "PVDVariableSlopeMenu";

    // Control placement; negative coordinates count from the right or bottom.
    static constexpr float kSwitchX = 14.0f;
    static constexpr float kSwitchY = 14.0f;
    static constexpr float kSwitchWidth = 22.0f;
    static constexpr float kShapeX = 14.0f;
    static constexpr float kShapeY = -35.0f;
    static constexpr float kShapeWidth = 22.0f;
    static constexpr float kDeleteX = -33.0f;
    static constexpr float kDeleteY = 11.0f;
    static constexpr float kMenuX = -32.0f;
    static constexpr float kMenuY = -32.0f;
    static constexpr float kSoloX = 37.0f;
    static constexpr float kSoloY = 14.0f;
    static constexpr float kSoloOffset = 37.0f;
    // The value and slope buttons' texts at rest; full on hover.
    static constexpr int32_t kButtonOpacity = 128;
    static constexpr float kFrameWidth = 15.0f;
    static constexpr float kLeftMargin = 23.0f;
    static constexpr float kRightMargin = 46.0f;
    // The background's shadow margin does not take the pointer.
    static constexpr float kShadowInset = 10.0f;
    static constexpr float kSlopeButtonExtraWidth = 18.0f;
    // The gain axis spans +-30 dB at the display's scale.
    static constexpr float kGainDragSpan = 60.0f;
    static constexpr float kWheelPixels = 300.0f;
    static constexpr float kCapWidth = 20.0f;
    static constexpr float kPointerWidth = 14.0f;
    static constexpr int32_t kDisabledBandAlpha = 128;
    static constexpr uint32_t kModifierLabelColour = 0x50ffffffu;

    static const char* const kDeleteHelp;
    static const char* const kMenuHelp;
    static const char* const kSoloHelp;
    static const char* const kSlopeHelp;

    explicit TarnParameterValueDisplay(TarnController* owner);
    ~TarnParameterValueDisplay() override;

    // ---- gui::Control / gui::MultiLabel
    void propertyChanged(AbstractProperty* property) override;
    int32_t alphaAt(gui::Point p) override;
    void backingScaleChanged() override;
    float preferredWidth() override;
    void editEnded() override;
    void drawBackground(gui::Canvas* canvas) override;

    // ---- ControlChangeManager::ValueReadout: the texts follow every value
    // sent or refreshed while a band is shown.
    void showSentValue(int32_t index, float value) override;
    void refreshValue(int32_t index) override;

    // ---- EQController::EQParameterValueDisplay
    void showBand(EQController::Curve* curve) override;
    void updateTexts(EQController::Curve* curve) override;

    // The band that the controls edit: the current band when the shown band
    // is selected, else the shown band.
    EQController::Curve* bandToBind(EQController::Curve* shown) const;
    // The controls bound to band slots, in kBoundControlCount order.
    gui::ValueControl* boundControl(int32_t i) const;
    void unbindControls();
    // The slope range's ends, in the slope parameter's values, for a shape.
    static int32_t slopeRangeFirst(int32_t shape);
    static int32_t slopeRangeLast(int32_t shape);

    TarnController* tarnOwner;                      // not owned
    DisplayControlChangeManager* manager = nullptr; // owned

    // Owned by the control tree (children of the read-out).
    gui::FloatValueButton* valueButtons[ValueButtonCount] = {};
    gui::FloatValueButton* noteButton = nullptr; // valueButtons[NoteButton]
    gui::ToggleButton* enableSwitch = nullptr;
    gui::ImageSelectButton* shapeSelector = nullptr;
    SlopeButton* slopeButton = nullptr;
    gui::Button* deleteButton = nullptr;
    gui::Button* menuButton = nullptr;

    int32_t boundBand = -1;
    float widestWidth = 0.0f;

    // ---- background (owned)
    gui::Bitmap* flippedPointer = nullptr;  // the pointer image upside down
    gui::Bitmap* composed = nullptr;        // the band-coloured strip at the read-out's width
    gui::Bitmap* colouredPointer = nullptr; // the pointer image in the band's colour
    gui::Bitmap* work = nullptr;            // for cropping pieces
    // The interface's images (not owned; null when the list lacks them).
    gui::Bitmap* pointerImage = nullptr;
    gui::Bitmap* backgroundAbove = nullptr;
    gui::Bitmap* backgroundBelow = nullptr;
    bool composedValid = false;
    gui::Color cachedColour;
    bool cachedPointerAtLeft = false;
    float cachedWidth = -1.0f;

private:
    void valueButtonDoubleClicked(void* sender);
    void slopeButtonDoubleClicked(void* sender);
    void deleteClicked(void* sender);
    // The read-out part that a value button carries, or -1.
    int32_t partOfButton(int32_t button) const;
    void layoutOverPart(gui::Control* control, int32_t part, float extraWidth);
    void rebuildFlippedPointer();
    void composeBackground(gui::Color colour, bool pointerAtLeft, float width);
    void applyScaleLayout();
    // Gives the button a style of its own made of shared images (normal,
    // hover, pressed; then overlay off and on) and the style's size.
    void styleFromShared(gui::Button* button, const char* const* names, int32_t count, int32_t firstSlot);
    // The band the controller shows the read-out for, or null.
    EQController::Curve* shownBand() const;
    // The band handle's x in the read-out's coordinates.
    float pointerX(EQController::Curve* band);
};
