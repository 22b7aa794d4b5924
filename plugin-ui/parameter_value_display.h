// The small read-out shown next to a hovered or dragged value control: the
// parameter's name in part 0 and a value text in each further part. A double
// click on a value part turns it into an in-place text entry; a valid typed
// value goes to the plug-in as one begin / set / end. What the display shows,
// which parts are editable and where it goes is decided by its Listener (the
// interface base, or a display of its own such as the EQ read-out).
//
// Interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gui/widgets/labels.h"
#include "plugin-ui/control_change_manager.h"

class AbstractPluginParameter;
class GenericPluginInterfaceBase;

namespace gui {
class PopupButton;
class Timer;
} // namespace gui

class ParameterValueDisplay : public gui::MultiLabel, public ControlChangeManager::ValueReadout {
public:
    static constexpr int32_t kPartCapacity = 5;
    static constexpr int32_t kHideDelayMs = 1000;
    static constexpr int32_t kFadeInMs = 100;
    static constexpr int32_t kDoubleClickFlag = gui::ModDoubleClick;

    struct Entry {
        AbstractPluginParameter* parameter = nullptr; // may be null
        float value = 0.0f;                           // plain
        bool held = false;                            // refreshes leave the value alone
    };

    // Operations in slot order.
    class Listener {
    public:
        virtual void valueEntered(ParameterValueDisplay* display, int32_t part, float value) = 0;
        virtual bool isPartEditable(ParameterValueDisplay* display, int32_t part) = 0;
        virtual bool parseText(ParameterValueDisplay* display, int32_t part, const std::string& text, float& value) = 0;
        virtual void updateTexts(ParameterValueDisplay* display) = 0;

        // Makes the display transparent to the pointer and writes each entry's
        // value text into its part.
        static void updateValueTexts(ParameterValueDisplay* display);

    protected:
        ~Listener() = default;
    };

    explicit ParameterValueDisplay(GenericPluginInterfaceBase* owner);
    ~ParameterValueDisplay() override;

    // ---- gui::MultiLabel
    void componentUnlinked(gui::Component* other) override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void editTextChanged() override;
    void editEnded() override;
    bool isPartEditable(int32_t part) override;

    // ---- ControlChangeManager::ValueReadout
    void showSentValue(int32_t index, float value) override;
    void refreshValue(int32_t index) override;

    // Appends an entry while the display shows (and its hide timer is not
    // running); otherwise starts over with this one.
    void showParameter(Listener* l, AbstractPluginParameter* parameter, ControlChangeManager* source);
    // A popup button stands for the control of its selected zone (zone 0
    // when none); controls without a parameter show nothing.
    void showControl(Listener* l, gui::Control* control, ControlChangeManager* source);
    void startHideTimer();
    void beginPartEdit(int32_t part);
    // Applies a typed value to the entry's parameter as one gesture, and to
    // the control's linked group when its group modifier was held.
    void setPartValue(int32_t entry, float value);
    void updateVisibility(bool force);
    // How every caller lets go of the display; a running entry or the
    // pointer over the display keeps it.
    void release();
    void hideTimerFired(void* sender);
    // Adds the popup button to the buttons held during an entry; it leaves
    // the list when it is destroyed.
    void trackPopupButton(gui::PopupButton* button);

    bool isEditing() const { return editedPart() >= 0; }
    // The manager whose parameters are shown: the source, else the interface.
    ControlChangeManager* currentManager() const;
    // The entry at `index`, or null.
    Entry* entryAt(int32_t index);

    // Fired as the display starts to fade in and as it starts to fade out,
    // always in turn (sender: the display).
    NotifyEvent shownEvent;
    NotifyEvent hiddenEvent;

    GenericPluginInterfaceBase* interfaceBase; // not owned
    gui::Timer* hideTimer = nullptr;           // owned
    ControlChangeManager* sourceManager = nullptr;
    std::vector<gui::PopupButton*> trackedPopupButtons;
    bool showing = false;
    bool hideAfterEntry = false;
    bool fadedIn = false;
    Listener* listener = nullptr;
    std::vector<Entry> entries;
    gui::PopupButton* popupButton = nullptr;

private:
    void holdPopupButtons();
    void releasePopupButtons();
    // The first entry for the parameter index (-1: the first with a parameter).
    Entry* entryForIndex(int32_t index);
    bool pointerOver(gui::Control* control);

    // Whether each held popup button was pinned when its hold began.
    std::map<const gui::Component*, bool> pinnedAtHold;
};
