/*
 * Sets up the resources shared by the interfaces built on this base. loadResources finds the frame
 * this object is mixed into, has it make its instance styles and load the product bitmaps, then
 * appends three button styles. Those styles are looked up by position, so the order of the appends
 * is part of the contract.
 */
#include "instance-list/tarn_interface_base.h"

#include "eq-display/product/tarn_controller.h"
#include "gui/bitmap_resources.h"
#include "gui/user_interface.h"
#include "gui/widgets/button.h"
#include "plugin-ui/generic_plugin_interface_base.h"

namespace {

constexpr gui::Color kStyleTextWhite(255, 255, 255, 255);
constexpr int32_t kRestingIconAlpha = 128;

// List index of the n-th product bitmap.
constexpr int32_t productBitmap(int32_t n) { return TarnController::kFirstProductBitmap + n; }

} // namespace

GenericPluginInterfaceBase* TarnInterfaceBase::frameBase() { return dynamic_cast<GenericPluginInterfaceBase*>(this); }

void TarnInterfaceBase::loadResources() {
    GenericPluginInterfaceBase* frame = frameBase();
    if (!frame) return;
    gui::UserInterface* ui = frame->ui;
    createInstanceStyles();
    // The bitmaps go in first because the dark and solo styles below refer to them by list index.
    frame->loadSharedBitmaps(TarnController::kProductBitmaps, TarnController::kProductBitmapCount);

    // setBitmaps takes the size from the bitmaps.

    auto* dark = new gui::Button::Style(ui);
    dark->setBitmaps(productBitmap(0), productBitmap(1), productBitmap(2), -1);
    dark->textColour.assign(kStyleTextWhite);
    dark->textAlpha.assign(kRestingIconAlpha);
    buttonStyles.push_back(dark);

    // This style has no bitmaps to take a size from, so its width and height are set by hand.
    auto* plain = new gui::Button::Style(ui);
    plain->width.assign(20.0f);
    plain->height.assign(20.0f);
    plain->textColour.assign(kStyleTextWhite);
    plain->textAlpha.assign(kRestingIconAlpha);
    plain->overlayAlpha.assign(160);
    plain->onOverlayAlpha.assign(255);
    buttonStyles.push_back(plain);

    auto* solo = new gui::Button::Style(ui);
    solo->setBitmaps(productBitmap(3), productBitmap(4), productBitmap(5), -1);
    buttonStyles.push_back(solo);
}
