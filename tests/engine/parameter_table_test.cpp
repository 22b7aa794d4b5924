// The stored order of the 600 parameters, their ranges, defaults, value lists
// and automatable flags, checked against tables written out here. A wrong row
// corrupts every saved project and preset.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/tarn_init.h"
#include "engine_test_owner.h"

using enginetest::PluginSideOwner;
using enginetest::ProcessorSideOwner;

namespace {

// Compares the parameters an owner registers with a second, handwritten copy of the table.
// expectedRows builds that copy in stored order: 24 bands of 23 rows each from kBandRows, then the
// globals, then one late addition per band. checkTable walks it over either kind of owner,
// matching names, groups, ranges, defaults, value lists and flags. The remaining tests cover what
// rows cannot show: the members behind the ids, shared set names, the silence during construction,
// the product description, and a constructor that fails halfway.
struct Row {
    int id;
    std::string name;
    std::string setName;
    int kind;                             // 0 continuous, 1 stepped
    float minimum, maximum, defaultValue; // value view (list index for stepped)
    std::string names;                    // value list, comma separated
    bool automatable;
};

// Fifteen texts for the indices 0 to 14. The list is compared as one string with commas between
// the texts, so no text may contain a comma itself.
const char kSpeakers[] =
    "All Speakers,All (excl. LFE),LFE,Center,L/R (Front),Lc/Rc (Front Center),Lss/Rss (Surround Side),"
    "Ls/Rs (Surround),Lsr/Rsr (Surround Rear),Cs or S (Center Surround),Lts/Rts (Top Surround),"
    "L/C/R (Front + Center),Lw/Rw (Wide),Ltf/Rtf (Top Surround Front),Ltr/Rtr (Top Surround Rear)";

struct BandRow {
    const char* suffix;
    int kind;
    float minimum, maximum, defaultValue;
    const char* names;
    bool automatable;
};

// The position of a row is the parameter's offset k within its band, and the id is 23 * b + k:
// Threshold is row 12, so band 7 (b = 6) has it at 150. Inserting or moving a row shifts the ids
// after it. Too few rows would leave a null suffix, which expectedRows must not append to a
// string.
const BandRow kBandRows[23] = {
    {" Used", 1, 0, 1, 0, "Unused,Used", true},
    {" Enabled", 1, 0, 1, 1, "Disabled,Enabled", true},
    {" Frequency", 0, 3.321928f, 14.872674f, 9.965784f, "", true},
    {" Gain", 0, -30, 30, 0, "", true},
    {" Q", 0, 0, 1, 0.5f, "", true},
    {" Shape", 1, 0, 9, 0, "Bell,Low Shelf,Low Cut,High Shelf,High Cut,Notch,Band Pass,Tilt Shelf,Flat Tilt,All Pass",
     true},
    {" Slope", 0, 0, 10, 2, "", true},
    {" Stereo Placement", 1, 0, 4, 2, "Left,Right,Stereo,Mid,Side", true},
    {" Speakers", 1, 0, 14, 1, kSpeakers, true},
    {" Dynamic Range", 0, -30, 30, 0, "", true},
    {" Dynamics Enabled", 1, 0, 1, 1, "Dynamics Disabled,Dynamics Enabled", true},
    {" Dynamics Auto", 1, 0, 1, 1, "Dynamics Manual,Dynamics Auto", true},
    {" Threshold", 0, 0, 1, 0.6666667f, "", true},
    {" Attack", 0, 0, 100, 50, "", true},
    {" Release", 0, 0, 100, 50, "", true},
    {" External Side Chain", 1, 0, 1, 0, "Off,On", true},
    {" Side Chain Filtering", 1, 0, 1, 0, "Band,Free", true},
    {" Side Chain Low Frequency", 0, 3.321928f, 14.287712f, 3.321928f, "", true},
    {" Side Chain High Frequency", 0, 3.321928f, 14.287712f, 14.287712f, "", true},
    {" Side Chain Audition", 1, 0, 1, 0, "Disabled,Enabled", false},
    {" Spectral Enabled", 1, 0, 1, 0, "Disabled,Enabled", false},
    {" Spectral Density", 0, 0, 100, 50, "", true},
    {" Solo", 1, 0, 1, 0, "Disabled,Enabled", false},
};

// Yields 24 * 23 = 552 band rows, 24 globals up to id 575 and 24 tilt rows up to 599, 600 in all.
std::vector<Row> expectedRows() {
    std::vector<Row> rows;
    for (int b = 0; b < 24; ++b) {
        const std::string set = "Band " + std::to_string(b + 1);
        for (int k = 0; k < 23; ++k) {
            const BandRow& r = kBandRows[k];
            rows.push_back({23 * b + k, set + r.suffix, set, r.kind, r.minimum, r.maximum, r.defaultValue, r.names,
                            r.automatable});
        }
    }
    // An empty set name marks a parameter outside any named set. Row 565 is stepped but has no
    // value names, so its list stays empty although its range runs from -1 to 65536.
    const std::vector<Row> globals = {
        {552, "Processing Mode", "", 1, 0, 2, 0, "Zero Latency,Natural Phase,Linear Phase", false},
        {553, "Processing Resolution", "", 1, 0, 4, 1, "Low,Medium,High,Very High,Maximum", false},
        {554, "Character", "", 1, 0, 2, 0, "Clean,Subtle,Warm", false},
        {555, "Gain Scale", "", 0, 0, 2, 1, "", true},
        {556, "Output Level", "", 0, -1, 1, 0, "", true},
        {557, "Output Pan", "", 0, -1, 1, 0, "", true},
        {558, "Output Pan Mode", "", 1, 0, 1, 0, "Left/Right,Mid/Side", true},
        {559, "Bypass", "", 1, 0, 1, 0, "Not Bypassed,Bypassed", true},
        {560, "Output Invert Phase", "", 1, 0, 1, 0, "Normal,Inverted", true},
        {561, "Auto Gain", "", 1, 0, 1, 0, "Off,On", true},
        {562, "Analyzer Show Pre-Processing", "Analyzer", 1, 0, 1, 1, "Disabled,Enabled", false},
        {563, "Analyzer Show Post-Processing", "Analyzer", 1, 0, 1, 1, "Disabled,Enabled", false},
        {564, "Analyzer Show External Spectrum", "Analyzer", 1, 0, 1, 0, "Disabled,Enabled", false},
        {565, "Analyzer External Spectrum", "Analyzer", 1, -1, 65536, -1, "", false},
        {566, "Analyzer Range", "Analyzer", 1, 0, 2, 1, "60 dB,90 dB,120 dB", false},
        {567, "Analyzer Resolution", "Analyzer", 1, 0, 3, 2, "Low,Medium,High,Maximum", false},
        {568, "Analyzer Speed", "Analyzer", 1, 0, 4, 2, "Very Slow,Slow,Medium,Fast,Very Fast", false},
        {569, "Analyzer Tilt", "Analyzer", 1, 0, 4, 3, "0 dB/oct,1.5 dB/oct,3 dB/oct,4.5 dB/oct,6 dB/oct", false},
        {570, "Analyzer Freeze", "Analyzer", 1, 0, 1, 0, "Off,On", false},
        {571, "Analyzer Show Collisions", "Analyzer", 1, 0, 1, 1, "Disabled,Enabled", false},
        {572, "Spectrum Grab", "Analyzer", 1, 0, 1, 1, "Disabled,Enabled", false},
        {573, "Display Range", "", 1, 0, 3, 2, "3 dB,6 dB,12 dB,30 dB", false},
        {574, "Receive Midi", "", 1, 0, 1, 0, "Enabled,Disabled", true},
        {575, "Solo Gain", "", 0, -20, 20, 0, "", false},
    };
    rows.insert(rows.end(), globals.begin(), globals.end());
    for (int b = 0; b < 24; ++b) {
        const std::string set = "Band " + std::to_string(b + 1);
        // Stored behind the globals although it belongs to a band: the set name is that of the
        // band's other 23 parameters, while the ids of those stay as they were.
        rows.push_back({576 + b, set + " Spectral Tilt", set, 1, 0, 1, 0, "Off,On", true});
    }
    return rows;
}

// The value list as the parameter shows it, one text per index.
std::string valueList(AbstractPluginParameter* p) {
    // Asked first, because a stepped parameter can lack names; Analyzer External Spectrum would
    // otherwise yield 65538 texts.
    if (!p->hasValueNames()) return "";
    std::string list;
    for (int i = static_cast<int>(p->minimum()); i <= static_cast<int>(p->maximum()); ++i) {
        if (i != static_cast<int>(p->minimum())) list += ',';
        list += p->text(static_cast<float>(i));
    }
    return list;
}

// Stricter than comparing floats, where 0.0 and -0.0 are equal although their stored bits differ.
uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

template <typename Owner>
void checkTable(Owner& owner) {
    const std::vector<Row> rows = expectedRows();
    // A failed ASSERT leaves checkTable at once. The two counts have to hold before the loop,
    // which looks parameters up by row id.
    ASSERT_EQ(rows.size(), 600u);
    ASSERT_EQ(owner.parameterCount(), 600);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AbstractPluginParameter* p = owner.parameter(row.id);
        EXPECT_EQ(p->index, row.id);
        EXPECT_EQ(p->name, row.name);
        EXPECT_EQ(p->publicName, row.name);
        EXPECT_EQ(p->owner->groupName(), row.setName);
        EXPECT_EQ(p->kind, row.kind);
        // Ranges and defaults are stored data: bit for bit.
        EXPECT_EQ(bits(p->minimum()), bits(row.minimum));
        EXPECT_EQ(bits(p->maximum()), bits(row.maximum));
        EXPECT_EQ(bits(p->defaultValue()), bits(row.defaultValue));
        // Nothing has been set yet, so the current value must still be the default.
        EXPECT_EQ(bits(p->value()), bits(row.defaultValue));
        EXPECT_EQ(valueList(p), row.names);
        EXPECT_EQ(p->automatable != 0, row.automatable);
    }
}

} // namespace

