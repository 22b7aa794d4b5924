// Image decoders ("filers") behind Bitmap::decodeStream and
// Bitmap::loadResource: a fixed, ordered registry of factories, each of which
// recognises its format from the first bytes of a stream.
#pragma once

#include <iosfwd>
#include <vector>

namespace gui {

class Bitmap;

class BitmapFiler {
public:
    virtual ~BitmapFiler() = default;
    // Decodes the stream into the filer's bitmap (size, pixels, transparency)
    // or throws EBitmap.
    virtual void read(std::istream& stream) = 0;
};

class BitmapFilerFactory {
public:
    // A filer bound to `bitmap` when the stream starts with this format,
    // else null. May read from the stream; the caller restores its position.
    virtual BitmapFiler* create(Bitmap* bitmap, std::istream& stream) = 0;

protected:
    ~BitmapFilerFactory() = default;
};

// The process-wide registry, in the order the factories are asked. Filled
// when it is first used and never changed afterwards.
const std::vector<BitmapFilerFactory*>& bitmapFilerFactories();

} // namespace gui
