// The defaults as they land in the host state's parameter block and in a text
// preset, and back.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "engine_test_owner.h"
#include "framework/preset_loader.h"

using enginetest::PluginSideOwner;
using enginetest::ProcessorSideOwner;

namespace {

// Bit patterns tell apart what == on floats lets pass, such as 0.0 and -0.0.
uint32_t stateBits(float x) { return std::bit_cast<uint32_t>(x); }

uint32_t wordAt(const std::string& data, size_t offset) {
    uint32_t w = 0;
    // Builds the word from its highest byte down, so the data is read as little-endian on any
    // machine: bytes 58 02 00 00 give 0x258 = 600. The uint8_t cast keeps bytes above 0x7F from
    // being sign-extended. Four bytes must exist from offset on.
    for (int i = 3; i >= 0; --i) w = (w << 8) | static_cast<uint8_t>(data[offset + static_cast<size_t>(i)]);
    return w;
}

std::string parameterBlock(GenericPluginBase& owner) {
    std::stringstream stream;
    BinaryDataWriter writer(&stream);
    // A fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(owner.writeParameterBlock(writer));
    return stream.str();
}

// Moves every parameter away from its default (a value inside its range).
void scramble(GenericPluginBase& owner) {
    for (int i = 0; i < owner.parameterCount(); ++i) {
        AbstractPluginParameter* p = owner.parameter(i);
        // Takes the maximum only where the default already sits at the minimum. The target then
        // differs from the default unless the range is empty, which the assertion below catches.
        const float target = p->defaultValue() > p->minimum() ? p->minimum() : p->maximum();
        p->setValue(target, 0);
        ASSERT_NE(stateBits(p->value()), stateBits(p->defaultValue())) << p->name;
    }
}

void expectDefaults(GenericPluginBase& owner) {
    for (int i = 0; i < owner.parameterCount(); ++i) {
        AbstractPluginParameter* p = owner.parameter(i);
        EXPECT_EQ(stateBits(p->value()), stateBits(p->defaultValue())) << p->name;
    }
}

} // namespace

TEST(TarnState, FreshParameterBlockHoldsTheDefaultsBitExactly) {
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        PluginSideOwner plugin;
        ProcessorSideOwner processor;
        // The cast gives both branches the common base type.
        GenericPluginBase& owner = side ? static_cast<GenericPluginBase&>(processor) : plugin;
        const std::string block = parameterBlock(owner);
        // A 12-byte header, then 4 bytes per parameter: 24 x 23 = 552 band values, 24 more up to
        // id 575, and one per band from 576 on.
        ASSERT_EQ(block.size(), 12u + 4u * 600u);
        EXPECT_EQ(block.substr(0, 4), "MKBS");
        EXPECT_EQ(wordAt(block, 4), 1u);
        EXPECT_EQ(wordAt(block, 8), 600u);
        const auto value = [&](int id) { return wordAt(block, 12 + 4 * static_cast<size_t>(id)); };
        for (int b = 0; b < 24; ++b) {
            SCOPED_TRACE(b);
            // Frequencies are stored as log2 of Hz: 2^9.965784 = 1000. Below, 3.321928 is 10 Hz
            // and 14.287712 is 20 kHz.
            EXPECT_EQ(value(23 * b + 2), stateBits(9.965784f));
            EXPECT_EQ(value(23 * b + 4), stateBits(0.5f));
            EXPECT_EQ(value(23 * b + 5), stateBits(0.0f)); // Bell is list index 0
            EXPECT_EQ(value(23 * b + 6), stateBits(2.0f));
            EXPECT_EQ(value(23 * b + 8), stateBits(1.0f)); // All (excl. LFE)
            EXPECT_EQ(value(23 * b + 12), stateBits(0.6666667f));
            EXPECT_EQ(value(23 * b + 17), stateBits(3.321928f));
            EXPECT_EQ(value(23 * b + 18), stateBits(14.287712f));
            EXPECT_EQ(value(576 + b), stateBits(0.0f));
        }
        EXPECT_EQ(value(553), stateBits(1.0f));
        EXPECT_EQ(value(555), stateBits(1.0f));
        EXPECT_EQ(value(565), stateBits(-1.0f));
        EXPECT_EQ(value(569), stateBits(3.0f));
        EXPECT_EQ(value(573), stateBits(2.0f));
        // Covers the ids not listed above. The literals are still needed, as this comparison alone
        // would follow a changed default.
        for (int id = 0; id < 600; ++id) EXPECT_EQ(value(id), stateBits(owner.parameter(id)->defaultValue())) << id;
    }
}