TEST(TarnParameterTable, PluginSideOwnerHoldsTheSixHundredInStoredOrder) {
    PluginSideOwner owner;
    checkTable(owner);
}

TEST(TarnParameterTable, ProcessorSideOwnerHoldsTheSixHundredInStoredOrder) {
    ProcessorSideOwner owner;
    checkTable(owner);
}

// Picks the ids at the seams, where one block ends and the next begins, such as 551 and 552 or 575
// and 576.
TEST(TarnParameterTable, NamedIdsOfTheStoredOrder) {
    ProcessorSideOwner owner;
    const std::vector<std::pair<int, const char*>> ids = {
        {0, "Band 1 Used"},
        {22, "Band 1 Solo"},
        {23, "Band 2 Used"},
        {551, "Band 24 Solo"},
        {552, "Processing Mode"},
        {561, "Auto Gain"},
        {562, "Analyzer Show Pre-Processing"},
        {572, "Spectrum Grab"},
        {573, "Display Range"},
        {574, "Receive Midi"},
        {575, "Solo Gain"},
        {576, "Band 1 Spectral Tilt"},
        {599, "Band 24 Spectral Tilt"},
    };
    for (const auto& [id, name] : ids) EXPECT_EQ(owner.parameter(id)->name, name) << id;
    // The members are the registered objects.
    EXPECT_EQ(owner.bands[6].threshold.index, 23 * 6 + 12);
    EXPECT_EQ(owner.bands[6].threshold.name, "Band 7 Threshold");
    EXPECT_EQ(owner.bandExtensions[23].spectralTilt.index, 599);
    EXPECT_EQ(owner.analyzer.tilt.index, 569);
    EXPECT_EQ(owner.soloGain.index, 575);
    for (int b = 0; b < 24; ++b) EXPECT_EQ(owner.bands[b].bandIndex, b);
}

