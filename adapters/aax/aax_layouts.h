// The 29 channel layouts as the AAX host names them: stem format and, per
// channel of the plug-in's own order, the host buffer that carries it.
#pragma once

#include <cstdint>

constexpr uint32_t kAaxNoStemFormat = 0xFF9C0000u;
constexpr uint32_t kAaxStemMono = 0x1u;
constexpr uint32_t kAaxStemStereo = 0x10002u;
constexpr int32_t kAaxLayoutCount = 29;

struct AaxLayoutRow {
    uint32_t stemFormat;
    int32_t channels;
    int32_t hostOrder[16];
};

extern const AaxLayoutRow kAaxLayouts[kAaxLayoutCount];

// The row whose stem format equals `format`, or -1.
int32_t aaxLayoutFromStemFormat(uint32_t format);
// The stem format of a layout index; kAaxNoStemFormat outside the table.
uint32_t aaxStemFormat(int32_t layout);
// Channel count of a layout index; 0 outside the table.
int32_t aaxLayoutChannels(int32_t layout);

// Host meters by meter index: gain reduction, input, output.
struct AaxMeterRow {
    uint32_t id;
    const char* name;
    int32_t type;
};
extern const AaxMeterRow kAaxMeters[3];
