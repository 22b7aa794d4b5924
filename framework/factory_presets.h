// The list of the factory preset files the product ships inside its
// documents archive, each with the Adler-32 checksum of the file as shipped.
// A preset file that still has its shipped bytes is recognised by it and may
// be replaced by a newer version; one the user changed is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FactoryPresetEntry {
    FactoryPresetEntry(const char* path, const uint32_t* checksumIn) : relativePath(path), checksum(*checksumIn) {}

    std::string relativePath; // category + "/" + name + ".mkp", below the preset folder
    uint32_t checksum;        // zlib's Adler-32 of the whole file, from 1
};

// One row of a product's factory preset table (generated at build time from
// the shipped files, ordered by path without extension, ignoring case).
struct FactoryPresetTableRow {
    const char* relativePath;
    uint32_t checksum;
};

// The process-wide list; empty until the product hands over its table.
const std::vector<FactoryPresetEntry>& factoryPresetList();
// Replaces the process-wide list with a copy of [begin, end); on failure the
// partly built copy is dropped before the failure passes on.
void copyFactoryPresetList(const FactoryPresetEntry* begin, const FactoryPresetEntry* end);
// The product's hand-over when its library loads: the rows in table order
// become entries of a temporary list, which is copied into the process-wide one.
void registerFactoryPresetTable(const FactoryPresetTableRow* rows, size_t count);

// Adler-32 of a file's bytes as zlib computes it (starting from 1).
uint32_t fileAdler32(const std::string& bytes);
// Deletes every listed file below the folder ('\'-terminated or not) whose
// bytes are still the shipped ones; returns how many went. Missing files and
// changed files are left alone.
int deleteUnchangedFactoryPresets(const std::string& presetFolder);
