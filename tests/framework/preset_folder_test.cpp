// Preset folders read from disk and the preset manager's numbering, stepping
// and search by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "framework/preset_cache.h"
#include "framework/preset_folder.h"
#include "framework/preset_library_support.h"

using presettest::TempTree;

namespace {

// Builds small preset trees in a temporary folder, scans them with PresetFolder or PresetManager,
// and compares order, numbering, lookups and stepping with lists written by hand. The two list
// helpers reduce record pointers to names, so an expected order reads as plain strings. The
// stepping clock replaces the folder scan's timer, which makes the budget test depend on how often
// the clock is read and not on disk speed. The fixture gives its tests a main folder plus one
// extra root; tests that add files call refresh before they look at the list again.
std::vector<std::string> names(const std::vector<PresetInfo*>& list) {
    std::vector<std::string> out;
    for (const PresetInfo* p : list) out.push_back(p->name);
    return out;
}

// The names are copied out, so a result stays usable after a rescan, when the pointers in the
// local list may no longer be.
std::vector<std::string> collect(PresetManager& manager) {
    std::vector<PresetInfo*> list;
    manager.collectPresets(list);
    return names(list);
}

// A clock that moves on by a fixed step every time it is read.
struct SteppingClock {
    // Shared by the timers of all nested folders: a reading taken in a subfolder also moves time
    // on for its parents.
    static inline uint32_t now = 0;
    static inline uint32_t step = 0;
    class Timer : public IntervalTimer {
    public:
        Timer() : start(now) {}
        // Time moves before it is measured, so with a step of 1000 the first reading of a new
        // timer gives 1000, not 0.
        int32_t elapsed() override {
            now += step;
            return elapsedMilliseconds(now, start);
        }
        uint32_t restart() override { return start = now; }
        uint32_t start;
    };
    static IntervalTimer* create() { return new Timer(); }
};

// Restoring in the destructor matters because a failed ASSERT leaves the test early, and later
// tests would otherwise scan with the stepping clock. It puts back the standard factory and not
// the one it found, so two of these must not be nested.
class ScopedClock {
public:
    explicit ScopedClock(uint32_t step) {
        SteppingClock::step = step;
        PresetFolder::createTimer = SteppingClock::create;
    }
    ~ScopedClock() { PresetFolder::createTimer = createIntervalTimer; }
};

} // namespace

TEST(PresetFolders, PresetsOfSubfoldersComeFirstAndAreNumbered) {
    TempTree tree;
    for (const char* file : {"Root/B.mkp", "Root/a.mkp", "Root/Sub/C.mkp", "Root/notes.txt", "Root/noext"})
        tree.write(file, "x");
    PresetManager manager(tree.path("Root"), ".mkp", nullptr);
    EXPECT_EQ(manager.path, tree.path("Root\\"));
    EXPECT_EQ(manager.name, "Root");
    ASSERT_EQ(manager.subfolders.size(), 1u); // "." and ".." are never folders
    EXPECT_EQ(manager.subfolders[0]->path, tree.path("Root\\Sub\\"));
    // The order ignores case: by byte value "B" would come before "a". The .txt file and the one
    // without extension are filtered out.
    EXPECT_EQ(names(manager.presets), (std::vector<std::string>{"a", "B"}));

    manager.setFolder(tree.path("Root"));
    std::vector<PresetInfo*> list;
    manager.collectPresets(list);
    ASSERT_EQ(names(list), (std::vector<std::string>{"C", "a", "B"}));
    // Presets of subfolders count too: C from Sub, then a and B.
    EXPECT_EQ(manager.mainCount, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(list[static_cast<size_t>(k)]->bank, 0);
        EXPECT_EQ(list[static_cast<size_t>(k)]->program, k);
    }
    EXPECT_EQ(list[1]->displayText, "(0/1) a");
    EXPECT_NE(list[0]->fileTime, 0);
}