TEST(TarnParameterTable, BandSetsAndTheirExtensionsShareOneSetName) {
    PluginSideOwner owner;
    EXPECT_EQ(owner.bands[9].name, "Band 10");
    for (int b = 0; b < 24; ++b) {
        SCOPED_TRACE(b);
        // customSettingIndex returns the existing index when a name is already listed, so a band
        // set and its extension end up with the same number instead of adding the name twice.
        EXPECT_EQ(owner.bands[b].groupIndex(), owner.bandExtensions[b].groupIndex());
        EXPECT_EQ(owner.names[static_cast<size_t>(owner.bands[b].groupIndex())], "Band " + std::to_string(b + 1));
        EXPECT_EQ(owner.bands[b].parameterCount(), 23);
        EXPECT_EQ(owner.bandExtensions[b].parameterCount(), 1);
    }
    EXPECT_NE(owner.bands[0].groupIndex(), owner.bands[1].groupIndex());
    EXPECT_EQ(owner.analyzer.name, "Analyzer");
    EXPECT_EQ(owner.analyzer.parameterCount(), 11);
    // One name per set: the owner's own, 24 bands and the analyzer.
    EXPECT_EQ(owner.names.size(), 26u);
}

TEST(TarnParameterTable, ConstructionAndSetUpSendNoChange) {
    PluginSideOwner plugin;
    ProcessorSideOwner processor;
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_TRUE(processor.changes.empty());
    // The counters only go up, so a sum of 0 means both are 0.
    EXPECT_EQ(plugin.beginCount + plugin.allChangedCount, 0);
}

