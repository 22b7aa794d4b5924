// Channel layouts: the layout table, containment, channel mapping, speaker sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/chl/layout.h"

namespace {

using namespace chl;

// Expected speaker codes, keyed by the short names used in the tables below. The two codes of a
// left/right pair differ only in bits 0x200 and 0x400, as in L 0x21E and R 0x41E; the pairing
// check in the first test relies on this. Look names up with at(), which throws on a misspelt
// name, whereas operator[] would not even compile on this const map.
const std::map<std::string, int32_t> kCodes = {
    {"M", 0x100},    {"L", 0x21E},    {"R", 0x41E},    {"L45", 0x22D},  {"R45", 0x42D},  {"Lc", 0x216},
    {"Rc", 0x416},   {"Lw", 0x23C},   {"Rw", 0x43C},   {"Lss", 0x25A},  {"Rss", 0x45A},  {"Ls", 0x26E},
    {"Rs", 0x46E},   {"Lsr", 0x287},  {"Rsr", 0x487},  {"C", 0x900},    {"Cs", 0x9B4},   {"LFE", 0x1100},
    {"Ltf", 0x222D}, {"Rtf", 0x242D}, {"Lts", 0x225A}, {"Rts", 0x245A}, {"Ltr", 0x2287}, {"Rtr", 0x2487},
};

// One expected layout, with its lists kept as space-separated text that words() and numbers()
// split. A row's position in kTable is the layout number the tests pass in, so rows must not be
// reordered.
struct Row {
    const char* name;
    int32_t channels;
    // Speaker names in channel order: the k-th word is the speaker that channel k feeds, and each
    // must be a key of kCodes.
    const char* speakers;
    // Channel indices listed by display position. For 5.1, "0 4 1 2 3 5" picks from L R Ls Rs C
    // LFE and so shows L C R Ls Rs LFE.
    const char* order;
    // Group numbers, indexed by display position and not by channel. For 5.1, "0 0 0 1 1 2" puts L
    // C R in group 0, Ls Rs in group 1 and LFE in group 2.
    const char* groups;
};

// The expected table of every channel layout (name, channel count, speakers,
// channel order, speaker groups), written out by hand apart from the code's
// own tables, so that a slip in either shows.
const Row kTable[kLayoutCount] = {
    {"Mono", 1, "M", "0", "0"},
    {"Stereo", 2, "L R", "0 1", "0 0"},
    {"LCR", 3, "L R C", "0 2 1", "0 0 0"},
    {"Quadraphonic", 4, "L45 R45 Lsr Rsr", "0 1 2 3", "0 0 1 1"},
    {"LCRS", 4, "L R C Cs", "0 2 1 3", "0 0 0 1"},
    {"5.0", 5, "L R Ls Rs C", "0 4 1 2 3", "0 0 0 1 1"},
    {"5.1", 6, "L R Ls Rs C LFE", "0 4 1 2 3 5", "0 0 0 1 1 2"},
    {"6.0", 6, "L R Ls Rs C Cs", "0 4 1 2 5 3", "0 0 0 1 1 1"},
    {"6.1", 7, "L R Ls Rs C Cs LFE", "0 4 1 2 5 3 6", "0 0 0 1 1 1 2"},
    {"7.0 SDSS", 7, "L45 R45 Lc Rc Lsr Rsr C", "0 2 6 3 1 4 5", "0 0 0 0 0 1 1"},
    {"7.0 DTS", 7, "L R Lss Rss Lsr Rsr C", "0 6 1 2 3 4 5", "0 0 0 1 1 2 2"},
    {"7.1 SDSS", 8, "L45 R45 Lc Rc Lsr Rsr C LFE", "0 2 6 3 1 4 5 7", "0 0 0 0 0 1 1 2"},
    {"7.1 DTS", 8, "L R Lss Rss Lsr Rsr C LFE", "0 6 1 2 3 4 5 7", "0 0 0 1 1 2 2 3"},
    {"9.0.4 ITU", 13, "L R Lc Rc Lss Rss Lsr Rsr Ltf Rtf Ltr Rtr C", "0 12 1 2 3 4 5 6 7 8 9 10 11",
     "0 0 0 1 1 2 2 3 3 4 4 5 5"},
    {"9.1.4 ITU", 14, "L R Lc Rc Lss Rss Lsr Rsr Ltf Rtf Ltr Rtr C LFE", "0 12 1 2 3 4 5 6 7 13 8 9 10 11",
     "0 0 0 1 1 2 2 3 3 4 5 5 6 6"},
    {"9.0.6 ITU", 15, "L R Lc Rc Lss Rss Lsr Rsr Ltf Rtf Lts Rts Ltr Rtr C", "0 14 1 2 3 4 5 6 7 8 9 10 11 12 13",
     "0 0 0 1 1 2 2 3 3 4 4 5 5 6 6"},
    {"9.1.6 ITU", 16, "L R Lc Rc Lss Rss Lsr Rsr Ltf Rtf Lts Rts Ltr Rtr C LFE",
     "0 14 1 2 3 4 5 6 7 15 8 9 10 11 12 13", "0 0 0 1 1 2 2 3 3 4 5 5 6 6 7 7"},
    {"5.1.2 Dolby Atmos", 8, "L R Ls Rs Lts Rts C LFE", "0 6 1 2 3 7 4 5", "0 0 0 1 1 2 3 3"},
    {"5.1.4 Dolby Atmos", 10, "L R Ls Rs Ltf Rtf Ltr Rtr C LFE", "0 8 1 2 3 9 4 5 6 7", "0 0 0 1 1 2 3 3 4 4"},
    {"7.0.2 Dolby Atmos", 9, "L R Lss Rss Lsr Rsr Lts Rts C", "0 8 1 2 3 4 5 6 7", "0 0 0 1 1 2 2 3 3"},
    {"7.1.2 Dolby Atmos", 10, "L R Lss Rss Lsr Rsr Lts Rts C LFE", "0 8 1 2 3 4 5 9 6 7", "0 0 0 1 1 2 2 3 4 4"},
    {"7.0.4 Dolby Atmos", 11, "L R Lss Rss Lsr Rsr Ltf Rtf Ltr Rtr C", "0 10 1 2 3 4 5 6 7 8 9",
     "0 0 0 1 1 2 2 3 3 4 4"},
    {"7.1.4 Dolby Atmos", 12, "L R Lss Rss Lsr Rsr Ltf Rtf Ltr Rtr C LFE", "0 10 1 2 3 4 5 11 6 7 8 9",
     "0 0 0 1 1 2 2 3 4 4 5 5"},
    {"7.0.6 Dolby Atmos", 13, "L R Lss Rss Lsr Rsr Ltf Rtf Lts Rts Ltr Rtr C", "0 12 1 2 3 4 5 6 7 8 9 10 11",
     "0 0 0 1 1 2 2 3 3 4 4 5 5"},
    {"7.1.6 Dolby Atmos", 14, "L R Lss Rss Lsr Rsr Ltf Rtf Lts Rts Ltr Rtr C LFE", "0 12 1 2 3 4 5 13 6 7 8 9 10 11",
     "0 0 0 1 1 2 2 3 4 4 5 5 6 6"},
    {"9.0.4 Dolby Atmos", 13, "L R Lw Rw Lss Rss Lsr Rsr Ltf Rtf Ltr Rtr C", "0 12 1 2 3 4 5 6 7 8 9 10 11",
     "0 0 0 1 1 2 2 3 3 4 4 5 5"},
    {"9.1.4 Dolby Atmos", 14, "L R Lw Rw Lss Rss Lsr Rsr Ltf Rtf Ltr Rtr C LFE", "0 12 1 2 3 4 5 6 7 13 8 9 10 11",
     "0 0 0 1 1 2 2 3 3 4 5 5 6 6"},
    {"9.0.6 Dolby Atmos", 15, "L R Lw Rw Lss Rss Lsr Rsr Ltf Rtf Lts Rts Ltr Rtr C",
     "0 14 1 2 3 4 5 6 7 8 9 10 11 12 13", "0 0 0 1 1 2 2 3 3 4 4 5 5 6 6"},
    {"9.1.6 Dolby Atmos", 16, "L R Lw Rw Lss Rss Lsr Rsr Ltf Rtf Lts Rts Ltr Rtr C LFE",
     "0 14 1 2 3 4 5 6 7 15 8 9 10 11 12 13", "0 0 0 1 1 2 2 3 3 4 5 5 6 6 7 7"},
};

// Splits on whitespace, so an empty string yields an empty vector; the speaker set test uses that
// for sets without members.
std::vector<std::string> words(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::vector<int32_t> numbers(const char* text) {
    std::vector<int32_t> out;
    for (const std::string& w : words(text)) out.push_back(std::stoi(w));
    return out;
}

// Finds a channel by comparing speaker codes, and returns -1 when the layout lacks the speaker. An
// invalid layout also ends in -1: its channel count is 0, so the loop never reads the null code
// pointer.
int32_t channelOf(Layout layout, const char* speaker) {
    const int32_t* codes = speakerCodes(layout);
    for (int32_t k = 0; k < channelCount(layout); ++k)
        if (codes[k] == kCodes.at(speaker)) return k;
    return -1;
}

// Layout by layout, compares names, counts, codes and display data with kTable, then checks rules
// that hold whatever the rows say. The ASSERT checks guard later indexing, and a failing one ends
// the whole test, leaving the remaining layouts unchecked.
TEST(LayoutTest, TableMatchesTheDocumentedLayouts) {
    const int32_t counts[kLayoutCount] = {1,  2,  3, 4,  4, 5,  6,  6,  7,  7,  7,  8,  8,  13, 14,
                                          15, 16, 8, 10, 9, 10, 11, 12, 13, 14, 13, 14, 15, 16};
    // The loop variable serves both as layout number and as row index, which is why kTable has to
    // follow the layout numbering.
    for (Layout l = 0; l < kLayoutCount; ++l) {
        SCOPED_TRACE(l);
        const Row& row = kTable[l];
        ASSERT_EQ(channelCount(l), counts[l]);
        ASSERT_EQ(channelCount(l), row.channels);
        EXPECT_STREQ(layoutName(l), row.name);
        const std::vector<std::string> names = words(row.speakers);
        const std::vector<int32_t> order = numbers(row.order), groups = numbers(row.groups);
        ASSERT_EQ(static_cast<int32_t>(names.size()), row.channels);
        // Runs past the layout's own channels on purpose: unused code slots up to kMaxChannels
        // must read 0. Display order and groups are compared only for channels in use.
        for (int32_t k = 0; k < kMaxChannels; ++k) {
            const bool used = k < row.channels;
            EXPECT_EQ(speakerCodes(l)[k], used ? kCodes.at(names[static_cast<size_t>(k)]) : 0) << k;
            if (used) {
                EXPECT_EQ(displayOrder(l)[k], order[static_cast<size_t>(k)]) << k;
                EXPECT_EQ(displayGroups(l)[k], groups[static_cast<size_t>(k)]) << k;
            }
        }
        // Every channel appears once in the display order.
        std::vector<bool> shown(static_cast<size_t>(row.channels));
        // With as many positions as channels, all flags end up set only if no index repeats. A
        // repeated index leaves some other flag false and lowers the count, and an index out of
        // range makes at() throw.
        for (int32_t k = 0; k < row.channels; ++k) shown.at(static_cast<size_t>(displayOrder(l)[k])) = true;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), true), row.channels);

