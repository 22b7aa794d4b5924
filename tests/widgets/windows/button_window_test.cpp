// A button in a real window: synthetic mouse messages, and the system's
// popup menu closed from a timer.
#include <windows.h>

#include <gtest/gtest.h>

#include "gui/menu_model.h"
#include "gui/widgets/button.h"
#include "gui/windows/host_fixture.h"
#include "widgets/widget_kit.h"

namespace {

using wintest::HostFixture;

// Windows chooses the id of a timer made without a window, so the id passed in is the only handle
// for stopping it. Killing it first makes the timer fire once.
void CALLBACK endMenuTick(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    EndMenu();
}

struct ButtonWindow : HostFixture {
    ButtonWindow() {
        button = new gui::Button(ui, nullptr);
        // The tests aim at client point (30, 20), which lies inside these bounds.
        button->setBounds(10, 10, 60, 24);
        button->parent.set(root);
        button->listener = &listener;
        button->clickedEvent.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++clicks; }));
    }
    // SendMessageW returns only after the window procedure has run, so the tests can check the
    // result on the next line.
    LRESULT send(UINT message, WPARAM w, LPARAM l) { return SendMessageW(root->window, message, w, l); }

    gui::Button* button;
    widgettest::RecordingListener listener;
    int clicks = 0;
};

TEST_F(ButtonWindow, MouseMessagesClickOnce) {
    send(WM_MOUSEMOVE, 0, MAKELPARAM(30, 20));
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 20));
    EXPECT_TRUE(button->isPressed());
    send(WM_LBUTTONUP, 0, MAKELPARAM(30, 20));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->isPressed());
    // A press and a release together must leave exactly these two entries, in this order.
    EXPECT_EQ(listener.editsOf(button), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {2, 0}}));
}

TEST_F(ButtonWindow, CancelledNativeMenuEndsThePressAndTheEdit) {
    gui::PopupMenu* menu = ui->platformDelegate->createPopupMenu();
    ASSERT_NE(menu, nullptr);
    int chosen = 0;
    auto* item = new gui::MenuItem("Item");
    item->selected.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++chosen; }));
    menu->insertItem(0, item);
    button->popupMenu = menu;
    // The timer has to be running before the press, because the open menu holds up send() until
    // something closes it.
    SetTimer(nullptr, 0, 100, endMenuTick);
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 20));
    EXPECT_EQ(chosen, 0);
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(listener.editsOf(button), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {2, 0}}));
    EXPECT_EQ(root->lockNesting(), 0);
    // Detached before the delete, so the button keeps no pointer to a menu that is gone.
    button->popupMenu = nullptr;
    delete menu;
}

} // namespace
