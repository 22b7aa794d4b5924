// Platform-independent menus: a list of items with observable properties.
// An item is itself a menu whose items form its submenu. A popup menu is a
// menu that the platform can show; the chosen item fires `selected`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "base/updated_object.h"
#include "gui/geometry.h"

namespace gui {

class MenuItem;

class Menu : public UpdatedObject {
public:
    Menu() = default;

    // Fires `changed` after the deferred events.
    void update() override;
    ~Menu() override;
    virtual int32_t count() const { return int32_t(items.size()); }
    // Unchecked.
    virtual MenuItem* item(int32_t index) const { return items[std::size_t(index)]; }

    // Takes ownership; `index` == count() appends.
    void insertItem(int32_t index, MenuItem* item);
    int32_t addSeparator();
    void insertSeparator(int32_t index);
    void clear();

    Property<std::string> title;
    NotifyEvent changed;
    std::vector<MenuItem*> items;
};

class MenuItem : public Menu, public PropertyOwner {
public:
    explicit MenuItem(const std::string& label);

    // Also requests an update of the parent menu.
    void update() override;
    virtual void select();
    void propertyChanged(AbstractProperty* property) override;

    // Exactly "-" makes a separator.
    bool isSeparator() const { return text.value == "-"; }

    Property<std::string> text;
    Property<bool> checked;
    Property<bool> enabled;
    Property<int32_t> value;
    Property<bool> visible;
    NotifyEvent selected;
    Menu* parentMenu = nullptr;
};

class PopupMenu : public Menu {
public:
    // `rect` is in root coordinates; the menu opens at its bottom-left corner.
    virtual void show(const Rect& rect) = 0;

    Property<std::string> name;
    // Fired by `show` before the native menu is built, so that handlers can
    // fill or refresh the items; `refreshing` follows right after it.
    NotifyEvent opening;
    NotifyEvent refreshing;
};

// One entry of the flat description a native menu is built from: visible
// items only, depth-first, each item before its sub-items. Command id k + 1
// stands for commands[k].
struct NativeMenuEntry {
    MenuItem* item;
    int32_t depth;
    int32_t commandId;
    bool separator;
    bool hasSubmenu;
    // Ampersands doubled so that they show and never make mnemonics.
    std::string label;
};

// "&" becomes "&&".
std::string escapeMenuLabel(const std::string& text);
// Walks `menu` as the native menu is built; appends every visible item to
// `commands` (its id is the table's new size).
std::vector<NativeMenuEntry> describeNativeMenu(const Menu& menu, std::vector<MenuItem*>& commands);
// The item a returned command id stands for; null for 0 or ids out of range.
MenuItem* commandItem(const std::vector<MenuItem*>& commands, int32_t id);

} // namespace gui