        // Each left speaker is stored immediately before its right partner.
        const int32_t* codes = speakerCodes(l);
        for (int32_t k = 0; k < row.channels; ++k) {
            // Swapping the left bit for the right one must give the next code, as 0x21E gives
            // 0x41E. The bound is asserted first because a left speaker in the last channel would
            // have no partner to read.
            if (codes[k] & kLeft) {
                ASSERT_LT(k + 1, row.channels);
                EXPECT_EQ(codes[k + 1], (codes[k] & ~kLeft) | kRight) << k;
            }
            // The reverse direction catches a right speaker with no left one before it, which the
            // check above cannot notice.
            if (codes[k] & kRight) {
                ASSERT_GT(k, 0);
                EXPECT_TRUE(codes[k - 1] & kLeft) << k;
            }
        }
    }
    EXPECT_EQ(channelCount(-1), 0);
    // 29 is the first number past the last layout, so these literals have to move when a layout is
    // added.
    EXPECT_EQ(channelCount(29), 0);
    EXPECT_EQ(speakerCodes(-1), nullptr);
    EXPECT_EQ(layoutName(-1), nullptr);
    EXPECT_EQ(layoutName(29), nullptr);
}

// Covers two ways to fit: every inner speaker present in the outer layout, or, for the higher
// layout numbers, a comparison by counting. 5.1.2 in 7.1.4 needs the second, since Ls and Rs are
// not among the 7.1.4 speakers. 5.1.4 and 7.1.2 both have 10 channels, yet the former does not fit
// because it has four height speakers against two.
TEST(LayoutTest, Containment) {
    struct {
        Layout inner, outer;
        bool fits;
    } cases[] = {
        {0, 0, true},    {1, 1, true},   {0, 28, true},   {1, 3, true}, // mono and stereo fit everywhere
        {6, 12, false},                                                 // 5.1 surrounds at 110 deg are not in 7.1
        {2, 5, true},                                                   // LCR in 5.0
        {5, 6, true},    {6, 6, false},  {12, 12, false},               // never in itself
        {3, 11, true},                                                  // quad in 7.1 SDDS
        {17, 22, true},                                                 // 5.1.2 in 7.1.4 by counting
        {22, 18, false},                                                // fewer channels
        {18, 20, false},                                                // 5.1.4 has more height speakers than 7.1.2
        {19, 20, true},                                                 // 7.0.2 in 7.1.2 by speakers
        {16, 28, false}, // Lc/Rc are not in the Lw/Rw layouts, and 16 is below the counting range
        {17, 16, false}, // counting needs outer >= 18
        {13, 14, true},  {25, 26, true}, {21, 23, true},  {-1, 5, false}, {5, -1, false},
    };
    for (auto c : cases) EXPECT_EQ(containsLayout(c.inner, c.outer), c.fits) << c.inner << " in " << c.outer;
}

