// The PNG decoder of the toolkit's images: 8-bit truecolour with or without
// alpha, not interlaced, with the file's gamma applied. Every other kind is
// refused, and every length and size read from the file is checked, since
// image files can be swapped by the user.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

#include "gui/image_filer.h"

namespace gui {

class PNGFiler : public BitmapFiler {
public:
    // Sides beyond these are refused as unsupported: far above every
    // interface image, and small enough that no header can demand an
    // unreasonable buffer.
    static constexpr int32_t maxSide = 16384;
    static constexpr int64_t maxPixels = int64_t(1) << 25;

    explicit PNGFiler(Bitmap* target);
    ~PNGFiler() override;
    void read(std::istream& stream) override;

private:
    struct Inflater;

    void readBytes(void* data, std::streamsize n);
    void nextChunkHeader();
    void feedInput();
    void inflateRow(uint8_t* row, std::size_t bytes);
    void decode();

    Bitmap* bitmap;
    std::istream* stream = nullptr;
    uint32_t chunkType = 0;
    uint32_t remaining = 0;
    int64_t nextChunk = 0;
    uint8_t input[1024];
    int32_t width = 0, height = 0;
    int32_t bytesPerPixel = 0;
    // The file's gamma curve for this decode: nothing shared between threads.
    uint8_t gamma[256];
    std::unique_ptr<Inflater> inflater;
};

class PNGFilerFactory : public BitmapFilerFactory {
public:
    BitmapFiler* create(Bitmap* bitmap, std::istream& stream) override;
    static PNGFilerFactory& instance();
};

// Multiplies the gamma stored in a file before use (1 unless changed).
void setPngGammaFactor(float factor);
float pngGammaFactor();

} // namespace gui
