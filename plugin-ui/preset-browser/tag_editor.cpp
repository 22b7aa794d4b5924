/*
 * Lays out tags as chips in rows and routes editing, Tab and removal between the chips and the
 * owner. The child list is the model: child 0 is the add button and the chips follow in order, so
 * tagCount, tag and index work from child positions. A committed edit stores its text in the chip,
 * marks the layout and raises tagsChangedEvent; an empty one goes to removeTag, which detaches the
 * chip and leaves its deletion to deferredCall. Size and child changes set a flag that update
 * turns into one layout, while nesting keeps layout from triggering itself.
 */
#include "plugin-ui/preset-browser/tag_editor.h"

#include <algorithm>

#include "gui/bitmap.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/shapes.h"
#include "plugin-ui/preset-browser/browser_colours.h"

namespace {

constexpr int32_t kTagAllSides =
    gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight | gui::Control::AnchorBottom;

} // namespace

// ---------------------------------------------------------------- chip

TagEditor::TagControl::TagControl(gui::UserInterface* ui, TagEditor* owner)
    : AnimatedControl(ui, owner->animator),
      removable(this, true),
      hover(owner->animator, this),
      chipMargin(this, kLabelMargin),
      tagText(this, std::string()),
      editor(owner) {
    hover.changed.setHandler(new NotifyEvent::HandlerImpl0<TagControl>(this, &TagControl::hoverChanged));

    background = new gui::Image(ui, owner->chipBackground);
    background->stretchMode.assign(gui::Image::Sliced);
    background->anchors.assign(kTagAllSides);
    background->setBounds(0, 0, width.get(), height.get());
    background->parent.set(this);

    label = new gui::Label(ui, owner->animator);
    label->editable = owner->editingEnabled.value;
    label->growWhileEditing = true;
    label->alignment.assign(gui::AlignLeft);
    label->leftMargin.assign(kLabelMargin);
    label->rightMargin.assign(kLabelMargin);
    label->topMargin.assign(0.5f);
    label->bottomMargin.assign(0.5f);
    label->minimumHeight.assign(owner->fontSize * 1.9f);
    label->minimumWidth.assign(4.0f);
    label->layout.assign(gui::Layout::Centre);
    if (gui::Text* t = label->text(0)) {
        t->lineStyle.assign(gui::Text::Ellipsis);
        t->size.assign(owner->fontSize);
    }
    label->setTextColour(presetbrowser::kTextColour);
    label->setPosition(gui::Point(chipMargin.value, chipMargin.value));
    label->parent.set(this);
    label->editBeganEvent.addHandler(new NotifyEvent::HandlerImpl0<TagControl>(this, &TagControl::editBegan));
    label->editTextTypedEvent.addHandler(new NotifyEvent::HandlerImpl0<TagControl>(this, &TagControl::editTyped));
    label->editEndedEvent.addHandler(new NotifyEvent::HandlerImpl0<TagControl>(this, &TagControl::editEnded));

    removeButton = new gui::Button(ui, owner->animator, owner->removeButtonStyle);
    removeButton->setSize(kRemoveButtonSide, kRemoveButtonSide);
    removeButton->opacity.assign(0);
    removeButton->hitThreshold.assign(150);
    removeButton->parent.set(this);
    removeButton->clickedEvent.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { editor->removeTag(this); }));

    layout();
}

TagEditor::TagControl::~TagControl() {
    // Deleting a chip must never report an edit. A tree torn down from the
    // root has deleted the label already.
    if (indexOfChild(label) >= 0) label->editEndedEvent.removeHandler(this, &TagControl::editEnded);
    deleteChildren();
}

// Child 1 is chip 0; the add button's place and a failed lookup both give -1.
int32_t TagEditor::TagControl::index() const {
    const int32_t i = editor->indexOfChild(this);
    return i >= 1 ? i - 1 : -1;
}

void TagEditor::TagControl::layout() {
    const float w = editor->width.get() - left.get();
    // The label cuts its text at its maximum width: 18 less than the room
    // keeps space for the remove button, so that even at full hover the
    // label (text, margins 2 + 16) is no wider than the room.
    label->maximumWidth.assign(std::max(w - 18.0f, 1.0f));
    // The margin counts on both sides, so 2 adds 4 to the label. With the editor 200 wide and the
    // chip at 50, the room is 150: the label's maximum is 132 and the chip is cut at 150.
    const float m = 2.0f * chipMargin.value;
    setSize(std::min(label->width.get() + m, w), label->height.get() + m);
    removeButton->setLeft(width.get() - removeButton->width.get() + kRemoveButtonOverhang);
}

