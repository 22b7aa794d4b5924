// The product's images, drawn at build time by tools/draw_images.py at
// scales 1 and 2 ("Name.png", "Name_2x.png").
#pragma once

#include <cstddef>
#include <string_view>

// Makes every image readable by its file name through the resource lookup
// that Bitmap::loadResource uses.
void registerImageResources();

// The 1x file names, in name order.
extern const char* const kImageResourceNames[];
extern const std::size_t kImageResourceCount;

// Each image's size in points (the 1x file's pixels), in the order of
// kImageResourceNames. Controls whose geometry follows an image's size read
// it from here in tests.
struct ImageResourceSize {
    int width = 0;
    int height = 0;
};
extern const ImageResourceSize kImageResourceSizes[];

// The size of the image "name" (without ".png"), or zero when there is none.
ImageResourceSize imageResourceSize(std::string_view name);
