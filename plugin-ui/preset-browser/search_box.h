// The one-line search field of the preset browser (the instance list builds
// one as its filter field too): a field image, a centred label that shows the
// placeholder "Search" while empty and takes typing through its in-place
// editor, a clear button at the right end and a highlight image that fades in
// while the field is active. Every keystroke, the clearing and the Down and
// Right keys are reported, so the owner can filter live and move through its
// results without leaving the field. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/animation.h"

namespace gui {
class Button;
class Image;
class Label;
class PopupMenu;
} // namespace gui

class SearchBox : public gui::AnimatedControl {
public:
    static constexpr int32_t kEnabledOpacity = 173;
    static constexpr int32_t kDisabledOpacity = 60;
    static constexpr float kClearButtonWidth = 20.0f;

    SearchBox(gui::UserInterface* ui, gui::Animator* animator);
    ~SearchBox() override;

    void propertyChanged(AbstractProperty* property) override;
    void clicked() override;
    void contextClicked() override;

    void clear();
    void setText(const std::string& s);
    // Opens the editor with `c` typed (0: just opens it); nothing while the
    // field is disabled or already active.
    void startTypingWith(char c);
    // From the editor opening until it closes.
    bool isActive() const { return activeFade.state; }

    Property<bool> searchEnabled;
    // Not owned; shown on a context click on the field or its label.
    gui::PopupMenu* contextMenu = nullptr;

    gui::Image* background;
    gui::Image* activeBackground;
    gui::Label* label;
    gui::Button* clearButton;
    std::string text;

    NotifyEvent editBeganEvent;
    NotifyEvent textChangedEvent;
    NotifyEvent clearedEvent;
    NotifyEvent downKeyEvent;
    NotifyEvent rightKeyEvent;

private:
    void editBegan(void* sender);
    void editTyped(void* sender);
    void editCommitted(void* sender);
    void editEnded(void* sender);
    void editorKey(void* sender);
    std::string editorText() const;
    void endEditor();

    gui::AnimatedBool<int32_t, Property<int32_t>> activeFade;
    bool keyHookInstalled = false;
    // Escape clears the field itself; the end of the edit it causes must
    // not report the clearing once more.
    bool escaping = false;
};
