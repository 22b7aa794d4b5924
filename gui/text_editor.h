// In-place text entry. A field asks the platform delegate for an editor,
// configures it and calls beginEditing; the outcome arrives through events.
// The native edit box is the platform subclass, which implements the
// abstract operations and reports keys back through handleKey. Editing lives
// on the interface thread; only `rect`, endEditingLater and the cleanup of
// catchers travel through deferred calls (list 1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/control.h"

namespace gui {

class Text;

enum Alignment : int32_t { AlignLeft = 0, AlignCentre = 1, AlignRight = 2 };

class TextEditor : public Component {
public:
    // In/out value of the tab protocol.
    enum TabAction : int32_t { TabNext = 0, TabPrevious = 1, TabStay = 2 };
    // Kinds of handleKey.
    enum KeyKind : int32_t { KindPlainTab = 0, KindEscape = 1, KindTab = 2, KindShiftTab = 3 };

    explicit TextEditor(UserInterface* ui);
    ~TextEditor() override;

    void propertyChanged(AbstractProperty* property) override;
    void deferredCall(int32_t a, int32_t b) override;
    void componentUnlinked(Component* other) override;
    virtual void showEditor() = 0;
    virtual void hideEditor() = 0;
    // Replaces the native text and puts the caret at its end.
    virtual void setEditorText(const std::string& string) = 0;
    virtual void selectAll() = 0;
    virtual void updateRect() = 0;
    virtual void restartEditing();
    // Copies the native text into `text` (its owner told when it changed).
    virtual void readText() = 0;

    void beginEditing();
    void endEditing();
    void endEditingLater();
    void commitText();
    void handleKey(int32_t kind);

    bool isEditing() const { return editing; }
    bool isEndPending() const { return endPending; }
    Control* catcherControl() const { return catcher; }

    Property<Alignment> alignment;
    // Root coordinates.
    Property<Rect> rect;
    Property<bool> systemColors;
    Property<bool> committed;
    Property<bool> reportKeys;
    Property<bool> keyHandled;
    Property<bool> modal;
    int32_t lastKey = 0;
    Property<TabAction> tabAction;
    NotifyEvent finishedEvent;
    NotifyEvent changedEvent;
    NotifyEvent keyEvent;
    NotifyEvent tabEvent;
    NotifyEvent editedEvent;

protected:
    bool editing = false;
    bool endPending = false;
    Control* catcher = nullptr;
    std::vector<Control*> retiredCatchers;

public:
    // Owned; from the platform delegate.
    Text* text = nullptr;
    std::string startText;

private:
    void catcherClicked(void* sender);
    void deleteRetiredCatchers();
};

} // namespace gui
