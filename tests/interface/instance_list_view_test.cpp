/*
 * Paints the open list, filled with 16 track rows, into an off-screen bitmap. One test checks the
 * bitmap's size and a toolbar pixel at two scales and can save the pictures; the other counts the
 * allocations of a repaint. Both invalidate the root first, so that drawDirtyRegion() has the
 * whole window to paint.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gui/bitmap.h"
#include "gui/png_writer.h"
#include "gui/root_control.h"
#include "instance_list_fixture.h"
#include "support/alloc_counter.h"

using listtest::InstanceListFixture;

namespace {

void listViewWritePng(const gui::Bitmap& target, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << pngwriter::argbPicture(target.pixels(), target.pixelWidth(), target.pixelHeight());
}

} // namespace

TEST(InstanceListView, PictureOfTheOpenListAtScalesOneAndTwo) {
    InstanceListFixture f;
    f.addTrackRows(16);
    f.open();
    // Null when the variable is not set; the checks then run without writing files.
    const char* dir = std::getenv("MT_RENDER_DIR");
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        // Set before the bitmap is made on this device, which then measures 950 x scale pixels
        // across: 1900 at scale 2.
        f.window->deviceBacking.setSystemScale(scale);
        f.settle(30);
        gui::Bitmap target(&f.window->deviceBacking);
        target.setLogicalSize(950.0f, 570.0f);
        f.root->invalidate();
        f.root->drawDirtyRegion(&target);
        ASSERT_EQ(target.pixelWidth(), int32_t(950 * scale));
        // The toolbar's gradient starts at 0xFF141113 on its first row, left
        // of the toolbar's controls.
        const gui::Color top = target.readPixelAt(int32_t(5 * scale), 0);
        // The colour word holds blue above red, so 0xFF141113 reads as red 0x13, green 0x11 and
        // blue 0x14.
        EXPECT_NEAR(top.red, 0x13, 1);
        EXPECT_NEAR(top.green, 0x11, 1);
        EXPECT_NEAR(top.blue, 0x14, 1);
        if (dir) listViewWritePng(target, std::string(dir) + "/instance_list_" + std::to_string(int(scale)) + "x.png");
    }
}

TEST(InstanceListView, ARepaintOfTheOpenListAllocatesNothing) {
    InstanceListFixture f;
    f.addTrackRows(16);
    f.open();
    gui::Bitmap target(&f.window->deviceBacking);
    target.setLogicalSize(950.0f, 570.0f);
    // The first frames make the caches.
    for (int32_t i = 0; i < 3; ++i) {
        f.root->invalidate();
        f.root->drawDirtyRegion(&target);
    }
    // Counting starts here, after the bitmap and the caches exist, so only the one repaint below
    // is measured.
    testsupport::AllocationScope scope;
    f.root->invalidate();
    f.root->drawDirtyRegion(&target);
    EXPECT_EQ(scope.count(), 0u);
}
