/*
 * Holds the state block and the variant codes of a plug-in, next to the ownership of its
 * responders. The block is written as header, count and values in parameter order; reading checks
 * the count, collects every value and only then applies them between beginChange and endChange.
 * Since values are matched by index alone, the registration order of the parameters is part of the
 * stored format. pluginCodeFromId stands apart and works from its arguments only.
 */
#include "framework/plugin_base.h"

#include "base/binary_stream.h"
#include "base/version_info.h"
#include "framework/plugin_parameter.h"
#include "framework/stream_util.h"

// Defined here because destroying the unique_ptr needs the complete VersionInfo, which the header
// only declares.
GenericPluginDescription::GenericPluginDescription() = default;
GenericPluginDescription::~GenericPluginDescription() = default;

std::unique_ptr<VersionInfo> createVersionInfo(const GenericPluginInfo& description) {
    return std::make_unique<VersionInfo>(description.productName);
}

void GenericParameterResponder::addResponder(Responder* responder) {
    // Null is ignored; anything else is deleted with this object, so the caller must not delete
    // it.
    if (responder) responders.emplace_back(responder);
}

GenericParameterResponder::~GenericParameterResponder() = default;

GenericPluginBase::GenericPluginBase(ParameterCollection* collection, int32_t layout)
    : channelLayout(layout), parameterCollection(collection) {}

bool GenericPluginBase::writeParameterBlock(BinaryDataWriter& writer) {
    const int count = parameterCount();
    writer.writeHeader("MKBS", 1);
    if (writer.writeInt32(count))
        for (int i = 0; i < count; ++i) writer.writeFloat(parameter(i)->value());
    return writer.succeeded();
}

bool GenericPluginBase::readParameterBlock(BinaryDataReader& reader) {
    if (!reader.readHeader("MKBS") || !reader.stream || reader.stream->fail()) return false;
    const int32_t stored = reader.readInt32();
    // A count below 0 or beyond what the stream still holds is damage.
    if (reader.stream->fail() || stored < 0) return false;
    const int64_t remaining = remainingBytes(*reader.stream);
    // A negative remainder skips this check. The product is formed in 64 bits so that a huge count
    // cannot wrap: 100 values need 400 bytes.
    if (remaining >= 0 && static_cast<int64_t>(stored) * 4 > remaining) return false;
    const int count = parameterCount();
    // Everything is read before anything is applied: a truncated block
    // changes no parameter.
    std::vector<float> values(static_cast<size_t>(stored < count ? (stored > 0 ? stored : 0) : count));
    // Surplus values are read and dropped, which leaves the stream just behind the block.
    for (int32_t j = 0; j < stored && !reader.stream->fail(); ++j) {
        const float v = reader.readFloat();
        if (static_cast<size_t>(j) < values.size()) values[static_cast<size_t>(j)] = v;
    }
    if (reader.stream->fail()) return false;
    beginChange();
    for (size_t i = 0; i < values.size(); ++i) parameter(static_cast<int>(i))->setValue(values[i], 1);
    // Parameters the block does not hold take their defaults.
    for (int i = static_cast<int>(values.size()); i < count; ++i)
        parameter(i)->setValue(parameter(i)->defaultValue(), 1);
    // Float parameters report nothing when a value barely differs from the current one, so
    // everything is marked here regardless.
    markAllChanged();
    endChange();
    return true;
}

uint32_t pluginCodeFromId(const std::string& identifier, int32_t variantBits, int32_t layout, int32_t sideChainIndex) {
    static const char kTable[] = "123q456absdSDiIjJyY9xeXfhgzGZ";
    // Positions beyond a short identifier give a zero byte.
    const auto c = [&](size_t i) -> uint8_t { return i < identifier.size() ? static_cast<uint8_t>(identifier[i]) : 0; };
    // Layouts outside 2 to 28 keep the identifier's own first character; 28 is the last index of
    // the table.
    const uint8_t first = (layout >= 2 && layout <= 28) ? static_cast<uint8_t>(kTable[layout]) : c(0);
    uint8_t second = c(1);
    if (sideChainIndex != -1) {
        second = (sideChainIndex >= 0 && sideChainIndex <= 28) ? static_cast<uint8_t>(kTable[sideChainIndex]) : c(1);
        // A side-chain code overrides the caller's variant bits, so its last character becomes
        // '1'.
        variantBits = 4;
    }
    const uint8_t third = c(2);
    uint8_t last;
    // Higher bits win: 9 gives '6', 4 gives '1', 3 gives '3', 2 gives '4', and 0 keeps the fourth
    // character.
    if (variantBits & 8)
        last = static_cast<uint8_t>('5' + (variantBits & 1));
    else if (variantBits & 4)
        last = '1';
    else if (variantBits & 1)
        last = static_cast<uint8_t>('2' + ((variantBits & 2) ? 1 : 0));
    else if (variantBits & 2)
        last = '4';
    else
        last = c(3);
    // Each byte is widened before shifting, as a shift in plain int could reach the sign bit.
    // "ABCD" gives 0x41424344.
    return (static_cast<uint32_t>(first) << 24) | (static_cast<uint32_t>(second) << 16) |
           (static_cast<uint32_t>(third) << 8) | last;
}
