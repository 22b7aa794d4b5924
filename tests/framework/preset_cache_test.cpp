// The preset cache: search and listings, scans and their notifications, the
// cache file "PresetCache.dat" and favourites across restarts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "base/binary_stream.h"
#include "base/file_enumerator.h"
#include "base/file_operations.h"
#include "framework/preset_cache.h"
#include "framework/preset_folder.h"
#include "framework/preset_library_support.h"

using presettest::TempTree;
using presettest::waitForScan;

namespace {

// For results whose order is not under test. A set also hides duplicates, so tests that care about
// those check the size of the list.
std::set<std::string> namesOf(const std::vector<PresetInfo*>& list) {
    std::set<std::string> out;
    for (const PresetInfo* p : list) out.insert(p->name);
    return out;
}

// Keeps order and duplicates, for listings where the sequence is part of the result.
std::vector<std::string> orderedNames(const std::vector<PresetInfo*>& list) {
    std::vector<std::string> out;
    for (const PresetInfo* p : list) out.push_back(p->name);
    return out;
}

// Notifications as they arrive, with the thread they arrive on.
struct NotificationLog {
    // Adds one letter per event to a single string: S for the scan state, P for presets and F for
    // favourites. One string for all three shows their order relative to each other.
    explicit NotificationLog(PresetCache& cache) {
        cache.scanStateChanged.addHandler(make('S'));
        cache.presetsChanged.addHandler(make('P'));
        cache.favoritesChanged.addHandler(make('F'));
    }
    NotifyEvent::Handler* make(char code) {
        // The handler captures this log by address, so the log has to stay in place for as long as
        // events may arrive.
        return new NotifyEvent::HandlerImplFunc([this, code](void*) {
            codes += code;
            // Calls from another thread are counted here and checked later by the test, which also
            // asserts that the count is zero.
            if (std::this_thread::get_id() != owner) ++foreignThread;
        });
    }
    std::string codes;
    int foreignThread = 0;
    // Set while the log is constructed, so the owner is the thread that creates the log; the tests
    // create the cache on the same one.
    std::thread::id owner = std::this_thread::get_id();
};

// A preset tree, its manager and the cache with its file in "App".
class PresetCacheTest : public ::testing::Test {
protected:
    // The folder for the cache file has to exist before a cache first writes to it; the preset
    // folders come into being with their files.
    void SetUp() override { createFolderRecursive(tree.path("App\\")); }
    std::string root() const { return tree.path("Presets\\"); }
    std::string cacheFile() const { return tree.path("App\\PresetCache.dat"); }
    std::string preset(const std::string& relative) const { return tree.path("Presets\\" + relative); }
    void writePreset(const std::string& relative, const CustomSettings& metadata = {}) {
        // The tree takes paths with forward slashes, while preset() gives the backslash form that
        // the cache uses. Tests therefore write "Keys/B.mkp" and look up "Keys\\B.mkp".
        tree.write("Presets/" + relative, presettest::binaryPreset(metadata));
    }
    // Scans the tree with a manager and waits for the cache's scan.
    void scan(PresetCache& cache) {
        // The manager lives only for this call. What a test finds afterwards is held by the cache
        // itself and does not depend on the manager's list.
        PresetManager manager(root(), ".mkp", &cache);
        manager.setFolder(root());
        // The folder must be set first, because the manager hands its own list of presets to the
        // cache for the scan.
        manager.rescanCache();
        ASSERT_TRUE(waitForScan(cache));
    }

