// Feeds arbitrary bytes to the audio file readers through their factory: the
// first byte picks the extension, the rest is the file. Besides crashes,
// hangs and sanitizer reports it checks that a refused file reads as
// silence, that an accepted one has a sane description and gives the same
// frames whatever the block size, and that integer samples stay finite.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "interface/eq-match/audio_file_reader.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

std::string scratchFile(const char* extension) {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path f =
            std::filesystem::temp_directory_path() / ("mt-audio-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    return (folder / (std::string("input") + extension)).string();
}

// Enough to reach every decoding path without letting a tiny file that
// declares long blocks make one run slow.
constexpr int kMaxFramesRead = 1 << 15;

std::vector<float> readAll(AudioFileReader& reader, int count, int total, int block) {
    std::vector<float> out(std::size_t(count) * std::size_t(total), -9.0f);
    std::vector<float*> pointers(static_cast<std::size_t>(count));
    std::vector<float> scratch(std::size_t(count) * std::size_t(block));
    for (int at = 0; at < total; at += block) {
        const int n = std::min(block, total - at);
        for (int j = 0; j < count; ++j) pointers[std::size_t(j)] = scratch.data() + std::size_t(j) * std::size_t(block);
        reader.readFrames(pointers.data(), count, n);
        for (int j = 0; j < count; ++j)
            std::copy(pointers[std::size_t(j)], pointers[std::size_t(j)] + n,
                      out.begin() + std::ptrdiff_t(std::size_t(j) * std::size_t(total) + std::size_t(at)));
    }
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
               return (std::isnan(x) && std::isnan(y)) || x == y;
           });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kExtensions[] = {".wav", ".aif", ".aiff", ".flac", ".WAV", ".Flac"};
    const std::string path = scratchFile(kExtensions[data[0] % 6]);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    std::unique_ptr<AudioFileReader> reader(createAudioFileReader(path));
    require(reader != nullptr);
    if (reader->error.code != 0) {
        // A refused file yields zeros for every requested frame.
        float frames[2][5];
        float* pointers[2] = {frames[0], frames[1]};
        reader->rewind();
        reader->readFrames(pointers, 2, 5);
        for (auto& row : frames)
            for (float v : row) require(v == 0.0f);
        return 0;
    }
    require(reader->frameCount >= 0);
    require(reader->channelCount >= 1 && reader->channelCount <= AudioFileReader::maxChannels);
    const int count = reader->channelCount;
    const int total = std::min(reader->frameCount, kMaxFramesRead) + 3;
    require(reader->rewind() == reader->frameCount);
    const std::vector<float> whole = readAll(*reader, count, total, 4096);
    reader->rewind();
    const std::vector<float> pieces = readAll(*reader, count, total, 7);
    require(sameBits(whole, pieces));
    for (int j = 0; j < count; ++j)
        for (int i = 0; i < total; ++i) {
            const float v = whole[std::size_t(j) * std::size_t(total) + std::size_t(i)];
            if (i >= reader->frameCount) require(v == 0.0f);
            if (!reader->isFloat) require(std::isfinite(v));
        }
    return 0;
}
