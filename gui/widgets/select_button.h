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

    const std::vector<std::string>& itemNames() const { return names; }

    // Shown while several differing values are represented.
    Property<std::string> multipleText;
    // Put in front of every label.
    Property<std::string> labelPrefix;

protected:
    std::vector<std::string> names;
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
    const ValueDragHelper& wheelHelper() const { return helper; }
    bool isRefreshPending() const { return refreshPending; }

private:
    void menuChanged(void* sender);
    void updateWheelSteps();
    // The position the label and the check mark stand for, or -1.
    int32_t positionOf(int32_t index) const;

    Menu* items;
    std::vector<SelectMenuItem*> entries;
    ValueDragHelper helper;
    bool refreshPending = false;
    // Reused so that a wheel step builds its label without allocating.
    std::string labelBuffer;
};

} // namespace gui
