// The interface bitmaps: a reference-counted list that several interfaces of
// one plug-in instance may share, and the holder by which a style or a
// control keeps either its own loaded bitmap or the interface's empty default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gui {

class Bitmap;
class DeviceBacking;
class UserInterface;

class BitmapResourceList {
public:
    // A null backing makes one that the list owns.
    explicit BitmapResourceList(DeviceBacking* deviceBacking);
    BitmapResourceList(const BitmapResourceList&) = delete;
    BitmapResourceList& operator=(const BitmapResourceList&) = delete;
    virtual ~BitmapResourceList();

    void addReference() { ++referenceCount; }
    // Deletes the list when the last reference goes.
    static void release(BitmapResourceList* list);

    std::vector<Bitmap*> bitmaps;
    DeviceBacking* backing;
    bool ownsBacking;
    bool loaded = false;
    int32_t referenceCount = 1;
};

struct BitmapHolder {
    explicit BitmapHolder(UserInterface* ui);
    // A copy holds the same bitmap without owning it.
    BitmapHolder(const BitmapHolder& other) : bitmap(other.bitmap), owned(false), userInterface(other.userInterface) {}
    BitmapHolder& operator=(const BitmapHolder&) = delete;

    static std::vector<BitmapHolder> makeHolders(UserInterface* ui, std::size_t count);

    // An empty name goes back to the default bitmap.
    void load(const std::string& name);
    void release();

    Bitmap* bitmap;
    bool owned;
    UserInterface* userInterface;
};

} // namespace gui
