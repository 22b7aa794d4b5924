// State chunks: 'MKPs' round trips and comparisons, damaged chunks, and the
// 'elck' and 'MKPr' chunks of products without the single state chunk.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "adapters/aax/aax_plugin_adapter.h"
#include "aax_fixture.h"
#include "engine/tarn_plugin.h"

using namespace aaxtest;

namespace {

constexpr uint32_t kState = aaxFourCC("MKPs");

// Fetches the plug-in object behind the host interface, so that tests can check state the
// interface does not show. The 8 is the size of the pointer being filled in on a 64-bit build. The
// reference is good only while the host instance lives.
GenericPlugin& pluginOf(HostInstance& host) {
    GenericPlugin* address = nullptr;
    uint32_t written = 0;
    host.effect->GetCustomData(0, 8, &address, written);
    return *address;
}

// Takes the values as bit patterns, so that comparing two lists is exact: 0.0 and -0.0 differ, and
// a NaN equals itself.
std::vector<uint32_t> valueBits(GenericPlugin& plugin) {
    std::vector<uint32_t> bits;
    for (int i = 0; i < plugin.parameterCount(); ++i)
        bits.push_back(std::bit_cast<uint32_t>(plugin.parameter(i)->value()));
    return bits;
}

// Copies the bytes instead of casting, because the offset need not be aligned. The caller keeps
// offset + 4 within the data.
int32_t wordAt(const std::vector<uint8_t>& data, size_t offset) {
    int32_t w;
    std::memcpy(&w, data.data() + offset, 4);
    return w;
}

// Two separate instances of the same effect: a is changed and saved, b loads. A value of a's that
// turns up in b has travelled through the record.
class AaxChunks : public ::testing::Test {
protected:
    void SetUp() override {
        procedures = registeredProcedures();
        ASSERT_EQ(a.create(procedures.createEffect, 0x10002, 0x10002), kAaxSuccess);
        ASSERT_EQ(b.create(procedures.createEffect, 0x10002, 0x10002), kAaxSuccess);
    }
    // Moves a spread of parameters through the host.
    void change(HostInstance& host, double n) {
        for (int i : {0, 3, 25, 100, 552, 553, 560})
            host.effect->UpdateParameterNormalizedValue(std::to_string(i).c_str(), n, 0);
    }

    Procedures procedures;
    HostInstance a, b;
};

} // namespace

TEST_F(AaxChunks, StateChunkRoundTripsEveryValueTheStateAndTheBypass) {
    int32_t count = 0;
    a.effect->GetNumberOfChunks(count);
    EXPECT_EQ(count, 1);
    uint32_t id = 0;
    // Index 5 lies past the one chunk there is, yet its id is returned; the product with two
    // chunks further down refuses an index past its end.
    EXPECT_EQ(a.effect->GetChunkIDFromIndex(5, id), kAaxSuccess);
    EXPECT_EQ(id, kState);

    change(a, 0.8);
    pluginOf(a).setPresetName("Round Trip", -1);
    a.effect->UpdateParameterNormalizedValue("MasterBypassID", 1.0, 0);
    AaxResult r = -1;
    const auto record = a.chunk(kState, &r);
    ASSERT_EQ(r, kAaxSuccess);
    EXPECT_STREQ(asChunk(record)->name, "Marrowick Plugin State");
    const auto data = chunkData(record);
    // Twelve leading bytes and 600 four-byte values make 2412; the size must exceed that because
    // the plug-in's state and the bypass block follow.
    ASSERT_GT(data.size(), 12u + 4u * 600u);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "MKBS");
    EXPECT_EQ(wordAt(data, 8), 600);
    // The closing block is twelve bytes, a four-letter tag and two words; the next test cuts off
    // exactly this much.
    EXPECT_EQ(std::string(data.end() - 12, data.end() - 8), "MKEx");
    EXPECT_EQ(wordAt(data, data.size() - 8), 1);
    EXPECT_EQ(wordAt(data, data.size() - 4), 1);

    // Checked before loading, so that the equality found afterwards is known to come from the
    // load.
    EXPECT_FALSE(b.compare(record));
    ASSERT_EQ(b.setChunk(kState, record), kAaxSuccess);
    EXPECT_EQ(valueBits(pluginOf(b)), valueBits(pluginOf(a)));
    EXPECT_EQ(pluginOf(b).presetName(), "Round Trip");
    EXPECT_EQ(b.value("MasterBypassID"), 1.0);
    for (int i = 0; i < 600; ++i) {
        const std::string pid = std::to_string(i);
        // Normalized values get a small tolerance, while the plain values above had to match bit
        // for bit.
        EXPECT_NEAR(b.value(pid.c_str()), a.value(pid.c_str()), 1e-6) << i;
    }
    EXPECT_TRUE(b.compare(record));
    // Parameter 3 was saved at 0.8. Moving it away and back shows that the comparison follows
    // current values and does not merely remember that something moved.
    b.effect->UpdateParameterNormalizedValue("3", 0.1, 0);
    EXPECT_FALSE(b.compare(record));
    b.effect->UpdateParameterNormalizedValue("3", 0.8, 0);
    EXPECT_TRUE(b.compare(record));
    // The bypass alone is enough to make the state differ, with every parameter back in place.
    b.effect->UpdateParameterNormalizedValue("MasterBypassID", 0.0, 0);
    EXPECT_FALSE(b.compare(record));

    // Unknown chunk ids.
    uint32_t size = 9;
    // size starts at 9, so the 0 checked below must have been written by the failing call.
    EXPECT_EQ(a.effect->GetChunkSize(aaxFourCC("XXXX"), size), kAaxErrorInvalidChunkId);
    EXPECT_EQ(size, 0u);
    bool equal = false;
    const auto other = chunkRecord(aaxFourCC("XXXX"), {1, 2, 3});
    // A chunk with an unknown id compares as equal and succeeds, although loading the same chunk
    // is an error.
    EXPECT_EQ(a.effect->CompareActiveChunk(asChunk(other), equal), kAaxSuccess);
    EXPECT_TRUE(equal);
    EXPECT_EQ(a.effect->SetChunk(aaxFourCC("XXXX"), asChunk(other)), kAaxErrorInvalidChunkId);
}

