/*
 * Replaces a file by writing its new bytes to a uniquely named sibling and renaming that over the
 * target, so the target is touched only after a complete write.
 */
#include "base/file_operations.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ios>
#include <memory>
#include <thread>

#include "base/files.h"

namespace {

// Unique among the threads of this process and, through the clock and the
// address of a per-process object, very likely among processes.
std::string temporaryNameFor(const std::string& path) {
    static std::atomic<uint64_t> counter{0};
    static const int anchor = 0;
    uint64_t mix = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    mix ^= uint64_t(reinterpret_cast<uintptr_t>(&anchor)) * 0x9E3779B97F4A7C15ull;
    mix ^= uint64_t(std::hash<std::thread::id>()(std::this_thread::get_id())) << 17;
    // The counter tells apart two calls made by one thread within the same clock tick.
    mix += counter.fetch_add(1) * 0xBF58476D1CE4E5B9ull;
    static const char kDigits[] = "0123456789abcdef";
    std::string suffix = ".tmp-";
    for (int shift = 60; shift >= 0; shift -= 4) suffix += kDigits[(mix >> shift) & 15];
    return path + suffix;
}

} // namespace

bool writeFileReplacing(const std::string& path, const std::string& bytes) {
    if (path.empty()) return false;
    const std::string temporary = temporaryNameFor(path);
    // The stream lives in its own block so that it is closed before the file is renamed or
    // deleted.
    bool written = false;
    {
        std::unique_ptr<std::iostream, void (*)(std::ios_base*)> out(
            openFileStream(temporary, std::ios::out | std::ios::trunc | std::ios::binary), deleteStream);
        if (out && !out->fail()) {
            out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // Flushing brings a late write error, such as a full disk, into fail() before success
            // is recorded.
            out->flush();
            written = !out->fail();
        }
    }
    if (written && replaceFile(temporary, path)) return true;
    deleteFile(temporary);
    return false;
}
