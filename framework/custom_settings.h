// The custom-settings block "CuSV" that ends the host state and may follow the
// values of a binary preset, and the "Settings" section of text presets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "base/text_file.h"
#include "framework/preset_plugin.h"

// Writes the block; the per-track entry goes last unless omitted.
bool writeCustomSettings(BinaryDataWriter& writer, IPresetPlugin& plugin, bool omitPerTrackIndex);
// Reads an optional block at the stream's position. An absent block leaves the
// stream where it was; a damaged one returns false and keeps the entries read.
bool readCustomSettings(BinaryDataReader& reader, IPresetPlugin& plugin);
// The text preset's "Settings" section: every setting except the metadata kept
// in the preset's header. Nothing when no setting qualifies.
void writeSettingsSection(TextFileWriter& writer, IPresetPlugin& plugin);

// A block read apart from the plug-in, so that a caller can apply it only
// once everything around it has been read.
struct CustomSettingsBlock {
    enum State { Absent, Complete, Damaged };
    State state = Absent;
    std::vector<std::pair<std::string, std::string>> entries; // in stored order
};

CustomSettingsBlock parseCustomSettings(BinaryDataReader& reader);
// Empties the plug-in's settings, stores the entries and, for a block that is
// not damaged, sends the custom-settings-changed event.
void applyCustomSettings(const CustomSettingsBlock& block, IPresetPlugin& plugin);
