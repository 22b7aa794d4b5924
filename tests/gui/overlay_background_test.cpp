/*
 * Checks the modal overlay, the widened background image and the ownership of shared bitmaps. An
 * overlay covers the root, shades it, repaints its registered controls on top and answers hits
 * with their registration index. Closing it from a handler leaves the deletion to the message
 * queue. The bitmap tests load generated PNG resources and compare raw pixels, then follow
 * reference counts and owned flags as interfaces and holders come and go.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/files.h"
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/overlay.h"
#include "gui/root_control.h"
#include "png_writer.h"
#include "ui_fixture.h"

using namespace gui;
using namespace guitest;

namespace {

class OverlayTest : public ::testing::Test {
protected:
    FakeClock clock;
    std::unique_ptr<TestInterface> ui = std::make_unique<TestInterface>(clock);
    // The animator reads the fake clock through this lambda, so moving clock.now and calling
    // onTick drives a fade without real waiting.
    std::unique_ptr<Animator> animator = std::make_unique<Animator>(ui.get(), [this] { return clock.now; });
    RootControl* root = ui->root;

    // The interface goes first, taking the overlays with it, as a window does.
    void TearDown() override {
        // Left to themselves, members are destroyed in reverse order and the animator would go
        // before the interface, while overlays still hold a pointer to it.
        ui.reset();
        animator.reset();
    }

    Control* add(Rect r, Control* parent = nullptr) {
        auto* c = new Control(ui.get());
        c->setBounds(r.left, r.top, r.width(), r.height());
        c->parent.set(parent ? parent : root);
        return c;
    }
};

TEST_F(OverlayTest, CoversTheRootFollowsItAndFadesIn) {
    animator->running.assign(true);
    auto* overlay = new Overlay(ui.get(), animator.get());
    overlay->show();
    EXPECT_EQ(overlay->parent.value, root);
    EXPECT_EQ(overlay->bounds.value, root->local());
    EXPECT_EQ(overlay->opacity.value, 1);
    root->setSize(300, 150);
    // The overlay is already showing, so it has to follow the root's resize rather than just copy
    // the size once.
    EXPECT_EQ(overlay->bounds.value, Rect(0, 0, 300, 150));
    animator->onTick(); // the fade starts at this tick's time
    clock.now += 75;
    animator->onTick();
    // The fade lasts 150 clock units, so 75 is exactly half way and the next 75 complete it.
    EXPECT_EQ(overlay->opacity.value, 128); // 1 + 254 * 0.5, truncated
    clock.now += 75;
    animator->onTick();
    EXPECT_EQ(overlay->opacity.value, 255);
    EXPECT_EQ(overlay->shadeColor.value, Color(0, 0, 0, 128));
}

TEST_F(OverlayTest, HitTestFlagsNullEntriesAndHiddenAncestors) {
    auto* overlay = new Overlay(ui.get(), nullptr);
    Control* panel = add({0, 0, 100, 100});
    Control* a = add({10, 10, 50, 50}, panel);
    Control* blocker = add({40, 40, 60, 60}, panel);
    Control* rectOnly = add({120, 10, 160, 50});
    rectOnly->opacity.assign(100); // fails the alpha test, flag 1 ignores it
    Control* doomed = add({10, 60, 30, 80});
    // The order of registration sets the indices that hitTest returns: a is 0, blocker 1, rectOnly
    // 2 and doomed 3.
    overlay->addControl(a, Overlay::FlagNormal);
    overlay->addControl(blocker, Overlay::FlagBlocks);
    overlay->addControl(rectOnly, Overlay::FlagRectangleHit);
    overlay->addControl(doomed, Overlay::FlagNormal);
    overlay->show();
    EXPECT_EQ(overlay->hitTest({20, 20}), 0);
    // The point lies in both a, which reaches to 50, and the blocker, which starts at 40. A
    // blocking control yields -1 instead of its own index and shuts off what lies below.
    EXPECT_EQ(overlay->hitTest({45, 45}), -1); // the blocker lies above
    EXPECT_EQ(overlay->hitTest({130, 20}), 2);
    EXPECT_EQ(overlay->hitTest({15, 65}), 3);
    delete doomed;
    // Deleting a control clears its slot but does not remove it, so the indices callers already
    // know stay valid.
    EXPECT_EQ(overlay->controls[3], nullptr);
    EXPECT_EQ(overlay->hitTest({15, 65}), -1);
    EXPECT_EQ(overlay->hitTest({130, 20}), 2); // indices kept
    // An emptied slot has no bounds to measure and answers with the origin.
    EXPECT_EQ(overlay->itemCenter(3), Point(0, 0));
    EXPECT_EQ(overlay->itemCenter(0), Point(30, 30));
    panel->visible.assign(false);
    // The control's own visible flag is still set; the hidden parent alone takes it out of the hit
    // test.
    EXPECT_EQ(overlay->hitTest({20, 20}), -1);
}

// The two are siblings; what counts is that the next registered control's bounds lie inside the
// first's. The plain centre would be (20, 20), but y comes from the two heights instead: (40 + 20)
// / 4 - 1 = 14.
TEST_F(OverlayTest, ItemCenterOfAControlHoldingTheNextOne) {
    auto* overlay = new Overlay(ui.get(), nullptr);
    Control* outer = add({0, 0, 40, 40});
    Control* inner = add({5, 5, 35, 25});
    overlay->addControl(outer, 0);
    overlay->addControl(inner, 0);
    // y = root offset y + (40 + 20) / 4 - 1
    EXPECT_EQ(overlay->itemCenter(0), Point(20, 14));
}

// The overlay's own click event is still being dispatched when close is called, so deleting it at
// once would destroy the object under the running handler. The closed event fires immediately,
// while the object stays the root's child until the queue runs.
TEST_F(OverlayTest, CloseInsideAHandlerDeletesAtTheNextHeartbeat) {
    auto* overlay = new Overlay(ui.get(), nullptr);
    overlay->show();
    bool closed = false;
    overlay->closedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { closed = true; }));
    overlay->clickedEvent.addHandler(new NotifyEvent::HandlerImplFunc([overlay](void*) { overlay->close(); }));
    // No control is registered, so the press and release land on the bare overlay and count as its
    // click.
    root->handleMouseDown(0, {10, 10}, ModLeftButton);
    root->handleMouseUp(0, {10, 10}, 0);
    EXPECT_TRUE(closed);
    ASSERT_EQ(root->childList().size(), 1u);
    UIMessageQueue::heartbeat(ui->messageQueue);
    EXPECT_TRUE(root->childList().empty());
}

TEST_F(OverlayTest, PaintsTheShadeThenRegisteredControlsWithoutChildren) {
    root->setBounds(0, 0, 40, 30);
    Control* red = add({10, 10, 20, 20});
    red->backgroundColor.assign(Color(255, 0, 0));
    Control* child = add({0, 0, 5, 5}, red);
    child->backgroundColor.assign(Color(0, 0, 255));
    // Without an animator there is no fade to step through; the shade is expected at full strength
    // in the first frame.
    auto* overlay = new Overlay(ui.get(), nullptr);
    overlay->addControl(red, 0);
    overlay->show();
    Bitmap target(&ui->deviceBacking);
    target.setLogicalSize(40, 30);
    root->invalidate();
    root->drawDirtyRegion(&target);
    Bitmap golden(&ui->deviceBacking);
    golden.setLogicalSize(40, 30);
    golden.fillRect(Rect(0, 0, 40, 30), Color::grey(192));
    golden.fillRect(Rect(10, 10, 20, 20), Color(255, 0, 0));
    // The child's blue is painted in the normal pass, then lost: the overlay draws red again over
    // the shade without its children.
    golden.fillRect(Rect(10, 10, 15, 15), Color(0, 0, 255));
    golden.fillRect(Rect(0, 0, 40, 30), Color(0, 0, 0, 128));
    golden.fillRect(Rect(10, 10, 20, 20), Color(255, 0, 0));
    EXPECT_TRUE(std::equal(target.pixels(), target.pixels() + 40 * 30, golden.pixels()));
    // Pixel (12, 12) lies in the child's 5 by 5 area, so red here proves that the child was left
    // out.
    EXPECT_EQ(target.readPixel({12, 12}), Color(255, 0, 0));
}

// 8-bit RGBA pixels whose red channel is the column number.
std::string columnImage(int w, int h) {
    // Rows go in from the top, and green carries the row number. Up to 256 columns and rows each
    // pixel is thus unique, and a shifted copy shows up.
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            px.push_back(uint8_t(x));
            px.push_back(uint8_t(y));
            px.push_back(7);
            px.push_back(255);
        }
    return pngwriter::image(px, w, h, true);
}

TEST(BackgroundImage, WidensByRepeatingTheRightmostStrip) {
    // Static storage keeps the bytes alive after the test, since registration receives just a
    // pointer and a length.
    static const std::string narrow = columnImage(160, 50);
    static const std::string exact = columnImage(200, 100);
    registerResource("test_background_narrow.png", narrow.data(), narrow.size());
    registerResource("test_background_exact.png", exact.data(), exact.size());
    FakeClock clock;
    TestInterface ui(clock);
    ui.setBackgroundImage("test_background_narrow.png");
    Bitmap* bg = ui.backgroundBitmap();
    ASSERT_EQ(bg->logicalRect(), Rect(0, 0, 200, 100));
    // Loading the same resource separately gives reference pixels in the bitmap's own format, so
    // raw words can be compared.
    Bitmap loaded(&ui.deviceBacking);
    loaded.loadResource("test_background_narrow.png");
    ASSERT_EQ(loaded.pixelWidth(), 160);
    // Left: the image as loaded; the last 40 columns: its rightmost 40 again;
    // below the image: clear.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const uint32_t got = bg->pixels()[y * 200 + x];
            if (y >= 50) {
                EXPECT_EQ(got, 0xFF000000u) << x << "," << y;
                continue;
            }
            // Columns 160 to 199 map back to 120 to 159: the strip is repeated in the same
            // direction, not mirrored.
            const int source = x < 160 ? x : x - 40;
            EXPECT_EQ(got, loaded.pixels()[y * 160 + source]) << x << "," << y;
        }
    // Guards the loop above: if columns 40 apart looked alike, a strip taken from the wrong place
    // could pass unnoticed.
    EXPECT_NE(loaded.pixels()[10 * 160 + 150], loaded.pixels()[10 * 160 + 110]);

    ui.setBackgroundImage("test_background_exact.png");
    Bitmap exactImage(&ui.deviceBacking);
    exactImage.loadResource("test_background_exact.png");
    // bg was fetched before the second call, so setBackgroundImage has to refill the same bitmap
    // object rather than replace it.
    EXPECT_EQ(bg->logicalRect(), Rect(0, 0, 200, 100));
    EXPECT_TRUE(std::equal(bg->pixels(), bg->pixels() + 200 * 100, exactImage.pixels()));
    // The root paints it.
    Bitmap target(&ui.deviceBacking);
    target.setLogicalSize(200, 100);
    ui.root->invalidate();
    ui.root->drawDirtyRegion(&target);
    EXPECT_EQ(target.pixels()[20 * 200 + 30], exactImage.pixels()[20 * 200 + 30]);
}

TEST(BitmapHolders, HoldersAndSharedLists) {
    FakeClock clock;
    // Given no backing, the list makes its own and must free it too.
    auto* list = new BitmapResourceList(nullptr);
    EXPECT_TRUE(list->ownsBacking);
    list->bitmaps.push_back(new Bitmap(list->backing));
    // Creation and this call supply the two references that the two interfaces then hold; each
    // gives one up when destroyed.
    list->addReference();
    auto first = std::make_unique<TestInterface>(clock, list);
    auto second = std::make_unique<TestInterface>(clock, list);
    EXPECT_EQ(list->referenceCount, 2);
    // Shared bitmaps follow the interface's scale.
    first->deviceBacking.setSystemScale(2.0f);
    EXPECT_FLOAT_EQ(list->backing->scale(), 2.0f);
    first.reset();
    EXPECT_EQ(list->referenceCount, 1);

    static const std::string image = columnImage(4, 4);
    registerResource("test_holder.png", image.data(), image.size());
    BitmapHolder holder(second.get());
    // A holder points at the interface's default bitmap until something is loaded, so its pointer
    // can be used right away.
    EXPECT_EQ(holder.bitmap, second->defaultBitmap);
    holder.load("test_holder.png");
    EXPECT_TRUE(holder.owned);
    Bitmap* loaded = holder.bitmap;
    EXPECT_EQ(loaded->pixelWidth(), 4);
    holder.load("test_holder.png");
    EXPECT_EQ(holder.bitmap, loaded); // reused
    BitmapHolder copy(holder);
    // A copy borrows the bitmap without owning it, so the two holders cannot both free it. The
    // borrowed pointer is good just as long as the owner keeps that bitmap.
    EXPECT_EQ(copy.bitmap, loaded);
    EXPECT_FALSE(copy.owned);
    holder.load("");
    EXPECT_EQ(holder.bitmap, second->defaultBitmap);
    // Not owning matters at the end: holder goes out of scope after the second interface is gone
    // and must have nothing left to free.
    EXPECT_FALSE(holder.owned);
    auto many = BitmapHolder::makeHolders(second.get(), 3);
    for (auto& h : many) EXPECT_EQ(h.bitmap, second->defaultBitmap);
    second.reset(); // the last reference frees the list and its backing
}

} // namespace
