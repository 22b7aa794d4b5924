// The maker's editor frame: every product of the maker gets the same window
// furniture from it. A top bar (logo, undo, redo, A/B, Copy, previous preset,
// preset name, next preset, Help, full screen) and a bottom bar (MIDI light,
// "MIDI Learn", MIDI menu, size button), the button, light and dialog
// styles, the background, the help hint label, the MIDI-learn overlay and
// the About dialog.
//
// The product's editor derives from it and builds in this order: the
// constructor (styles and the 15 frames-per-second animator), buildTopBar,
// its own controls with buildBottomBar and createSizeButton among them,
// layoutBars, layoutTopBar, and finishInterface as its constructor's last
// call. The frame buttons of both bars share one click handler and the
// frame's `frameButtons` table. Everything runs on the interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/color.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/shapes.h"
#include "plugin-ui/dialogs.h"
#include "plugin-ui/generic_plugin_interface.h"

class AbstractPluginParameter;
class ControlBuilder;

namespace gui {
class ControlBar;
class ImageLabel;
class MultiLabel;
class PopupButton;
class SelectButton;
} // namespace gui

class MarrowickPluginInterface : public GenericPluginInterface {
public:
    // Where the top bar starts inside the logo image.
    static constexpr int32_t kTopBarLeft = 300;
    static constexpr int32_t kAnimatorFramesPerSecond = 15;
    // A frame button greyed out shows at this opacity.
    static constexpr int32_t kDisabledOpacity = 90;
    // The MIDI-learn prompt uses its short wording below this root width.
    static constexpr int32_t kShortPromptWidth = 700;

    // `ui` is taken over; `plugin` and `listener` (may be null) are not.
    // The background is "Background.png" when that image exists.
    MarrowickPluginInterface(gui::UserInterface* ui, GenericPlugin* plugin, InterfaceListener* listener);
    ~MarrowickPluginInterface() override;

    // ---- GenericPluginInterface
    void showAbout() override;
    // The overlay in the maker's look.
    AbstractMidiLearnController* createMidiLearnController() override;
    gui::ImageLabel* helpHintLabel() override { return helpHint; }
    void relayout() override { positionHelpHint(); }
    // The gradient over the whole root when it has stops, else the image.
    void updateBackground() override;
    // Keeps both bars centred on the logo and the bottom image, and puts the
    // size and full-screen buttons in the corners when the window is at
    // least as wide as the bottom bar image.
    void layoutBars() override;

    // ---- added virtual operations
    virtual void styleValueDisplay(gui::MultiLabel* label) { styleValueDisplayLabel(label, -1); }
    // The product constructor's last call.
    virtual void finishInterface();

    // ---- building the bars
    void buildTopBar();
    void buildBottomBar();
    // The size button (select button with the sizes and the scaling menu) at
    // the builder's place in the bottom bar, registered as the size frame
    // button.
    gui::SelectButton* createSizeButton();
    // Wires a control as the frame button `kind`: the frame click handler,
    // the table entry, then what the kind needs (preset name colour and
    // context menu, help and MIDI menus).
    void registerFrameButton(FrameButton kind, gui::Control* control);

    // ---- layout (every root resize runs layoutBars)
    void layoutTopBar();
    // The bottom bar and the size button alone.
    void layoutBottomBar();
    // True when the corner positions apply: a bottom bar, the root at least
    // as wide as its image, and a size table.
    bool barsAreWide() const;

    // The maker's look of a parameter value read-out; `backgroundIndex` -1
    // loads its own background image, another index shows that entry of the
    // interface's bitmap list (not owned).
    void styleValueDisplayLabel(gui::MultiLabel* label, int32_t backgroundIndex);

    // ---- members
    gui::Gradient backgroundGradient;
    gui::ControlBar* bottomBar = nullptr;            // not owned
    gui::Image* bottomBarImage = nullptr;            // not owned
    gui::Image* bottomBarEndImage = nullptr;         // not owned
    gui::Button::Style* dialogButtonStyle = nullptr; // not owned
    gui::Button::Style* removeButtonStyle = nullptr; // not owned
    gui::Button::Style* barButtonStyle = nullptr;    // not owned
    GenericDialog::Style* dialogStyle = nullptr;     // not owned
    gui::ImageLabel* helpHint = nullptr;             // not owned
    gui::Light::Style* lightStyle = nullptr;         // not owned
    gui::Image* logoBar = nullptr;                   // not owned
    gui::ControlBar* topBar = nullptr;               // not owned
    int32_t topBarLeft = 0;

    // The clicked event of every frame button.
    void frameButtonClicked(void* sender);

private:
    void createStyles();
    // An icon button of the bar style at the builder's place.
    gui::Button* addIconButton(const std::string& icon);
    // Caption (null: none), hint, then the frame's wiring.
    void finishFrameButton(FrameButton kind, gui::Button* button, const char* caption, const char* hint);
};

// The maker-level mix-in of the product's main and instance interfaces:
// shared styles of instance controls, filled and used by the instance
// interfaces. The lists do not own their styles.
class MarrowickPluginInterfaceBase {
public:
    virtual ~MarrowickPluginInterfaceBase() = default;

    std::vector<gui::Knob::Style*> knobStyles;
    std::vector<gui::Button::Style*> buttonStyles;

    // ---- instance controls and output knobs (this object must also be a
    // GenericPluginInterfaceBase, or both do nothing)
    static constexpr int32_t kInstanceBitmapCount = 33;
    static const char* const kInstanceBitmapNames[kInstanceBitmapCount];
    // The shared images of instance controls (loaded once per bitmap list),
    // the value display's look on image 32, then six knob styles appended to
    // `knobStyles`: three for the main interface, three for instance ones.
    void createInstanceStyles();
    // At (x, y): a stereo-only knob on `outputPan`, and a stereo and a
    // surround knob of which the one shown for the channel layout is bound
    // to `outputLevel` and stands for the popup's zone.
    void addOutputControls(ControlBuilder& builder, float x, float y, AbstractPluginParameter* outputLevel,
                           AbstractPluginParameter* outputPan, gui::PopupButton* popupButton, int32_t zoneIndex,
                           gui::Rect zoneRect);
    // The maker's parameter value read-out look; `backgroundIndex` -1 loads
    // its own background image, another index shows that shared image.
    static void applyValueDisplayLook(gui::UserInterface* ui, gui::MultiLabel* label, int32_t backgroundIndex);
};