    TempTree tree;
};

// Reads four bytes with the lowest first, so 04 00 00 00 gives 4, and moves the position on. The
// cast to unsigned char keeps bytes above 127 from spreading their sign, and at() throws if the
// data ends early.
int32_t int32At(const std::string& bytes, size_t& at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
    at += 4;
    return static_cast<int32_t>(v);
}
// A string is stored as its length followed by that many bytes, with no terminator, so the
// position ends on the next field.
std::string stringAt(const std::string& bytes, size_t& at) {
    const int32_t n = int32At(bytes, at);
    std::string s = bytes.substr(at, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
    return s;
}

} // namespace

// Case is ignored, and the words may be found in different texts. For "lead BASS", one preset has
// Lead in its name and Bass in its tags, while Pad has them in its description and tags. Lead Two
// has no bass and is left out.
TEST_F(PresetCacheTest, SearchNeedsEveryWordInSomeTextOfThePreset) {
    writePreset("Lead One.mkp", {{"TAGS", "Bass,Warm"}});
    writePreset("Lead Two.mkp", {{"AUTHOR", "Ann"}});
    writePreset("Pad.mkp", {{"TAGS", "bass"}, {"DESCRIPTION", "Soft lead"}});
    writePreset("_2 Drums/Kick.mkp", {{"TAGS", "Punch"}});
    PresetCache cache(cacheFile());
    scan(cache);
    EXPECT_EQ(namesOf(cache.search("lead BASS", {})), (std::set<std::string>{"Lead One", "Pad"}));
    EXPECT_EQ(namesOf(cache.search("LEAD", {})), (std::set<std::string>{"Lead One", "Lead Two", "Pad"}));
    EXPECT_EQ(namesOf(cache.search("ann lead", {})), (std::set<std::string>{"Lead Two"}));
    EXPECT_EQ(namesOf(cache.search("  warm   lead ", {})), (std::set<std::string>{"Lead One"}));
    EXPECT_TRUE(cache.search("lead violin", {}).empty());
    // Without a word there is nothing to look for, and the answer is an empty list rather than all
    // presets.
    EXPECT_TRUE(cache.search("", {}).empty());
    EXPECT_TRUE(cache.search("   ", {}).empty());
    // The folder relative to its root is searchable, with its prefix.
    EXPECT_EQ(namesOf(cache.search("drums punch", {})), (std::set<std::string>{"Kick"}));
    // Folder filters are path prefixes.
    EXPECT_EQ(namesOf(cache.search("k", {preset("_2 Drums\\")})), (std::set<std::string>{"Kick"}));
    EXPECT_TRUE(cache.search("lead", {preset("_2 Drums\\")}).empty());
}

TEST_F(PresetCacheTest, FolderListingsAndSubfolders) {
    for (const char* file : {"b.mkp", "A.mkp", "Keys/Soft.mkp", "_1 Bass/Deep/Sub.mkp", "_1 Bass/Deep/Sub2.mkp"})
        writePreset(file);
    createFolderRecursive(preset("Empty\\Inner\\"));
    PresetCache cache(cacheFile());
    scan(cache);
    EXPECT_EQ(orderedNames(cache.presetsInFolder(root())), (std::vector<std::string>{"A", "b"}));
    // A folder may be named with or without its closing separator; both forms must give the same
    // listing.
    const std::string withoutSeparator = root().substr(0, root().size() - 1);
    EXPECT_EQ(orderedNames(cache.presetsInFolder(withoutSeparator)), (std::vector<std::string>{"A", "b"}));
    // Two levels down is not "in" the folder; the level between is a sub-folder.
    EXPECT_TRUE(cache.presetsInFolder(preset("_1 Bass")).empty());
    const std::vector<PresetSubfolder> subs = cache.subfolders(root());
    ASSERT_EQ(subs.size(), 2u); // "Empty" holds no preset at any depth
    // A leading underscore and number set the position and are cut from the displayed name: "_1
    // Bass" sorts as 1 and shows as "Bass". A name without a number gets 10000 and so comes after
    // the numbered ones.
    EXPECT_EQ(subs[0].folderName, "_1 Bass");
    EXPECT_EQ(subs[0].displayName, "Bass");
    EXPECT_EQ(subs[0].sortIndex, 1);
    EXPECT_EQ(subs[1].folderName, "Keys");
    EXPECT_EQ(subs[1].sortIndex, 10000);
    ASSERT_EQ(cache.subfolders(preset("_1 Bass")).size(), 1u);
    EXPECT_EQ(cache.subfolders(preset("_1 Bass"))[0].folderName, "Deep");
    EXPECT_EQ(orderedNames(cache.presetsInFolder(preset("_1 Bass\\Deep"))), (std::vector<std::string>{"Sub", "Sub2"}));
}

TEST_F(PresetCacheTest, NotificationsArriveOnTheConstructingThreadInPostingOrder) {
    writePreset("A.mkp");
    writePreset("B.mkp");
    PresetCache cache(cacheFile());
    NotificationLog log(cache);
    scan(cache);
    // The first S announces the start of the scan and the last one its end, with the preset
    // changes in between.
    EXPECT_EQ(log.codes, "SPPS");
    EXPECT_EQ(log.foreignThread, 0);

    PresetInfo* a = cache.findPreset(preset("A.mkp"));
    ASSERT_NE(a, nullptr);
    cache.addFavorite(*a);
    cache.addFavorite(*a); // already one: nothing posted, nothing written
    cache.removePreset(*cache.findPreset(preset("B.mkp")), false);
    // Events from these calls wait in a queue until it is pumped. The added "FP" is one favourite
    // event for the two addFavorite calls and one preset event for the removal.
    pumpAsyncEvents();
    EXPECT_EQ(log.codes, "SPPSFP");
    EXPECT_EQ(log.foreignThread, 0);
}

TEST_F(PresetCacheTest, ASecondScanRereadsOnlyPresetsWhoseFileTimeChanged) {
    writePreset("A.mkp", {{"AUTHOR", "first"}});
    writePreset("B.mkp", {{"AUTHOR", "first"}});
    PresetCache cache(cacheFile());
    // This manager is kept for the whole test, because the list below points to its records and is
    // handed to the cache twice.
    PresetManager manager(root(), ".mkp", &cache);
    manager.setFolder(root());
    manager.rescanCache();
    ASSERT_TRUE(waitForScan(cache));

    // New metadata on disk; only B's listed file time differs. A read shows
    // as the new author.
    writePreset("A.mkp", {{"AUTHOR", "second"}});
    writePreset("B.mkp", {{"AUTHOR", "second"}});
    std::vector<PresetInfo*> list;
    manager.collectPresets(list);
    ASSERT_EQ(list.size(), 2u);
    const std::string aPath = preset("A.mkp");
    // A gets the file time that the cache already knows, so it need not be read, and B gets one
    // that differs. Both files now say "second", so the author shows which of them was opened.
    for (PresetInfo* p : list) p->fileTime = p->path == aPath ? cache.findPreset(aPath)->fileTime : 12345;
    // The program number comes from the list and not from the preset file, so the cache has to
    // take it over even for a preset it does not read again.
    list[0]->setProgramNumber(3, 7);
    const std::vector<std::string> roots{root()};
    cache.rescan(list, roots);
    ASSERT_TRUE(waitForScan(cache));
    EXPECT_EQ(cache.findPreset(aPath)->author, "first");
    EXPECT_EQ(cache.findPreset(preset("B.mkp"))->author, "second");
    EXPECT_EQ(cache.findPreset(list[0]->path)->displayText, "(3/7) " + list[0]->name);

    // Other roots: every preset is read again.
    writePreset("A.mkp", {{"AUTHOR", "third"}});
    writePreset("B.mkp", {{"AUTHOR", "third"}});
    // The list is passed unchanged, so the added root is what makes the cache discard its
    // knowledge and read both files.
    const std::vector<std::string> otherRoots{root(), tree.path("Elsewhere\\")};
    cache.rescan(list, otherRoots);
    ASSERT_TRUE(waitForScan(cache));
    EXPECT_EQ(cache.findPreset(aPath)->author, "third");
    EXPECT_EQ(cache.findPreset(preset("B.mkp"))->author, "third");
}

TEST_F(PresetCacheTest, VanishedAndUnlistedPresetsAreDroppedButRecordsStayReadable) {
    writePreset("A.mkp", {{"TAGS", "Keep"}});
    writePreset("B.mkp");
    PresetCache cache(cacheFile());
    scan(cache);
    PresetInfo* b = cache.findPreset(preset("B.mkp"));
    ASSERT_NE(b, nullptr);
    deleteFile(preset("B.mkp"));
    // The second scan gets a list without B. Presets missing from the list leave the cache, yet
    // pointers handed out earlier, such as b, have to stay readable.
    scan(cache);
    EXPECT_EQ(cache.findPreset(preset("B.mkp")), nullptr);
    EXPECT_EQ(b->name, "B"); // retired, not freed
    // The file holds exactly the cached presets.
    PresetCache reread(cacheFile());
    EXPECT_NE(reread.findPreset(preset("A.mkp")), nullptr);
    EXPECT_EQ(reread.findPreset(preset("B.mkp")), nullptr);
    EXPECT_EQ(reread.findPreset(preset("A.mkp"))->tags, std::vector<std::string>{"Keep"});
}

TEST_F(PresetCacheTest, RefreshPresetReindexesAndKeepsTheFavourite) {
    writePreset("A.mkp");
    PresetCache cache(cacheFile());
    scan(cache);
    PresetInfo* a = cache.findPreset(preset("A.mkp"));
    cache.addFavorite(*a);
    {
        // Records are shared with the scan thread, so a caller changes them under the cache lock.
        // The search index knows nothing of the new tag until refreshPreset is called.
        ScopedLock lock(cache);
        a->tags = {"Shimmer"};
    }
    cache.refreshPreset(a);
    // The record is indexed again in place and keeps its address, so pointers held elsewhere still
    // refer to the current preset.
    EXPECT_EQ(cache.findPreset(preset("A.mkp")), a);
    EXPECT_EQ(namesOf(cache.search("shimmer", {})), std::set<std::string>{"A"});
    EXPECT_EQ(cache.search("a", {}).size(), 1u); // indexed once
    EXPECT_TRUE(cache.isFavorite(*a));
    // The favourite's metadata went into the preset file.
    PresetInfo fromFile(preset("A.mkp"));
    fromFile.readMetadata();
    EXPECT_TRUE(fromFile.tags.empty()); // written when it became a favourite, before the edit
    pumpAsyncEvents();
}

TEST_F(PresetCacheTest, CacheFileLayout) {
    writePreset("Lead.mkp", {{"AUTHOR", "Ann"}, {"DESCRIPTION", "Bright"}, {"TAGS", "Bass,Warm"}});
    PresetCache cache(cacheFile());
    scan(cache);
    // The file is walked field by field with one running position. A field that is added, dropped
    // or changed in size shifts what follows and makes the next checks fail.
    const std::string bytes = tree.read("App/PresetCache.dat");
    size_t at = 0;
    EXPECT_EQ(bytes.substr(0, 4), "mkPC");
    at = 4;
    EXPECT_EQ(int32At(bytes, at), 4);
    // One root follows with its path, then the number of presets, again 1, and then the preset's
    // record.
    EXPECT_EQ(int32At(bytes, at), 1);
    EXPECT_EQ(stringAt(bytes, at), root());
    EXPECT_EQ(int32At(bytes, at), 1);
    EXPECT_EQ(stringAt(bytes, at), preset("Lead.mkp"));
    // The 64-bit file time is stored as two halves, the low one first. Declarations separated by
    // commas are evaluated in order, so low is read before high.
    const int32_t low = int32At(bytes, at), high = int32At(bytes, at);
    // The low half goes through uint32_t because a negative value would otherwise be widened with
    // ones and overwrite the high half.
    EXPECT_EQ((int64_t(high) << 32) | uint32_t(low), cache.findPreset(preset("Lead.mkp"))->fileTime);
    EXPECT_EQ(stringAt(bytes, at), "Lead");
    EXPECT_EQ(int32At(bytes, at), 0); // bank
    EXPECT_EQ(int32At(bytes, at), 0); // program
    EXPECT_EQ(stringAt(bytes, at), "Ann");
    EXPECT_EQ(stringAt(bytes, at), "Bright");
    // The tags "Bass,Warm" are stored as a count followed by separate strings, not as the
    // comma-separated text of the preset.
    EXPECT_EQ(int32At(bytes, at), 2);
    EXPECT_EQ(stringAt(bytes, at), "Bass");
    EXPECT_EQ(stringAt(bytes, at), "Warm");
    EXPECT_EQ(at, bytes.size()); // nothing follows the last record
    // Written through a temporary file: nothing else is left in the folder.
    std::unique_ptr<FileEnumerator> files(FileEnumerator::create(tree.path("App\\*"), FileEnumerator::Files));
    std::vector<std::string> found;
    while (files->next()) found.push_back(files->name());
    EXPECT_EQ(found, std::vector<std::string>{"PresetCache.dat"});
}

TEST_F(PresetCacheTest, OldVersionFavouritesMoveIntoFavouritesFiles) {
    writePreset("Sub/Fav.mkp");
    writePreset("Other.mkp");
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    // Version 3 kept the favourites in the cache file, as a count and paths after the last record.
    // The file is built by hand to see the cache convert it.
    writer.writeHeader("mkPC", 3);
    writer.writeInt32(1);
    writer.writeString(root());
    writer.writeInt32(3);
    // Writes one record with the field order that version 4 also has. The time is 77 in its low
    // half and 0 in its high half, and 0 and 4 are bank and program.
    auto record = [&](const std::string& path, const char* storedName) {
        writer.writeString(path);
        writer.writeInt32(77);
        writer.writeInt32(0);
        writer.writeString(storedName);
        writer.writeInt32(0);
        writer.writeInt32(4);
        writer.writeString("Ann");
        writer.writeString("");
        writer.writeInt32(1);
        writer.writeString("Tag");
    };
    record(preset("Sub\\Fav.mkp"), "Stored Name");
    record(preset("Other.mkp"), "x");
    // No such preset file was written; the record serves to have an entry whose file is absent.
    record(preset("Never.mkp"), "x");
    writer.writeInt32(1);
    writer.writeString(preset("Sub\\Fav.mkp"));
    tree.write("App/PresetCache.dat", out.str());

    // The constructor does all the work checked below; no scan runs in this test.
    PresetCache cache(cacheFile());
    PresetInfo* fav = cache.findPreset(preset("Sub\\Fav.mkp"));
    ASSERT_NE(fav, nullptr);
    // The name is taken from the path. "Stored Name" was written to differ from it, so it would be
    // noticed here.
    EXPECT_EQ(fav->name, "Fav"); // the stored name plays no part
    EXPECT_EQ(fav->fileTime, 77);
    EXPECT_EQ(fav->displayText, "(0/4) Fav");
    EXPECT_EQ(fav->author, "Ann");
    EXPECT_EQ(fav->tags, std::vector<std::string>{"Tag"});
    EXPECT_TRUE(cache.isFavorite(*fav));
    EXPECT_EQ(orderedNames(cache.favorites()), std::vector<std::string>{"Fav"});
    // Rewritten at once as version 4, favourites in the root's file.
    const std::string bytes = tree.read("App/PresetCache.dat");
    // Starts behind the four letters at the beginning, directly at the version number.
    size_t at = 4;
    EXPECT_EQ(int32At(bytes, at), 4);
    // The favourite is stored relative to its root and with forward slashes, so the backslash path
    // from the old file had to be converted.
    EXPECT_EQ(tree.read("Presets/Favorites.txt"),
              "# == Marrowick Preset Favorites File ==\r\n"
              "# This file contains all favorites in this folder and its subfolders.\r\n"
              "# Each file must be a valid relative *nix path (for example \"Bass/Test.mkp\").\r\n"
              "# Note: Paths are case sensitive across all operating systems.\r\n"
              "# Lines starting with a '#' will be ignored.\r\n"
              "\r\n"
              "Sub/Fav.mkp\r\n");
}

TEST_F(PresetCacheTest, DamagedCacheFilesKeepWhatWasReadBeforeTheDamage) {
    writePreset("A.mkp");
    const struct {
        const char* name;
        // The count is what the file promises, which need not be what follows: up to three records
        // are written, and the tests vary the promise and the damage separately.
        int32_t count;
        bool emptySecondPath;
        bool cutAfterFirst;
        size_t expected;
    } cases[] = {
        {"an empty path ends the list", 3, true, false, 1},
        {"a count beyond the data", 0x7FFFFFFF, false, true, 1},
        {"records as promised", 2, false, false, 2},
    };
    // In the first case the empty second path ends the list, so the intact third record is not
    // reached. In the last case three records are present but two are promised, and the third is
    // ignored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        BinaryDataWriter writer(&out);
        writer.writeHeader("mkPC", 4);
        writer.writeInt32(0);
        writer.writeInt32(c.count);
        for (int i = 0; i < 3; ++i) {
            // Writing stops here for the case with the huge count, so the promised number is far
            // larger than the data. A reader has to go by the end of the data and not reserve
            // memory by the count.
            if (i == 1 && c.cutAfterFirst) break;
            writer.writeString(i == 1 && c.emptySecondPath ? std::string() : preset(std::to_string(i) + ".mkp"));
            writer.writeInt32(1);
            writer.writeInt32(0);
            writer.writeString("n");
            writer.writeInt32(0);
            writer.writeInt32(i);
            writer.writeString("");
            writer.writeString("");
            // In that same case the first record also promises far too many tags and the file ends
            // right there. The record itself is complete up to its tags and is kept.
            writer.writeInt32(i == 0 && c.cutAfterFirst ? 0x7FFFFFFF : 0);
        }
        tree.write("App/PresetCache.dat", out.str());
        PresetCache cache(cacheFile());
        EXPECT_NE(cache.findPreset(preset("0.mkp")), nullptr);
        // The cache was not scanned, so the count covers the records from the file alone. A.mkp
        // lies in the folder but does not add to it.
        EXPECT_EQ(cache.presetsInFolder(root()).size(), c.expected);
    }
    // With other letters at the start the file is not read at all, and the cache begins empty.
    tree.write("App/PresetCache.dat", "mkPX");
    PresetCache wrongMagic(cacheFile());
    EXPECT_TRUE(wrongMagic.presetsInFolder(root()).empty());
}