// Each case names a source speaker, and the expected result is the entry of values at the matching
// destination channel. Lss is channel 4 in layout 13 but channel 2 in layout 12, hence 102. Ltf
// and Ltr of 7.1.4 both land on Lts of 5.1.2, channel 4, giving 104.
TEST(LayoutTest, ChannelMapping) {
    int32_t values[kMaxChannels];
    // Starting at 100 keeps mapped values distinct from channel indices and from the plain 0
    // expected for mono. There C maps when the source has it, and then L gives -1; from stereo,
    // both L and R map.
    for (int32_t k = 0; k < kMaxChannels; ++k) values[k] = 100 + k;
    struct {
        Layout destination, source;
        const char* speaker;
        int32_t expected;
    } cases[] = {
        {1, 6, "L", 100},     {1, 6, "R", 101},     {1, 6, "Ls", -1},     {1, 6, "C", -1},      {1, 6, "LFE", -1},
        {0, 6, "C", 0},       {0, 1, "L", 0},       {0, 1, "R", 0},       {0, 3, "L45", 0},     {0, 3, "Lsr", -1},
        {0, 6, "L", -1},      {0, 6, "LFE", -1},    {17, 22, "Ltf", 104}, {17, 22, "Ltr", 104}, {17, 22, "Rtf", 105},
        {17, 22, "Rtr", 105}, {17, 22, "C", 106},   {17, 22, "Lss", -1},  {18, 17, "Lts", -1}, // no fallback downwards
        {18, 23, "Ltf", 104},                                                                  // found directly
        {17, 23, "Ltf", -1}, // the source has its own Lts
        {17, 23, "Lts", 104}, {12, 13, "Lss", 102},
    };
    for (auto c : cases) {
        const int32_t ch = channelOf(c.source, c.speaker);
        // Stops on a case whose speaker is not in its source layout, so that the -1 from channelOf
        // is never passed on as a channel.
        ASSERT_GE(ch, 0) << c.speaker;
        EXPECT_EQ(mapChannel(c.destination, c.source, ch, values), c.expected)
            << c.speaker << " of " << c.source << " into " << c.destination;
    }
    // 5.1 has channels 0 to 5, so 6 is the first invalid index.
    EXPECT_EQ(mapChannel(1, 6, 6, values), -1); // past the channel count
    EXPECT_EQ(mapChannel(1, -1, 0, values), -1);
}