void TagEditor::TagControl::propertyChanged(AbstractProperty* property) {
    if (property == &tagText) {
        if (gui::Text* t = label->text(0)) t->text.assign(tagText.value);
        layout();
    } else if (property == &removable) {
        // The pointer may still be over the chip, so the remove button is faded out here instead
        // of waiting for mouseExited.
        if (!removable.value && hover.state) hover.set(false);
    } else if (property == &chipMargin) {
        label->setPosition(gui::Point(chipMargin.value, chipMargin.value));
        layout();
    }
    AnimatedControl::propertyChanged(property);
}

void TagEditor::TagControl::mouseEntered() {
    AnimatedControl::mouseEntered();
    if (removable.value && !hover.state) hover.set(true);
}

void TagEditor::TagControl::mouseExited() {
    if (hover.state) hover.set(false);
    AnimatedControl::mouseExited();
}

// Follows the hover fade. Halfway, at 0.5, the label's right margin is 2 + 7 = 9 and the button's
// opacity 85; at full hover they are 16 and 170.
void TagEditor::TagControl::hoverChanged(void*) {
    const float v = hover.value.value;
    label->rightMargin.assign(kLabelMargin + kHoverMargin * v);
    layout();
    removeButton->opacity.assign(int32_t(float(kRemoveButtonAlpha) * v));
    removeButton->setTop((height.get() - removeButton->height.get()) * 0.5f);
}

void TagEditor::TagControl::editBegan(void*) {
    editor->editedIndex = index();
    gui::TextEditor* e = label->textEditor();
    if (!e) return;
    // Set again by every commit (Enter, Tab, a click elsewhere); still clear
    // at the end means the edit was escaped.
    e->committed.assign(false);
    if (tabHooked) return;
    // The editor's order of chips replaces the label's own part-to-part Tab.
    e->tabEvent.setHandler(new NotifyEvent::HandlerImplFunc(
        [this](void* sender) { editor->chipTab(static_cast<gui::TextEditor*>(sender)); }));
    tabHooked = true;
}

void TagEditor::TagControl::editTyped(void*) { layout(); }

void TagEditor::TagControl::editEnded(void*) {
    gui::TextEditor* e = label->textEditor();
    // Without an editor the edit counts as not escaped and its text as empty, so the chip is
    // removed below.
    const bool escaped = e && !e->committed.value;
    // Escape keeps the tag as it was (a new, empty one goes).
    const std::string typed = escaped ? tagText.value : e && e->text ? e->text->text.value : std::string();
    if (typed.empty()) {
        editor->removeTag(this);
        return;
    }
    if (escaped) {
        label->text(0)->text.assign(typed);
        layout();
        return;
    }
    // Stored as typed: tags are neither trimmed nor checked.
    tagText.assign(typed);
    // Holds back the editor's change notices until the chip is laid out and the owner has been
    // told. The event goes out after a commit even when the text is the same as before.
    UpdateLock lock(editor);
    layout();
    editor->markLayoutNeeded();
    editor->tagsChangedEvent.notify(editor);
}

// ---------------------------------------------------------------- editor

TagEditor::TagEditor(gui::UserInterface* ui, gui::Animator* a)
    : AnimatedControl(ui, a),
      editingEnabled(this, true),
      topMargin(this, 0.0f),
      rowSpacing(this, 6.0f),
      chipSpacing(this, 6.0f),
      removeButtonStyle(new gui::Button::Style(ui)),
      chipBackground(new gui::Bitmap(&ui->deviceBacking)) {
    // Has to be the first child: tag and index skip child 0, and tag casts the children after it
    // to TagControl unchecked, so no other control may be added to the editor.
    addButton = new gui::Button(ui, a);
    addButton->setSize(kAddButtonSide, kAddButtonSide);
    addButton->parent.set(this);
    addButton->clickedEvent.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { addTag(); }));
}

TagEditor::~TagEditor() {
    destroying = true;
    ++nesting;
    // Counts down so that a deleted chip does not shift those still to go. Retired chips have left
    // the child list and are deleted apart; the style and the bitmap go last because the chips'
    // buttons and images use them.
    for (int32_t i = tagCount(); i-- > 0;) delete tag(i);
    deleteRetired();
    if (!childList().empty()) deleteChildren();
    delete removeButtonStyle;
    delete chipBackground;
}