TEST_F(AaxChunks, ChunkWithoutBypassBlockLoadsAndKeepsTheBypass) {
    change(a, 0.3);
    auto data = chunkData(a.chunk(kState));
    data.resize(data.size() - 12);
    const auto cut = chunkRecord(kState, data);
    // Switched on in b only, so a load that reset the bypass would be noticed.
    b.effect->UpdateParameterNormalizedValue("MasterBypassID", 1.0, 0);
    ASSERT_EQ(b.setChunk(kState, cut), kAaxSuccess);
    EXPECT_EQ(valueBits(pluginOf(b)), valueBits(pluginOf(a)));
    EXPECT_EQ(b.value("MasterBypassID"), 1.0);
    EXPECT_TRUE(b.compare(cut)); // the plug-in's comparison alone
}

TEST_F(AaxChunks, DamagedChunksAreRefusedAndChangeNothing) {
    change(a, 0.9);
    pluginOf(a).setPresetName("Other", -1);
    const auto data = chunkData(a.chunk(kState));
    GenericPlugin& target = pluginOf(b);
    const auto before = valueBits(target);
    const std::string nameBefore = target.presetName();
    // Cut inside the parameter block, and inside the state block.
    for (size_t keep : {size_t{40}, size_t{12 + 4 * 600 + 10}}) {
        // Keeping 40 bytes leaves 40 - 12 = 28 of the parameter block, seven values out of 600.
        // Keeping 2422 leaves all the values and ten bytes of what follows them.
        SCOPED_TRACE(keep);
        const auto cut =
            chunkRecord(kState, std::vector<uint8_t>(data.begin(), data.begin() + static_cast<long>(keep)));
        EXPECT_EQ(b.setChunk(kState, cut), kAaxErrorMalformedChunk);
        // In the second cut all 600 values are readable, so unchanged bits show that none is
        // applied before the rest of the chunk has been accepted.
        EXPECT_EQ(valueBits(target), before);
        EXPECT_EQ(target.presetName(), nameBefore);
        EXPECT_FALSE(b.compare(cut));
    }
}

TEST_F(AaxChunks, StateThatGrewSinceItsSizeWasReportedIsRefused) {
    uint32_t size = 0;
    ASSERT_EQ(a.effect->GetChunkSize(kState, size), kAaxSuccess);
    // Room for 64 bytes more than reported: a write past the reported size lands inside the
    // vector, where the 0xA5 fill reveals it.
    std::vector<uint8_t> record(sizeof(AaxPlugInChunk) + size + 64, 0xA5);
    // Lengthens the state after its size was asked for, which makes the reported size too small.
    pluginOf(a).setPresetName("A considerably longer preset name than before", -1);
    auto* chunk = reinterpret_cast<AaxPlugInChunk*>(record.data());
    *chunk = AaxPlugInChunk();
    EXPECT_EQ(a.effect->GetChunk(kState, chunk), kAaxErrorIncorrectChunkSize);
    // Each byte behind the header still has its fill, so the refusal came before any data was
    // written.
    for (size_t k = sizeof(AaxPlugInChunk); k < record.size(); ++k) ASSERT_EQ(record[k], 0xA5) << k;
    AaxResult r = -1;
    a.chunk(kState, &r); // asked again, the new size fits
    EXPECT_EQ(r, kAaxSuccess);
}