TEST_F(PresetCacheTest, FavouritesSurviveARestart) {
    writePreset("A.mkp");
    writePreset("Keys/B.mkp");
    {
        PresetCache cache(cacheFile());
        // The inner block destroys this cache before another one opens the same files, as a
        // restart would.
        scan(cache);
        cache.addFavorite(*cache.findPreset(preset("Keys\\B.mkp")));
        pumpAsyncEvents();
    }
    // The header ends with an empty line. The search from the end finds it, and adding 4 skips its
    // two line breaks, so the entries alone are compared.
    EXPECT_EQ(tree.read("Presets/Favorites.txt").substr(tree.read("Presets/Favorites.txt").rfind("\r\n\r\n") + 4),
              "Keys/B.mkp\r\n");
    PresetCache restarted(cacheFile());
    // Favourites are recognised by path, so a record made just for this question works as well as
    // the one in the cache.
    EXPECT_TRUE(restarted.isFavorite(PresetInfo(preset("Keys\\B.mkp"))));
    EXPECT_FALSE(restarted.isFavorite(PresetInfo(preset("A.mkp"))));
    EXPECT_EQ(orderedNames(restarted.favorites()), std::vector<std::string>{"B"});
    // The favourite's metadata went into its preset file: a custom-settings block now ends it.
    EXPECT_NE(tree.read("Presets/Keys/B.mkp").find("CuSV"), std::string::npos);

    restarted.removeFavorite(*restarted.findPreset(preset("Keys\\B.mkp")));
    pumpAsyncEvents();
    // A third cache shows that the removal reached the disk and did not only change the second
    // one's memory.
    PresetCache again(cacheFile());
    EXPECT_TRUE(again.favorites().empty());
}

