// The common base of every plug-in editor interface: a ControlChangeManager
// over the plug-in object that also owns the window's user interface, the
// parameter value display and the Animator. It wires value controls to the
// value display (hover read-out, double click to type a value), records undo
// snapshots at the end of edits and after preset loads, loads and saves
// presets through the plug-in object, copies and pastes presets as text
// through the clipboard, places popups and refreshes every control.
//
// Threading: everything runs on the window's interface thread. A preset load
// or paste posts a message (kUndoMessage) to the interface's own queue; the
// undo snapshot is taken when the heartbeat delivers it, after the load has
// returned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/binary_stream.h"
#include "base/notify_event.h"
#include "gui/user_interface.h"
#include "plugin-ui/control_change_manager.h"
#include "plugin-ui/parameter_value_display.h"

class GenericPlugin;
class PresetBrowser;
class PresetInfo;

namespace gui {
class Animator;
class OpenSaveDialog;
class PopupMenu;
} // namespace gui

class GenericPluginInterfaceBase : public ControlChangeManager,
                                   public ParameterValueDisplay::Listener,
                                   public gui::UserInterface::Listener {
public:
    // Posted after a preset load or paste; its arrival records the undo snapshot.
    static constexpr int32_t kUndoMessage = -128;
    static constexpr float kPopupGap = 4.0f;
    enum PopupSide : int32_t { SideLeft = 0, SideRight = 1, SideAbove = 2, SideBelow = 3 };

    // Takes ownership of `ui`. Seeds the plug-in's undo history and A/B
    // states when they are untouched.
    GenericPluginInterfaceBase(gui::UserInterface* ui, GenericPlugin* plugin);

    // ---- ControlChangeManager
    ~GenericPluginInterfaceBase() override;
    void controlChanged(gui::ValueControl* control, AbstractPluginParameter* parameter, int32_t phase,
                        int32_t delta) override;
    void channelLayoutChanged() override;

    // ---- virtual operations of the interface, in slot order
    virtual gui::PopupMenu* componentPresetMenu(int32_t row, int32_t column);
    virtual bool isMidiLearnActive();
    // The index is for subclasses.
    virtual void pushUndoSnapshot(int32_t index);
    virtual void idle();
    virtual void hoverEnter(gui::Control* control);
    virtual void hoverLeave(gui::Control* control);
    virtual void contextRequest(gui::Control* control);
    // The control's content rectangle in root coordinates, united with the
    // extra control's when that is not empty.
    virtual gui::Rect controlRectInRoot(gui::Control* control, gui::Control* extra = nullptr);
    // What preset dialogs and menus are placed against; empty here.
    virtual gui::Rect presetAnchorRect();
    virtual void refreshAll();
    // The save dialog's completion: saves the chosen file when accepted.
    virtual void saveAsDialogClosed(void* sender);
    // Built by the preset browser, which provides this operation; none here.
    virtual PresetBrowser* createPresetBrowser();

    // ---- ParameterValueDisplay::Listener
    void valueEntered(ParameterValueDisplay* display, int32_t part, float value) override;
    bool isPartEditable(ParameterValueDisplay* display, int32_t part) override;
    bool parseText(ParameterValueDisplay* display, int32_t part, const std::string& text, float& value) override;
    void updateTexts(ParameterValueDisplay* display) override;

    // ---- gui::UserInterface::Listener
    void filesDropped(gui::Point, const std::string&) override {}
    void message(int32_t a, int32_t b) override { uiMessage(a, b); }
    void hintTextChanged(const std::string&) override {}
    virtual void uiMessage(int32_t a, int32_t b);

    // Takes ownership; the Animator's ticks run idle.
    void setAnimator(gui::Animator* a);
    // Called once by the subclass after it built its controls.
    void completeConstruction();

    // Hover read-out, double click to type and the context request.
    void attachValueControl(gui::ValueControl* control);
    void controlDoubleClicked(gui::Control* control);

    // Below the anchor (root coordinates), 4 apart, inside the root.
    void placePopupInRoot(gui::Control* popup, const gui::Rect& anchor);
    void placePopup(gui::Control* popup, const gui::Rect& anchor, int32_t side, float gap, gui::Rect bounds);

    // Each false on failure, after the message box.
    bool loadPresetFile(const PresetInfo& preset);
    bool savePresetFile(const PresetInfo& preset);
    // The message of a preset file that could not be written.
    void showSaveFailedMessage(const std::string& path);
    void showSaveAsDialog();
    void copyPresetToClipboard();
    bool pasteFromClipboard();
    bool clipboardHoldsPreset();
    // The message, and on a second line the error's detail when it has one.
    void showErrorMessage(const std::string& text, const ErrorReporter& error);

    // Appends name + ".png" for each name to the shared bitmap list unless
    // that list is already loaded.
    void loadSharedBitmaps(const char* const* names, int32_t count);
    // Every "$plugin" replaced by the product name.
    std::string substitutePluginName(const std::string& text);

    ParameterValueDisplay* parameterValueDisplay() const { return display; }

    NotifyEvent channelLayoutChangedEvent;
    gui::Animator* animator = nullptr; // owned
    std::unique_ptr<gui::OpenSaveDialog> saveDialog;
    gui::UserInterface* ui; // owned

private:
    void hoverEntered(void* sender);
    void hoverLeft(void* sender);
    void contextClicked(void* sender);
    void doubleClicked(void* sender);
    void animatorTicked(void* sender);
    bool differsFromUndoRecord();
    void postUndoMessage();

    ParameterValueDisplay* display = nullptr; // owned
};
