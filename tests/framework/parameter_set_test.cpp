/*
 * Checks how parameters find their place in an owner. A set stands between its parameters and the
 * real owner, passing on registration, changes and begin/end calls, and an array of sets maps the
 * owner's global indices back to a set. TestOwner records what reaches it, and the tests read
 * those records after acting. Owners are declared before the sets built on them, so they are
 * destroyed after them. The later tests cover bulk value loading, the defaults of a bare plugin
 * base, its plugin codes and the deletion of responders.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/version_info.h"
#include "framework/parameter_set.h"
#include "framework/plugin_base.h"
#include "test_owner.h"

using frameworktest::TestOwner;

namespace {

// A band of `count` parameters named "<set> <suffix>".
class BandSet : public PluginParameterSet {
public:
    // Each parameter gets the set, not the real owner, as its owner, while its index still comes
    // from the real owner's running count. Creation order therefore fixes the indices.
    BandSet(GenericPluginBase* owner, const std::string& name, int count) : PluginParameterSet(owner, name) {
        for (int i = 0; i < count; ++i) {
            auto p = std::make_unique<FloatPluginParameter>(this, name + " P" + std::to_string(i));
            // The third argument is the default, which resetToDefaults must bring back as 1.
            p->setRange(0.0f, 10.0f, 1.0f);
            owned.push_back(std::move(p));
        }
    }
    std::vector<std::unique_ptr<FloatPluginParameter>> owned;
};

// Sets are built one after another on the same owner, so their parameters form adjoining blocks of
// indices: set b starts at the owner's earlier count plus b * perBand. The index queries rely on
// this order.
struct Bands : ParameterSetArray<BandSet> {
    Bands(GenericPluginBase* owner, int bands, int perBand) {
        for (int b = 0; b < bands; ++b)
            sets.push_back(std::make_unique<BandSet>(owner, "Band " + std::to_string(b + 1), perBand));
    }
};

// Stores the indices in visiting order, so a test can check the order as well as the number of
// visits.
struct Counter : ParameterVisitor {
    void visit(AbstractPluginParameter* p) override { indices.push_back(p->index); }
    std::vector<int32_t> indices;
};

} // namespace

TEST(ParameterSets, SetsForwardToTheRealOwner) {
    TestOwner owner;
    owner.addFloatParameters(2);
    BandSet band(&owner, "Band 1", 3);
    EXPECT_EQ(band.groupName(), "Band 1");
    EXPECT_EQ(band.groupIndex(), 1) << "the owner's index of the set's name";
    // The temporary set has no parameters, so reusing the name does not disturb the parameter
    // counts checked below.
    EXPECT_EQ(BandSet(&owner, "Band 1", 0).groupIndex(), 1) << "an existing name keeps its index";
    ASSERT_EQ(band.parameterCount(), 3);
    EXPECT_EQ(band.parameter(0)->index, 2) << "global indices continue the owner's";
    EXPECT_EQ(owner.parameterCount(), 5);
    EXPECT_EQ(band.parameter(0)->owner, &band);

    // The set's parameter 1 is the owner's parameter 3, because two parameters came first. The
    // owner must see the global index, not the local one.
    band.parameter(1)->setValue(4.0f, 1);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].index, 3);
    EXPECT_EQ(owner.changes[0].flags, 1);
    band.beginChange();
    band.endChange();
    EXPECT_EQ(owner.beginCount, 1);
    EXPECT_EQ(owner.endCount, 1);

    band.resetToDefaults();
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(band.parameter(i)->value(), 1.0f);
}

TEST(ParameterSets, ArrayIndexQueries) {
    TestOwner owner;
    // 24 sets of 23 parameters take indices 0 to 551.
    Bands bands(&owner, 24, 23);
    EXPECT_EQ(bands.count(), 24);
    EXPECT_EQ(bands.firstParameterIndex(), 0);
    EXPECT_EQ(bands.lastParameterIndex(), 551);
    // Block borders: 46 = 2 * 23 opens the third set, 22 closes the first and 23 opens the second.
    EXPECT_EQ(bands.setIndexForParameter(46), 2);
    EXPECT_EQ(bands.setIndexForParameter(22), 0);
    EXPECT_EQ(bands.setIndexForParameter(23), 1);
    EXPECT_EQ(bands.setIndexForParameter(552), -1);
    // An array with sets accepts -1 as well as its real indices; the empty array further down
    // refuses it.
    EXPECT_TRUE(bands.containsParameterIndex(-1));
    EXPECT_TRUE(bands.containsParameterIndex(551));
    EXPECT_FALSE(bands.containsParameterIndex(552));

    Counter counter;
    bands.visitParameters(counter);
    ASSERT_EQ(counter.indices.size(), 552u);
    // Place 47 lies in the third set, so this also shows that sets are visited in index order.
    EXPECT_EQ(counter.indices[47], 47);

    // With no sets there is no first parameter to ask, so the queries must answer -1 even though
    // the owner already holds 552 parameters.
    Bands empty(&owner, 0, 0);
    EXPECT_FALSE(empty.containsParameterIndex(-1));
    EXPECT_EQ(empty.setIndexForParameter(0), -1);
    EXPECT_EQ(empty.firstParameterIndex(), -1);
}

TEST(ParameterSets, ArrayBehindOtherParameters) {
    TestOwner owner;
    owner.addFloatParameters(5);
    // The array covers indices 5 to 16. Set lookup has to subtract the first index: (9 - 5) / 4
    // gives set 1, while 9 / 4 would give 2.
    Bands bands(&owner, 3, 4);
    EXPECT_EQ(bands.firstParameterIndex(), 5);
    EXPECT_EQ(bands.setIndexForParameter(4), -1) << "an index before the first set belongs to none";
    EXPECT_EQ(bands.setIndexForParameter(9), 1);
    EXPECT_FALSE(bands.containsParameterIndex(4));
}

TEST(ParameterCollection, ValuesInAndOut) {
    TestOwner owner;
    owner.addFloatParameters(3);
    owner.collection.setValues({5.0f, 6.0f});
    EXPECT_EQ(owner.values(), (std::vector<float>{5.0f, 6.0f, 0.0f})) << "a shorter vector leaves the rest";
    owner.collection.setValues({1.0f, 2.0f, 3.0f, 4.0f});
    EXPECT_EQ(owner.values(), (std::vector<float>{1.0f, 2.0f, 3.0f})) << "a longer vector's surplus is ignored";
}

TEST(PluginBase, ConstructionDefaults) {
    // Declared before the plugin base, which is given its address, so it is still alive when the
    // base is destroyed.
    ParameterCollection collection;
    // The overrides do nothing, so the state checked below comes from the base class's own
    // constructor.
    struct Base : GenericPluginBase {
        using GenericPluginBase::GenericPluginBase;
        void beginChange() override {}
        void endChange() override {}
        void setParameter(int, float, int) override {}
        void registerParameterAlias(AbstractPluginParameter*, const std::string&) override {}
        int customSettingIndex(const std::string&) override { return 0; }
        void markAllChanged() override {}
        void markReset() override {}
    } base(&collection, 7);
    EXPECT_EQ(base.channelLayout, 7);
    EXPECT_EQ(base.productKind, 0);
    EXPECT_EQ(base.flags, 0);
    EXPECT_TRUE(base.identifier.empty() && base.productName.empty() && base.meters.empty());
    for (int32_t meter : base.hostMeters) EXPECT_EQ(meter, -1);
    EXPECT_EQ(base.midiStateParameter, nullptr);
    EXPECT_EQ(base.bypassParameter, nullptr);
    EXPECT_TRUE(base.sideChainEnabled);
    EXPECT_TRUE(base.productLists[0].empty() && base.productLists[1].empty());
    EXPECT_EQ(
        base.audioSourceCount + base.levelSourcesPerChannel + base.globalLevelSourceCount + base.spectrumSourceCount,
        0);
    EXPECT_EQ(base.groupIndex(), 0);
    EXPECT_EQ(base.groupName(), "");

    FloatPluginParameter p(&base, "Gain");
    EXPECT_EQ(p.index, 0);
    EXPECT_EQ(base.parameterCount(), 1);
    EXPECT_EQ(base.parameter(0), &p);

    // The name is set before the call because the version info takes it from the plugin it is
    // given.
    base.productName = "Tarn";
    const std::unique_ptr<VersionInfo> version = createVersionInfo(base);
    EXPECT_EQ(version->productName, "Tarn");
}

TEST(PluginBase, DescriptionAndCodes) {
    TestOwner owner;
    // Two conditions must hold together, the SideChainInput flag and the enabled switch; each is
    // tested missing once.
    owner.sideChainEnabled = true;
    EXPECT_FALSE(owner.sideChainActive()) << "without the side-chain flag";
    owner.flags = GenericPluginInfo::SideChainInput;
    EXPECT_TRUE(owner.sideChainActive());
    owner.sideChainEnabled = false;
    EXPECT_FALSE(owner.sideChainActive());

    // Packs four characters with the first in the top byte, so "MT4p" is 0x4D543470. Going through
    // uint8_t first keeps a negative char from spreading its sign into the higher bytes.
    const auto code = [](const char* s) {
        return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
               uint8_t(s[3]);
    };
    // The second argument decides the last character and the third the first one; 0 and -1 leave
    // them as they are.
    EXPECT_EQ(pluginCodeFromId("MT4p", 0, -1, -1), code("MT4p"));
    EXPECT_EQ(pluginCodeFromId("MT4p", 0, 1, -1), code("MT4p")) << "layouts below 2 keep the first character";
    EXPECT_EQ(pluginCodeFromId("MT4p", 0, 2, -1), code("3T4p"));
    EXPECT_EQ(pluginCodeFromId("MT4p", 0, 28, -1), code("ZT4p"));
    // The last characters do not follow the numeric order of the second argument: 2 gives '4'
    // while 3 gives '3'. They have to be looked up, not computed by adding.
    EXPECT_EQ(pluginCodeFromId("MT4p", 1, -1, -1), code("MT42"));
    EXPECT_EQ(pluginCodeFromId("MT4p", 3, -1, -1), code("MT43"));
    EXPECT_EQ(pluginCodeFromId("MT4p", 2, -1, -1), code("MT44"));
    EXPECT_EQ(pluginCodeFromId("MT4p", 4, -1, -1), code("MT41"));
    EXPECT_EQ(pluginCodeFromId("MT4p", 8, -1, -1), code("MT45"));
    EXPECT_EQ(pluginCodeFromId("MT4p", 9, -1, -1), code("MT46"));
    // The code ends in '1', as for 4 above, although 1 was passed and would give '2' without a
    // side-chain variant.
    EXPECT_EQ(pluginCodeFromId("MT4p", 1, 5, 3), code("5q41")) << "a side-chain variant replaces the bits by 4";
}

TEST(PluginBase, RespondersAreDeletedWithTheOwner) {
    // Counts destructions in a variable outside the object, which can still be read once the
    // responder is gone.
    struct Responder : GenericParameterOwner::Responder {
        explicit Responder(int& c) : count(c) {}
        ~Responder() override { ++count; }
        int& count;
    };
    int deleted = 0;
    {
        // The inner block ends the owner's life before the count is read. The responders are
        // handed over as raw pointers and nothing here deletes them, so a count of two means the
        // owner did so once each.
        TestOwner owner;
        owner.addResponder(new Responder(deleted));
        owner.addResponder(new Responder(deleted));
    }
    EXPECT_EQ(deleted, 2);
}