// Tests every speaker against every set, so wrongly included speakers fail as well as missing
// ones. M belongs only to the first two sets, while C is in both FrontAndCentre and CentreOnly.
// The numbers 16 and -1 lie outside the sets and must match nothing.
TEST(LayoutTest, SpeakerSets) {
    // Expected members of each set among all speaker names.
    struct {
        int32_t set;
        const char* members;
    } sets[] = {
        {AllSpeakers, "M L R L45 R45 Lc Rc Lw Rw Lss Rss Ls Rs Lsr Rsr C Cs LFE Ltf Rtf Lts Rts Ltr Rtr"},
        {AllExceptLfe, "M L R L45 R45 Lc Rc Lw Rw Lss Rss Ls Rs Lsr Rsr C Cs Ltf Rtf Lts Rts Ltr Rtr"},
        {HeightSpeakers, "Ltf Rtf Lts Rts Ltr Rtr"},
        {FrontAndCentre, "L R L45 R45 C"},
        {LfeOnly, "LFE"},
        {CentreOnly, "C"},
        {Front, "L R L45 R45"},
        {FrontCentre, "Lc Rc"},
        {Wide, "Lw Rw"},
        {SurroundSide, "Lss Rss"},
        {Surround, "Ls Rs"},
        {SurroundRear, "Lsr Rsr"},
        {CentreSurround, "Cs"},
        {TopFront, "Ltf Rtf"},
        {TopSurround, "Lts Rts"},
        {TopRear, "Ltr Rtr"},
        {16, ""},
        {-1, ""},
    };
    for (auto s : sets) {
        const std::vector<std::string> members = words(s.members);
        for (const auto& [name, code] : kCodes) {
            const bool expected = std::find(members.begin(), members.end(), name) != members.end();
            EXPECT_EQ(isSpeakerInSet(code, s.set), expected) << name << " in set " << s.set;
        }
    }
}

// The array index is the set number. Set 2 has no label, and it is also the one set absent from
// the expected list order at the end.
TEST(LayoutTest, SpeakerSetLabels) {
    const char* labels[] = {"All Speakers",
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
                            "Ltr/Rtr (Top Surround Rear)"};
    for (int32_t s = 0; s < kSpeakerSetCount; ++s) {
        // The null case is split off because EXPECT_STREQ compares text, while a missing label is
        // checked as a pointer.
        if (labels[s])
            EXPECT_STREQ(speakerSetLabel(s), labels[s]) << s;
        else
            EXPECT_EQ(speakerSetLabel(s), nullptr) << s;
    }
    EXPECT_EQ(speakerSetLabel(16), nullptr);
    // Copies the plain array into a vector so that length and order are compared in one step. The
    // 15 entries are the sets 0 to 15 without 2, in list order and not in numeric order.
    const std::vector<int32_t> listed(kSpeakerSetListOrder, kSpeakerSetListOrder + kOfferedSpeakerSetCount);
    EXPECT_EQ(listed, (std::vector<int32_t>{0, 1, 4, 5, 6, 7, 9, 10, 11, 12, 14, 3, 8, 13, 15}));
}

} // namespace
