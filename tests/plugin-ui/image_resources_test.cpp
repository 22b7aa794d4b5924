// The drawn images as the editor loads them: every image exists at both
// scales, decodes, is not empty, and its "_2x" file is exactly twice as large.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/files.h"
#include "gui/bitmap.h"
#include "gui/device_backing.h"
#include "resources/image_resources.h"

namespace {

// Carries the results out by value, since the bitmap and its backing end with decodeResource.
struct Decoded {
    int32_t width = 0, height = 0;
    bool anyPixel = false;
};

Decoded decodeResource(const std::string& name) {
    gui::DeviceBacking backing;
    // The bitmap is given a pointer to the backing, so the backing is declared first and destroyed
    // last.
    gui::Bitmap bitmap(&backing);
    // The stream goes back through deleteStream, its counterpart, rather than through a plain
    // delete.
    std::unique_ptr<std::istream, void (*)(std::istream*)> stream(openResourceStream(name),
                                                                  [](std::istream* s) { deleteStream(s); });
    bitmap.decodeStream(*stream);
    Decoded d{bitmap.pixelWidth(), bitmap.pixelHeight()};
    for (int32_t i = 0; i < d.width * d.height && !d.anyPixel; ++i) d.anyPixel = bitmap.pixels()[i] >> 24 != 0xFF;
    return d;
}

TEST(ImageResources, EveryImageDecodesAtBothScales) {
    registerImageResources();
    // An empty table would let the loop below pass without checking anything.
    ASSERT_GT(kImageResourceCount, 0u);
    for (std::size_t k = 0; k < kImageResourceCount; ++k) {
        const std::string name = kImageResourceNames[k];
        SCOPED_TRACE(name);
        ASSERT_TRUE(resourceExists(name));
        const Decoded one = decodeResource(name);
        const Decoded two = decodeResource(highResolutionResourceName(name));
        EXPECT_GT(one.width, 0);
        // The name and size tables run in parallel: entry k of one describes entry k of the other.
        EXPECT_EQ(one.width, kImageResourceSizes[k].width);
        EXPECT_EQ(one.height, kImageResourceSizes[k].height);
        EXPECT_EQ(two.width, 2 * one.width);
        EXPECT_EQ(two.height, 2 * one.height);
        EXPECT_TRUE(one.anyPixel);
        EXPECT_TRUE(two.anyPixel);
    }
}

TEST(ImageResources, SizesAreFoundByName) {
    const ImageResourceSize size = imageResourceSize("DialogGeneric");
    EXPECT_EQ(size.width, 420);
    EXPECT_EQ(size.height, 220);
    // Only the exact name matches: a prefix, a longer name or an added extension gives width 0.
    for (const char* missing : {"", "Dialog", "DialogGenericX", "DialogGeneric.png"})
        EXPECT_EQ(imageResourceSize(missing).width, 0) << missing;
}

TEST(ImageResources, LoadResourcePicksTheVariantOfTheScale) {
    registerImageResources();
    for (float scale : {1.0f, 2.0f}) {
        gui::DeviceBacking backing;
        // The scale is set before loading because it decides the variant: the icon decodes to 12
        // pixels at scale 1 and 24 at scale 2.
        backing.setSystemScale(scale);
        gui::Bitmap bitmap(&backing);
        bitmap.loadResource("PresetBrowserIconAddTag.png");
        EXPECT_EQ(bitmap.pixelWidth(), int32_t(12 * scale)) << scale;
    }
}

} // namespace
