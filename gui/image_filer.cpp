#include "gui/image_filer.h"

#include <cmath>
#include <istream>
#include <memory>

#include "base/files.h"
#include "gui/bitmap.h"
#include "gui/png_filer.h"
#include "gui/resample.h"

namespace gui {

const std::vector<BitmapFilerFactory*>& bitmapFilerFactories() {
    // Built on first use, so no static initialiser of another file can find
    // it empty, and a static library cannot drop the PNG entry.
    static const std::vector<BitmapFilerFactory*> factories = {&PNGFilerFactory::instance()};
    return factories;
}

void Bitmap::decodeStream(std::istream& stream) {
    const std::streampos start = stream.tellg();
    std::unique_ptr<BitmapFiler> filer;
    for (BitmapFilerFactory* factory : bitmapFilerFactories()) {
        filer.reset(factory->create(this, stream));
        stream.clear();
        stream.seekg(start);
        if (filer) break;
    }
    if (!filer) throw EBitmap("Unknown file format");
    UpdateLock lock(this);
    filer->read(stream);
    requestUpdate();
}

void Bitmap::loadResource(const std::string& name) {
    float scaleOfImage = 1.0f;
    std::string chosen = name;
    const std::string high = highResolutionResourceName(name);
    if (resourceExists(high) && (std::fabs(currentScale() - 1.0f) > 1.1920929e-7f || !resourceExists(name))) {
        chosen = high;
        scaleOfImage = 2.0f;
    }
    UpdateLock lock(this);
    std::unique_ptr<std::istream, void (*)(std::istream*)> stream(openResourceStream(chosen),
                                                                  [](std::istream* s) { deleteStream(s); });
    decodeStream(*stream);
    // Only a decoded image changes the bitmap's resolution.
    imageScale = scaleOfImage;
    if (sourceData && sourceData != pixelData) freePixels(sourceData);
    sourceData = pixelData;
    sourceWidth = pixelBounds.right;
    sourceHeight = pixelBounds.bottom;
    resampleFromSource();
}

} // namespace gui