TEST(PresetFolders, The129thPresetStartsBankOne) {
    TempTree tree;
    // Three-digit names make name order equal number order, so list[i] is the preset written in
    // round i. A bank holds 128 programs: index 127 is still (0/127), index 128 becomes (1/0).
    for (int i = 0; i < 130; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "P/%03d.mkp", i);
        tree.write(name, "x");
    }
    PresetManager manager("", ".mkp", nullptr);
    EXPECT_TRUE(manager.presets.empty());
    manager.setFolder(tree.path("P"));
    std::vector<PresetInfo*> list;
    manager.collectPresets(list);
    ASSERT_EQ(list.size(), 130u);
    EXPECT_EQ(list[127]->displayText, "(0/127) 127");
    EXPECT_EQ(list[128]->bank, 1);
    EXPECT_EQ(list[128]->program, 0);
    EXPECT_EQ(list[128]->displayText, "(1/0) 128");
}

TEST(PresetFolders, SortPrefixesOrderSubfoldersAndDoNotShow) {
    TempTree tree;
    // The prefixes must compare as numbers, since as text "_10" would sort before "_2". Folders
    // without a prefix get 10000, which puts them last, and among themselves they go by name
    // regardless of case: alpha, Bass.
    for (const char* file :
         {"R/Bass/x.mkp", "R/_10 Keys/x.mkp", "R/_2 Drums/x.mkp", "R/_1 Vocals/x.mkp", "R/alpha/x.mkp"})
        tree.write(file, "x");
    PresetFolder folder(tree.path("R"), ".mkp", 2500);
    std::vector<std::string> shown;
    std::vector<int32_t> indexes;
    for (const PresetFolder* sub : folder.subfolders) {
        shown.push_back(sub->name);
        indexes.push_back(sub->sortIndex);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Vocals", "Drums", "Keys", "alpha", "Bass"}));
    EXPECT_EQ(indexes, (std::vector<int32_t>{1, 2, 10, 10000, 10000}));
    // The prefix goes from the name but stays in the path, which has to match the folder on disk.
    EXPECT_EQ(folder.subfolders[0]->path, tree.path("R\\_1 Vocals\\"));

    // An empty path stays empty: no separator is added to it and nothing is listed.
    PresetFolder empty("", ".mkp", 2500);
    EXPECT_EQ(empty.name, "");
    EXPECT_EQ(empty.sortIndex, 10000);
    EXPECT_EQ(empty.path, "");
    EXPECT_TRUE(empty.subfolders.empty() && empty.presets.empty());
}

TEST(PresetFolders, ScanStopsDescendingOnceItsBudgetIsSpent) {
    TempTree tree;
    for (const char* file : {"R/top.mkp", "R/A/a.mkp", "R/A/B/b.mkp", "R/A/B/C/c.mkp", "R/A/B/C/D/d.mkp"})
        tree.write(file, "x");
    ScopedClock clock(1000); // every reading of the clock costs a second
    // With one reading per folder, R passes on 2500 - 1000 = 1500 and A passes on 1500 - 1000 =
    // 500. In B the same sum gives 500 - 1000, below zero, so C is created without being scanned
    // and D is not reached.
    PresetFolder folder(tree.path("R"), ".mkp", 2500);
    // R gives A 1500 ms, A gives B 500 ms, B gives C nothing.
    const PresetFolder* a = folder.subfolders.at(0);
    const PresetFolder* b = a->subfolders.at(0);
    ASSERT_EQ(b->subfolders.size(), 1u);
    const PresetFolder* c = b->subfolders[0];
    EXPECT_EQ(names(folder.presets), std::vector<std::string>{"top"});
    EXPECT_EQ(names(a->presets), std::vector<std::string>{"a"});
    EXPECT_EQ(names(b->presets), std::vector<std::string>{"b"});
    EXPECT_EQ(c->name, "C"); // created after the budget ran out: named, empty
    EXPECT_TRUE(c->presets.empty());
    EXPECT_TRUE(c->subfolders.empty());
}

class PresetManagerSteps : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"Main/A.mkp", "Main/B.mkp", "Main/Sub/C.mkp", "Extra/X.mkp", "Extra/Y.mkp"})
            tree.write(file, "x");
        // The files must exist before this line and the setFolder call below, because presets are
        // found by reading the disk.
        manager = std::make_unique<PresetManager>(tree.path("Main"), ".mkp", nullptr);
        manager->addExtraRoot(tree.path("Extra"), "Shared Presets");
        manager->setFolder(tree.path("Main"));
    }
    // Turns a null result into "(none)", so a failed lookup can stand in the table of cases like a
    // name.
    std::string step(const char* relative, PresetManager::Neighbour direction) {
        PresetInfo* p = manager->neighbourPreset(tree.path(relative), direction);
        return p ? p->name : std::string("(none)");
    }

    // Declared before the manager so that it is destroyed after it: the folder outlives the object
    // that refers to it.
    TempTree tree;
    std::unique_ptr<PresetManager> manager;
};

