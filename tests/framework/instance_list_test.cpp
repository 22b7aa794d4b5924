/*
 * Tests how plugin instances are listed, looked up and read through proxies. The plain tests build
 * a list by hand from stack objects, so order, numbering and the shared block can be checked
 * alone. The fixture tests use the library's own list: make() registers an instance, proxies read
 * it by way of that list, and drop() takes it out again. New instances go to the front, which the
 * expected orders of unsorted collections rest on. No list pointer is used after its last instance
 * has been removed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/module.h"
#include "framework/instance_list.h"
#include "framework/instance_proxy.h"
#include "framework/test_instance.h"

using namespace frameworktest;

namespace {

std::vector<std::string> names(IGenericPluginInstanceList& list) {
    std::vector<std::string> r;
    ScopedLock guard(list);
    for (int32_t i = 0; i < list.count(); ++i) r.push_back(list.instanceAt(i)->instanceName());
    return r;
}

// Instances registered in this library's (private) list for one test.
class Registered : public ::testing::Test {
protected:
    // Each instance sits behind its own pointer, so the returned reference stays valid when the
    // vector grows and a test can hold several at once.
    TestInstance& make(const std::string& name, int32_t version = kGenericPluginInterfaceVersion,
                       const std::string& product = "Tarn 4") {
        instances.push_back(std::make_unique<TestInstance>(name, version, product));
        instances.back()->join(0);
        return *instances.back();
    }
    // The instance leaves the list before it is destroyed, so no entry points to a dead object.
    // The argument dangles afterwards; whatever is needed from it must be saved first.
    void drop(TestInstance& i) {
        i.leave();
        for (auto it = instances.begin(); it != instances.end(); ++it)
            if (it->get() == &i) {
                instances.erase(it);
                return;
            }
    }
    // All instances leave before the first is destroyed. The library's list must end with its last
    // instance, which also gives the next test an empty start.
    void TearDown() override {
        for (auto& i : instances) i->leave();
        instances.clear();
        EXPECT_EQ(libraryInstanceList(), nullptr);
    }
    std::vector<std::unique_ptr<TestInstance>> instances;
};

std::vector<std::string> proxyNames(const InstanceProxyList& l) {
    std::vector<std::string> r;
    for (const auto& p : l.proxies) r.push_back(p->instanceName());
    return r;
}

// The sequence fills the upper 32 bits, the position the lower. Going through uint32_t keeps a
// negative position from sign-extending over the sequence: stamp(1, -2) is 0x00000001FFFFFFFE.
int64_t stamp(int32_t sequence, int32_t position) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(sequence)) << 32) |
                                static_cast<uint32_t>(position));
}

} // namespace

// Digits compare by value and letters without case, so 2, 3 and 10 follow each other despite the
// small b. EQ and eq tie there and fall back to their bytes, where E (0x45) precedes e (0x65).
TEST(InstanceList, NameOrderIsNaturalThenByteWise) {
    TestInstance a("Bass 10"), b("eq"), c("Bass 2"), d("EQ"), e("bass 3");
    auto* list = new GenericPluginInstanceList(nullptr, &a);
    for (TestInstance* i : {&b, &c, &d, &e}) list->add(i);
    EXPECT_EQ(names(*list), (std::vector<std::string>{"bass 3", "EQ", "Bass 2", "eq", "Bass 10"})); // newest first
    list->sortByName();
    EXPECT_EQ(names(*list), (std::vector<std::string>{"Bass 2", "bass 3", "Bass 10", "EQ", "eq"}));
    for (TestInstance* i : {&a, &b, &c, &d, &e}) EXPECT_EQ(list->remove(i), nullptr);
}

TEST(InstanceList, FindByNameDoesNotDependOnTheOrder) {
    TestInstance a("Vocals"), b("Bass"), c("Drums"), d("Keys");
    auto* list = new GenericPluginInstanceList(nullptr, &a);
    list->add(&b);
    list->add(&c);
    list->sortByName();
    list->add(&d);     // front of a sorted list: no longer in order
    c.name = "Zither"; // renamed in place
    // The list now reads Keys, Bass, Zither, Vocals. A binary search trusting the earlier sort
    // could miss entries, and the lookup must use the current name, not the one held when sorting.
    for (TestInstance* i : {&a, &b, &c, &d}) EXPECT_EQ(list->findByName(i->name.c_str()), i) << i->name;
    EXPECT_EQ(list->findByName("Drums"), nullptr);
    EXPECT_EQ(list->findByName("vocals"), nullptr); // equal in both comparisons only
    EXPECT_EQ(list->findByName(nullptr), nullptr);
    for (TestInstance* i : {&a, &b, &c, &d}) list->remove(i);
}

// New numbers come from a counter, not from a search for a free one: the first is 0 although a
// already holds 0. A claim fails while a listed instance has that number. Once b gives up 5,
// claiming it lifts the counter to 6, and handing out 6 moves it to 7.
TEST(InstanceList, InstanceNumbers) {
    TestInstance a("A"), b("B");
    a.number = 0;
    b.number = 5;
    auto* list = new GenericPluginInstanceList(nullptr, &a);
    list->add(&b);
    EXPECT_FALSE(list->claimInstanceNumber(5));
    EXPECT_EQ(list->nextInstanceNumber(), 0);
    b.number = 1;
    EXPECT_TRUE(list->claimInstanceNumber(5));
    EXPECT_EQ(list->nextInstanceNumber(), 6);
    EXPECT_TRUE(list->claimInstanceNumber(2)); // never lowers the next number
    EXPECT_EQ(list->nextInstanceNumber(), 7);
    list->remove(&a);
    list->remove(&b);
}

TEST(InstanceList, RemovingUnpublishesTheSharedListOnlyWhenEmpty) {
    TestInstance a("A"), b("B"), stranger("X");
    SharedInstanceBlock block{};
    auto* list = new GenericPluginInstanceList(&block, &a);
    block.listAddress = reinterpret_cast<uint64_t>(static_cast<IGenericPluginInstanceList*>(list));
    list->add(&b);
    // Adding does not filter duplicates, so b has two entries here, and one remove() must take
    // both.
    list->add(&b);
    EXPECT_EQ(list->remove(&stranger), nullptr); // not in the list: unchanged
    EXPECT_EQ(names(*list), (std::vector<std::string>{"B", "B", "A"}));
    EXPECT_EQ(list->remove(&b), nullptr); // every entry of it
    EXPECT_EQ(names(*list), (std::vector<std::string>{"A"}));
    EXPECT_NE(block.listAddress, 0u);
    // This empties the list, so the published address is cleared and the block's lock is left
    // released. The earlier removals returned null and kept the address.
    EXPECT_EQ(list->remove(&a), currentModuleHandle()); // the owner's handle comes back
    EXPECT_EQ(block.listAddress, 0u);
    EXPECT_EQ(block.spinLock, 0);
}

// The proxy identifies its instance by number and treats the cached index as a hint. When the list
// shifts, it searches again and stores the new index; when the number is gone, each method has its
// own fallback, such as layout 1 but a null product name.
TEST_F(Registered, ProxyOfARemovedInstanceAnswersNeutrally) {
    TestInstance& target = make("Target");
    TestInstance& first = make("First"); // newest first: the target is at 1
    target.addAudioSource(48000.0f);
    target.levels.push_back(std::make_unique<LevelSourceProxy>());
    target.layout = 4;
    GenericPluginInstanceProxy proxy(&target, 1);
    EXPECT_STREQ(proxy.instanceName(), "Target");
    EXPECT_EQ(proxy.channelLayoutIndex(), 4);
    EXPECT_EQ(proxy.cachedIndex, 1);
    drop(first); // the cached index is now wrong: found again by number
    EXPECT_STREQ(proxy.displayName(), "Target");
    EXPECT_EQ(proxy.cachedIndex, 0);
    const int32_t number = target.number;
    target.context.nameText = "Track 1";
    EXPECT_STREQ(proxy.trackContext()->name(), "Track 1");
    ASSERT_NE(proxy.levelSource(0), nullptr);
    EXPECT_FLOAT_EQ(proxy.levelSource(0)->level(0), -180.0f);

    // Without another registered instance, dropping the target would end the library's list as
    // well, and the checks below would cover a missing list instead of a missing number.
    make("Keeps the list alive");
    drop(target);
    EXPECT_STREQ(proxy.instanceName(), "");
    EXPECT_STREQ(proxy.displayName(), "");
    EXPECT_EQ(proxy.channelLayoutIndex(), 1);
    EXPECT_EQ(proxy.changeCount(), 0);
    EXPECT_EQ(proxy.pluginTypeId(), 0u);
    EXPECT_EQ(proxy.createInstanceInterface(nullptr), nullptr);
    EXPECT_EQ(proxy.productName(), nullptr);
    EXPECT_STREQ(proxy.trackContext()->name(), "Track 1"); // kept as it was
    EXPECT_EQ(proxy.levelSource(0)->level(0), 0.0f);
    EXPECT_EQ(proxy.levelSource(0)->detection(), ILevelSource::Lowest);
    EXPECT_TRUE(proxy.hasInstanceNumber(number));
    // First requested after the target is gone, yet not null: a bound proxy still gives a wrapper
    // that can be locked and has no blocks. The unbound proxy below returns null.
    IAudioSource* audio = proxy.audioSource(0);
    ASSERT_NE(audio, nullptr);
    audio->lock();
    EXPECT_EQ(audio->blockCount(), 0);
    EXPECT_EQ(audio->block(0, 0), nullptr);
    audio->unlock();

    GenericPluginInstanceProxy unbound;
    EXPECT_EQ(unbound.audioSource(0), nullptr);
    EXPECT_EQ(unbound.levelSource(0), nullptr);
    EXPECT_STREQ(unbound.instanceName(), "");
}

// The wrapper remembers how far it has read: the three blocks written before the first lock are
// skipped, the five after it are reported oldest first, and a further lock without new data
// reports none.
TEST_F(Registered, AudioSourceWrapperReportsBlocksSinceItsLastLock) {
    TestInstance& target = make("Analyzer");
    target.addAudioSource(48000.0f);
    AudioSourceProxy& ring = *target.audio[0];
    fillAudio(ring, audioChunk(1, 3, 256, 0.0f));
    InstanceProxyList all = collectInstanceProxies(nullptr, 0);
    ASSERT_EQ(all.proxies.size(), 1u);
    IAudioSource* source = all.proxies[0]->audioSource(0);
    source->lock();
    EXPECT_EQ(source->blockCount(), 0); // first lock: only synchronised
    EXPECT_EQ(source->blockLength(), 256);
    source->unlock();
    EXPECT_EQ(target.idleCalls, 1); // the instance refreshed its data
    fillAudio(ring, audioChunk(1, 5, 256, 3.0f));
    source->lock();
    ASSERT_EQ(source->blockCount(), 5);
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(source->block(k, 0)[0], 3.0f + k);
    source->unlock();
    source->lock();
    EXPECT_EQ(source->blockCount(), 0);
    source->unlock();
}

// Instances with another interface version never become proxies; just their product name is noted,
// so Old 1 and Old 2 together give one Tarn 3.
TEST_F(Registered, CollectFiltersAndListsOtherVersionsOnce) {
    TestInstance& self = make("Self");
    self.context.projectNameText = "Song";
    TestInstance& same = make("Same project");
    same.context.projectNameText = "Song";
    make("Other project").context.projectNameText = "Demo";
    make("Old 1", 15, "Tarn 3");
    make("Old 2", 15, "Tarn 3");
    make("Other", 12, "Delay 1");
    TestInstance& otherType = make("Other type");
    otherType.context.projectNameText = "Song";
    otherType.typeId = 7;

    // All given conditions must hold. Other type passes here because no type filter is set; the
    // second call drops it for its type id and lets Self in.
    InstanceProxyList l = collectInstanceProxies(&self, CollectWithoutSelf | CollectSameProject);
    EXPECT_EQ(proxyNames(l), (std::vector<std::string>{"Other type", "Same project"}));
    EXPECT_EQ(l.otherVersionProducts, (std::vector<std::string>{"Delay 1", "Tarn 3"}));
    l = collectInstanceProxies(&self, CollectSamePluginType | CollectSameProject);
    EXPECT_EQ(proxyNames(l), (std::vector<std::string>{"Same project", "Self"}));

    GenericPluginInstanceProxy attached;
    EXPECT_TRUE(attached.attachToInstance(same.number));
    EXPECT_STREQ(attached.instanceName(), "Same project");
    EXPECT_FALSE(attached.attachToInstance(999));
}

// Collecting in track order also writes to the instances: in the stamp case both per-track indexes
// start at -1 and end at 1 and 0. perTrackAfter follows the order of setups, not the sorted one.
TEST_F(Registered, TrackOrderFollowsTheHostsInformation) {
    struct Setup {
        std::vector<int32_t> path;
        int32_t trackPosition;
        int64_t stamps[4];
        int32_t perTrack;
        const char* name;
    };
    struct Case {
        const char* title;
        std::vector<Setup> setups;
        std::vector<std::string> order;
        std::vector<int32_t> perTrackAfter;
    };
    const int64_t none = -1;
    // The cases go down the chain of criteria. Path {1} precedes {1, 0}, and {2, 1} precedes {2,
    // 3} at the second entry. With equal paths and track positions the stamps decide: positions
    // are all 64, and each sequence of "early" is one lower, 10 against 11 in the first slot.
    // Without host information, stored indexes 1 and 3 come first, then the rest by instance
    // number.
    const std::vector<Case> cases = {
        {"shorter path first",
         {{{1, 0}, -1, {none, none, none, none}, -1, "b"}, {{1}, -1, {none, none, none, none}, -1, "a"}},
         {"a", "b"},
         {-1, -1}},
        {"first differing entry",
         {{{2, 3}, -1, {none, none, none, none}, -1, "b"}, {{2, 1}, -1, {none, none, none, none}, -1, "a"}},
         {"a", "b"},
         {-1, -1}},
        {"same position, sequence decides",
         {{{4}, 0, {stamp(11, 64), stamp(21, 64), stamp(31, 64), stamp(41, 64)}, -1, "late"},
          {{4}, 0, {stamp(10, 64), stamp(20, 64), stamp(30, 64), stamp(40, 64)}, -1, "early"}},
         {"early", "late"},
         {1, 0}},
        {"no host information: stored indexes, then number",
         {{{}, -1, {none, none, none, none}, -1, "n0"},
          {{}, -1, {none, none, none, none}, 3, "stored 3"},
          {{}, -1, {none, none, none, none}, -1, "n2"},
          {{}, -1, {none, none, none, none}, 1, "stored 1"}},
         {"stored 1", "stored 3", "n0", "n2"},
         {-1, 3, -1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<TestInstance*> made;
        for (const Setup& s : c.setups) {
            TestInstance& i = make(s.name);
            i.display = " "; // same display names: the later steps decide
            i.context.path = s.path;
            i.context.trackPosition = s.trackPosition;
            std::copy(s.stamps, s.stamps + 4, i.stamps);
            i.perTrack = s.perTrack;
            made.push_back(&i);
        }
        InstanceProxyList l = collectInstanceProxies(nullptr, CollectTrackOrder);
        EXPECT_EQ(proxyNames(l), c.order);
        for (size_t k = 0; k < made.size(); ++k) EXPECT_EQ(made[k]->perTrack, c.perTrackAfter[k]) << k;
        for (TestInstance* i : made) drop(*i);
    }
}

TEST_F(Registered, ActiveInstancesComeBeforeInactiveOnes) {
    // Stamps from recent blocks mark an instance the host still processes.
    TestInstance& idle = make("idle");
    idle.stamps[0] = stamp(1, -2), idle.stamps[1] = stamp(2, -2), idle.stamps[2] = stamp(3, -2);
    idle.stamps[3] = stamp(4, -2);
    TestInstance& busy = make("busy");
    busy.stamps[0] = stamp(100, -2), busy.stamps[1] = stamp(101, -2), busy.stamps[2] = stamp(102, -2);
    busy.stamps[3] = stamp(103, -2);
    // Registered last, so it heads the unsorted list, and busy can reach the front only through
    // the sort. The order of the other two is left open.
    TestInstance& unknown = make("unknown");
    for (TestInstance* i : {&idle, &busy, &unknown}) i->display = " ";
    InstanceProxyList l = collectInstanceProxies(nullptr, CollectTrackOrder);
    ASSERT_EQ(l.proxies.size(), 3u);
    EXPECT_EQ(proxyNames(l).front(), "busy");
}

TEST_F(Registered, TrackOrderToleratesInconsistentComparisons) {
    // Some with paths, some with stamps, some with stored indexes: the order
    // is not a strict weak one, and the sort must still stay in bounds.
    std::mt19937 random(7);
    // Such a comparison would be undefined behaviour in std::sort, so the sort used must not
    // depend on a consistent one. The exact order is not checked. The fixed seed makes each run
    // use the same values.
    for (int round = 0; round < 20; ++round) {
        std::vector<TestInstance*> made;
        for (int k = 0; k < 40; ++k) {
            TestInstance& i = make("i" + std::to_string(k));
            i.display = random() % 3 ? " " : "";
            if (random() % 2) i.context.path = {static_cast<int32_t>(random() % 3)};
            if (random() % 2) {
                const int32_t base = static_cast<int32_t>(random() % 50);
                for (int j = 0; j < 4; ++j) i.stamps[j] = stamp(base + static_cast<int32_t>(random() % 40), -2);
            }
            if (random() % 3 == 0) i.perTrack = static_cast<int32_t>(random() % 5);
            made.push_back(&i);
        }
        InstanceProxyList l = collectInstanceProxies(nullptr, CollectTrackOrder);
        std::vector<std::string> sorted = proxyNames(l);
        std::vector<std::string> expected;
        for (TestInstance* i : made) expected.push_back(i->name);
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected); // a permutation: nothing lost or doubled
        for (TestInstance* i : made) drop(*i);
    }
}