namespace {

// The usual product, except that every plug-in it makes has the single state chunk flag cleared.
// It is static because ProductScope installs its address, which must outlast the scope.
const AaxProduct& controlsChunkProduct() {
    static AaxProduct product = [] {
        AaxProduct p = tarnAaxProduct();
        // Captures nothing and so asks tarnAaxProduct again for the ordinary creator.
        p.createPlugin = [](int32_t layout) {
            std::unique_ptr<GenericPlugin> plugin = tarnAaxProduct().createPlugin(layout);
            plugin->flags &= ~GenericPluginInfo::SingleStateChunk;
            return plugin;
        };
        return p;
    }();
    return product;
}

} // namespace

TEST(AaxControlsChunks, ControlsAndPresetNameChunksRoundTrip) {
    // Declared first, so the product is in place before registration; locals are destroyed in
    // reverse order, so it also stays installed until both instances are released.
    ProductScope scope(controlsChunkProduct());
    Procedures procedures = registeredProcedures();
    HostInstance a, b;
    ASSERT_EQ(a.create(procedures.createEffect, 0x10002, 0x10002), kAaxSuccess);
    ASSERT_EQ(b.create(procedures.createEffect, 0x10002, 0x10002), kAaxSuccess);
    int32_t count = 0;
    a.effect->GetNumberOfChunks(count);
    EXPECT_EQ(count, 2);
    uint32_t id = 1;
    EXPECT_EQ(a.effect->GetChunkIDFromIndex(0, id), kAaxSuccess);
    EXPECT_EQ(id, aaxFourCC("elck"));
    EXPECT_EQ(a.effect->GetChunkIDFromIndex(1, id), kAaxSuccess);
    EXPECT_EQ(id, aaxFourCC("MKPr"));
    // An index past the end also clears the id, which still held the second chunk's value.
    EXPECT_EQ(a.effect->GetChunkIDFromIndex(2, id), kAaxErrorInvalidChunkIndex);
    EXPECT_EQ(id, 0u);

    for (int i : {0, 3, 4, 552, 560}) a.effect->UpdateParameterNormalizedValue(std::to_string(i).c_str(), 1.0, 0);
    a.effect->UpdateParameterNormalizedValue("MasterBypassID", 1.0, 0);
    AaxResult r = -1;
    const auto controls = a.chunk(aaxFourCC("elck"), &r);
    ASSERT_EQ(r, kAaxSuccess);
    EXPECT_STREQ(asChunk(controls)->name, "Complete Controls State");
    EXPECT_FALSE(b.compare(controls));
    ASSERT_EQ(b.setChunk(aaxFourCC("elck"), controls), kAaxSuccess);
    // Index -1 stands for the bypass, so one loop covers it and the 600 parameters.
    for (int i = -1; i < 600; ++i) {
        const std::string pid = i < 0 ? "MasterBypassID" : std::to_string(i);
        EXPECT_NEAR(b.value(pid.c_str()), a.value(pid.c_str()), 1e-6) << pid;
    }
    EXPECT_EQ(std::bit_cast<uint32_t>(pluginOf(b).parameter(552)->value()),
              std::bit_cast<uint32_t>(pluginOf(a).parameter(552)->value()));
    EXPECT_TRUE(b.compare(controls));

    // A 64-byte preset name travels without a terminator; the rest is zero.
    const std::string name(64, 'n');
    pluginOf(a).setPresetName(name, -1);
    const auto preset = a.chunk(aaxFourCC("MKPr"), &r);
    ASSERT_EQ(r, kAaxSuccess);
    EXPECT_STREQ(asChunk(preset)->name, "Marrowick Preset Name");
    const auto bytes = chunkData(preset);
    ASSERT_EQ(bytes.size(), 124u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 64), name);
    // The chunk has a fixed 124 bytes, so a 64-byte name leaves 60 zeros.
    for (size_t k = 64; k < 124; ++k) EXPECT_EQ(bytes[k], 0) << k;
    EXPECT_FALSE(b.compare(preset));
    ASSERT_EQ(b.setChunk(aaxFourCC("MKPr"), preset), kAaxSuccess);
    EXPECT_EQ(pluginOf(b).presetName(), name);
    EXPECT_TRUE(b.compare(preset));
    // A short chunk is read only as far as it goes.
    const auto shortName = chunkRecord(aaxFourCC("MKPr"), {'A', 'b', 'c'});
    ASSERT_EQ(b.setChunk(aaxFourCC("MKPr"), shortName), kAaxSuccess);
    EXPECT_EQ(pluginOf(b).presetName(), "Abc");
    // The comparison accepts the three-byte form as well, although the chunk saved above was 124
    // bytes long.
    EXPECT_TRUE(b.compare(shortName));
}
