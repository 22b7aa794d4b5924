#include "gui/widgets/select_button.h"

#include <algorithm>
#include <limits>

#include "gui/bitmap.h"
#include "gui/text.h"
#include "gui/user_interface.h"

namespace gui {

namespace {

int32_t selectSaturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

// ---------------------------------------------------------------- Base

SelectButtonBase::SelectButtonBase(UserInterface* ui, Animator* animator, Style* style)
    : Button(ui, animator, style), multipleText(this, "(Multiple)"), labelPrefix(this, ""), helper(ui) {
    updateWheelSteps();
}

SelectButtonBase::~SelectButtonBase() = default;

void SelectButtonBase::addItem(const std::string& name, const std::string&, const std::string&) {
    names.push_back(name);
}

void SelectButtonBase::clearItems() { names.clear(); }

void SelectButtonBase::valuePropertyChanged(AbstractProperty* property) {
    Button::valuePropertyChanged(property);
    if (property == &minimum || property == &maximum) updateWheelSteps();
}

void SelectButtonBase::updateWheelSteps() {
    const int32_t steps = selectSaturate(int64_t(maximum.value) - int64_t(minimum.value));
    if (helper.steps.value != steps) helper.steps.assign(steps);
}

void SelectButtonBase::stepByWheel(int32_t phase, int32_t flags, Point wheelDelta, Point scrollDelta) {
    const int32_t steps = helper.wheelSteps(phase, -wheelDelta.y, -scrollDelta.y, flags);
    int32_t delta = 0;
    if (steps != 0) {
        const int64_t count = entryCount();
        const int64_t lo = minimum.value;
        const int32_t direction = steps > 0 ? 1 : -1;
        int64_t i = int64_t(value.value) + steps;
        // Hidden entries are passed over in the direction of the wheel.
        while (i >= lo && i <= lo + count - 1 && !isEntryVisible(int32_t(i - lo))) i += direction;
        if (i >= lo && i <= maximum.value) delta = selectSaturate(i - value.value);
    }
    change(phase == 0 || phase == 1 ? phase : 2, delta);
}

// ---------------------------------------------------------------- Menu entry

SelectButton::SelectMenuItem::SelectMenuItem(const std::string& text, SelectButton* b, int32_t i)
    : MenuItem(text), button(b), index(i) {}

void SelectButton::SelectMenuItem::select() {
    // Jumping applies the choice even when it equals the value while several
    // values are shown, and keeps linked parameters out of it.
    button->jumping = true;
    button->change(1, selectSaturate(int64_t(button->minimum.value) + index - button->target));
    button->jumping = false;
    // Nothing of this entry is used after the click: its handler may
    // rebuild the items, deleting this entry.
    button->clicked();
}

// ---------------------------------------------------------------- Select button

SelectButton::SelectButton(UserInterface* ui, Animator* animator, Style* style)
    : SelectButtonBase(ui, animator, style), items(nullptr) {
    PopupMenu* platformMenu = ui->platformDelegate ? ui->platformDelegate->createPopupMenu() : nullptr;
    popupMenu = platformMenu;
    items = platformMenu ? static_cast<Menu*>(platformMenu) : new Menu();
    items->changed.setHandler(new NotifyEvent::HandlerImpl0<SelectButton>(this, &SelectButton::menuChanged));
    updateLabel();
}

SelectButton::~SelectButton() {
    popupMenu = nullptr;
    delete items;
}

void SelectButton::menuChanged(void*) {
    // A burst of entry changes ends in one refresh on a later pass.
    if (refreshPending) return;
    refreshPending = true;
    userInterface->postDeferredCall(this, 0, 0, 0);
}

void SelectButton::deferredCall(int32_t a, int32_t) {
    if (a != 0) return;
    refreshPending = false;
    updateLabel();
}

void SelectButton::addItem(const std::string& name, const std::string& menuText, const std::string& submenuTitle) {
    SelectButtonBase::addItem(name, menuText, submenuTitle);
    const int32_t index = int32_t(entries.size());
    Menu* target = items;
    if (!submenuTitle.empty()) {
        MenuItem* found = nullptr;
        // Only an entry that already holds sub-entries is a submenu; a plain
        // entry of the same text stays a plain entry.
        for (MenuItem* entry : items->items) {
            if (entry->count() > 0 && entry->text.value == submenuTitle) {
                found = entry;
                break;
            }
        }
        if (!found) {
            found = new MenuItem(submenuTitle);
            items->insertItem(items->count(), found);
        }
        target = found;
    }
    auto* entry = new SelectMenuItem(menuText.empty() ? name : menuText, this, index);
    entries.push_back(entry);
    target->insertItem(target->count(), entry);
}

void SelectButton::clearItems() {
    SelectButtonBase::clearItems();
    entries.clear();
    items->clear();
}

bool SelectButton::isEntryVisible(int32_t position) const { return entries[std::size_t(position)]->visible.value; }

void SelectButton::valuePropertyChanged(AbstractProperty* property) {
    SelectButtonBase::valuePropertyChanged(property);
    if (property == &value || property == &minimum || property == &maximum || property == &multiple ||
        property == &multipleText || property == &labelPrefix)
        updateLabel();
}

int32_t SelectButton::positionOf(int32_t index) const {
    const int32_t count = int32_t(entries.size());
    if (index < 0 || index >= count) return -1;
    if (entries[std::size_t(index)]->index == index) return index;
    for (int32_t i = 0; i < count; ++i)
        if (entries[std::size_t(i)]->index == index) return i;
    return index;
}

void SelectButton::updateLabel() {
    const int32_t count = int32_t(entries.size());
    const int64_t a = int64_t(value.value) - minimum.value;
    int32_t marked = -1;
    labelBuffer.assign(labelPrefix.value);
    if (multiple.value) {
        labelBuffer.append(multipleText.value);
    } else if (a >= 0 && a < count) {
        marked = positionOf(int32_t(a));
        int32_t shown = -1;
        for (int32_t i = marked; i < count && shown < 0; ++i)
            if (entries[std::size_t(i)]->visible.value) shown = i;
        for (int32_t i = marked - 1; i >= 0 && shown < 0; --i)
            if (entries[std::size_t(i)]->visible.value) shown = i;
        // With no visible entry at all the prefix stands alone.
        if (shown >= 0) labelBuffer.append(names[std::size_t(shown)]);
    }
    // set copies into the existing text, whose capacity outlives one label.
    if (Text* first = segment(0)) first->text.set(labelBuffer);

    for (int32_t i = 0; i < count; ++i) entries[std::size_t(i)]->checked.assign(i == marked);
    if (marked < 0) return;
    const Menu* holder = entries[std::size_t(marked)]->parentMenu;
    for (MenuItem* entry : items->items)
        if (entry->count() > 0) entry->checked.assign(entry == holder);
}

bool SelectButton::scroll(int32_t phase, Point, int32_t flags, Point wheelDelta, Point scrollDelta) {
    const Text* first = segment(0);
    if (!first || first->text.value.empty()) return false;
    const Bitmap* offIcon = iconBitmap(0);
    if (hasPixels(offIcon) && offIcon->logicalRect().width() > 0 && offIcon->logicalRect().height() > 0) return false;

    stepByWheel(phase, flags, wheelDelta, scrollDelta);
    return true;
}

void SelectButton::mouseUp(int32_t button, Point p, int32_t flags) {
    // A choice fires clicked from the menu; the release never does. A right
    // release still asks for the parameter's context menu.
    if (button == 0) disarmClick();
    SelectButtonBase::mouseUp(button, p, flags);
}

} // namespace gui
