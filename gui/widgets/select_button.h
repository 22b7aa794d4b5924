// Buttons whose integer value picks one of a list of named items: value
// minimum + i stands for item i. The select button shows the items in the
// platform's popup menu (optionally grouped into one level of submenus),
// labels itself with the current item's name and steps through the items
// with the wheel. Interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/menu_model.h"
#include "gui/widgets/button.h"
#include "gui/widgets/value_drag_helper.h"

namespace gui {

// What every item-choosing button shares: the item names, the text for
// several differing values and a label prefix.
class SelectButtonBase : public Button {
public:
    SelectButtonBase(UserInterface* ui, Animator* animator, Style* style = nullptr);
    ~SelectButtonBase() override;

    // Virtual operations added here. The base keeps only the name.
    virtual void addItem(const std::string& name, const std::string& menuText = std::string(),
                         const std::string& submenuTitle = std::string());
    virtual void clearItems();

    void valuePropertyChanged(AbstractProperty* property) override;

    const std::vector<std::string>& itemNames() const { return names; }
    const ValueDragHelper& wheelHelper() const { return helper; }

    // Shown while several differing values are represented.
    Property<std::string> multipleText;
    // Put in front of every label.
    Property<std::string> labelPrefix;

protected:
    // Whether the entry at `position` of the item list shows (hidden ones
    // are passed over by the wheel).
    virtual bool isEntryVisible(int32_t position) const = 0;
    virtual int32_t entryCount() const = 0;
    // The wheel's steps from the value, over hidden entries, applied through
    // change with the wheel's phase; a step out of the range changes nothing.
    void stepByWheel(int32_t phase, int32_t flags, Point wheelDelta, Point scrollDelta);
    // The wheel helper's steps follow the range.
    void updateWheelSteps();

    std::vector<std::string> names;
    ValueDragHelper helper;
    // Reused so that a label is built without allocating.
    std::string labelBuffer;
};

class SelectButton : public SelectButtonBase {
public:
    // One menu entry standing for one item; the menu tree owns it.
    class SelectMenuItem : public MenuItem {
    public:
        SelectMenuItem(const std::string& text, SelectButton* button, int32_t index);
        // The user chose this entry.
        void select() override;

        SelectButton* button;
        int32_t index;
    };

    SelectButton(UserInterface* ui, Animator* animator, Style* style = nullptr);
    ~SelectButton() override;

    void addItem(const std::string& name, const std::string& menuText = std::string(),
                 const std::string& submenuTitle = std::string()) override;
    void clearItems() override;
    void valuePropertyChanged(AbstractProperty* property) override;
    bool scroll(int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta) override;
    void mouseUp(int32_t button, Point p, int32_t flags) override;
    void deferredCall(int32_t a, int32_t b) override;

    // Label text and check marks from the value.
    void updateLabel();

    // The menu the items live in: the platform's popup menu, or a plain menu
    // when the platform offers none.
    Menu* itemMenu() const { return items; }
    const std::vector<SelectMenuItem*>& menuItems() const { return entries; }
    bool isRefreshPending() const { return refreshPending; }

protected:
    bool isEntryVisible(int32_t position) const override;
    int32_t entryCount() const override { return int32_t(entries.size()); }

private:
    void menuChanged(void* sender);
    // The position the label and the check mark stand for, or -1.
    int32_t positionOf(int32_t index) const;

    Menu* items;
    std::vector<SelectMenuItem*> entries;
    bool refreshPending = false;
};

} // namespace gui