TEST(TarnState, ParameterBlockReadsBackIntoAnotherOwner) {
    PluginSideOwner fresh;
    const std::string block = parameterBlock(fresh);
    ProcessorSideOwner target;
    scramble(target);
    // Drops the entries left by scramble(), so that the 600 below belong to the read alone.
    target.changes.clear();
    std::stringstream stream(block);
    BinaryDataReader reader(&stream);
    ASSERT_TRUE(target.readParameterBlock(reader));
    expectDefaults(target);
    EXPECT_EQ(target.changes.size(), 600u);
    for (const auto& change : target.changes) EXPECT_EQ(change.flags, 1);
    // One notice for the whole block. The counter was not reset after scramble(), so single
    // changes do not raise it.
    EXPECT_EQ(target.allChangedCount, 1);
    EXPECT_EQ(target.beginCount, target.endCount);
}

TEST(TarnState, DamagedParameterBlocksChangeNothing) {
    PluginSideOwner fresh;
    const std::string block = parameterBlock(fresh);
    std::string wrongTag = block;
    wrongTag[0] = 'X';
    // Half of the last value missing, a wrong tag, and a header ending inside its second word. The
    // first still holds 599 whole values, so the reader must find the cut before it applies
    // anything.
    for (const std::string& data : {block.substr(0, block.size() - 2), wrongTag, block.substr(0, 6)}) {
        ProcessorSideOwner target;
        scramble(target);
        target.changes.clear();
        std::stringstream stream(data);
        BinaryDataReader reader(&stream);
        EXPECT_FALSE(target.readParameterBlock(reader));
        EXPECT_TRUE(target.changes.empty());
    }
}

TEST(TarnState, ShortBlockGivesTheRestTheirDefaults) {
    // An older state with the 552 band values only: globals, analyzer and
    // extensions take their defaults.
    ProcessorSideOwner source;
    source.bands[0].gain.setValue(4.5f, 0);
    std::string block = parameterBlock(source);
    block.resize(12 + 4 * 552);
    // The count must match the shortened data, or the block would be refused as cut off. 552 is
    // 0x228, giving bytes 0x28 and 0x02; the upper two are already zero from 600.
    block[8] = static_cast<char>(552 & 0xFF);
    block[9] = static_cast<char>(552 >> 8);
    ProcessorSideOwner target;
    scramble(target);
    std::stringstream stream(block);
    BinaryDataReader reader(&stream);
    ASSERT_TRUE(target.readParameterBlock(reader));
    EXPECT_EQ(target.bands[0].gain.value(), 4.5f);
    // This zero comes from the block, since band 1 lies within the 552 stored values.
    EXPECT_EQ(target.bands[1].gain.value(), 0.0f);
    for (int id = 552; id < 600; ++id)
        EXPECT_EQ(stateBits(target.parameter(id)->value()), stateBits(target.parameter(id)->defaultValue())) << id;
}

TEST(TarnState, TextPresetOfAFreshOwnerReadsBackBitExactly) {
    PluginSideOwner fresh;
    ASSERT_TRUE(fresh.presetCollection().writesTextPresets());
    std::stringstream text;
    ASSERT_TRUE(fresh.presetCollection().writeText(text, 4));
    const std::string written = text.str();
    // Names count bands from 1, so index 0 is "Band 1" and index 23 "Band 24".
    EXPECT_NE(written.find("Band 1 Threshold"), std::string::npos);
    EXPECT_NE(written.find("Band 24 Spectral Tilt"), std::string::npos);

    PluginSideOwner target;
    scramble(target);
    CustomPresetLoader loader(&target);
    // The same number writeText() was given.
    loader.currentVersion = 4;
    std::stringstream input(written);
    const ErrorResult result = loader.load(input);
    ASSERT_EQ(result.code, 0) << result.message;
    // Holds only if the text carries enough digits for each float to survive the trip through
    // decimal.
    expectDefaults(target);
}
