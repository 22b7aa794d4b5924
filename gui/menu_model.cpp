/*
 * Keeps a tree of menu items and turns it into the flat list a native menu is built from. Each
 * menu owns its items; a changed list or item property requests an update, which fires `changed`
 * and passes from item to parent up to the top. describeNativeMenu numbers the visible items into
 * a command table and commandItem turns a number back into its item, so both have to work on the
 * same table.
 */
#include "gui/menu_model.h"

namespace gui {

void Menu::update() {
    UpdatedObject::update();
    changed.notify(this);
}

Menu::~Menu() {
    for (MenuItem* i : items) delete i;
}

void Menu::insertItem(int32_t index, MenuItem* item) {
    // An index out of range appends: -1 in a menu of three inserts at 3.
    if (index < 0 || index > count()) index = count();
    item->parentMenu = this;
    items.insert(items.begin() + index, item);
    requestUpdate();
}

int32_t Menu::addSeparator() {
    insertItem(count(), new MenuItem("-"));
    return count() - 1;
}

void Menu::insertSeparator(int32_t index) { insertItem(index, new MenuItem("-")); }

void Menu::clear() {
    std::vector<MenuItem*> old;
    // The list is emptied before the deletes, so the menu never holds a pointer to a deleted item.
    old.swap(items);
    for (MenuItem* i : old) delete i;
    requestUpdate();
}

MenuItem::MenuItem(const std::string& label)
    : text(this, label), checked(this, false), enabled(this, true), value(this, 0), visible(this, true) {}

void MenuItem::update() {
    Menu::update();
    if (parentMenu) parentMenu->requestUpdate();
}

void MenuItem::select() { selected.notify(this); }

void MenuItem::propertyChanged(AbstractProperty*) { requestUpdate(); }

std::string escapeMenuLabel(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '&') out.push_back('&');
    }
    return out;
}

namespace {

void describe(const Menu& menu, int32_t depth, std::vector<MenuItem*>& commands, std::vector<NativeMenuEntry>& out) {
    for (int32_t i = 0; i < menu.count(); ++i) {
        MenuItem* item = menu.item(i);
        // A hidden item takes its whole submenu with it.
        if (!item->visible.value) continue;
        commands.push_back(item);
        // The table's size after the push is the id, so the first entry gets 1 and 0 stands for no
        // item.
        out.push_back({item, depth, int32_t(commands.size()), item->isSeparator(), item->count() > 0,
                       escapeMenuLabel(item->text.value)});
        if (item->count() > 0) describe(*item, depth + 1, commands, out);
    }
}

} // namespace

std::vector<NativeMenuEntry> describeNativeMenu(const Menu& menu, std::vector<MenuItem*>& commands) {
    std::vector<NativeMenuEntry> out;
    describe(menu, 0, commands, out);
    return out;
}

MenuItem* commandItem(const std::vector<MenuItem*>& commands, int32_t id) {
    if (id < 1 || id > int32_t(commands.size())) return nullptr;
    return commands[std::size_t(id - 1)];
}

} // namespace gui
