// The channel layouts the system processes, their speakers, and the speaker
// sets that a band can apply to.
#pragma once

#include <cstdint>

namespace chl {

// Index of one of the layouts (0 mono ... 28 9.1.6); -1 means no layout.
using Layout = int32_t;

constexpr int32_t kLayoutCount = 29;
constexpr int32_t kMaxChannels = 16;

// Speaker codes: azimuth in degrees in the low byte, then the flags below.
enum SpeakerBits : int32_t {
    kMedian = 0x100, // on the median plane (mono, centre, LFE)
    kLeft = 0x200,
    kRight = 0x400,
    kCentreBit = 0x800,
    kLfeBit = 0x1000,
    kHeight = 0x2000
};

enum Speaker : int32_t {
    M = 0x100,
    L = 0x21E,
    R = 0x41E,
    L45 = 0x22D,
    R45 = 0x42D,
    Lc = 0x216,
    Rc = 0x416,
    Lw = 0x23C,
    Rw = 0x43C,
    Lss = 0x25A,
    Rss = 0x45A,
    Ls = 0x26E,
    Rs = 0x46E,
    Lsr = 0x287,
    Rsr = 0x487,
    C = 0x900,
    Cs = 0x9B4,
    LFE = 0x1100,
    Ltf = 0x222D,
    Rtf = 0x242D,
    Lts = 0x225A,
    Rts = 0x245A,
    Ltr = 0x2287,
    Rtr = 0x2487
};

// The speaker set a band applies to.
enum SpeakerSet : int32_t {
    AllSpeakers = 0,
    AllExceptLfe = 1,
    HeightSpeakers = 2, // not offered to the user
    FrontAndCentre = 3,
    LfeOnly = 4,
    CentreOnly = 5,
    Front = 6,
    FrontCentre = 7,
    Wide = 8,
    SurroundSide = 9,
    Surround = 10,
    SurroundRear = 11,
    CentreSurround = 12,
    TopFront = 13,
    TopSurround = 14,
    TopRear = 15
};

constexpr int32_t kSpeakerSetCount = 16;
constexpr int32_t kOfferedSpeakerSetCount = 15;

// Number of channels; 0 for -1 or an unknown index.
int32_t channelCount(Layout layout);
// The name the host adapters show for a layout ("Mono" ... "9.1.6 Dolby
// Atmos"), or null for an unknown index.
const char* layoutName(Layout layout);
// The 16 speaker codes of a layout in the system's channel order (0 past its
// channel count), or null for an unknown index.
const int32_t* speakerCodes(Layout layout);
// For each meter position, the channel shown there (16 entries).
const int32_t* displayOrder(Layout layout);
// For each meter position, its group number (16 entries).
const int32_t* displayGroups(Layout layout);

// Whether inner's speakers fit in outer. Mono and stereo fit everywhere;
// no other layout fits in itself.
bool containsLayout(Layout inner, Layout outer);
// The entry of `values` for the destination channel that carries the same
// speaker as the source channel, or -1. For two different layouts.
int32_t mapChannel(Layout destination, Layout source, int32_t sourceChannel, const int32_t values[kMaxChannels]);
bool isSpeakerInSet(int32_t speakerCode, int32_t set);

// The text the band speaker parameter shows for a set, or null for a set
// that is not offered.
const char* speakerSetLabel(int32_t set);
// The sets in the order the band speaker parameter lists them.
extern const int32_t kSpeakerSetListOrder[kOfferedSpeakerSetCount];

} // namespace chl
