// The product's images, drawn at build time by tools/draw_images.py at
// scales 1 and 2 ("Name.png", "Name_2x.png").
#pragma once

#include <cstddef>

// Makes every image readable by its file name through the resource lookup
// that Bitmap::loadResource uses.
void registerImageResources();

// The 1x file names, in name order.
extern const char* const kImageResourceNames[];
extern const std::size_t kImageResourceCount;