// Scans in the tests below are held at the cache lock, so that what other
// threads do lands in the middle of a scan.
class PresetCacheThreads : public PresetCacheTest {
protected:
    // Enough presets that a scan is still running when the test takes the lock. The tests assert
    // that it is, since otherwise they would prove nothing.
    static constexpr int kPresets = 300;
    void SetUp() override {
        PresetCacheTest::SetUp();
        // Counting from 1000 gives names of equal length, P1000 to P1299, and all of them match
        // the search for "p1" used further down.
        for (int i = 0; i < kPresets; ++i) writePreset("P" + std::to_string(1000 + i) + ".mkp");
        // The manager gets no cache, so it supplies the list but starts no scan of its own; the
        // tests decide when one begins.
        manager = std::make_unique<PresetManager>(root(), ".mkp", nullptr);
        manager->setFolder(root());
        manager->collectPresets(list);
    }
    // The last preset in the list is the one a running scan is least likely to have reached yet.
    std::string last() const { return list.back()->path; }

    std::unique_ptr<PresetManager> manager;
    // These pointers refer to the manager's records, so the manager has to stay alive and
    // unchanged while the list is in use.
    std::vector<PresetInfo*> list;
    const std::vector<std::string> roots{root()};
};

TEST_F(PresetCacheThreads, RescanDuringAScanStopsItWithoutWriteOrEndNotification) {
    PresetCache cache(cacheFile());
    NotificationLog log(cache);
    cache.rescan(list, roots);
    // Holding the lock stops the first scan at its next access to the cache, which keeps it in the
    // middle of its work.
    cache.lock();
    ASSERT_EQ(cache.scanState(), PresetCache::Scanning) << "the first scan ended too soon for this test";
    // The second rescan waits for the first scan to end, and that scan waits for the lock held
    // here. It needs a thread of its own so that this one stays free to watch the state and
    // release the lock.
    std::thread second([&] { cache.rescan(list, roots); });
    // A scan between its locks sees Stopped and ends at once, and the second
    // rescan marks Scanning again: that window can pass unseen, with the
    // second rescan then waiting for the lock held here. Seen or not after a
    // few seconds, let go.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (cache.scanState() != PresetCache::Stopped && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    cache.unlock();
    while (cache.scanState() != PresetCache::Scanning) std::this_thread::yield();
    // The first scan has ended; it wrote nothing.
    EXPECT_FALSE(fileExists(cacheFile()));
    second.join();
    ASSERT_TRUE(waitForScan(cache));
    EXPECT_TRUE(fileExists(cacheFile()));
    EXPECT_EQ(cache.presetsInFolder(root()).size(), size_t(kPresets));
    // Scan started, scan started, scan ended: the first scan's end is not told.
    std::string states;
    // Preset events are left out because their number depends on how far the first scan got.
    for (char c : log.codes)
        if (c == 'S') states += c;
    EXPECT_EQ(states, "SSS");
    EXPECT_EQ(log.foreignThread, 0);
}

