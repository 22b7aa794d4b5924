/*
 * Manages who deletes interface bitmaps: a list deletes its bitmaps with its last reference, while
 * a holder deletes only a bitmap it created itself and otherwise points at the interface's shared
 * default.
 */
#include "gui/bitmap_resources.h"

#include "gui/bitmap.h"
#include "gui/device_backing.h"
#include "gui/user_interface.h"

namespace gui {

BitmapResourceList::BitmapResourceList(DeviceBacking* deviceBacking)
    : backing(deviceBacking ? deviceBacking : new DeviceBacking()), ownsBacking(deviceBacking == nullptr) {}

BitmapResourceList::~BitmapResourceList() {
    for (Bitmap* b : bitmaps) delete b;
    bitmaps.clear();
    if (ownsBacking) delete backing;
}

// The count starts at 1 for the creator, who must release once too.
void BitmapResourceList::release(BitmapResourceList* list) {
    if (list && --list->referenceCount == 0) delete list;
}

BitmapHolder::BitmapHolder(UserInterface* ui) : bitmap(ui->defaultBitmap), owned(false), userInterface(ui) {}

std::vector<BitmapHolder> BitmapHolder::makeHolders(UserInterface* ui, std::size_t count) {
    std::vector<BitmapHolder> holders;
    holders.reserve(count);
    for (std::size_t i = 0; i < count; ++i) holders.emplace_back(ui);
    return holders;
}

void BitmapHolder::load(const std::string& name) {
    if (name.empty()) {
        release();
        owned = false;
        bitmap = userInterface->defaultBitmap;
        return;
    }
    // The first load needs a new bitmap, since loading into the current one would change a bitmap
    // this holder does not own.
    if (!owned) {
        bitmap = new Bitmap(&userInterface->deviceBacking);
        owned = true;
    }
    bitmap->loadResource(name);
}

void BitmapHolder::release() {
    if (owned) delete bitmap;
    owned = false;
    bitmap = userInterface->defaultBitmap;
}

} // namespace gui
