// Feeds arbitrary bytes to the PNG decoder, through the image registry as a
// resource load would and straight into the filer. Besides crashes, hangs
// and sanitizer reports it checks that every refusal is one of the image
// messages and that a failed load leaves a bitmap it was not meant to touch
// as it was.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "gui/bitmap.h"
#include "gui/png_filer.h"
#include "gui/resample.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

bool knownMessage(const char* m) {
    return std::strcmp(m, "Invalid PNG signature") == 0 || std::strcmp(m, "Invalid PNG image") == 0 ||
           std::strcmp(m, "Unsupported PNG format") == 0 || std::strcmp(m, "Unknown file format") == 0;
}

void checkDecoded(const gui::Bitmap& b) {
    require(b.pixelWidth() >= 1 && b.pixelWidth() <= gui::PNGFiler::maxSide);
    require(b.pixelHeight() >= 1 && b.pixelHeight() <= gui::PNGFiler::maxSide);
    bool anyTransparent = false;
    const std::size_t n = std::size_t(b.pixelWidth()) * std::size_t(b.pixelHeight());
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t p = b.pixels()[i];
        const uint32_t alpha = 255 - (p >> 24);
        // Premultiplied: no colour byte above alpha.
        require((p & 0xFF) <= alpha && ((p >> 8) & 0xFF) <= alpha && ((p >> 16) & 0xFF) <= alpha);
        anyTransparent |= alpha != 255;
    }
    require(b.isTransparent() == anyTransparent);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    gui::DeviceBacking backing;
    {
        gui::Bitmap b(&backing);
        b.setPixelSize(2, 1);
        b.pixels()[0] = 0x00123456;
        b.pixels()[1] = 0x80404000;
        std::istringstream in(bytes);
        bool refused = false;
        try {
            b.decodeStream(in);
        } catch (const gui::EBitmap& e) {
            require(knownMessage(e.what()));
            refused = true;
            // Not recognised at all: nothing may have changed.
            if (std::strcmp(e.what(), "Unknown file format") == 0)
                require(b.pixelWidth() == 2 && b.pixels()[0] == 0x00123456 && b.pixels()[1] == 0x80404000);
        }
        if (!refused) checkDecoded(b);
    }
    {
        gui::Bitmap b(&backing);
        std::istringstream in(bytes);
        gui::PNGFiler filer(&b);
        try {
            filer.read(in);
            checkDecoded(b);
        } catch (const gui::EBitmap& e) { require(knownMessage(e.what())); }
    }
    return 0;
}
