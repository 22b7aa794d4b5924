/*
 * Feeds in-memory binary and text presets to CustomPresetLoader and PresetParameterCollection and
 * checks which parameter ends up with which value. In most loader tests binaryPreset builds the
 * bytes, load hands them to a loader made on a MapOwner, and the owner's values tell the outcome:
 * 99 means untouched, 10 + i means reset to the default. Older versions are translated by maps
 * looked up under a name made of signature and version, so registerPresetMap has to run before the
 * load that needs the map. The band tests write a parameter collection to a stream and read it
 * back through loadStream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "base/files.h"
#include "framework/preset_collection.h"
#include "framework/preset_loader.h"
#include "test_owner.h"

using frameworktest::TestOwner;

namespace {

// The count is taken from values and so always matches the floats that follow. A damaged preset is
// made by cutting the returned string short.
std::string binaryPreset(const std::string& signature, int32_t version, const std::vector<float>& values) {
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    writer.writeHeader(signature, version);
    writer.writeInt32(static_cast<int32_t>(values.size()));
    for (float v : values) writer.writeFloat(v);
    return out.str();
}

// Registers a preset map made by our own writer; the bytes live as long as the process.
void registerPresetMap(const std::string& name, int32_t total, const std::vector<int32_t>& positions,
                       const std::vector<int32_t>& resets) {
    // After the header come the parameter total, the number of stored values, one target index per
    // stored value (-1 drops it) and then the indexes to reset. The resets get no count of their
    // own; in the maps used here it equals the total less the targets that are not -1, as in 6 - 3
    // = 3.
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    writer.writeHeader("PMap", 1);
    writer.writeInt32(total);
    writer.writeInt32(static_cast<int32_t>(positions.size()));
    for (int32_t p : positions) writer.writeInt32(p);
    for (int32_t r : resets) writer.writeInt32(r);
    // Each string sits behind its own pointer because the vector may move its elements when it
    // grows. The registered data pointers would dangle if the strings themselves moved, above all
    // short ones that keep their characters inside the object.
    static std::vector<std::unique_ptr<std::string>> storage;
    storage.push_back(std::make_unique<std::string>(out.str()));
    registerResource(name, storage.back()->data(), storage.back()->size());
}

// Six parameters P0..P5 with defaults 10 + i, all set to 99 before each load.
struct MapOwner : TestOwner {
    explicit MapOwner(const std::string& id) {
        identifier = id;
        for (int i = 0; i < 6; ++i) {
            auto& p = make<FloatPluginParameter>(std::string("P").append(std::to_string(i)));
            // The range is wide enough to hold 99 and the small test values without clamping, so
            // whatever a test reads back is exactly what was set.
            p.setRange(-1000.0f, 1000.0f, 10.0f + static_cast<float>(i));
        }
        // This has to come after setRange, and 99 has to stay clear of the defaults 10 to 15, or a
        // reset could not be told from an untouched parameter.
        for (int i = 0; i < 6; ++i) parameter(i)->setValue(99.0f, 0);
    }
};

// Covers the plain one-argument load. A test that overrides the accepted signature calls the
// loader directly with its own stream.
ErrorResult load(CustomPresetLoader& loader, const std::string& data) {
    std::stringstream stream(data);
    return loader.load(stream);
}

} // namespace

TEST(CustomPresetLoader, CurrentVersionMapsValueIToParameterI) {
    MapOwner owner("MTc1");
    CustomPresetLoader loader(&owner);
    // The preset below carries this same version, so value i goes straight to parameter i and no
    // map is registered for MTc1.
    loader.currentVersion = 4;
    EXPECT_EQ(loader.presetMapName(3), "PresetMap_MTc1_3.mkpresetmap");
    ASSERT_EQ(load(loader, binaryPreset("MTc1", 4, {0, 1, 2, 3, 4, 5})).code, 0);
    EXPECT_EQ(owner.values(), (std::vector<float>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(loader.mappedVersion, 4);
    EXPECT_EQ(loader.parameterCount(), 6);
}

TEST(CustomPresetLoader, OlderVersionThroughAnEmbeddedMap) {
    // Version 3 stored four values: old 0 -> P2, old 1 dropped, old 2 -> P0,
    // old 3 -> P5; P1, P3 and P4 did not exist and are reset.
    registerPresetMap("PresetMap_MTm1_3.mkpresetmap", 6, {2, -1, 0, 5}, {1, 3, 4});
    MapOwner owner("MTm1");
    CustomPresetLoader loader(&owner);
    loader.currentVersion = 4;
    testing::internal::CaptureStderr();
    const ErrorResult result = load(loader, binaryPreset("MTm1", 3, {1, 2, 3, 4}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(result.code, 0) << result.message;
    // Traced through the map: value 1 goes to P2, value 3 to P0 and value 4 to P5, while value 2
    // is dropped. P1, P3 and P4 take their defaults 11, 13 and 14.
    EXPECT_EQ(owner.values(), (std::vector<float>{3, 11, 1, 13, 14, 4}));
    EXPECT_EQ(loader.mappedVersion, 3);
    // Every change group that the load opened must be closed again, or the owner would be left
    // inside a group.
    EXPECT_EQ(owner.beginCount, owner.endCount);

    // A damaged old preset resets nothing either.
    for (int i = 0; i < 6; ++i) owner.parameter(i)->setValue(99.0f, 0);
    // A new loader is used because the first one already holds the mapping for version 3 from its
    // successful load.
    CustomPresetLoader second(&owner);
    second.currentVersion = 4;
    // Cut to 20 bytes, the preset fails with a format error. All six values stay at 99, so the
    // resets must not happen before the stored values have been read.
    EXPECT_EQ(load(second, binaryPreset("MTm1", 3, {1, 2, 3, 4}).substr(0, 20)).message, "Invalid file format.");
    EXPECT_EQ(owner.values(), std::vector<float>(6, 99.0f));
}

TEST(CustomPresetLoader, InconsistentOrMissingMapsAreRefused) {
    // Version 3 is fine; version 2 claims seven parameters for a six-parameter plug-in.
    registerPresetMap("PresetMap_MTi1_3.mkpresetmap", 6, {0, 1, 2}, {3, 4, 5});
    // This map agrees with itself, 3 targets + 4 resets = 7. It is refused only because the owner
    // has six parameters.
    registerPresetMap("PresetMap_MTi1_2.mkpresetmap", 7, {0, 1, 2}, {3, 4, 5, 6});
    MapOwner owner("MTi1");

    CustomPresetLoader loader(&owner);
    loader.currentVersion = 4;
    testing::internal::CaptureStderr();
    const ErrorResult result = load(loader, binaryPreset("MTi1", 2, {1, 2, 3}));
    // The mismatch is reported on stderr, yet the load goes on to return an ordinary error and
    // leaves the owner unchanged.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "release_assert failed\n");
    EXPECT_EQ(result.message, "Preset version not supported: 2");
    EXPECT_EQ(owner.values(), std::vector<float>(6, 99.0f));

    CustomPresetLoader good(&owner);
    good.currentVersion = 4;
    // The captured text is dropped without a check; capturing just keeps it out of the test
    // output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(good, binaryPreset("MTi1", 3, {1, 2, 3})).code, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(owner.values(), (std::vector<float>{1, 2, 3, 13, 14, 15}));

    // The counts add up to 6 here, but target 9 lies outside the indexes 0 to 5.
    registerPresetMap("PresetMap_MTi2_3.mkpresetmap", 6, {0, 1, 9}, {3, 4, 5});
    MapOwner other("MTi2");
    CustomPresetLoader outOfRange(&other);
    outOfRange.currentVersion = 4;
    EXPECT_EQ(load(outOfRange, binaryPreset("MTi2", 3, {1, 2, 3})).message, "Preset version not supported: 3");

    // No map was registered for version 2 of MTi2, which gives the same message as an unusable
    // map. The owner is shared with the previous load, so the final check covers both refusals.
    CustomPresetLoader missing(&other);
    missing.currentVersion = 4;
    EXPECT_EQ(load(missing, binaryPreset("MTi2", 2, {1})).message, "Preset version not supported: 2");
    EXPECT_EQ(other.values(), std::vector<float>(6, 99.0f));
}

TEST(CustomPresetLoader, AlternativeSignaturesOnlyAtTheirVersion) {
    MapOwner owner("MTa1");
    // Each case gets a fresh loader, so the signature and mapping kept from one load cannot
    // influence the next.
    const auto makeLoader = [&owner] {
        auto loader = std::make_unique<CustomPresetLoader>(&owner);
        loader->currentVersion = 4;
        // The pair ties the old signature to one version: MTa0 passes at version 2 below and is
        // refused at version 3.
        loader->alternativeSignatures = {{"MTa0", 2}};
        return loader;
    };
    auto listed = makeLoader();
    EXPECT_EQ(load(*listed, binaryPreset("MTa0", 2, {5})).code, 0);
    EXPECT_EQ(listed->loadedSignature, "MTa0");
    EXPECT_TRUE(listed->acceptsVersion(77)) << "an older format takes any version once its signature is accepted";
    EXPECT_EQ(listed->parameterCount(), 0) << "the product maps older layouts";

    auto unlisted = makeLoader();
    EXPECT_EQ(load(*unlisted, binaryPreset("MTa0", 3, {5})).message,
              "Unknown preset signature (likely intended for another Marrowick plug-in): MTa0");

    auto overridden = makeLoader();
    // Othr is not listed, but its version equals currentVersion, so once the override lets the
    // signature pass the six values map one to one.
    std::stringstream stream(binaryPreset("Othr", 4, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(overridden->load(stream, -1, "Othr").code, 0) << "an override accepts its signature";
    EXPECT_EQ(owner.values(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

// Neither loader gets a currentVersion. Binary values carry no names, so without slots they go
// nowhere and 99 stays. Text names its parameters, so P3 takes 7 and the other five return to
// their defaults.
TEST(CustomPresetLoader, WithoutVersioning) {
    MapOwner owner("MTv1");
    CustomPresetLoader binary(&owner);
    EXPECT_EQ(load(binary, binaryPreset("MTv1", 123, {1, 2})).code, 0);
    EXPECT_EQ(binary.parameterCount(), 0) << "slots stay empty";
    EXPECT_EQ(owner.values(), std::vector<float>(6, 99.0f));

    CustomPresetLoader text(&owner);
    EXPECT_EQ(load(text, "[Preset]\nSignature=MTv1\nVersion=17\n[Parameters]\nP3=7\n").code, 0);
    EXPECT_EQ(owner.values(), (std::vector<float>{10, 11, 12, 7, 14, 15}));
}

TEST(CustomPresetLoader, AliasesValuesAndAlternativeNames) {
    MapOwner owner("MTn1");
    owner.parameter(1)->alternativeNames = {"Old Name"};
    CustomPresetLoader loader(&owner);
    float extra = -1.0f;
    loader.mapParameter(owner.parameter(0), "Alias");
    loader.mapParameter(owner.parameter(1));
    loader.mapValue(&extra, 42.0f, "Extra");
    EXPECT_FLOAT_EQ(extra, 42.0f) << "the target takes its default when mapped";
    // setValueByName returns the slot index, which follows the order of the map calls: 0 for
    // Alias, 1 for the second parameter, 2 for Extra.
    EXPECT_EQ(loader.setValueByName("Alias", 1.0f), 0);
    EXPECT_EQ(loader.setValueByName("Old Name", 2.0f), 1);
    EXPECT_EQ(loader.setValueByName("Extra", 3.0f), 2);
    // An alias replaces the parameter's own name instead of adding to it, so P0 is unknown here.
    // An alternative name, by contrast, works without being passed to mapParameter.
    EXPECT_EQ(loader.setValueByName("P0", 4.0f), -1);
    EXPECT_FLOAT_EQ(owner.parameter(0)->value(), 1.0f);
    EXPECT_FLOAT_EQ(owner.parameter(1)->value(), 2.0f);
    EXPECT_FLOAT_EQ(extra, 3.0f);
    EXPECT_FLOAT_EQ(loader.slots[2].lastValue, 3.0f);
    EXPECT_EQ(loader.message, "Unknown parameter: P0");
}

// ---- band collections

namespace {

// A numbered parameter set with a collection over its own parameters. For number 2 the names are
// Band 2 Frequency, Band 2 Gain and Num Active Band 2 Points, plus Stray on request, which shares
// nothing with the others.
class Band : public PluginParameterSet {
public:
    Band(GenericPluginBase* owner, int number, bool withStray = false)
        : PluginParameterSet(owner, "Band " + std::to_string(number)) {
        for (const std::string suffix : {"Frequency", "Gain"}) add(name + " " + suffix);
        // The band name stands in the middle here, so finding and removing the common prefix
        // cannot simply look at the start of a name.
        add("Num Active " + name + " Points");
        if (withStray) add("Stray");
        for (auto& p : owned) collection.add(p.get());
        collection.sectionName.assign("Band");
    }
    void add(const std::string& parameterName) {
        owned.push_back(std::make_unique<FloatPluginParameter>(this, parameterName));
        owned.back()->setRange(-100.0f, 100.0f, 0.0f);
    }
    // Declared before collection and therefore destroyed after it, since the collection is given
    // raw pointers to these parameters.
    std::vector<std::unique_ptr<FloatPluginParameter>> owned;
    PresetParameterCollection collection{this};
};

} // namespace

TEST(PresetCollections, BandPresetsStripAndAddTheirPrefix) {
    TestOwner owner;
    Band band2(&owner, 2), band5(&owner, 5), stray(&owner, 7, true);
    EXPECT_EQ(band2.collection.commonPrefix(), "Band 2 ");
    EXPECT_EQ(stray.collection.commonPrefix(), "") << "one parameter lacks the prefix";
    EXPECT_EQ(PresetParameterCollection::nameWithoutPrefix(band2.owned[2].get(), "Band 2 "), "Num Active Points");
    EXPECT_EQ(band2.collection.signature(), "") << "a collection without plug-in has no signature of its own";
    // The bands share one signature so that a preset written from one is accepted by another.
    band2.collection.signature_ = "MT4p";
    band5.collection.signature_ = "MT4p";
    stray.collection.signature_ = "MT4p";

    band2.owned[0]->setValue(1.5f, 0);
    band2.owned[1]->setValue(-3.0f, 0);
    band2.owned[2]->setValue(4.0f, 0);
    std::stringstream stream;
    ASSERT_TRUE(band2.collection.writeText(stream, 1));
    EXPECT_EQ(stream.str(),
              "[Band]\nSignature=MT4p\nVersion=1\n\n[Parameters]\nFrequency=1.5\nGain=-3\nNum Active Points=4\n");

    // Calling str() above only copied the text, so the read position is still at the start and the
    // same stream can be loaded. The names in it carry no band number, which lets band 5 take over
    // the values of band 2.
    const ErrorResult result = band5.collection.loadStream(stream, 1);
    EXPECT_EQ(result.code, 0) << result.message;
    EXPECT_FLOAT_EQ(band5.owned[0]->value(), 1.5f);
    EXPECT_FLOAT_EQ(band5.owned[1]->value(), -3.0f);
    EXPECT_FLOAT_EQ(band5.owned[2]->value(), 4.0f);

    std::stringstream full;
    ASSERT_TRUE(stray.collection.writeText(full, 1));
    EXPECT_NE(full.str().find("\nBand 7 Frequency=0\n"), std::string::npos)
        << "without a common prefix full names are written";

    // A value that is no number leaves its band parameter as it was, found
    // by its name without prefix too.
    std::stringstream invalid("[Band]\nSignature=MT4p\nVersion=1\n[Parameters]\nFrequency=2\nNum Active Points=inf\n");
    // The load reports the bad value but still applies the rest: Frequency becomes 2, the unnamed
    // Gain goes from -3 to its default 0, and the points stay at 4.
    EXPECT_EQ(band5.collection.loadStream(invalid, 1).message, "Invalid value for parameter: Num Active Points");
    EXPECT_FLOAT_EQ(band5.owned[0]->value(), 2.0f);
    EXPECT_FLOAT_EQ(band5.owned[1]->value(), 0.0f) << "unnamed: its default";
    EXPECT_FLOAT_EQ(band5.owned[2]->value(), 4.0f);

    // The section has to match the collection's sectionName, which the Band constructor sets to
    // Band.
    std::stringstream wrongSection("[Preset]\nSignature=MT4p\nVersion=1\n[Parameters]\nGain=1\n");
    EXPECT_EQ(band5.collection.loadStream(wrongSection, 1).message, "Invalid preset header.");
    std::stringstream wrongVersion("[Band]\nSignature=MT4p\nVersion=2\n[Parameters]\nGain=1\n");
    EXPECT_EQ(band5.collection.loadStream(wrongVersion, 1).message, "Preset version not supported: 2");
}

TEST(PresetCollections, BinaryBandPresetAndWholeCollectionQueries) {
    TestOwner owner;
    Band band(&owner, 3);
    band.collection.signature_ = "MT4p";
    band.owned[1]->setValue(7.0f, 0);
    std::stringstream stream;
    ASSERT_TRUE(band.collection.writeBinary(stream, 1));
    // Cleared in between so that the 7 checked below can only come from the stream. loadStream
    // takes binary data through the same call as text.
    band.owned[1]->setValue(0.0f, 0);
    ASSERT_EQ(band.collection.loadStream(stream, 1).code, 0);
    EXPECT_FLOAT_EQ(band.owned[1]->value(), 7.0f);

    EXPECT_TRUE(owner.collection.containsIndex(band.owned[1]->index));
    EXPECT_FALSE(band.collection.containsIndex(99));
    EXPECT_TRUE(owner.collection.coversOwner());
    EXPECT_FALSE(band.collection.coversOwner());
    // The owner's collection knows its parameters by their full names; Gain was added after
    // Frequency and so has index 1.
    EXPECT_EQ(owner.collection.indexOfName("Band 3 Gain"), 1);
    EXPECT_EQ(owner.collection.signature(), "MT4p") << "the plug-in's identifier";
}
