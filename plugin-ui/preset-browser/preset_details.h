// The details pane of the preset browser: for the selected preset its name, a
// favourite button, the author, the tags and the description, one below the
// other. Author, tags and description are edited in place; each committed
// edit is written into the preset's cached record and reported with the field
// that changed, and the browser writes it to the file. UI thread only.
#pragma once

#include <cstdint>

#include "base/notify_event.h"
#include "base/property.h"
#include "framework/preset_info.h"
#include "gui/control.h"

class GenericPluginInterfaceBase;
class PresetCache;
class TagEditor;

namespace gui {
class Button;
class ControlBar;
class Label;
class TextEditor;
} // namespace gui

class PresetDetails : public gui::Control {
public:
    static constexpr float kNameFontSize = 12.375f;
    static constexpr float kFontSize = 9.0f;
    static constexpr float kFavoriteButtonSide = 22.5f;
    static constexpr float kSeparatorOffset = 6.75f;

    PresetDetails(GenericPluginInterfaceBase* owner, PresetCache* presetCache);
    ~PresetDetails() override;

    void propertyChanged(AbstractProperty* property) override;
    int32_t alphaAt(gui::Point p) override;
    void paint(gui::Canvas* canvas) override;
    void resized() override;

    // Reloads every field and replaces the chips; nothing without a preset.
    void showPreset();
    void fitDescription();
    // Whether any field of a shown preset is being edited.
    bool isEditing();
    // 0 the author, 1 the description.
    void hookTab(int32_t which);

    Property<float> panelWidth;
    Property<bool> editingEnabled;
    // Silent: the field of the last committed edit.
    PresetMetadataKey changedField = PresetMetadataName;
    Property<float> margin;
    // Not owned: a record of the preset cache.
    Property<PresetInfo*> preset;

    NotifyEvent editedEvent;
    NotifyEvent editFinishedEvent;

    PresetCache* cache;
    gui::ControlBar* columnBar;
    gui::Control* header;
    gui::Label* nameLabel;
    gui::Button* favoriteButton;
    gui::Label* authorLabel;
    TagEditor* tagEditor;
    gui::Label* descriptionLabel;

private:
    void applyPanelWidth();
    void layoutHeader();
    void fieldCommitted(gui::Label* label, PresetMetadataKey field);
    void fieldEnded(gui::Label* label, PresetMetadataKey field);
    void tagsChanged(void* sender);
    void tagsLeft(void* sender);
    void favoriteClicked(void* sender);
    void labelTab(int32_t which, gui::TextEditor* textEditor);
    std::string* fieldOf(PresetMetadataKey field);

    bool tabHooked[2] = {false, false};
};
