/*
 * Runs a search field on a label's in-place editor and turns the editor's events into events for
 * the owner. A click or startTypingWith opens the editor, and editBegan then starts the highlight
 * fade. Each typed change goes through editTyped into setText, which brings label, text and clear
 * button into step before it notifies. clear raises no event itself, so the handlers that report a
 * clearing notify clearedEvent after it. The fade's state doubles as the active flag, which keeps
 * a second edit from being opened over a running one.
 */
#include "plugin-ui/preset-browser/search_box.h"

#include "gui/menu_model.h"
#include "gui/text.h"
#include "gui/text_editor.h"
#include "gui/user_interface.h"
#include "gui/widgets/button.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/shapes.h"
#include "plugin-ui/preset-browser/browser_colours.h"

namespace {

constexpr int32_t kSearchAllSides =
    gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight | gui::Control::AnchorBottom;
constexpr float kSearchTextSize = 10.125f;
constexpr float kLabelInset = 20.0f;

} // namespace

SearchBox::SearchBox(gui::UserInterface* ui, gui::Animator* a) : AnimatedControl(ui, a), searchEnabled(this, true) {
    const float w = width.get(), h = height.get();

    background = new gui::Image(ui);
    activeBackground = new gui::Image(ui);
    for (gui::Image* image : {background, activeBackground}) {
        image->stretchMode.assign(gui::Image::Sliced);
        image->anchors.assign(kSearchAllSides);
        image->setBounds(0, 0, w, h);
        image->parent.set(this);
    }
    background->opacity.assign(kEnabledOpacity);
    activeBackground->opacity.assign(0);

    label = new gui::Label(ui, a);
    label->autoSize.assign(false);
    label->anchors.assign(kSearchAllSides);
    // The inset equals the clear button's width, which keeps the centred text off the button: in a
    // box 200 wide the label runs from 20 to 180 and the button from 180 to 200.
    label->setBounds(kLabelInset, 0, w - 2 * kLabelInset, h);
    label->setTextColour(presetbrowser::kTextColour);
    label->text(0)->size.assign(kSearchTextSize);
    label->opacity.assign(kEnabledOpacity);
    label->hitThreshold.assign(5);
    label->alignment.assign(gui::AlignCentre);
    label->layout.assign(gui::Layout::Centre);
    label->setPlaceholder(0, "Search");
    label->parent.set(this);
    label->clickedEvent.addHandler(NotifyEvent::handlerFor([this](void*) { clicked(); }));
    label->contextClickedEvent.addHandler(NotifyEvent::handlerFor([this](void*) { contextClicked(); }));
    label->editBeganEvent.addHandler(new NotifyEvent::HandlerImpl0<SearchBox>(this, &SearchBox::editBegan));
    label->editTextTypedEvent.addHandler(new NotifyEvent::HandlerImpl0<SearchBox>(this, &SearchBox::editTyped));
    label->editTextChangedEvent.addHandler(new NotifyEvent::HandlerImpl0<SearchBox>(this, &SearchBox::editCommitted));
    label->editEndedEvent.addHandler(new NotifyEvent::HandlerImpl0<SearchBox>(this, &SearchBox::editEnded));

    clearButton = new gui::Button(ui, a);
    clearButton->setBounds(w - kClearButtonWidth, 0, kClearButtonWidth, h);
    clearButton->anchors.assign(AnchorTop | AnchorRight | AnchorBottom);
    clearButton->parent.set(this);
    clearButton->clickedEvent.addHandler(NotifyEvent::handlerFor([this](void*) {
        clear();
        clearedEvent.notify(this);
    }));

    activeFade.animator = a;
    activeFade.control = this;
    activeFade.invalidate = 1;
    activeFade.offValue = 0;
    activeFade.onValue = 255;
    activeFade.target = &activeBackground->opacity;

    clear();
}

SearchBox::~SearchBox() {
    // A running fade writes into the image's opacity, so it is stopped before deleteChildren frees
    // the image.
    if (animator) animator->stopTarget(&activeBackground->opacity);
    // The fade's own destructor would reach the image after it is gone.
    activeFade.target = nullptr;
    if (!childList().empty()) deleteChildren();
}

