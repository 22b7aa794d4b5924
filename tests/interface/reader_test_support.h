// A throw-away folder for the readers' fixture files and a helper that
// reads a whole file through a reader in blocks.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "interface/audio_file_writers.h"
#include "interface/eq-match/audio_file_reader.h"

namespace readertest {

class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> serial{0};
        path = std::filesystem::temp_directory_path() /
               ("mt_readers_" + std::to_string(std::random_device{}()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string file = (path / name).string();
        audiowriters::writeFile(file, bytes);
        return file;
    }
    std::filesystem::path path;
};

inline std::unique_ptr<AudioFileReader> open(const std::string& path) {
    return std::unique_ptr<AudioFileReader>(createAudioFileReader(path));
}

// frames[channel][frame] of `count` channels over `total` frames, read in
// blocks of `block` frames.
inline std::vector<std::vector<float>> readAll(AudioFileReader& reader, int count, int total, int block) {
    std::vector<std::vector<float>> out(std::size_t(count), std::vector<float>(std::size_t(total), -7.0f));
    std::vector<float*> pointers(static_cast<std::size_t>(count));
    for (int at = 0; at < total; at += block) {
        const int n = std::min(block, total - at);
        for (int j = 0; j < count; ++j) pointers[std::size_t(j)] = out[std::size_t(j)].data() + at;
        reader.readFrames(pointers.data(), count, n);
    }
    return out;
}

// Pseudo-random samples over the whole range of `bits`, extremes included.
inline std::vector<std::int32_t> fullRange(int count, int bits, unsigned seed) {
    std::mt19937 rng(seed);
    const std::int64_t lo = -(std::int64_t(1) << (bits - 1)), hi = (std::int64_t(1) << (bits - 1)) - 1;
    std::uniform_int_distribution<std::int64_t> d(lo, hi);
    std::vector<std::int32_t> v(static_cast<std::size_t>(count));
    for (auto& x : v) x = std::int32_t(d(rng));
    if (count > 1) v[0] = std::int32_t(lo), v[1] = std::int32_t(hi);
    return v;
}

} // namespace readertest
