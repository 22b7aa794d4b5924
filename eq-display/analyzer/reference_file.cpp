#include "eq-display/analyzer/reference_file.h"

#include <algorithm>
#include <cmath>
#include <istream>

#include "base/binary_stream.h"
#include "base/file_operations.h"
#include "base/files.h"
#include "eq-display/analyzer/presenter.h"

namespace referencefile {

namespace {

// Bytes left in the stream, or -1 when it cannot tell.
int64_t remainingBytes(std::istream& in) {
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1)) return -1;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || !in) {
        in.clear();
        in.seekg(here);
        return -1;
    }
    return int64_t(end - here);
}

// Levels far outside what an analyzer shows (a damaged file's levels or tilt)
// would overflow the running sums of an averaged curve.
constexpr float kLevelLimit = 180.0f;

} // namespace

bool read(BinaryDataReader& reader, float presentRate, float presentTilt, Contents& out) {
    if (!reader.stream || !reader.readHeader(kSignature)) return false;
    const int32_t n = reader.readInt32();
    if (!*reader.stream || n < 2 || n > kLargestFftSize || (n & (n - 1)) != 0) return false;
    const int32_t count = n / 2;
    // A file that ends inside its levels is refused before anything is sized.
    const int64_t left = remainingBytes(*reader.stream);
    if (left >= 0 && left < int64_t(count) * 4) return false;

    std::vector<float> levels(std::size_t(count), 0.0f);
    for (float& v : levels) v = reader.readFloat();
    const float rate = reader.version >= 2 ? reader.readFloat() : presentRate;
    const float tilt = reader.version >= 3 ? reader.readFloat() : presentTilt;
    if (!*reader.stream) return false;
    if (!(rate > 0.0f) || !std::isfinite(rate) || !std::isfinite(tilt)) return false;

    out.fftSize = n;
    out.levels = std::move(levels);
    out.sampleRate = rate;
    out.tilt = tilt;
    return true;
}

} // namespace referencefile

bool SpectrumPresenter::saveSpectrum(const std::string& utf8Path) {
    // Nothing to save: no file is created either.
    if (fftSize <= 0 || bins.empty()) return false;
    // An existing file is overwritten in place; bytes past the new end stay.
    const std::ios::openmode mode = fileExists(utf8Path) ? std::ios::in | std::ios::out | std::ios::binary
                                                         : std::ios::out | std::ios::binary | std::ios::trunc;
    std::iostream* stream = openFileStream(utf8Path, mode);
    bool ok;
    {
        BinaryDataWriter writer(stream);
        writer.writeHeader(referencefile::kSignature, referencefile::kVersion);
        writer.writeInt32(fftSize);
        // Each FFT bin gets the level of the first record that reaches it;
        // bins past the last record repeat its level.
        std::size_t r = 0;
        for (int32_t i = 0; i < fftSize / 2; ++i) {
            if (i > bins[r].fftBin && r + 1 < bins.size()) ++r;
            writer.writeFloat(bins[r].level);
        }
        writer.writeFloat(sampleRate.value);
        writer.writeFloat(tilt.value);
        stream->flush();
        ok = writer.succeeded();
    }
    deleteStream(stream);
    return ok;
}

bool SpectrumPresenter::loadSpectrum(BinaryDataReader& reader) {
    referencefile::Contents file;
    if (!referencefile::read(reader, sampleRate.value, tilt.value, file)) return false;
    // The levels are mapped onto the records of the source's FFT size; without
    // one there is nothing to map onto.
    if (!source || source->size() < 2) return false;

    rebuildBins();
    const double frames = std::round(0.5 * std::clamp(double(sampleRate.value), 0.0, 1e9) / double(fftSize));
    accumulatedFrames = std::max(9, int32_t(frames) + 1);

    const int32_t fileBins = file.fftSize / 2;
    const double scale = double(file.fftSize) * double(sampleRate.value) / (double(fftSize) * file.sampleRate);
    const double tiltChange = double(tilt.value) - double(file.tilt);
    auto fileLevel = [&](int32_t k) {
        const float v = file.levels[std::size_t(k)];
        return std::isfinite(v) ? std::clamp(v, -referencefile::kLevelLimit, referencefile::kLevelLimit) : floor.value;
    };
    int32_t cursor = 0;
    for (Bin& b : bins) {
        const double p = double(b.fftBin) * scale;
        float level;
        int32_t k;
        if (!(p < double(fileBins))) {
            k = fileBins;
            level = floor.value;
        } else {
            k = int32_t(p);
            if (k < cursor) {
                // Narrower than one file bin: read between its neighbours.
                const float low = fileLevel(k);
                level = k + 1 < fileBins ? low + float(p - k) * (fileLevel(k + 1) - low) : low;
            } else {
                // Wider: keep its loudest file bin, so narrow peaks survive.
                level = fileLevel(cursor);
                for (int32_t j = cursor + 1; j <= k; ++j) level = std::max(level, fileLevel(j));
            }
        }
        cursor = k + 1;
        const float offset = octavesPerBin * (float(b.firstBin) - kiloHertzBin);
        // A damaged file's tilt may be any finite number.
        b.level = float(std::clamp(double(level) + double(tiltChange) * offset, double(-referencefile::kLevelLimit),
                                   double(referencefile::kLevelLimit)));
        b.value = accumulate.value
                      ? float(std::exp(double(b.level - tilt.value * offset) * 0.1151292546497023) * accumulatedFrames)
                      : b.level;
    }
    running.set(false);
    return true;
}