TEST_F(PresetCacheThreads, RemovalDuringAScanDropsThePresetUnlessItIsAddedAgain) {
    for (bool addAgain : {false, true}) {
        SCOPED_TRACE(addAgain ? "added again" : "removed");
        // Without the old file the cache starts empty, so both rounds have every preset still to
        // be scanned.
        deleteFile(cacheFile());
        PresetCache cache(cacheFile());
        cache.rescan(list, roots);
        {
            // The scan cannot continue while this lock is held, so the state, the removal and the
            // optional addition form one step from its point of view.
            ScopedLock hold(cache);
            ASSERT_EQ(cache.scanState(), PresetCache::Scanning) << "the scan ended too soon for this test";
            // The preset must not be in the cache yet. The removal then concerns something the
            // scan has still to deliver, and it must be remembered until the scan gets there.
            ASSERT_EQ(cache.findPreset(last()), nullptr);
            cache.removePreset(PresetInfo(last()), false);
            if (addAgain) cache.addPreset(new PresetInfo(last()));
        }
        ASSERT_TRUE(waitForScan(cache));
        // The scan's list still contains the preset. It must stay out after a plain removal, but a
        // later addPreset cancels that removal.
        EXPECT_EQ(cache.findPreset(last()) != nullptr, addAgain);
        EXPECT_NE(cache.findPreset(list.front()->path), nullptr);
    }
}

