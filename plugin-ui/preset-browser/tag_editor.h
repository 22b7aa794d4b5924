// The tags of one preset as a flow of chips: each chip edits its tag in
// place, shows a remove button while hovered and grows with its text; an add
// button follows the last chip. Tab and Shift+Tab move from chip to chip and
// out at either end. The editor keeps no preset data: its owner fills the
// chips and reads their texts back when a change is reported. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/animation.h"
#include "gui/text_editor.h"
#include "gui/widgets/button.h"

namespace gui {
class Bitmap;
class Image;
class Label;
} // namespace gui

class TagEditor : public gui::AnimatedControl {
public:
    static constexpr float kAddButtonSide = 12.0f;

    class TagControl : public gui::AnimatedControl {
    public:
        static constexpr float kRemoveButtonSide = 16.0f;
        // The remove button reaches past the chip's right edge.
        static constexpr float kRemoveButtonOverhang = 4.0f;
        static constexpr int32_t kRemoveButtonAlpha = 170;
        static constexpr float kLabelMargin = 2.0f;
        // Extra right margin of the label at full hover, room for the button.
        static constexpr float kHoverMargin = 14.0f;

        TagControl(gui::UserInterface* ui, TagEditor* editor);
        ~TagControl() override;

        void propertyChanged(AbstractProperty* property) override;
        void mouseEntered() override;
        void mouseExited() override;

        void layout();
        // Among the editor's chips; -1 once removed.
        int32_t index() const;

        Property<bool> removable;
        gui::AnimatedFloatBool hover;
        Property<float> chipMargin;
        Property<std::string> tagText;

        TagEditor* editor;
        gui::Image* background;
        gui::Label* label;
        gui::Button* removeButton;

    private:
        void hoverChanged(void* sender);
        void editBegan(void* sender);
        void editTyped(void* sender);
        void editEnded(void* sender);

        bool tabHooked = false;
    };

    TagEditor(gui::UserInterface* ui, gui::Animator* animator);
    ~TagEditor() override;

    void propertyChanged(AbstractProperty* property) override;
    void deferredCall(int32_t a, int32_t b) override;
    void childChanged(gui::Control* child, int32_t kind) override;
    void resized() override;
    void update() override;

    // Chips beyond n go; new chips come with an empty text.
    void setTagCount(int32_t n);
    int32_t tagCount() const;
    // Null outside 0..tagCount-1.
    TagControl* tag(int32_t i) const;
    // A new empty chip at the end, in edit.
    void addTag();
    // Edits the last (or first) chip, or adds one when there is none.
    void editTag(bool last);
    void removeTag(TagControl* chip);
    // 0 the chip background, 1 the remove icon, 2 the add icon.
    void setImage(int32_t which, const std::string& fileName);
    void layout();
    bool isEditing() const;

    // Silent: chips take it when they are built.
    float fontSize = 0.0f;
    Property<bool> editingEnabled;
    Property<float> topMargin;
    Property<float> rowSpacing;
    Property<float> chipSpacing;
    // Silent: what the last Tab inside a chip was; read after tabOutEvent.
    gui::TextEditor::TabAction lastTabAction = gui::TextEditor::TabNext;

    NotifyEvent tabOutEvent;
    NotifyEvent tagsChangedEvent;

    // The chip whose text was last taken into editing, -1 none.
    int32_t editedIndex = -1;
    gui::Button* addButton;
    gui::Button::Style* removeButtonStyle;
    gui::Bitmap* chipBackground;

private:
    friend class TagControl;
    void markLayoutNeeded();
    void chipTab(gui::TextEditor* textEditor);
    void deleteRetired();

    int32_t nesting = 0;
    bool layoutNeeded = false;
    bool destroying = false;
    // Removed chips wait here: a chip may be removed from inside its own
    // label's or button's event handling, so it is deleted afterwards.
    std::vector<TagControl*> retired;
};