TEST(TarnParameterTable, OwnerFieldsAndDescription) {
    ProcessorSideOwner owner;
    EXPECT_EQ(owner.audioSourceCount, 3);
    EXPECT_EQ(owner.levelSourcesPerChannel, 1);
    EXPECT_EQ(owner.globalLevelSourceCount, 48);
    EXPECT_EQ(owner.hostMeters[2], 48);
    EXPECT_EQ(owner.hostMeters[0], -1);
    EXPECT_EQ(owner.hostMeters[1], -1);
    EXPECT_EQ(owner.midiStateParameter, owner.parameter(574));
    EXPECT_EQ(owner.bypassParameter, owner.parameter(559));
    EXPECT_EQ(owner.productKind, 5);
    EXPECT_EQ(owner.flags, 0x2BEE);
    EXPECT_EQ(owner.identifier, "MT4p");
    EXPECT_EQ(owner.productName, "Tarn");
    EXPECT_EQ(owner.meters, (std::set<int32_t>{2}));
}

// The info starts with other contents to show that TarnInit replaces them. Merging would leave
// meters {0, 1, 2} and flags 0x2BEF, since bit 0 is not set in 0x2BEE.
TEST(TarnParameterTable, DescriptionWithoutAnInstance) {
    GenericPluginInfo info;
    info.meters = {0, 1};
    info.flags = 0x1;
    TarnInit init(info);
    EXPECT_EQ(info.fourCharacterId(), "MT4p");
    EXPECT_EQ(info.productName, "Tarn");
    EXPECT_EQ(info.productKind, 5);
    EXPECT_EQ(info.flags, 0x2BEE);
    EXPECT_EQ(info.meters, (std::set<int32_t>{2})); // replaced as a whole

    GenericPluginDescription description;
    TarnInit again(description.info);
    EXPECT_EQ(description.info.identifier, "MT4p");
    EXPECT_EQ(description.versionInfo, nullptr);
}

namespace {

// Refuses the registration with the given position.
struct RefusingOwner : enginetest::OwnerRecord {
    // The base receives the address of a member that is not constructed yet. That works here
    // because parameters register only after the whole owner exists; the owners in
    // engine_test_owner.h register during construction and so need CollectionHolder in front.
    explicit RefusingOwner(int refusedIn) : OwnerRecord(&collection), refused(refusedIn) {}
    int registerParameter(AbstractPluginParameter* p) override {
        // The count of parameters accepted so far is the position of the next one. Throwing before
        // the base call keeps the refused parameter out of the collection.
        if (parameterCount() == refused) throw std::runtime_error("refused");
        return OwnerRecord::registerParameter(p);
    }
    ParameterCollection collection;
    int refused;
};

} // namespace

// Position 300 is Band 14 Enabled (13 * 23 + 1), 556 is Output Level, 566 Analyzer Range and 590
// the tilt of band 15; 0 fails on the very first registration.
TEST(TarnParameterTable, FailedConstructionReleasesWhatWasBuilt) {
    // Inside a band set, among the globals, in the analyzer set and among the
    // extension sets: whatever was built is destroyed (the leak checker of
    // the sanitizer build sees anything left behind).
    for (int refused : {0, 300, 556, 566, 590}) {
        SCOPED_TRACE(refused);
        RefusingOwner owner(refused);
        // When a constructor throws, C++ destroys the bases and members already built but does not
        // run the object's own destructor, so nothing may depend on that destructor for its
        // release.
        EXPECT_THROW(TarnParameters parameters(&owner), std::runtime_error);
        EXPECT_EQ(owner.parameterCount(), refused);
    }
}
