// The built plug-in library, loaded the way a host loads it: through the
// command-line host's run on a generated sine, and (Windows) its export
// table.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "clap_host.h"
#include "clap_test_support.h"

namespace {

// Checks the finished library file rather than the classes inside it. claphost::run loads it from
// a path, applies the named parameters, plays a sine through it and returns levels or an error
// text, which the first two tests compare. The Windows test loads nothing: it reads the file's
// bytes and walks the PE tables by offset to the exported symbol, with small readers that give 0
// beyond the end of the data.
std::string libraryPath() { return claptest::builtLibraryPath(); }

TEST(ClapLibrary, SixDecibelsOnBandOneOfAOneKilohertzSine) {
    claphost::RunOptions o;
    o.pluginPath = libraryPath();
    o.sampleRate = 48000.0;
    o.sineHz = 1000.0;
    o.seconds = 1.0;
    o.values = {{"Band 1 Used", 1.0}};
    // Given as text, so the plug-in's own parsing is exercised too, while the value above goes in
    // as a number.
    o.texts = {{"Band 1 Gain", "6"}};
    const claphost::RunResult r = claphost::run(o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.latency, 0u);
    // The largest signed 32-bit number, which CLAP takes as an endless tail.
    EXPECT_EQ(r.tail, 2147483647u);
    // Measured as output against input, so the level of the sine itself cancels out.
    EXPECT_NEAR(r.outputRmsDb - r.inputRmsDb, 6.0, 0.1);
    EXPECT_NEAR(r.inputPeakDb, -12.0, 0.01);

    // The same through a state saved by one run and loaded by the next,
    // with a host that offers no extensions at all.
    claphost::RunOptions save = o;
    save.saveState = testing::TempDir() + "clap_library_state.bin";
    ASSERT_TRUE(claphost::run(save).ok);
    // Sets no values or texts, so the 6 dB can only come from the state file.
    claphost::RunOptions load;
    load.pluginPath = o.pluginPath;
    load.seconds = 1.0;
    load.loadState = save.saveState;
    load.host = claphost::HostOptions{false, false, false, false, false};
    const claphost::RunResult again = claphost::run(load);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_NEAR(again.outputRmsDb - again.inputRmsDb, 6.0, 0.1);
}

TEST(ClapLibrary, RunReportsWhatIsWrong) {
    claphost::RunOptions o;
    o.pluginPath = libraryPath();
    o.seconds = 0.1;
    o.texts = {{"Band 1 Gain", "loud"}};
    claphost::RunResult r = claphost::run(o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("cannot read"), std::string::npos) << r.error;
    // Replaces the unreadable text, so the unknown name is the only thing left to fail.
    o.texts = {{"No Such Parameter", "1"}};
    r = claphost::run(o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("unknown parameter"), std::string::npos) << r.error;
    o.texts.clear();
    o.pluginPath = libraryPath() + ".missing";
    EXPECT_FALSE(claphost::run(o).ok);
}

#if defined(_WIN32)
// Copies the bytes because the offset may not be aligned for a direct read. Out of range it gives
// 0, so a cut-off file ends in failed checks instead of a read past the string.
uint32_t u32(const std::string& s, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= s.size()) std::memcpy(&v, s.data() + at, 4);
    return v;
}
uint16_t u16(const std::string& s, size_t at) {
    uint16_t v = 0;
    if (at + 2 <= s.size()) std::memcpy(&v, s.data() + at, 2);
    return v;
}

TEST(ClapLibrary, ExportTableHoldsTheDataSymbolClapEntry) {
    std::ifstream file(libraryPath(), std::ios::binary);
    const std::string pe((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(pe.size(), 1024u);
    const size_t header = u32(pe, 0x3C);
    // The length 4 is given explicitly; without it the string would stop at the first zero byte.
    ASSERT_EQ(pe.compare(header, 4, std::string("PE\0\0", 4)), 0);
    const size_t coff = header + 4;
    const uint16_t sections = u16(pe, coff + 2);
    const uint16_t optionalSize = u16(pe, coff + 16);
    // The COFF header is 20 bytes long, and the section table begins right after the optional
    // header, whose size it states.
    const size_t optional = coff + 20;
    ASSERT_EQ(u16(pe, optional), 0x20B); // PE32+
    // In PE32+ the data directories begin 112 bytes into the optional header, and the first one is
    // the export table.
    const uint32_t exportRva = u32(pe, optional + 112);
    ASSERT_NE(exportRva, 0u);
    struct Section {
        uint32_t rva, size, raw, flags;
    };
    std::vector<Section> table;
    for (uint16_t k = 0; k < sections; ++k) {
        const size_t s = optional + optionalSize + 40u * k;
        table.push_back({u32(pe, s + 12), u32(pe, s + 8), u32(pe, s + 20), u32(pe, s + 36)});
    }
    const auto sectionOf = [&](uint32_t rva) -> const Section* {
        for (const Section& s : table)
            if (rva >= s.rva && rva < s.rva + s.size) return &s;
        return nullptr;
    };
    // Turns an address in the loaded image into a position in the file. For a section at 0x3000
    // with its data at 0x1E00, 0x3010 becomes 0x1E10; an address in no section gives 0.
    const auto offset = [&](uint32_t rva) -> size_t {
        const Section* s = sectionOf(rva);
        return s ? rva - s->rva + s->raw : 0;
    };
    const size_t dir = offset(exportRva);
    const uint32_t names = u32(pe, dir + 24);
    const size_t functions = offset(u32(pe, dir + 28));
    const size_t nameTable = offset(u32(pe, dir + 32));
    const size_t ordinals = offset(u32(pe, dir + 36));
    bool found = false;
    for (uint32_t k = 0; k < names; ++k) {
        const std::string name = pe.c_str() + offset(u32(pe, nameTable + 4u * k));
        if (name != "clap_entry") continue;
        found = true;
        // The name's index does not index the functions directly. It selects an ordinal entry, and
        // that entry is the index into the function table, with no ordinal base to subtract.
        const uint32_t rva = u32(pe, functions + 4u * u16(pe, ordinals + 2u * k));
        const Section* s = sectionOf(rva);
        ASSERT_NE(s, nullptr);
        // Data, not code: the section is not executable.
        EXPECT_EQ(s->flags & 0x20000000u, 0u);
        // Version {1, 2, 5} at the start of the table.
        const size_t at = offset(rva);
        EXPECT_EQ(u32(pe, at), 1u);
        EXPECT_EQ(u32(pe, at + 4), 2u);
        EXPECT_EQ(u32(pe, at + 8), 5u);
    }
    EXPECT_TRUE(found);
}
#endif

} // namespace
