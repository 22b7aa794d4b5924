/*
 * Runs an editing session around a native edit box supplied by a subclass. `beginEditing`
 * remembers the starting text and, when modal, lays a catcher control over the root so that a
 * click outside the box commits and ends the session. Keys arrive through `handleKey`, and
 * `endEditing` closes the session and announces it.
 */
#include "gui/text_editor.h"

#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/user_interface.h"

namespace gui {

TextEditor::TextEditor(UserInterface* ui)
    : Component(ui),
      alignment(AlignLeft),
      rect(this, Rect()),
      systemColors(this, true),
      committed(false),
      reportKeys(false),
      keyHandled(false),
      modal(true),
      tabAction(TabNext) {
    if (ui->platformDelegate) text = ui->platformDelegate->createText();
}

TextEditor::~TextEditor() {
    deleteRetiredCatchers();
    delete text;
}

void TextEditor::propertyChanged(AbstractProperty* property) {
    if (property != &rect || !editing) return;
    if (userInterface->isUIThread())
        updateRect();
    else
        userInterface->postDeferredCall(this, 2, 0, 1);
}

// Codes used by this class: 0 ends the session, 1 deletes retired catchers, 2 applies a changed
// `rect`.
void TextEditor::deferredCall(int32_t a, int32_t) {
    if (a == 0)
        endEditing();
    else if (a == 1)
        deleteRetiredCatchers();
    else if (a == 2)
        updateRect();
}

// A catcher deleted elsewhere (the interface tearing down its components)
// must not be deleted again.
void TextEditor::componentUnlinked(Component* other) {
    if (other == catcher) catcher = nullptr;
    std::erase(retiredCatchers, static_cast<Control*>(other));
}

void TextEditor::deleteRetiredCatchers() {
    std::vector<Control*> old;
    // Deleting a catcher can call `componentUnlinked`, which erases from `retiredCatchers`; the
    // loop therefore walks a separate list.
    old.swap(retiredCatchers);
    for (Control* c : old) delete c;
}

void TextEditor::restartEditing() {
    // Raised only while hiding, so `isEndPending` is true during `hideEditor` and false again when
    // the box reappears. The session itself stays open.
    endPending = true;
    hideEditor();
    endPending = false;
    showEditor();
}

void TextEditor::beginEditing() {
    if (editing || !userInterface->isUIThread()) return;
    if (modal.value) {
        RootControl* root = userInterface->rootControl();
        catcher = new Control(userInterface);
        link(catcher);
        if (root) {
            catcher->setBounds(0, 0, root->width.get(), root->height.get());
            catcher->parent.set(root);
        }
        catcher->clickedEvent.setHandler(new NotifyEvent::HandlerImpl0<TextEditor>(this, &TextEditor::catcherClicked));
    }
    editing = true;
    endPending = false;
    startText = text ? text->text.value : std::string();
    showEditor();
}

void TextEditor::endEditing() {
    if (!editing || !userInterface->isUIThread()) return;
    hideEditor();
    if (catcher) {
        Control* c = catcher;
        // Cleared before the delete, so nothing reached from it finds a dying catcher.
        catcher = nullptr;
        delete c;
    }
    editing = false;
    endPending = false;
    if (!userInterface->destroying) finishedEvent.notify(this);
}

// For callers still inside the edit box's own key handling, where hiding it at once would pull it
// away beneath them.
void TextEditor::endEditingLater() {
    endPending = true;
    userInterface->postDeferredCall(this, 0, 0, 1);
}

void TextEditor::commitText() {
    readText();
    committed.assign(true);
    const std::string& now = text ? text->text.value : startText;
    // `committed` is set in either case, but the event needs a real difference from `startText`.
    if (now != startText) changedEvent.notify(this);
}

// The catcher is still inside its own click handling: it is only hidden
// here and deleted by a later deferred call.
void TextEditor::catcherClicked(void*) {
    Control* c = catcher;
    if (!c) return;
    c->visible.assign(false);
    retiredCatchers.push_back(c);
    userInterface->postDeferredCall(this, 1, 0, 1);
    catcher = nullptr;
    commitText();
    endEditing();
}

void TextEditor::handleKey(int32_t kind) {
    if (kind == KindEscape) {
        if (modal.value) endEditing();
        return;
    }
    // In wrapped text these keys are left to the edit box.
    if (text && text->lineStyle.value == Text::Wrap) return;
    commitText();
    if (!modal.value) return;
    // Set before the event so that a handler can overrule it: Shift+Tab proposes `TabPrevious`,
    // and a handler that writes `TabStay` keeps the box open with the current text as the new
    // starting point.
    tabAction.assign(kind == KindShiftTab ? TabPrevious : TabNext);
    if (kind == KindTab || kind == KindShiftTab) tabEvent.notify(this);
    if (tabAction.value == TabStay) {
        startText = text ? text->text.value : std::string();
        restartEditing();
    } else {
        endEditingLater();
    }
}

} // namespace gui