TEST_F(PresetManagerSteps, StepsWrapInsideTheMainTreeAndFollowTheWholeListFromExtraRoots) {
    ASSERT_EQ(collect(*manager), (std::vector<std::string>{"C", "A", "B", "X", "Y"}));
    EXPECT_EQ(manager->mainCount, 3);
    EXPECT_EQ(manager->extraRoots[0]->name, "Shared Presets");
    // The list is C, A, B, X, Y with mainCount 3. From B at index 2, Next wraps to C and does not
    // reach X. From an extra root the whole list applies: X at 3 steps back to B at 2, and Y at 4
    // wraps to C at 0. A path that is not in the list has no neighbour.
    const struct {
        const char* from;
        PresetManager::Neighbour direction;
        const char* to;
    } cases[] = {
        {"Main/Sub/C.mkp", PresetManager::Next, "A"},     {"Main/B.mkp", PresetManager::Next, "C"},
        {"Main/Sub/C.mkp", PresetManager::Previous, "B"}, {"Main/A.mkp", PresetManager::Current, "A"},
        {"Extra/X.mkp", PresetManager::Next, "Y"},        {"Extra/Y.mkp", PresetManager::Next, "C"},
        {"Extra/X.mkp", PresetManager::Previous, "B"},    {"Main/Missing.mkp", PresetManager::Next, "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.direction));
        EXPECT_EQ(step(c.from, c.direction), c.to);
    }
}

TEST_F(PresetManagerSteps, FindByNameWithMainOnlyIgnoresExtraRoots) {
    EXPECT_EQ(manager->findByName("X", false)->path, tree.path("Extra/X.mkp"));
    EXPECT_EQ(manager->findByName("X", true), nullptr);
    EXPECT_EQ(manager->findByName("B", true)->path, tree.path("Main/B.mkp"));
    // Unlike sorting, the search respects case, so "b" does not find B.
    EXPECT_EQ(manager->findByName("b", false), nullptr); // byte for byte
}

TEST_F(PresetManagerSteps, RefreshRereadsEveryRootAndKeepsTheirNames) {
    tree.write("Main/D.mkp", "x");
    tree.write("Extra/Z.mkp", "x");
    manager->refresh();
    std::vector<PresetInfo*> list;
    manager->collectPresets(list);
    ASSERT_EQ(names(list), (std::vector<std::string>{"C", "A", "B", "D", "X", "Y", "Z"}));
    EXPECT_EQ(manager->extraRoots[0]->name, "Shared Presets");
    // D makes four main presets, so the extra root now starts at index 4 and Z lands at 6.
    EXPECT_EQ(list[6]->displayText, "(0/6) Z");
}

TEST_F(PresetManagerSteps, CurrentComesFromTheCacheWithItsMetadata) {
    tree.write("Main/A.mkp", presettest::binaryPreset({{"AUTHOR", "Ann"}}));
    PresetCache cache(tree.path("PresetCache.dat"));
    // Set before refresh, so that the refresh can hand the roots to the cache; the wait below then
    // delivers the scan's notifications.
    manager->cache = &cache;
    manager->refresh();
    ASSERT_TRUE(presettest::waitForScan(cache));
    PresetInfo* current = manager->neighbourPreset(tree.path("Main/A.mkp"), PresetManager::Current);
    ASSERT_NE(current, nullptr);
    // Compares pointers, not contents: the caller gets the cache's own record, which carries the
    // author, and it still shows the number of A's place in the list, index 1.
    EXPECT_EQ(current, cache.findPreset(tree.path("Main/A.mkp")));
    EXPECT_EQ(current->author, "Ann");
    EXPECT_EQ(current->displayText, "(0/1) A");
    // The roots handed to the cache: the main folder, then the extra roots.
    EXPECT_EQ(cache.presetsInFolder(tree.path("Extra")).size(), 2u);
    // The cache is a local and dies before the fixture's manager, which must not keep a pointer to
    // it.
    manager->cache = nullptr;
}
