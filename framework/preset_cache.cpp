/*
 * Keeps presets in maps keyed by the hash of their path and brings them up to date on a scan
 * thread. `rescan` copies the caller's list and starts `scan`, which keeps, replaces or adds
 * records through `addPreset` and `removePreset`, then sweeps out the unlisted ones. Queries and
 * favourite changes use the same maps under the cache lock. `post` queues a code that
 * `onQueueEvent` turns into a notification, while `update` or the end of a scan saves the cache. A
 * scan thread must be joined before `state_` returns to Scanning or records are freed.
 */
#include "framework/preset_cache.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <system_error>

#include "base/binary_stream.h"
#include "base/file_operations.h"
#include "base/files.h"
#include "base/strings.h"

namespace {

// Set on a scan thread, so that operations can tell the scan's own calls
// from those of other threads.
thread_local const PresetCache* scanningCache = nullptr;

enum NotificationCode : int32_t { ScanStateCode = 0, PresetsCode = 1, FavoritesCode = 2 };

// An empty folder stays empty and so matches every path as a prefix. The added separator keeps
// "C:\P" from matching "C:\P2\a".
std::string cacheWithSeparator(const std::string& folder) {
    return folder.empty() || folder.back() == '\\' ? folder : folder + '\\';
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

PresetCache::PresetCache(const std::string& path) : cacheFilePath(path) {
    queue = AsyncEventQueue::create();
    if (queue) queue->received.addHandler(new NotifyEvent::HandlerImpl0<PresetCache>(this, &PresetCache::onQueueEvent));
    if (fileExists(cacheFilePath)) readCacheFile();
}

// Order matters: Stopped makes `scan` return at its next check, and the join ensures that it no
// longer uses the records or the queue when they are deleted.
PresetCache::~PresetCache() {
    state_.exchange(Stopped);
    {
        std::lock_guard<std::mutex> guard(scanThreadMutex);
        stopScanThread();
    }
    for (auto& [hash, record] : presetsByPath) delete record;
    for (PresetInfo* record : retired) delete record;
    delete queue;
}

// Callers hold `scanThreadMutex` but not the cache lock, which the scan may need to reach its end.
void PresetCache::stopScanThread() {
    if (!scanThread.joinable()) return;
    if (scanThread.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    scanThread.join();
    scanThread = std::thread();
}

void PresetCache::post(int32_t code) {
    if (queue) queue->post(code, 0);
}

void PresetCache::onQueueEvent(void*) {
    switch (queue->code) {
        case ScanStateCode:
            scanStateChanged.notify(this);
            break;
        case PresetsCode:
            presetsChanged.notify(this);
            break;
        case FavoritesCode:
            favoritesChanged.notify(this);
            break;
        default:
            break;
    }
}

// Skipped while a scan runs; `scan` writes the file at its end if it changed anything.
void PresetCache::update() {
    UpdatedObject::update();
    if (scanState() == Ready) writeCacheFile();
}

// Being a set, `retired` holds a record once however often it is retired, so the destructor
// deletes it once.
void PresetCache::retire(PresetInfo* record) { retired.insert(record); }

void PresetCache::unindex(PresetInfo* record) {
    std::erase_if(searchIndex, [record](const SearchIndexEntry& e) { return e.preset == record; });
}

void PresetCache::rescan(const std::vector<PresetInfo*>& presets, const std::vector<std::string>& roots) {
    std::lock_guard<std::mutex> guard(scanThreadMutex);
    int32_t expected = Scanning;
    // Only a running scan is moved to Stopped. Scanning may be set again only after the join, or
    // the old thread would miss the stop and carry on.
    state_.compare_exchange_strong(expected, Stopped);
    stopScanThread();
    state_.exchange(Scanning);
    post(ScanStateCode);

    // The manager may destroy its records while the scan runs: take copies.
    std::vector<ListedPreset> listed;
    listed.reserve(presets.size());
    for (const PresetInfo* p : presets) listed.push_back({p->path, p->fileTime, p->bank, p->program});

    bool rootsChanged;
    {
        ScopedLock lock(this);
        seenInScan.clear();
        removedDuringScan.clear();
        // The order of the roots does not count. A change makes `scan` replace records even when
        // their file time matches, because the indexed folder text is relative to a root.
        rootsChanged = roots.size() != rootFolders.size();
        for (const std::string& root : roots) rootsChanged = rootsChanged || !rootFolders.count(root);
        if (rootsChanged) {
            rootFolders = std::set<std::string>(roots.begin(), roots.end());
            // Favourites kept in new roots count from now on, not only after a restart.
            readFavoritesOfRoots(rootFolders);
        }
    }
    try {
        scanThread = std::thread(&PresetCache::scan, this, std::move(listed), rootsChanged);
    } catch (...) {
        // With no thread to end it, Scanning would last and `update` would go on skipping the
        // write.
        state_.exchange(Ready);
        throw;
    }
}

void PresetCache::scan(std::vector<ListedPreset> presets, bool rootsChanged) {
    // Lets `addPreset` and `removePreset` recognise the scan's own calls, which must leave
    // `removedDuringScan` alone: it notes what other threads did meanwhile.
    scanningCache = this;
    bool changed = false;
    for (const ListedPreset& listed : presets) {
        if (scanState() == Stopped) return;
        const uint64_t hash = presetTextHash(listed.path);
        ScopedLock lock(this);
        seenInScan.insert(hash);
        const auto found = presetsByPath.find(hash);
        PresetInfo* cached = found == presetsByPath.end() ? nullptr : found->second;
        // For an unchanged file the metadata is not read again; bank and program come from the
        // list, so they are compared separately.
        if (cached && !rootsChanged && cached->fileTime == listed.fileTime) {
            if (cached->bank != listed.bank || cached->program != listed.program) {
                cached->setProgramNumber(listed.bank, listed.program);
                changed = true;
            }
            continue;
        }
        // The favourite mark stays, since a new record for the same path follows if the file
        // exists. `cached` is retired, not deleted, so the reference stays valid during the call.
        if (cached) removePreset(*cached, true);
        changed = true;
        if (fileExists(listed.path)) {
            auto* record = new PresetInfo(listed.path);
            // Must come before `addPreset`, which indexes the texts as they are at that moment.
            record->readMetadata();
            record->setProgramNumber(listed.bank, listed.program);
            record->fileTime = listed.fileTime;
            addPreset(record);
        }
    }

    ScopedLock lock(this);
    for (auto it = presetsByPath.begin(); it != presetsByPath.end();) {
        if (scanState() == Stopped) return;
        PresetInfo* record = it->second;
        const uint64_t hash = it->first;
        // A record stays if it was listed, or added by another thread during the scan, and carries
        // no removal mark. A path that was removed before the scan had cached it is seen but
        // marked, so it goes here.
        if (!record->path.empty() && seenInScan.count(hash) && !removedDuringScan.count(hash)) {
            ++it;
            continue;
        }
        favoriteHashes.erase(hash);
        unindex(record);
        retire(record);
        it = presetsByPath.erase(it);
        changed = true;
    }
    // Set before the post, so that a handler of `scanStateChanged` does not find this scan still
    // running.
    state_.exchange(Ready);
    post(ScanStateCode);
    if (changed) writeCacheFile();
}

PresetInfo* PresetCache::findPreset(const std::string& path) {
    ScopedLock lock(this);
    const auto found = presetsByPath.find(presetTextHash(path));
    return found == presetsByPath.end() ? nullptr : found->second;
}

bool PresetCache::isFavorite(const PresetInfo& record) {
    ScopedLock lock(this);
    return favoriteHashes.count(presetTextHash(record.path)) != 0;
}

void PresetCache::addFavorite(const PresetInfo& record) {
    const uint64_t hash = presetTextHash(record.path);
    ScopedLock lock(this);
    // Adding a favourite twice has no effect the second time: no metadata write, no notification.
    if (!favoriteHashes.insert(hash).second) return;
    const auto found = presetsByPath.find(hash);
    if (found != presetsByPath.end()) found->second->writeMetadata();
    post(FavoritesCode);
    requestUpdate();
}

void PresetCache::removeFavorite(const PresetInfo& record) {
    const uint64_t hash = presetTextHash(record.path);
    ScopedLock lock(this);
    if (!favoriteHashes.erase(hash)) return;
    const auto found = presetsByPath.find(hash);
    if (found != presetsByPath.end()) found->second->writeMetadata();
    post(FavoritesCode);
    requestUpdate();
}

std::vector<PresetInfo*> PresetCache::favorites() {
    ScopedLock lock(this);
    std::vector<PresetInfo*> result;
    // A hash may have no record, as when a favourite was read from a root's file before its preset
    // was cached. It is left out here but keeps its mark.
    for (uint64_t hash : favoriteHashes) {
        const auto found = presetsByPath.find(hash);
        if (found != presetsByPath.end()) result.push_back(found->second);
    }
    return result;
}

// Each word gets a bit, and a preset matches when its texts together set all of them. For "warm
// pad", WARM is bit 0 and PAD bit 1, so `all` is 3; a name with PAD gives 2, a tag with WARM gives
// 1, and 2 | 1 is 3.
std::vector<PresetInfo*> PresetCache::search(const std::string& text, const std::vector<std::string>& folders) {
    std::vector<std::string> words;
    for (std::string& word : splitString(upperAscii(text), ' '))
        if (!word.empty()) words.push_back(std::move(word));
    // One mask bit per word; a search of more than 64 words uses the first 64.
    if (words.size() > 64) words.resize(64);
    if (words.empty()) return {};
    std::vector<StringSearch> searches;
    searches.reserve(words.size());
    for (const std::string& word : words) searches.emplace_back(word);
    // Shifting a 64-bit value by 64 is undefined, hence the separate case for 64 words.
    const uint64_t all = words.size() == 64 ? ~uint64_t(0) : (uint64_t(1) << words.size()) - 1;

    ScopedLock lock(this);
    std::unordered_map<uint64_t, uint64_t> textMasks;
    std::unordered_map<PresetInfo*, uint64_t> presetMasks;
    std::vector<PresetInfo*> order;
    for (const SearchIndexEntry& entry : searchIndex) {
        if (!folders.empty() && std::none_of(folders.begin(), folders.end(),
                                             [&](const std::string& f) { return startsWith(entry.preset->path, f); }))
            continue;
        // Equal texts, such as an author shared by many presets, have one hash, so each is
        // searched once per call and its mask reused.
        auto mask = textMasks.find(entry.textHash);
        if (mask == textMasks.end()) {
            const std::string upper = upperAscii(searchTexts[entry.textHash]);
            uint64_t bits = 0;
            for (size_t k = 0; k < searches.size(); ++k)
                if (searches[k].find(upper) >= 0) bits |= uint64_t(1) << k;
            mask = textMasks.emplace(entry.textHash, bits).first;
        }
        if (mask->second == 0) continue;
        auto [slot, inserted] = presetMasks.emplace(entry.preset, 0);
        if (inserted) order.push_back(entry.preset);
        slot->second |= mask->second;
    }
    std::vector<PresetInfo*> result;
    for (PresetInfo* preset : order)
        if (presetMasks[preset] == all) result.push_back(preset);
    return result;
}

std::vector<PresetInfo*> PresetCache::presetsInFolder(const std::string& folder) {
    const std::string f = cacheWithSeparator(folder);
    std::vector<PresetInfo*> result;
    {
        ScopedLock lock(this);
        // Only files directly in the folder count: the last separator must be the one that ends f.
        // With f "C:\P\" that is position 4, while "C:\P\Sub\a" has its last at 8. For an empty f
        // the subtraction wraps to npos, which is what rfind returns for a path without a
        // separator.
        for (const auto& [hash, record] : presetsByPath)
            if (startsWith(record->path, f) && record->path.rfind('\\') == f.size() - 1) result.push_back(record);
    }
    std::sort(result.begin(), result.end(), PresetInfo::lessByName);
    return result;
}

std::vector<PresetSubfolder> PresetCache::subfolders(const std::string& folder) {
    const std::string f = cacheWithSeparator(folder);
    std::vector<PresetSubfolder> result;
    {
        ScopedLock lock(this);
        for (const auto& [hash, record] : presetsByPath) {
            const std::string& path = record->path;
            if (!startsWith(path, f)) continue;
            // Starting one past f gives a name at least one character. With f "C:\P\" (size 5) and
            // "C:\P\Bass\a" the separator is at 9, so the name is `substr(5, 4)`, "Bass". A file
            // directly in the folder has no further separator.
            const size_t separator = path.find('\\', f.size() + 1);
            if (separator == std::string::npos) continue;
            const std::string name = path.substr(f.size(), separator - f.size());
            if (std::none_of(result.begin(), result.end(),
                             [&](const PresetSubfolder& s) { return s.folderName == name; }))
                result.emplace_back(name);
        }
    }
    std::sort(result.begin(), result.end(), PresetSubfolder::lessBySortIndex);
    return result;
}

void PresetCache::addPreset(PresetInfo* record) {
    const uint64_t hash = presetTextHash(record->path);
    ScopedLock lock(this);
    const auto found = presetsByPath.find(hash);
    if (found == presetsByPath.end()) {
        // A record must not be in `retired` and `presetsByPath` at once, or the destructor would
        // delete it twice.
        retired.erase(record); // a record handed back by refreshPreset
        indexPreset(record);
        presetsByPath.emplace(hash, record);
    } else if (found->second != record) {
        // The cached record stays; the newcomer is kept alive, not indexed.
        retire(record);
    }
    // Keeps a record that was added during a scan, but is not in its list, from the final sweep.
    seenInScan.insert(hash);
    // An add by another thread cancels an earlier removal. The scan's own add must not, or it
    // would bring the removed preset back.
    if (scanState() == Scanning && scanningCache != this) removedDuringScan.erase(hash);
    if (scanState() != Stopped) post(PresetsCode);
    requestUpdate();
}

void PresetCache::removePreset(const PresetInfo& record, bool keepFavorite) {
    const uint64_t hash = presetTextHash(record.path);
    ScopedLock lock(this);
    const auto found = presetsByPath.find(hash);
    if (found != presetsByPath.end()) {
        PresetInfo* cached = found->second;
        presetsByPath.erase(found);
        const std::string path = record.path;
        std::erase_if(searchIndex, [&path](const SearchIndexEntry& e) { return e.preset->path == path; });
        if (!keepFavorite) favoriteHashes.erase(hash);
        retire(cached);
        if (scanState() != Stopped) post(PresetsCode);
        requestUpdate();
    } else if (scanState() == Scanning && scanningCache != this) {
        // Not cached yet, but the running scan may still add it from its list; the mark makes the
        // final phase drop it.
        removedDuringScan.insert(hash);
    }
}

// Removing and adding the record rebuilds its index entries from its present texts. The lock is
// held throughout, so no query finds the preset missing in between.
void PresetCache::refreshPreset(PresetInfo* record) {
    ScopedLock lock(this);
    UpdateLock updates(this);
    // Read first because `removePreset` clears the mark, which is put back at the end.
    const bool favorite = isFavorite(*record);
    removePreset(*record, false);
    addPreset(record);
    if (favorite) favoriteHashes.insert(presetTextHash(record->path));
}

void PresetCache::indexPreset(PresetInfo* record) {
    addSearchText(record->name, record);
    if (!record->author.empty()) addSearchText(record->author, record);
    if (!record->description.empty()) addSearchText(record->description, record);
    for (const std::string& tag : record->tags) addSearchText(tag, record);
    // Relative to the root, so that a word in the root's own path does not match every preset
    // below it.
    const std::string folder = relativeFolder(folderOfPath(record->path));
    if (!folder.empty()) addSearchText(folder, record);
}

void PresetCache::addSearchText(const std::string& text, PresetInfo* record) {
    ScopedLock lock(this);
    const uint64_t hash = presetTextHash(text);
    // Equal texts share one stored string, while each use gets its own index entry.
    searchTexts.emplace(hash, text);
    searchIndex.push_back({hash, record});
}

std::string PresetCache::relativeFolder(const std::string& folder) const {
    for (const std::string& root : rootFolders) {
        const std::string r = cacheWithSeparator(root);
        if (startsWith(folder, r)) return folder.substr(r.size());
    }
    return folder;
}

// Only adds marks, so favourites set earlier stay. Callers already hold the cache lock.
void PresetCache::readFavoritesOfRoots(const std::set<std::string>& roots) {
    for (const std::string& root : roots) {
        std::vector<std::string> paths;
        readFavoritesFile(cacheWithSeparator(root) + kFavoritesFileName, paths);
        for (const std::string& path : paths) {
            const uint64_t hash = presetTextHash(path);
            // Also favourites not cached yet (scan budget), while their file exists.
            if (presetsByPath.count(hash) || fileExists(path)) favoriteHashes.insert(hash);
        }
    }
}