int32_t TagEditor::tagCount() const { return std::max(int32_t(childList().size()) - 1, 0); }

TagEditor::TagControl* TagEditor::tag(int32_t i) const {
    if (i < 0 || i >= tagCount()) return nullptr;
    return static_cast<TagControl*>(childList()[std::size_t(i) + 1]);
}

void TagEditor::setTagCount(int32_t n) {
    n = std::max(n, 0);
    // Chips go from the end and are deleted at once, unlike in removeTag, so this must not run
    // from inside an event of a chip it drops. It does not raise tagsChangedEvent.
    while (tagCount() > n) {
        TagControl* chip = tag(tagCount() - 1);
        chip->parent.set(nullptr);
        delete chip;
    }
    while (tagCount() < n) {
        auto* chip = new TagControl(userInterface, this);
        chip->removable.assign(editingEnabled.value);
        chip->parent.set(this);
    }
}

void TagEditor::addTag() {
    setTagCount(tagCount() + 1);
    TagControl* chip = tag(tagCount() - 1);
    chip->removable.assign(editingEnabled.value);
    // The owner hears of the new chip when this edit ends, through editEnded or, if it is left
    // empty, through removeTag.
    chip->label->beginEdit(0);
    markLayoutNeeded();
}

void TagEditor::editTag(bool last) {
    const int32_t i = last ? std::max(tagCount() - 1, 0) : 0;
    if (i < tagCount())
        tag(i)->label->beginEdit(0);
    else
        addTag();
}

void TagEditor::removeTag(TagControl* chip) {
    // A chip already removed has no parent, so a second call for it stops here and cannot queue it
    // for a second deletion.
    if (!chip || chip->currentParentControl() != this || chip == static_cast<gui::Control*>(addButton)) return;
    chip->parent.set(nullptr);
    retired.push_back(chip);
    userInterface->postDeferredCall(this, 0, 0, 1);
    tagsChangedEvent.notify(this);
}

void TagEditor::deferredCall(int32_t, int32_t) { deleteRetired(); }

void TagEditor::deleteRetired() {
    std::vector<TagControl*> old;
    // The list is taken over first, so a chip retired while these are deleted goes into a fresh
    // list and does not disturb the loop.
    old.swap(retired);
    for (TagControl* chip : old) delete chip;
}

// Tab inside a chip: to the next or previous chip, a new chip past a last
// one with text, or out of the editor. The chip's own edit then ends as after
// Enter.
void TagEditor::chipTab(gui::TextEditor* textEditor) {
    if (editedIndex == -1) return;
    std::string text;
    if (TagControl* chip = tag(editedIndex)) {
        gui::TextEditor* e = chip->label->textEditor();
        text = e && e->isEditing() && e->text ? e->text->text.value : chip->tagText.value;
    }
    const bool forward = textEditor->tabAction.value == gui::TextEditor::TabNext;
    lastTabAction = forward ? gui::TextEditor::TabNext : gui::TextEditor::TabPrevious;
    const int32_t target = editedIndex + (forward ? 1 : -1);
    if (target == -1) {
        tabOutEvent.notify(this);
        return;
    }
    // With 3 chips, Tab in chip 2 gives target 3: a text there leads to a new chip, an empty one
    // out of the editor.
    if (target == tagCount()) {
        if (!text.empty())
            addTag();
        else
            tabOutEvent.notify(this);
        return;
    }
    TagControl* next = tag(target);
    if (!next) return;
    // Saved because beginEdit brings the next chip's editBegan, which overwrites editedIndex. Tab
    // from an emptied chip 1 opens chip 2, which becomes chip 1 once the emptied one is gone, so 1
    // is stored; going back, the target keeps its index.
    const int32_t before = editedIndex;
    next->label->beginEdit(0);
    // An emptied chip goes when its edit ends, and the next one takes its index.
    editedIndex = forward && text.empty() ? before : target;
}

bool TagEditor::isEditing() const {
    for (int32_t i = 0; i < tagCount(); ++i) {
        gui::TextEditor* e = tag(i)->label->textEditor();
        if (e && e->isEditing()) return true;
    }
    return false;
}

