/*
 * Looks up an image's size by scanning the name table and reading the size table at the same
 * index.
 */
#include "resources/image_resources.h"

ImageResourceSize imageResourceSize(std::string_view name) {
    for (std::size_t k = 0; k < kImageResourceCount; ++k) {
        const std::string_view file = kImageResourceNames[k];
        // The length test comes first and keeps both substr positions in range.
        if (file.size() == name.size() + 4 && file.substr(0, name.size()) == name && file.substr(name.size()) == ".png")
            return kImageResourceSizes[k];
    }
    return {};
}
