// The maker's frame of a shown instance: the content control that every
// product's compact instance interface derives from. It lays a strip of
// small header controls over the content (bypass, undo, redo, instance menu
// and the output button with its hover panel), dims the content while the
// instance is bypassed, opens the preset browser beside itself from the
// instance-menu button together with the actions the showing side offers,
// and loads preset files dropped on it.
//
// Construction: the product's subclass builds this with its interface
// (styles are made right away), then calls buildHeader once its own
// controls exist, shows the output button when it has an output panel and
// sets `outputPanel` and `outputLevelParameter`.
//
// Threads: everything runs on the showing window's threads inside the
// shown interface's own operations (input, heartbeat and setters on its UI
// thread, layout and painting on its frame source under its root lock).
#pragma once

#include <cstdint>
#include <string>

#include "gui/color.h"
#include "gui/geometry.h"
#include "gui/widgets/arc_knob.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "plugin-ui/instance-hosting/generic_plugin_instance_interface.h"
#include "plugin-ui/marrowick_plugin_interface.h"

class AbstractPluginParameter;
class PresetBrowser;

namespace gui {
class PopupMenu;
} // namespace gui

class MarrowickPluginInstanceInterfaceControl : public GenericPluginInstanceInterfaceControl {
public:
    // The small round output button: a level arc drawn by an arc knob inside
    // the button, in the instance's colours.
    class OutputButton : public gui::PopupButton {
    public:
        static constexpr gui::Color kDefaultColour{255, 255, 255, 160};
        // Opacity of the arc when the instance has a colour of its own.
        static constexpr int32_t kColouredArcAlpha = 210;

        OutputButton(gui::UserInterface* ui, gui::Animator* animator, gui::Button::Style* style, int32_t zoneCount);
        ~OutputButton() override;

        void propertyChanged(AbstractProperty* property) override;
        void backingScaleChanged() override;
        void paint(gui::Canvas* canvas) override;

        // A colour of alpha 0 stands for none: no dot colour gives
        // `defaultColour`, no ring colour the dot colour. Recolours the
        // shared dot and ring images only when the pair changed.
        void setColours(gui::Color dot = gui::Color(), gui::Color ring = gui::Color());

        Property<gui::Color> defaultColour;
        // Normalised position shown by the arc.
        Property<float> level;
        gui::Color dotColour;
        gui::ArcKnob* knob; // owned
        gui::Color ringColour;
        gui::Knob::Style* knobStyle; // owned; holds the recoloured images
    };

    static constexpr float kHeaderButtonSide = 20.0f;
    static constexpr float kOutputButtonSide = 22.0f;
    static constexpr int32_t kHeaderHitThreshold = 100;
    static constexpr int32_t kDisabledOpacity = 90;
    // Emphasize raises the output level by this much in its display unit.
    static constexpr float kEmphasizeBoost = 6.0f;

    // Shared bitmap indices the strip uses (the order of createInstanceStyles).
    enum SharedBitmap : int32_t {
        BoostActiveBitmap = 0,
        BoostDownBitmap = 1,
        OutputDotBitmap = 2,
        OutputRingBitmap = 3,
        OutputOnBitmap = 4,
        BoostIconBitmap = 25,
        BypassIconBitmap = 26,
        BypassOnIconBitmap = 27,
        UndoIconBitmap = 28,
        RedoIconBitmap = 29,
        InstanceMenuIconBitmap = 30,
        LabelBitmap = 31,
    };

    explicit MarrowickPluginInstanceInterfaceControl(GenericPluginInterfaceBase* interface);
    // Deletes the instance menu and an Emphasize button the product never took.
    ~MarrowickPluginInstanceInterfaceControl() override;

    // ---- gui::Control and the hosted-content hooks
    void propertyChanged(AbstractProperty* property) override;
    void componentUnlinked(gui::Component* other) override;
    // A file with the main preset manager's extension (exact spelling) loads
    // as a preset; anything else is ignored.
    void loadDroppedFile(gui::Point point, const char* path) override;
    // Kind 3 closes the output panel.
    bool cancelAction(int32_t kind) override;
    // -1 or the bypass index: the overlay follows the bypass; then the
    // output arc and the undo and redo buttons.
    void parameterChanged(int32_t index) override;

    // ---- added virtual operations
    // 0 below size class 2, else the header opacity as 0..255.
    virtual int32_t headerAlpha();
    virtual void layout();
    // Clears `menu`, then the showing side's actions after a separator.
    virtual void fillInstanceMenu(gui::PopupMenu* menu);
    virtual void updateOpacity();

    void createHeaderStyles();
    void buildHeader();
    // Enables and shows undo and redo from the plug-in's undo history.
    void updateUndoRedo();
    void openInstanceMenu();
    void undo();
    void redo();
    void emphasizeOn();
    void emphasizeOff();

    Property<IGenericPluginInstanceInterface::Layout> sizeClass;
    gui::ToggleButton* bypassButton = nullptr;          // child
    gui::Button* undoButton = nullptr;                  // child
    gui::Button* redoButton = nullptr;                  // child
    gui::Button* instanceMenuButton = nullptr;          // child
    OutputButton* outputButton = nullptr;               // child
    gui::Button* emphasizeButton = nullptr;             // no parent until the product places it
    gui::Button::Style* headerButtonStyle = nullptr;    // registered with the interface
    gui::Button::Style* emphasizeButtonStyle = nullptr; // registered with the interface
    float savedOutputLevel = 0.0f;
    gui::Shape* bypassOverlay = nullptr; // child
    // Set by the product before buildHeader (not owned).
    AbstractPluginParameter* bypassParameter = nullptr;
    gui::Image* labelImage = nullptr;       // child
    gui::PopupMenu* instanceMenu = nullptr; // owned
    gui::Control* outputPanel = nullptr;    // not owned
    gui::BasicPoint<float> outputPanelOffset;
    AbstractPluginParameter* outputLevelParameter = nullptr; // not owned
    PresetBrowser* presetBrowser = nullptr;                  // child of the hosted root

private:
    void createInstancePresetBrowser();
    void instanceMenuOpening(void* sender);
    void undoClicked(void* sender);
    void redoClicked(void* sender);
    void emphasizePressed(void* sender);
    void emphasizeReleased(void* sender);
    // Header buttons share the style, the hover fade and the hit threshold.
    void prepareHeaderButton(gui::Button* button, int32_t overlay, const char* hint);

    // A left press of Emphasize is held: its release restores the level.
    bool emphasizing = false;
};

// The maker's instance interface, which a product's compact interface
// derives from: it keeps preset dialogs clear of the strip's open browser
// and refreshes the strip's undo and redo after every snapshot.
class MarrowickPluginInstanceInterface : public GenericPluginInstanceInterface, public MarrowickPluginInterfaceBase {
public:
    MarrowickPluginInstanceInterface(GenericPlugin* plugin, IGenericPluginInstanceInterfaceHost* host)
        : GenericPluginInstanceInterface(plugin, host) {}

    // The strip's preset browser bounds; empty without one.
    gui::Rect presetAnchorRect() override;
    void pushUndoSnapshot(int32_t index) override;

    // The content control as the maker's strip, or null.
    MarrowickPluginInstanceInterfaceControl* strip() const;
};
