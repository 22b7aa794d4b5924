// The editor frame: the object every main editor of a product derives from.
// It is the plug-in object's one listener, turns the plug-in's notifications
// into work on the interface thread, owns the help, MIDI and preset menus,
// the frame-button table, the help hints, the MIDI-learn switch and overlay,
// the component preset handlers, and talks to the host editor that created
// it only through InterfaceListener.
//
// Threading model
// - The interface thread (the user interface's `uiThreadId`) builds, runs
//   and deletes the frame. Everything here runs there, with the root lock
//   held, except `pluginEvent`.
// - `pluginEvent` may be called by any thread, the audio thread included
//   (through the processor's parameter and controller paths). It only pushes
//   (code, argument) into the interface's lock-free message lanes: -1025
//   into lane A (drained on every rendered frame under the root lock and on
//   the heartbeat), everything else into lane B (heartbeat only). It never
//   allocates, locks or waits. The drains call `uiMessage` on the thread
//   that drains, always under the root lock.
// - A push that finds the pool exhausted sets the code's bit in
//   `lostEvents` (atomic); the next heartbeat replays every marked code once
//   (-1025 as -1, since which index was lost is unknown), so a dropped
//   notification never leaves a control or the map stale.
// - The plug-in object counts listener calls in flight. The constructor's
//   setListener and the destructor's detach both return only once no call
//   is in flight. What the plug-in holds is `notifier`, a member whose
//   dispatch never changes while it is registered: the frame itself is
//   still being built by its subclasses after the registration and already
//   taken apart by them before the detach, so a call through the frame's
//   own table at those times would race with the construction.
// - `setComponentDisplay` and `applyInterfaceSize`, when called off the
//   interface thread, re-post themselves (-6, -5) and run from the dispatch.
// - `idle` reads the plug-in's editor MIDI queue on the interface thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "base/notify_event.h"
#include "base/property.h"
#include "framework/generic_plugin.h"
#include "gui/color.h"
#include "gui/device_backing.h"
#include "gui/geometry.h"
#include "gui/menu_model.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/generic_plugin_interface_base.h"
#include "plugin-ui/preset_menu.h"

class AbstractMidiLearnController;
class ComponentPresetHandler;
class PresetInfo;

namespace gui {
class Control;
class Dialog;
class ImageLabel;
class Light;
class SelectButton;
class Timer;
} // namespace gui

// The preset browser as the frame sees it.
class AbstractPresetBrowser {
public:
    virtual ~AbstractPresetBrowser() = default;
    // The control the save-as dialog is placed against while the browser exists.
    virtual gui::Control* saveAsAnchor() = 0;
    virtual void show() = 0;
    // Root coordinates; the browser centres itself and its header on it.
    virtual void setOrigin(gui::BasicPoint<float> p) = 0;
    virtual void setOptionsMenu(gui::Menu* menu) = 0;
    // Recomputes the browser's height and places it.
    virtual void fitHeight() = 0;
};

// Takes MIDI messages the processor queued for the editor.
class EditorMidiReceiver {
public:
    virtual void editorMidi(const std::array<uint8_t, 3>& message) = 0;

protected:
    ~EditorMidiReceiver() = default;
};