std::string SearchBox::editorText() const {
    gui::TextEditor* e = label->textEditor();
    return e && e->text ? e->text->text.value : std::string();
}

void SearchBox::endEditor() {
    if (gui::TextEditor* e = label->textEditor()) e->endEditing();
}

void SearchBox::clear() {
    // Emptied before endEditor, because editEnded looks at text to decide whether the field still
    // holds a search.
    text.clear();
    label->text(0)->text.assign(std::string());
    endEditor();
    clearButton->opacity.assign(0);
}

// Leaves an open editor's own text alone: editTyped passes in what the editor already holds, and
// startTypingWith fills the editor before calling. Deleting the last letter also comes this way,
// as textChangedEvent with an empty text.
void SearchBox::setText(const std::string& s) {
    label->text(0)->text.assign(s);
    text = s;
    clearButton->opacity.assign(255);
    label->opacity.assign(255);
    textChangedEvent.notify(this);
}

void SearchBox::startTypingWith(char c) {
    if (!searchEnabled.value || isActive()) return;
    label->beginEdit(0);
    if (c == 0) return;
    const std::string s(1, c);
    gui::TextEditor* e = label->textEditor();
    // Without a running edit, or off the UI thread, the editor is not written to, but setText
    // still stores the character and notifies.
    if (e && e->isEditing() && userInterface->isUIThread()) {
        if (e->text) e->text->text.assign(s);
        e->setEditorText(s);
    }
    setText(s);
}

void SearchBox::clicked() {
    AnimatedControl::clicked();
    if (searchEnabled.value && !isActive()) label->beginEdit(0);
}

void SearchBox::contextClicked() {
    AnimatedControl::contextClicked();
    if (contextMenu) showPopupMenu(contextMenu);
}

void SearchBox::propertyChanged(AbstractProperty* property) {
    AnimatedControl::propertyChanged(property);
    if (property != &searchEnabled) return;
    // Disabling drops the text and closes the editor before the field is dimmed to 60; enabling
    // brings back 173 but not the text.
    if (!searchEnabled.value) clear();
    const int32_t alpha = searchEnabled.value ? kEnabledOpacity : kDisabledOpacity;
    label->opacity.assign(alpha);
    background->opacity.assign(alpha);
}

void SearchBox::editBegan(void*) {
    gui::TextEditor* e = label->textEditor();
    if (!e) return;
    // addHandler adds to the handlers already there, so hooking at each edit would report one Down
    // key twice from the second edit on. The flag counts on the label keeping the same editor.
    if (!keyHookInstalled) {
        e->keyEvent.addHandler(new NotifyEvent::HandlerImpl0<SearchBox>(this, &SearchBox::editorKey));
        keyHookInstalled = true;
    }
    // A click elsewhere keeps the search open; Escape and the arrows come here.
    e->modal.assign(false);
    e->reportKeys.assign(true);
    activeFade.set(true);
    editBeganEvent.notify(this);
}

void SearchBox::editTyped(void*) { setText(editorText()); }

void SearchBox::editCommitted(void*) {
    if (editorText().empty()) {
        clear();
        clearedEvent.notify(this);
    }
    endEditor();
}

void SearchBox::editEnded(void*) {
    // Comes before the early return, so the highlight also fades when the text stays or Escape
    // ended the edit.
    if (isActive()) activeFade.set(false);
    if (!text.empty() || escaping) return;
    if (editorText().empty()) {
        clear();
        clearedEvent.notify(this);
    }
    endEditor();
}

void SearchBox::editorKey(void* sender) {
    auto* e = static_cast<gui::TextEditor*>(sender);
    switch (e->lastKey) {
        case gui::KeyDown:
            downKeyEvent.notify(this);
            e->keyHandled.assign(true);
            break;
        case gui::KeyRight:
            rightKeyEvent.notify(this);
            e->keyHandled.assign(true);
            break;
        case gui::KeyEscape: {
            e->keyHandled.assign(true);
            // With "bass" typed, endEditor makes editEnded fade the highlight and return early;
            // the clear after it empties the field and the event reports that.
            escaping = true;
            if (editorText().empty()) {
                clear();
                clearedEvent.notify(this);
            }
            endEditor();
            escaping = false;
            clear();
            clearedEvent.notify(this);
            break;
        }
        default:
            break;
    }
}
