// The MIDI-learn overlay: while MIDI learn is on it shades the editor, draws
// every learnable control again on top with a badge that shows its
// controller, and prompts the user. Clicking a control selects it as the
// target the frame assigns the next moved controller to; the clear button
// beside the selected badge removes that assignment; Close leaves the mode.
//
// Items are indexed as the overlay indexes them: the registered controls in
// registration order (the learnable ones first, counted by learnableCount),
// then the extra items. A target is named by its MIDI id: a parameter index,
// 0x10000 + k for record k of the MIDI control manager, 0x100000 + k for the
// plug-in's extra target k. Interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/widgets/button.h"
#include "plugin-ui/abstract_midi_learn_controller.h"
#include "plugin-ui/midi_control_manager.h"

class GenericPluginInterface;

namespace gui {
class Bitmap;
class Image;
class ImageLabel;
class SelectButton;
class Text;
} // namespace gui

class MidiLearnController : public AbstractMidiLearnController {
public:
    static constexpr int32_t kButtonHitThreshold = 128;
    static constexpr float kBadgeEndSize = 16.0f;
    static constexpr float kOutlineGrowth = 2.0f;
    static constexpr float kOutlineWidth = 2.0f;
    static constexpr gui::Color kOutlineColour{255, 0, 0, 100};

    // Registers every control bound to a parameter, and every control of the
    // frame's MIDI control manager, as learnable.
    MidiLearnController(GenericPluginInterface* frame, gui::Button::Style* closeStyle, gui::Button::Style* clearStyle,
                        const std::string& badgeName, const std::string& promptBackgroundName);
    ~MidiLearnController() override;

    // ---- gui::Overlay and gui::Control
    void propertyChanged(AbstractProperty* property) override;
    int32_t alphaAt(gui::Point p) override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    void paint(gui::Canvas* canvas) override;

    // ---- AbstractMidiLearnController
    void holdPopups() override;
    void refreshSelection() override;
    void controllerMapChanged() override;
    void refreshBadges() override;
    void releasePopups() override;

    // 1: the short assign prompt, for narrow editors.
    void setPrompts(int32_t flag);
    // A picker above the prompt; the product fills it and listens to selectorChanged.
    void addSelector(const std::string& imageName);

    int32_t midiIdOf(int32_t index);
    // The first controller assigned to the item's target; -1 none.
    int32_t controllerOf(int32_t index);
    void select(int32_t index);
    // True when the selection's controller differs from the one shown.
    bool updateShownController();
    // The item whose badge lies under `p` (overlay coordinates); -1 none.
    int32_t badgeAt(gui::Point p);
    bool pointInControl(gui::Control* control, gui::Point p);
    void drawBadge(gui::Canvas* canvas, int32_t index);

    int32_t itemCount() const { return int32_t(controls.size() + items.size()); }
    int32_t selected() const { return selectedIndex; }
    int32_t shown() const { return shownController; }
    int32_t learnable() const { return learnableCount; }

    Property<gui::Point> closeButtonOffset;
    Property<std::string> selectPrompt;
    Property<std::string> assignPrompt;
    Property<gui::Point> badgeTextOffset;
    Property<gui::Point> clearButtonOffset;

    NotifyEvent selectorChanged;
    gui::ImageLabel* promptLabel = nullptr;
    gui::Button* closeButton = nullptr;
    gui::Button* clearButton = nullptr;
    GenericPluginInterface* frame; // not owned
    gui::SelectButton* selector = nullptr;
    gui::Image* selectorImage = nullptr;
    gui::Bitmap* badgeBitmap = nullptr; // owned
    gui::Text* badgeText = nullptr;     // owned
    // The manager's records; null without a manager.
    const std::vector<std::unique_ptr<MidiControlManager::ControlRecord>>* controlRecords = nullptr;

private:
    void closeClicked(void* sender);
    void clearClicked(void* sender);
    void placeCloseButton();
    void showPrompt(const std::string& text);
    bool itemShowing(int32_t index);
    gui::Rect itemRectInOverlay(int32_t index);

    int32_t learnableCount = 0;
    int32_t selectedIndex = -1;
    int32_t shownController = -1;
    // Popup buttons' pinned state when the mode opened.
    std::vector<std::pair<gui::Control*, bool>> pinnedAtHold;
};

// The maker frame's overlay: badge "MidiLearnLabel.png", prompt on
// "MidiLearnLabelBackground.png" (top margin 11; the short prompt below 700
// units of width), close button 7 from the prompt's top-right corner, clear
// button (-20, 6) from the badge's right edge, and a lighter shade.
MidiLearnController* createMakerMidiLearnController(GenericPluginInterface* frame, gui::Button::Style* closeStyle,
                                                    gui::Button::Style* clearStyle);
