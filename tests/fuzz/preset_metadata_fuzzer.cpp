// Feeds arbitrary bytes, as a preset file, to the preset metadata reader and
// writer. Besides crashes and sanitizer reports it checks that a write which
// reports failure leaves the file byte for byte as it was, and that metadata
// written into a binary preset reads back.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "framework/preset_info.h"
#include "fuzz/scratch_folder.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

std::string scratchFile() {
    static const std::string path = (fuzzScratchFolder("mt-metadata-fuzz-") / "p.mkp").string();
    return path;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream stream(bytes);
        PresetInfo record("p.mkp");
        readTextMetadata(stream, record);
    }
    const std::string path = scratchFile();
    writeFile(path, bytes);
    PresetInfo read(path);
    read.readMetadata();

    PresetInfo record(path);
    record.author = "Fuzz Author";
    record.description = "a b\tc";
    record.tags = {"One", "Two"};
    const bool wrote = record.writeMetadata();
    const std::string after = readFile(path);
    uint32_t version = 0;
    for (int i = 7; i >= 4 && after.size() >= 8; --i) version = version << 8 | static_cast<unsigned char>(after[i]);
    if (!wrote) {
        require(after == bytes);
    } else if (version <= 0xFFFF) {
        // A binary preset: the block written reads back.
        PresetInfo back(path);
        back.readMetadata();
        require(back.author == record.author && back.description == record.description && back.tags == record.tags);
    }
    return 0;
}
