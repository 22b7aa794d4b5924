/*
 * Translates between the host's stem formats and the plug-in's layout numbers, and holds the
 * channel orders and meter descriptions. A layout number is a row's index in kAaxLayouts, so
 * moving a row changes what that number means to its users. The lookups answer input they can't
 * match with -1, the no-format marker or 0, and callers test for those values.
 */
#include "adapters/aax/aax_layouts.h"

#include "adapters/aax/aax_host.h"

// Where a row has a stem format, its low 16 bits equal the channel count, as in 0x50005 with 5. In
// that row plug-in channel 1 uses host buffer 2 and channel 4 uses host buffer 1. Rows 13 to 16
// have no host format, and their orders are all zeros.
const AaxLayoutRow kAaxLayouts[kAaxLayoutCount] = {
    {0x1u, 1, {0}},
    {0x10002u, 2, {0, 1}},
    {0x20003u, 3, {0, 2, 1}},
    {0x40004u, 4, {0, 1, 2, 3}},
    {0x30004u, 4, {0, 2, 1, 3}},
    {0x50005u, 5, {0, 2, 3, 4, 1}},
    {0x60006u, 6, {0, 2, 3, 4, 1, 5}},
    {0x70006u, 6, {0, 2, 3, 5, 1, 4}},
    {0x80007u, 7, {0, 2, 3, 5, 1, 4, 6}},
    {0x90007u, 7, {0, 4, 1, 3, 5, 6, 2}},
    {0xB0007u, 7, {0, 2, 3, 4, 5, 6, 1}},
    {0xA0008u, 8, {0, 4, 1, 3, 5, 6, 2, 7}},
    {0xC0008u, 8, {0, 2, 3, 4, 5, 6, 1, 7}},
    {kAaxNoStemFormat, 13, {}},
    {kAaxNoStemFormat, 14, {}},
    {kAaxNoStemFormat, 15, {}},
    {kAaxNoStemFormat, 16, {}},
    {0x160008u, 8, {0, 2, 3, 4, 6, 7, 1, 5}},
    {0x18000Au, 10, {0, 2, 3, 4, 6, 7, 8, 9, 1, 5}},
    {0x140009u, 9, {0, 2, 3, 4, 5, 6, 7, 8, 1}},
    {0xD000Au, 10, {0, 2, 3, 4, 5, 6, 8, 9, 1, 7}},
    {0x19000Bu, 11, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1}},
    {0x1A000Cu, 12, {0, 2, 3, 4, 5, 6, 8, 9, 10, 11, 1, 7}},
    {0x23000Du, 13, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1}},
    {0x24000Eu, 14, {0, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 1, 7}},
    {0x1B000Du, 13, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1}},
    {0x1C000Eu, 14, {0, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 1, 9}},
    {0x1D000Fu, 15, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1}},
    {0x1E0010u, 16, {0, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 1, 9}},
};

int32_t aaxLayoutFromStemFormat(uint32_t format) {
    // The no-format marker names no host format, even though rows carry it.
    if (format == kAaxNoStemFormat) return -1;
    for (int32_t i = 0; i < kAaxLayoutCount; ++i)
        if (kAaxLayouts[i].stemFormat == format) return i;
    return -1;
}

// Rows 13 to 16 also give the marker, so that result doesn't prove the index was out of range.
uint32_t aaxStemFormat(int32_t layout) {
    return layout >= 0 && layout < kAaxLayoutCount ? kAaxLayouts[layout].stemFormat : kAaxNoStemFormat;
}

int32_t aaxLayoutChannels(int32_t layout) {
    return layout >= 0 && layout < kAaxLayoutCount ? kAaxLayouts[layout].channels : 0;
}

const AaxMeterRow kAaxMeters[3] = {
    {aaxFourCC("mtGC"), "Gain Reduction", 2},
    {aaxFourCC("mtIN"), "Input Level", 0},
    {aaxFourCC("mtOU"), "Output Level", 1},
};
