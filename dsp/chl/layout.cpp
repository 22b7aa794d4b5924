/*
 * Answers questions about a fixed set of channel layouts from constant tables. A layout is an
 * index shared by kRows and kLayoutNames, and the simple accessors check it and then return a
 * count or a pointer into those tables. containsLayout and mapChannel compare two rows by their
 * speaker codes, while isSpeakerInSet needs no table because it decodes the azimuth and flag bits
 * of the code itself. Nothing here changes after start-up, so calls may come in any order and
 * callers own none of the returned pointers.
 */
#include "dsp/chl/layout.h"

namespace chl {

namespace {

// Entries past channels are zero-filled by the initialisers, and 0 is not a speaker code. speakers
// is indexed by channel, but order and groups are indexed by meter position.
struct LayoutRow {
    int32_t channels;
    int32_t speakers[kMaxChannels];
    // In 5.1 the order 0, 4, 1, 2, 3, 5 puts channel 4, the centre, between left and right.
    int32_t order[kMaxChannels];
    // In 5.1 the groups 0, 0, 0, 1, 1, 2 keep L, C and R together, then the two surrounds, then
    // the LFE.
    int32_t groups[kMaxChannels];
};

// Every layout lists its speakers in one common order, each left speaker
// immediately before its right partner.
const LayoutRow kRows[kLayoutCount] = {
    {1, {M}, {0}, {0}},
    {2, {L, R}, {0, 1}, {0, 0}},
    {3, {L, R, C}, {0, 2, 1}, {0, 0, 0}},
    {4, {L45, R45, Lsr, Rsr}, {0, 1, 2, 3}, {0, 0, 1, 1}},
    {4, {L, R, C, Cs}, {0, 2, 1, 3}, {0, 0, 0, 1}},
    {5, {L, R, Ls, Rs, C}, {0, 4, 1, 2, 3}, {0, 0, 0, 1, 1}},
    {6, {L, R, Ls, Rs, C, LFE}, {0, 4, 1, 2, 3, 5}, {0, 0, 0, 1, 1, 2}},
    {6, {L, R, Ls, Rs, C, Cs}, {0, 4, 1, 2, 5, 3}, {0, 0, 0, 1, 1, 1}},
    {7, {L, R, Ls, Rs, C, Cs, LFE}, {0, 4, 1, 2, 5, 3, 6}, {0, 0, 0, 1, 1, 1, 2}},
    {7, {L45, R45, Lc, Rc, Lsr, Rsr, C}, {0, 2, 6, 3, 1, 4, 5}, {0, 0, 0, 0, 0, 1, 1}},
    {7, {L, R, Lss, Rss, Lsr, Rsr, C}, {0, 6, 1, 2, 3, 4, 5}, {0, 0, 0, 1, 1, 2, 2}},
    {8, {L45, R45, Lc, Rc, Lsr, Rsr, C, LFE}, {0, 2, 6, 3, 1, 4, 5, 7}, {0, 0, 0, 0, 0, 1, 1, 2}},
    {8, {L, R, Lss, Rss, Lsr, Rsr, C, LFE}, {0, 6, 1, 2, 3, 4, 5, 7}, {0, 0, 0, 1, 1, 2, 2, 3}},
    {13,
     {L, R, Lc, Rc, Lss, Rss, Lsr, Rsr, Ltf, Rtf, Ltr, Rtr, C},
     {0, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
     {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
    {14,
     {L, R, Lc, Rc, Lss, Rss, Lsr, Rsr, Ltf, Rtf, Ltr, Rtr, C, LFE},
     {0, 12, 1, 2, 3, 4, 5, 6, 7, 13, 8, 9, 10, 11},
     {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6}},
    {15,
     {L, R, Lc, Rc, Lss, Rss, Lsr, Rsr, Ltf, Rtf, Lts, Rts, Ltr, Rtr, C},
     {0, 14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
     {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
    {16,
     {L, R, Lc, Rc, Lss, Rss, Lsr, Rsr, Ltf, Rtf, Lts, Rts, Ltr, Rtr, C, LFE},
     {0, 14, 1, 2, 3, 4, 5, 6, 7, 15, 8, 9, 10, 11, 12, 13},
     {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7, 7}},
    {8, {L, R, Ls, Rs, Lts, Rts, C, LFE}, {0, 6, 1, 2, 3, 7, 4, 5}, {0, 0, 0, 1, 1, 2, 3, 3}},
    {10, {L, R, Ls, Rs, Ltf, Rtf, Ltr, Rtr, C, LFE}, {0, 8, 1, 2, 3, 9, 4, 5, 6, 7}, {0, 0, 0, 1, 1, 2, 3, 3, 4, 4}},
    {9, {L, R, Lss, Rss, Lsr, Rsr, Lts, Rts, C}, {0, 8, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 1, 1, 2, 2, 3, 3}},
    {10, {L, R, Lss, Rss, Lsr, Rsr, Lts, Rts, C, LFE}, {0, 8, 1, 2, 3, 4, 5, 9, 6, 7}, {0, 0, 0, 1, 1, 2, 2, 3, 4, 4}},
    {11,
     {L, R, Lss, Rss, Lsr, Rsr, Ltf, Rtf, Ltr, Rtr, C},
     {0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9},
     {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
    {12,
     {L, R, Lss, Rss, Lsr, Rsr, Ltf, Rtf, Ltr, Rtr, C, LFE},
     {0, 10, 1, 2, 3, 4, 5, 11, 6, 7, 8, 9},
     {0, 0, 0, 1, 1, 2, 2, 3, 4, 4, 5, 5}},
    {13,
     {L, R, Lss, Rss, Lsr, Rsr, Ltf, Rtf, Lts, Rts, Ltr, Rtr, C},
     {0, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
     {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
    {14,
     {L, R, Lss, Rss, Lsr, Rsr, Ltf, Rtf, Lts, Rts, Ltr, Rtr, C, LFE},
     {0, 12, 1, 2, 3, 4, 5, 13, 6, 7, 8, 9, 10, 11},
     {0, 0, 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6}},
    {13,
     {L, R, Lw, Rw, Lss, Rss, Lsr, Rsr, Ltf, Rtf, Ltr, Rtr, C},
     {0, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
     {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
    {14,
     {L, R, Lw, Rw, Lss, Rss, Lsr, Rsr, Ltf, Rtf, Ltr, Rtr, C, LFE},
     {0, 12, 1, 2, 3, 4, 5, 6, 7, 13, 8, 9, 10, 11},
     {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6}},
    {15,
     {L, R, Lw, Rw, Lss, Rss, Lsr, Rsr, Ltf, Rtf, Lts, Rts, Ltr, Rtr, C},
     {0, 14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
     {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
    {16,
     {L, R, Lw, Rw, Lss, Rss, Lsr, Rsr, Ltf, Rtf, Lts, Rts, Ltr, Rtr, C, LFE},
     {0, 14, 1, 2, 3, 4, 5, 6, 7, 15, 8, 9, 10, 11, 12, 13},
     {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7, 7}},
};

// Runs parallel to kRows, so a layout must sit at the same index in both. The order is fixed
// beyond that: containsLayout and mapChannel test literal indices, which an insertion in the
// middle would shift.
const char* const kLayoutNames[kLayoutCount] = {
    "Mono",
    "Stereo",
    "LCR",
    "Quadraphonic",
    "LCRS",
    "5.0",
    "5.1",
    "6.0",
    "6.1",
    "7.0 SDSS",
    "7.0 DTS",
    "7.1 SDSS",
    "7.1 DTS",
    "9.0.4 ITU",
    "9.1.4 ITU",
    "9.0.6 ITU",
    "9.1.6 ITU",
    "5.1.2 Dolby Atmos",
    "5.1.4 Dolby Atmos",
    "7.0.2 Dolby Atmos",
    "7.1.2 Dolby Atmos",
    "7.0.4 Dolby Atmos",
    "7.1.4 Dolby Atmos",
    "7.0.6 Dolby Atmos",
    "7.1.6 Dolby Atmos",
    "9.0.4 Dolby Atmos",
    "9.1.4 Dolby Atmos",
    "9.0.6 Dolby Atmos",
    "9.1.6 Dolby Atmos",
};

// Indexed by SpeakerSet. The null entry is HeightSpeakers, which kSpeakerSetListOrder leaves out
// too.
const char* const kSetLabels[kSpeakerSetCount] = {
    "All Speakers",
    "All (excl. LFE)",
    nullptr,
    "L/C/R (Front + Center)",
    "LFE",
    "Center",
    "L/R (Front)",
    "Lc/Rc (Front Center)",
    "Lw/Rw (Wide)",
    "Lss/Rss (Surround Side)",
    "Ls/Rs (Surround)",
    "Lsr/Rsr (Surround Rear)",
    "Cs or S (Center Surround)",
    "Ltf/Rtf (Top Surround Front)",
    "Lts/Rts (Top Surround)",
    "Ltr/Rtr (Top Surround Rear)",
};

bool valid(Layout layout) { return layout >= 0 && layout < kLayoutCount; }

// Returns the channel that carries exactly this code, or -1. The search stops at the row's channel
// count, so the zero padding is never compared.
int32_t indexOf(const LayoutRow& row, int32_t code) {
    for (int32_t k = 0; k < row.channels; ++k)
        if (row.speakers[k] == code) return k;
    return -1;
}

// No speaker falls into more than one of lfe, centre and height, so subtracting all three from
// channels leaves the paired speakers at ear level. For 5.1.4 that is 10 - 1 - 1 - 4 = 4.
struct SpeakerCounts {
    int32_t lfe = 0, centre = 0, height = 0, channels = 0;
};

SpeakerCounts countSpeakers(const LayoutRow& row) {
    SpeakerCounts c;
    c.channels = row.channels;
    for (int32_t k = 0; k < row.channels; ++k) {
        const int32_t s = row.speakers[k];
        if (s & kLfeBit) ++c.lfe;
        if (s == C || s == Cs) ++c.centre;
        if (s & kHeight) ++c.height;
    }
    return c;
}

} // namespace

// The extern declaration in the header is what gives this const array external linkage; without it
// the array would be private to this file.
const int32_t kSpeakerSetListOrder[kOfferedSpeakerSetCount] = {0, 1, 4, 5, 6, 7, 9, 10, 11, 12, 14, 3, 8, 13, 15};

int32_t channelCount(Layout layout) { return valid(layout) ? kRows[layout].channels : 0; }

const char* layoutName(Layout layout) { return valid(layout) ? kLayoutNames[layout] : nullptr; }

const int32_t* speakerCodes(Layout layout) { return valid(layout) ? kRows[layout].speakers : nullptr; }

const int32_t* displayOrder(Layout layout) { return valid(layout) ? kRows[layout].order : nullptr; }

const int32_t* displayGroups(Layout layout) { return valid(layout) ? kRows[layout].groups : nullptr; }

bool containsLayout(Layout inner, Layout outer) {
    // This comes before the index checks, so mono and stereo give true even when outer is -1.
    if (inner == 0 || inner == 1) return true;
    if (!valid(inner) || !valid(outer)) return false;
    const LayoutRow& in = kRows[inner];
    const LayoutRow& out = kRows[outer];
    // The strict comparison keeps a layout from fitting in itself or in another of the same size,
    // such as 7.0 SDSS in 7.0 DTS.
    if (in.channels < out.channels) {
        // One forward pass: the common speaker order lets each search resume
        // after the previous match.
        int32_t from = 0;
        bool all = true;
        // For LCR in 5.1, L matches at 0, R at 1 and C at 4, so it fits. LCRS in 5.1 fails because
        // Cs is not found.
        for (int32_t i = 0; i < in.channels && all; ++i) {
            int32_t k = from;
            while (k < out.channels && out.speakers[k] != in.speakers[i]) ++k;
            if (k == out.channels)
                all = false;
            else
                from = k + 1;
        }
        if (all) return true;
    }
    // 5.1.2 in 7.1.4 fails the pass above, since Ls is absent there, but fits by counts: 8
    // channels against 12, 4 ear-level paired speakers against 6, 2 heights against 4 and one LFE
    // each. Outer starts at 18 because layout 17 has 8 channels, the fewest in this range, and so
    // cannot be larger than any inner.
    if (inner >= 17 && outer >= 18) {
        // Immersive layouts: compare bed, height and LFE counts.
        const SpeakerCounts a = countSpeakers(in);
        const SpeakerCounts b = countSpeakers(out);
        return a.channels < b.channels &&
               b.channels - b.lfe - b.centre - b.height >= a.channels - a.lfe - a.centre - a.height &&
               b.height >= a.height && b.lfe >= a.lfe;
    }
    return false;
}

// Looks the source speaker up in the destination row and returns the caller's value for that
// channel, not the channel itself. The centre of 5.1, channel 4, is channel 6 in 7.1 DTS, so the
// result is values[6].
int32_t mapChannel(Layout destination, Layout source, int32_t sourceChannel, const int32_t values[kMaxChannels]) {
    if (!valid(destination) || !valid(source) || sourceChannel < 0 || sourceChannel >= kRows[source].channels)
        return -1;
    const LayoutRow& src = kRows[source];
    const LayoutRow& dst = kRows[destination];
    const int32_t s = src.speakers[sourceChannel];
    // Mono's code M matches no speaker of the other layouts, so the lookup below would find
    // nothing. A source with a centre feeds mono from that channel alone, while stereo and
    // quadraphonic feed it from their front pair. The result is 0 itself, without reading values.
    if (destination == 0) {
        if (s == C && (source == 2 || source >= 4)) return 0;
        if ((source == 1 || source == 3) && (s == L || s == R || s == L45 || s == R45)) return 0;
        return -1;
    }
    const int32_t k = indexOf(dst, s);
    if (k >= 0) return values[k];
    // Top front and top rear fold into the top surround pair of a layout
    // that has one, unless the source carries its own.
    if (s == Ltf || s == Ltr) {
        // From 7.1.4 to 7.1.2, Ltf and Ltr both end up at Lts, channel 6, and return values[6].
        // From 7.1.6 they return -1, because that layout's own Lts already takes the place.
        if (indexOf(src, Lts) >= 0) return -1;
        const int32_t t = indexOf(dst, Lts);
        return t >= 0 ? values[t] : -1;
    }
    if (s == Rtf || s == Rtr) {
        if (indexOf(src, Rts) >= 0) return -1;
        const int32_t t = indexOf(dst, Rts);
        return t >= 0 ? values[t] : -1;
    }
    // Nothing else is folded: Ls of 5.1 gives -1 for 7.1 DTS, which has Lss and Lsr but no Ls.
    return -1;
}

// Splits the code into azimuth and flags, settles the sets that depend on flags, then matches the
// ear-level pairs by azimuth alone. Left and right are not told apart, as a set takes both. Ltf,
// 0x222D, decodes to azimuth 45 with the height flag. M has azimuth 0 but no centre bit, so it
// belongs only to the first two sets.
bool isSpeakerInSet(int32_t code, int32_t set) {
    const int32_t a = code & 0xFF;
    const bool height = (code & kHeight) != 0;
    const bool centre = (code & kCentreBit) != 0;
    const bool lfe = (code & kLfeBit) != 0;
    switch (set) {
        case AllSpeakers:
            return true;
        case AllExceptLfe:
            return !lfe;
        case HeightSpeakers:
            return height;
        case LfeOnly:
            return lfe;
        case FrontAndCentre:
            // The azimuth test keeps out Cs, which has the centre bit at 180, and the height test
            // keeps out Ltf and Rtf, which share 45 with L45 and R45.
            return !height && ((centre && a == 0) || a == 30 || a == 45);
        case CentreOnly:
            return centre && a == 0;
        case CentreSurround:
            return centre && a == 180;
        case TopFront:
            return height && a == 45;
        case TopSurround:
            return height && a == 90;
        case TopRear:
            return height && a == 135;
        default:
            break;
    }
    // Height speakers reuse the azimuths 45, 90 and 135, so without this line Ltf would count as
    // Front and Lts as SurroundSide.
    if (height) return false;
    switch (a) {
        case 22:
            return set == FrontCentre;
        case 30:
        // Both angles are the front pair: some layouts carry L and R at 30, others L45 and R45.
        case 45:
            return set == Front;
        case 60:
            return set == Wide;
        case 90:
            return set == SurroundSide;
        case 110:
            return set == Surround;
        case 135:
            return set == SurroundRear;
        // Azimuths 0 and 180 end here, so M, C, Cs and LFE are in none of the paired sets.
        default:
            return false;
    }
}

const char* speakerSetLabel(int32_t set) { return set >= 0 && set < kSpeakerSetCount ? kSetLabels[set] : nullptr; }

} // namespace chl
