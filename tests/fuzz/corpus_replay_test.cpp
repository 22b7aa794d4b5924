// Replays every fuzzer's seed corpus (tests/fuzz/corpus/<name>/) through the
// fuzzer's own entry function in a plain sanitizer build, so that an input
// which once crashed a reader keeps being run without clang or libFuzzer.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_entries.h"

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzCorpusReplay, EverySeedOfEveryFuzzerRunsClean) {
    ASSERT_GT(sizeof(kFuzzEntries) / sizeof(kFuzzEntries[0]), 0u);
    for (const FuzzEntry& entry : kFuzzEntries) {
        SCOPED_TRACE(entry.name);
        if (entry.init) {
            int argc = 0;
            char** argv = nullptr;
            entry.init(&argc, &argv);
        }
        const std::filesystem::path folder = std::filesystem::path(MT_FUZZ_CORPUS_DIR) / entry.name;
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << "no seed corpus for " << entry.name;
        int seeds = 0;
        for (const auto& file : std::filesystem::directory_iterator(folder)) {
            if (!file.is_regular_file()) continue;
            SCOPED_TRACE(file.path().filename().string());
            std::vector<uint8_t> bytes = readFile(file.path());
            EXPECT_EQ(entry.run(bytes.data(), bytes.size()), 0);
            ++seeds;
        }
        EXPECT_GT(seeds, 0) << "empty seed corpus for " << entry.name;
    }
}

} // namespace
