// The process-wide index of every preset file below the preset folders: the
// preset browser searches it by name, author, description, tags and folder,
// lists folders and favourites, and shows metadata without opening files.
//
// Threads: every operation may be called from any thread and takes the
// cache lock (re-entrant) for its duration. One scan thread at a time brings
// the cache up to date with a list handed over by `rescan`; it takes the lock
// once per listed preset and for its whole final phase. The notifications
// (`presetsChanged`, `scanStateChanged`, `favoritesChanged`) are posted
// through `queue` and fire on the thread that constructed the cache, in
// posting order. `scanState` is atomic and read without the lock.
//
// Records: the cache owns its records and never frees one while it lives.
// Records it replaces, that `removePreset` detaches, or whose files vanished
// go to a retired list freed by the destructor, so pointers handed out by
// the queries stay valid; a record that `findPreset` no longer returns is
// stale. Read a record's fields under lock()/unlock() while a scan may run.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/async_event_queue.h"
#include "base/lock.h"
#include "base/notify_event.h"
#include "base/updated_object.h"
#include "framework/preset_info.h"

class PresetCache : public UpdatedObject, public LockedObject {
public:
    enum ScanState : int32_t { Stopped = 0, Scanning = 1, Ready = 2 };

    struct SearchIndexEntry {
        uint64_t textHash;
        PresetInfo* preset;
    };

    // Reads the cache file when the path names an existing file.
    explicit PresetCache(const std::string& cacheFilePath);
    // Stops a running scan and waits for it.
    ~PresetCache() override;

    // Starts a scan of the given records (the preset manager's; their path,
    // file time, bank and program are copied here) below the given roots. A
    // running scan is stopped first and ends without notification or write.
    void rescan(const std::vector<PresetInfo*>& presets, const std::vector<std::string>& roots);

    PresetInfo* findPreset(const std::string& path);
    bool isFavorite(const PresetInfo& record);
    void addFavorite(const PresetInfo& record);
    void removeFavorite(const PresetInfo& record);
    std::vector<PresetInfo*> favorites();
    // Every preset in which each blank-separated word of the text occurs in
    // one of its texts (letter case ignored), limited to paths that begin
    // with one of the folders when any are given. Unordered.
    std::vector<PresetInfo*> search(const std::string& text, const std::vector<std::string>& folders);
    std::vector<PresetInfo*> presetsInFolder(const std::string& folder);
    std::vector<PresetSubfolder> subfolders(const std::string& folder);
    // Takes ownership of the record.
    void addPreset(PresetInfo* record);
    // Detaches the cached record of the path; the cache keeps it alive.
    void removePreset(const PresetInfo& record, bool keepFavorite);
    // Re-indexes a cached record after its metadata changed.
    void refreshPreset(PresetInfo* record);

    ScanState scanState() const { return static_cast<ScanState>(state_.load()); }

    NotifyEvent presetsChanged;
    NotifyEvent scanStateChanged;
    NotifyEvent favoritesChanged;

    void update() override;

    // The file layout's version and signature.
    static constexpr int32_t kCacheFileVersion = 4;

private:
    friend class PresetCacheTestAccess;

    // What a scan needs of a listed record, taken when the scan starts.
    struct ListedPreset {
        std::string path;
        int64_t fileTime;
        int32_t bank;
        int32_t program;
    };

    void indexPreset(PresetInfo* record);
    void addSearchText(const std::string& text, PresetInfo* record);
    std::string relativeFolder(const std::string& folder) const;
    void unindex(PresetInfo* record);
    void retire(PresetInfo* record);
    void readFavoritesOfRoots(const std::set<std::string>& roots);
    void readCacheFile();
    int32_t readCacheStream(); // returns the number of old-version favourites read
    void writeCacheFile();
    void scan(std::vector<ListedPreset> presets, bool rootsChanged);
    void post(int32_t code);
    void onQueueEvent(void* sender);
    void stopScanThread();

    std::string cacheFilePath;
    std::atomic<int32_t> state_{Ready};
    std::unordered_set<uint64_t> removedDuringScan;
    AsyncEventQueue* queue = nullptr;
    std::thread scanThread;
    std::mutex scanThreadMutex; // serialises rescan and the destructor
    std::unordered_map<uint64_t, PresetInfo*> presetsByPath;
    std::set<std::string> rootFolders;
    std::vector<SearchIndexEntry> searchIndex;
    std::unordered_set<uint64_t> seenInScan;
    std::unordered_map<uint64_t, std::string> searchTexts;
    std::unordered_set<uint64_t> favoriteHashes;
    std::unordered_set<PresetInfo*> retired;
};