void TagEditor::setImage(int32_t which, const std::string& fileName) {
    using Style = gui::Button::Style;
    switch (which) {
        case 0:
            chipBackground->loadResource(fileName);
            for (int32_t i = 0; i < tagCount(); ++i) tag(i)->background->bitmapChanged();
            break;
        case 1:
            // The remove buttons share one style, so loading it once serves the chips there are
            // and those built later; the existing buttons then need a redraw.
            for (int32_t slot : {Style::SlotNormal, Style::SlotHover, Style::SlotPressed}) {
                removeButtonStyle->loadSlot(slot, std::string());
            }
            removeButtonStyle->loadSlot(Style::SlotOverlayOff, fileName);
            removeButtonStyle->loadSlot(Style::SlotOverlayOn, fileName);
            removeButtonStyle->updateSizeFromBitmaps();
            for (int32_t i = 0; i < tagCount(); ++i) tag(i)->removeButton->invalidate();
            break;
        case 2:
            addButton->loadOverlayBitmaps(fileName, std::string());
            break;
        default:
            break;
    }
}

void TagEditor::propertyChanged(AbstractProperty* property) {
    AnimatedControl::propertyChanged(property);
    if (property == &editingEnabled) {
        const bool on = editingEnabled.value;
        for (int32_t i = 0; i < tagCount(); ++i) {
            tag(i)->removable.assign(on);
            tag(i)->label->editable = on;
        }
        addButton->visible.assign(on);
    } else if (property == &topMargin || property == &rowSpacing || property == &chipSpacing) {
        markLayoutNeeded();
    }
}

void TagEditor::childChanged(gui::Control* child, int32_t kind) {
    if (kind == OpaqueAreaChanged) AnimatedControl::childChanged(child, kind);
    // Changes made by layout itself come back with nesting above 0 and are dropped, or a layout
    // would ask for the next one. A chip that grows while typed into arrives as BoundsChanged and
    // reflows the rows.
    if (nesting != 0 || !child || isDeleting() || destroying) return;
    if (kind == ChildAdded || kind == ChildRemoved || kind == VisibilityChanged || kind == BoundsChanged)
        markLayoutNeeded();
}

void TagEditor::resized() {
    AnimatedControl::resized();
    if (nesting == 0) markLayoutNeeded();
}

void TagEditor::markLayoutNeeded() {
    layoutNeeded = true;
    requestUpdate();
}

void TagEditor::update() {
    if (layoutNeeded && nesting == 0) {
        // Cleared before layout runs, so a request made during it is kept for the next update.
        layoutNeeded = false;
        layout();
    }
    AnimatedControl::update();
}

void TagEditor::layout() {
    if (isDeleting() || destroying) return;
    ++nesting;
    const float w = width.get();
    const float spacing = chipSpacing.value;
    const float addWidth = addButton->width.get(), addHeight = addButton->height.get();
    float x = 0.0f, y = topMargin.value, h = 0.0f;
    const int32_t n = tagCount();
    if (n == 0) h = addHeight;
    for (int32_t i = 0; i < n; ++i) {
        TagControl* c = tag(i);
        gui::Text* t = c->label->text(0);
        const float textWidth = t ? t->width() : 0.0f;
        // With w 200, spacing 6 and x 120, a text 50 wide needs 120 + 12 + 50 + 20 = 202 and
        // wraps; one 40 wide needs 192 and stays. The first chip of a row stays put however long
        // its text is, and its own layout cuts it to the room.
        const float needed = x + 2.0f * spacing + textWidth + 4.0f + 16.0f;
        if (w <= needed && x != 0.0f) {
            x = 0.0f;
            y += h + rowSpacing.value;
            h = 0.0f;
        }
        c->setPosition(gui::Point(x, y));
        // A chip's room depends on where it starts and on the editor's width.
        c->layout();
        h = std::max(h, c->height.get());
        x += c->width.get() + spacing;
    }
    // With spacing 6 and a button 12 wide, chips reaching x = 160 in a width of 200 send the
    // button to a row of its own.
    if (w <= x + 2.0f * spacing + addWidth + 16.0f) {
        x = 0.0f;
        y += h + rowSpacing.value;
        h = addHeight;
    }
    addButton->setLeft(x);
    addButton->setTop(y + h / 2.0f - addHeight / 2.0f);
    // The width stays as it was and the height follows the rows. nesting is lowered after this, so
    // that resized does not ask for another layout.
    setSize(w, y + h);
    --nesting;
}