TEST_F(PresetCacheThreads, QueryResultsStayValidWhileOtherThreadsRescan) {
    PresetCache cache(cacheFile());
    std::atomic<bool> done{false};
    std::atomic<long> readRecords{0};
    // Seed 0 lists a folder and any other seed searches, so both kinds of query run against the
    // rescans.
    auto reader = [&](int seed) {
        std::vector<PresetInfo*> seen;
        while (!done.load()) {
            std::vector<PresetInfo*> found = seed ? cache.search("p1", {}) : cache.presetsInFolder(root());
            // Pointers from earlier rounds are kept on purpose: reading them again after several
            // rescans is what tests that replaced records are not freed.
            seen.insert(seen.end(), found.begin(), found.end());
            // Limits the memory: beyond 20000 pointers the oldest 10000 are dropped, which leaves
            // plenty from earlier scans.
            if (seen.size() > 20000) seen.erase(seen.begin(), seen.begin() + 10000);
            // The pointers stay valid without the lock, but the texts behind them may be changed
            // by a scan, so they are read under it.
            ScopedLock lock(cache);
            size_t total = 0;
            for (const PresetInfo* p : seen) total += p->name.size() + p->path.size() + p->displayText.size();
            // Adds 1 for a round in which some text was read and 0 otherwise. The check at the end
            // uses it to make sure that the readers had records at all.
            readRecords += static_cast<long>(total != 0);
        }
        // Records handed out earlier are still there, whatever the scans did.
        ScopedLock lock(cache);
        for (const PresetInfo* p : seen) EXPECT_FALSE(p->name.empty());
    };
    std::thread a(reader, 0), b(reader, 1);
    // Rescans that re-read everything (other roots) or drop half the presets.
    const std::vector<std::string> otherRoots{root(), tree.path("Other\\")};
    const std::vector<PresetInfo*> half(list.begin(), list.begin() + kPresets / 2);
    for (int round = 0; round < 12; ++round) {
        // Rounds 2, 5, 8 and 11 pass half of the list, and odd rounds use the other roots. Rounds
        // 5 and 11 do both, so dropping and reading again also happen together.
        cache.rescan(round % 3 == 2 ? half : list, round % 2 ? otherRoots : roots);
        // The pauses run through 0, 5, 10 and 15 milliseconds, so the next rescan meets the
        // running scan at different stages.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 5));
        pumpAsyncEvents();
    }
    ASSERT_TRUE(waitForScan(cache));
    // The readers are told to stop only after the last scan has ended, so they are active during
    // all of the rescans and make their final check on the settled cache.
    done = true;
    a.join();
    b.join();
    EXPECT_GT(readRecords.load(), 0);
}