class GenericPluginInterface : public GenericPluginInterfaceBase,
                               public GenericPlugin::Listener,
                               public PresetListener,
                               public PropertyOwner,
                               public gui::DeviceBacking::BackingScaleListener {
public:
    // The host editor that created the frame; never owned by it.
    class InterfaceListener {
    public:
        virtual ~InterfaceListener() = default;
        // The host's own menu for the parameter at `p` (root coordinates);
        // a host without one does nothing.
        virtual void showParameterContextMenu(int32_t index, gui::Point p) = 0;
        // In interface units; true when the window will take the size.
        virtual bool requestResize(int32_t width, int32_t height) = 0;
    };

    // A control that shows several parameters tells which lie under a point.
    class PositionToParameterInfo {
    public:
        // Appends the indices under `p` (control coordinates).
        virtual void parametersAt(gui::Point p, std::vector<int32_t>& indices) = 0;

    protected:
        ~PositionToParameterInfo() = default;
    };

    // An assignment in the MIDI menu's "Clear" submenu: "<controller>: <name>";
    // choosing it removes the controller's assignment.
    class MidiMenuItem : public gui::MenuItem {
    public:
        MidiMenuItem(int32_t controller, const std::string& name, GenericPluginInterface* frame);
        void select() override;

        int32_t controller;
        GenericPluginInterface* frame; // not owned
    };

    // Shrinks the size setting to the monitor; its timer (1000 ms) is started
    // when the window moves to another monitor.
    class SizeChecker : public gui::Component {
    public:
        explicit SizeChecker(GenericPluginInterface* frame);
        ~SizeChecker() override;

        GenericPluginInterface* frame; // not owned
        gui::Timer* timer;             // owned by the user interface

    private:
        void ticked(void* sender);
    };

    enum FrameOption : int32_t {
        EnableMidiItem = 1,       // the MIDI menu starts with "Enable MIDI"
        RefreshAllAtOnce = 2,     // refreshAll is one refreshControls (-1)
        ComponentDisplayItem = 4, // the help menu offers "Show Component Displays"
    };

    enum FrameButton : int32_t {
        UndoButton,
        RedoButton,
        CompareButton,
        CopyButton,
        PreviousPresetButton,
        PresetNameButton,
        NextPresetButton,
        HelpButton,
        MidiLearnButton,
        MidiMenuButton,
        SizeButton,
        FullScreenButton,
        FrameButtonCount
    };

    // The frame's own message codes (the plug-in's are PluginEventCode).
    enum FrameMessage : int32_t {
        ComponentDisplayMessage = -6, // argument: index x 2 + shown
        ApplySizeMessage = -5,
        MidiLearnRefreshMessage = -4,
        DialogClosedMessage = -3,
        OpenHelpMessage = -2,
        OpenUrlMessage = -1,
    };

    static constexpr int32_t kMidiLightMs = 250;

    // `ui` is taken over; `plugin` and `listener` (may be null) are not.
    GenericPluginInterface(gui::UserInterface* ui, GenericPlugin* plugin, InterfaceListener* listener,
                           const std::string& backgroundImageName);

    // ---- gui::ValueControlListener
    void groupChangeBegin() override;
    void groupChangeEnd() override;

    // ---- ControlChangeManager
    ~GenericPluginInterface() override;
    void controlChanged(gui::ValueControl* control, AbstractPluginParameter* parameter, int32_t phase,
                        int32_t delta) override;
    void bindControl(AbstractPluginParameter* parameter, gui::ValueControl* control, int32_t argument = -1) override;
    // Then the preset name.
    void refreshControls(int32_t index) override;
    void bindingsChanged() override { scheduleMidiLearnRefresh(); }

    // ---- GenericPluginInterfaceBase
    gui::PopupMenu* componentPresetMenu(int32_t row, int32_t column) override;
    bool isMidiLearnActive() override { return midiLearnController != nullptr; }
    void pushUndoSnapshot(int32_t index) override;
    void idle() override;
    void contextRequest(gui::Control* control) override;
    gui::Rect presetAnchorRect() override;
    void refreshAll() override;
    // The save-as dialog's completion: saves when accepted, else rescans.
    void saveAsDialogClosed(void* sender) override;

    // ---- virtual operations of the frame, in slot order
    virtual void notifyMidiLearnControllerCreated(AbstractMidiLearnController* controller);
    // `p` in root coordinates; appends to `indices`.
    virtual void parametersAtPosition(gui::Point p, std::vector<int32_t>& indices);
    virtual int32_t parameterAtPosition(gui::Point p);
    // 0 the maker's web site, 1 its support page; empty for other kinds.
    virtual std::string linkUrl(int32_t kind);
    virtual ErrorResult loadComponentPreset(ErrorResult& result, const PresetInfo& preset, int32_t format, int32_t row,
                                            int32_t column);
    virtual ErrorResult loadComponentDefault(ErrorResult& result, int32_t row, int32_t column);
    virtual bool saveComponentPreset(const PresetInfo& preset, int32_t format, int32_t row, int32_t column);
    virtual void showAbout() {}
    virtual void setComponentDisplay(int32_t index, bool shown);
    virtual void choosePresetFolder();
    // Null here: a frame without an overlay learns without one.
    virtual AbstractMidiLearnController* createMidiLearnController() { return nullptr; }
    // Null here, which switches help hints off.
    virtual gui::ImageLabel* helpHintLabel() { return nullptr; }
    virtual void buildHelpMenu();
    virtual void buildMidiMenu();
    virtual void buildPresetsMenu();
    virtual void hideHelpHint();
    // The plug-in restored the interface values of a snapshot.
    virtual void restoreInterfaceState() {}
    virtual void relayout() {}
    virtual void saveAsDefault();
    virtual void saveAsDialog();
    // Store interface values into the plug-in object before a snapshot or a close.
    virtual void storeInterfaceState() {}
    virtual void savePreset();
    virtual void updateBackground();
    virtual void customSettingsChanged();
    virtual void layoutBars();
    virtual void instanceNameChanged() {}
    virtual void presetLoaded();
    virtual void midiAssignmentChanged();
    virtual void trackContextChanged() {}
    virtual void adaptToSize();

    // ---- GenericPlugin::Listener (any thread)
    ILock* interfaceLock() override;
    // Only pushes into the lanes; false when the pool was full.
    bool pluginEvent(int32_t code, int32_t argument) override;

    // ---- PresetListener
    void presetSelected(PresetInfo* preset) override;

    // ---- PropertyOwner
    void propertyChanged(AbstractProperty* property) override;

    // ---- gui::DeviceBacking::BackingScaleListener
    void backingScaleChanged() override { updateBackground(); }

    // ---- gui::UserInterface::Listener
    // A file with the main preset extension (exact) loads as a preset.
    void filesDropped(gui::Point p, const std::string& path) override;
    void hintTextChanged(const std::string& text) override;
    void uiMessage(int32_t code, int32_t argument) override;

    // ---- frame operations
    // At most one -4 waits in the lanes however many bindings change.
    void scheduleMidiLearnRefresh();
    // Replays the notifications whose push failed; runs on every heartbeat.
    void replayLostEvents();
    void updateFrameButtons();
    void updatePresetName();
    // Applies the plug-in's interface size to the window (re-posts off the
    // interface thread).
    void applyInterfaceSize();
    // The size checker's tick: shrinks the size setting to the monitor.
    void checkInterfaceSize();

    // ---- members
    // What the plug-in object calls: forwards to the frame's posting alone.
    class Notifier : public GenericPlugin::Listener {
    public:
        explicit Notifier(GenericPluginInterface* f) : frame(f) {}
        ILock* interfaceLock() override;
        bool pluginEvent(int32_t code, int32_t argument) override;
        GenericPluginInterface* frame;
    };
    Notifier notifier{this};
    Property<bool> midiLearnActive{this, false};
    NotifyEvent midiMapChanged;
    NotifyEvent customSettingsChangedEvent;
    NotifyEvent midiLearnControllerCreated;
    NotifyEvent midiProgramChangesToggled;
    NotifyEvent midiMenuBuilding;
    NotifyEvent midiLearnChanged;
    std::string backgroundImageName;
    gui::Dialog* dialogToDelete = nullptr; // owned once set
    ControlBuilder builder;
    gui::PopupMenu* helpMenu = nullptr; // owned
    int32_t frameOptions = 0;
    InterfaceListener* interfaceListener; // not owned
    bool midiLearnRefreshPending = false;
    AbstractMidiLearnController* midiLearnController = nullptr; // closes itself
    int32_t lastTouchedParameter = -1;
    gui::Light* midiActivityLight = nullptr; // not owned
    gui::PopupMenu* midiMenu = nullptr;      // owned
    std::string urlToOpen;
    AbstractPresetBrowser* presetBrowser = nullptr; // owned
    gui::Color presetNameColour{};
    std::vector<std::vector<ComponentPresetHandler*>> componentPresetHandlers; // owned
    gui::PopupMenu* presetsMenu = nullptr;                                     // owned
    gui::PopupMenu* presetContextMenu = nullptr;                               // owned, made on first use
    std::vector<EditorMidiReceiver*> midiReceivers;                            // not owned
    SizeChecker* sizeChecker = nullptr;                                        // owned by the user interface
    std::array<gui::Control*, FrameButtonCount> frameButtons{};                // not owned
    // Bit k set: a notification of code -1025 - k (plug-in codes) or -k
    // (frame codes, k < 32 - 9) was dropped on a full pool.
    std::atomic<uint32_t> lostEvents{0};

    // ---- menus
    void attachPresetContextMenu();

    // ---- preset commands
    void openPresetDialog();
    void restoreFactoryPresets();
    void previousPreset();
    void nextPreset();

    // ---- menus and preset commands: their own state and handlers
    // The preset name button's mouse-down (with a browser) and context click.
    void presetNamePressed(void* sender);
    void presetNameContextClicked(void* sender);
    // The shared file dialog, made on first use with the completion that
    // saveAsDialogClosed dispatches.
    gui::OpenSaveDialog* fileDialog();
    // Set while the file dialog is shown to open a preset, so that its
    // completion loads rather than saves.
    bool openingPreset = false;

    // ---- component presets
    // One handler per component collection of the plug-in (construction),
    // and their deletion (destruction).
    void createComponentPresetHandlers();
    void deleteComponentPresetHandlers();
    // Runs after a component's menu was filled, so a subclass can add entries.
    virtual void componentMenuBuilt(int32_t /*row*/, int32_t /*column*/, gui::PopupMenu* /*menu*/) {}

    // ---- help hints
    // flags: 1 show even with interactive help off, 2 stay until clicked.
    void showHelpHint(const std::string& text, int32_t flags);
    void makeHintClickToClose();
    void showWelcomeText();
    // The label's right edge 10 left of the help button's centre (the root's
    // right edge without a button); its top stays.
    void positionHelpHint();
    // Milliseconds before a hovered control's hint (and the welcome text)
    // shows; kept by the user interface's hint timer.
    void setHintDelay(int32_t ms);
    int32_t hintDelay() const { return ui->hintDelay; }

    // ---- size and scaling
    // The size button's items, hint and menu are made by addSizeButton
    // (size_button.h). Registering it as the size frame button runs this:
    // "Custom Size" becomes reachable (minimum -1) on a resizable product, the
    // scaling items are added and the menu refreshes itself on every opening.
    void attachSizeButton(gui::SelectButton* button);
    // The size frame button as a select button; null when there is none.
    gui::SelectButton* sizeButton() const;
    // Eight scaling items, in a "Scaling" submenu when the menu has sizes.
    void addScalingMenu();
    // Greys the sizes the monitor cannot hold and checks the layout index.
    void updateSizeMenu();
    // Texts, check mark and greying of the scaling items.
    void updateScalingItems();
    // The size button's choice: leaves full screen, stores the layout index
    // and applies it.
    void chooseInterfaceSize();
    // Overrides the scale of the monitor's system step (in the full-screen
    // table while in full screen) and stores the override text.
    void chooseScale(int32_t step);
    // Owned by the size button's menu; null until addScalingMenu.
    std::array<gui::MenuItem*, gui::DeviceBacking::stepCount> scalingItems{};

    // ---- MIDI learn
    // The product's MIDI control manager registers itself here. Declared
    // after the lists and events it hooks into, so that a manager the product
    // left alive is deleted before they go.
    struct MidiControlManagerSlot {
        MidiControlManagerSlot() = default;
        MidiControlManagerSlot(const MidiControlManagerSlot&) = delete;
        MidiControlManagerSlot& operator=(const MidiControlManagerSlot&) = delete;
        ~MidiControlManagerSlot();
        class MidiControlManager* manager = nullptr;
    };
    MidiControlManagerSlot midiControlManager;

private:
    void rootResized(void* sender);
    void fullScreenChanging(void* sender);
    void monitorChanged(void* sender);
    void heartbeatTick(void* sender);
    void menuOpening(void* sender);
    void midiLearnTurnedOn();
    void midiLearnTurnedOff();
};
