/*
 * Lets code in this library use a plug-in instance that may vanish at any moment, by keeping its
 * number instead of a pointer to it. Calls that need the instance take the shared list's lock,
 * resolve the number to a live entry and run on it, or give a fixed answer or the last copy when
 * it is gone. The audio wrappers differ in that they keep the list locked from lock to unlock. The
 * second half walks the list to build such proxies and, on request, sorts them in signal order
 * from track paths, names and block stamps, then writes the resulting positions back to the
 * instances.
 */
#include "framework/instance_proxy.h"

#include <algorithm>
#include <cstring>

namespace {

// The instance as a whole plug-in view, when it speaks this framework's version.
IGenericPlugin* asPlugin(IGenericPluginInstance* instance) {
    // The version is asked through the base interface before the cast, because the list also holds
    // instances of other libraries, whose IGenericPlugin may differ when the version does.
    if (!instance || instance->interfaceVersion() != kGenericPluginInterfaceVersion) return nullptr;
    return static_cast<IGenericPlugin*>(instance);
}

// Runs f on the resolved instance under the list's lock, or answers `gone`.
template <typename R, typename F>
R forward(GenericPluginInstanceProxy* proxy, R gone, F f) {
    IGenericPluginInstanceList* list = libraryInstanceList();
    if (!list) return gone;
    // The lock is held until f returns. Removing an instance takes the same lock, so the instance
    // f works on cannot leave the list meanwhile. Anything f returns should be a value or a copy,
    // as the guard is gone once the caller sees it.
    ScopedLock guard(list);
    IGenericPluginInstance* instance = proxy->resolve(list);
    return instance ? f(instance) : gone;
}

const char* orEmpty(const char* s) { return s ? s : ""; }

} // namespace

// ---- wrappers

void GenericPluginInstanceProxy::InstanceAudioSource::lock() {
    IGenericPluginInstanceList* list = libraryInstanceList();
    if (!list) return;
    list->lock();
    // Set before the instance is looked up: when it is gone this method returns with the list
    // still locked, and unlock needs the pointer to release it.
    heldList = list;
    // The count belongs to the proxy, so it spans all its audio wrappers: with two of them locked
    // in turn, only the first sees 0 and calls idle.
    const int32_t before = proxy->lockCount++;
    IGenericPlugin* plugin = asPlugin(proxy->resolve(list));
    if (!plugin) return;
    // The first lock refreshes the instance's display data.
    if (before == 0) plugin->idle(nullptr);
    if (!target) {
        target = plugin->audioSourceAt(index);
        // lastTotal is kept across unlock, while the block count and start index are cleared
        // there, so the next lock hands the source the total held from before.
        if (target) startIndex = target->lockForReader(lastTotal, blockCount_);
    }
}

void GenericPluginInstanceProxy::InstanceAudioSource::unlock() {
    // Nothing was locked when the library had no list, so there is nothing to undo.
    if (!heldList) return;
    if (target) {
        target->unlockForReader();
        target = nullptr;
        blockCount_ = 0;
        startIndex = 0;
    }
    // The count and heldList change while the list is still locked. After list->unlock another
    // thread may enter lock on this wrapper and set heldList, which a later clear would wipe out.
    --proxy->lockCount;
    IGenericPluginInstanceList* list = heldList;
    heldList = nullptr;
    list->unlock();
}

ILevelSource::Detection GenericPluginInstanceProxy::InstanceLevelSource::detection() {
    return forward(proxy, Lowest, [&](IGenericPluginInstance* i) {
        // The source is looked up by index on each call and not kept, since it belongs to the
        // instance. A missing source gives the same answer as a missing instance.
        ILevelSource* s = i->levelSource(index);
        return s ? s->detection() : Lowest;
    });
}

float GenericPluginInstanceProxy::InstanceLevelSource::level(int32_t info) {
    return forward(proxy, 0.0f, [&](IGenericPluginInstance* i) {
        ILevelSource* s = i->levelSource(index);
        return s ? s->level(info) : 0.0f;
    });
}

void GenericPluginInstanceProxy::InstanceLevelSource::resetPeaks() {
    // The 0 is a dummy, because forward has to return a value.
    forward(proxy, 0, [&](IGenericPluginInstance* i) {
        if (ILevelSource* s = i->levelSource(index)) s->resetPeaks();
        return 0;
    });
}

void GenericPluginInstanceProxy::InstanceLevelSource::resetOther() {
    forward(proxy, 0, [&](IGenericPluginInstance* i) {
        if (ILevelSource* s = i->levelSource(index)) s->resetOther();
        return 0;
    });
}

// ---- GenericPluginInstanceProxy

GenericPluginInstanceProxy::GenericPluginInstanceProxy() = default;

// Reads the instance directly, so the caller must hold the list's lock. The instance itself is not
// kept; listIndex is only a first guess for resolve.
GenericPluginInstanceProxy::GenericPluginInstanceProxy(IGenericPluginInstance* instance, int32_t listIndex)
    : instanceNumber_(instance->instanceNumber()), cachedIndex(listIndex) {
    resizeWrappers(instance->audioSourceCount(), instance->globalLevelSourceCount());
}

// Fits the wrapper lists to the given counts, taking negative counts as zero. Shrinking destroys
// the wrappers at the end, so pointers to them from audioSource or levelSource must no longer be
// used.
void GenericPluginInstanceProxy::resizeWrappers(int32_t audioCount, int32_t levelCount) {
    audioCount = std::max(0, audioCount);
    levelCount = std::max(0, levelCount);
    // The wrappers that stay may now stand for another instance, whose running total has nothing
    // to do with the old one.
    for (auto& w : audioSources) w.lastTotal = 0;
    if (static_cast<int32_t>(audioSources.size()) > audioCount)
        audioSources.resize(static_cast<size_t>(audioCount), {this, 0});
    // The index is the size before the append: with one wrapper present and three wanted, the new
    // ones get 1 and 2.
    while (static_cast<int32_t>(audioSources.size()) < audioCount)
        audioSources.emplace_back(this, static_cast<int32_t>(audioSources.size()));
    if (static_cast<int32_t>(levelSources.size()) > levelCount)
        levelSources.resize(static_cast<size_t>(levelCount), {this, 0});
    while (static_cast<int32_t>(levelSources.size()) < levelCount)
        levelSources.emplace_back(this, static_cast<int32_t>(levelSources.size()));
}

// Only the wrapper counts are taken over, not the wrappers, because each one points back to its
// own proxy.
void GenericPluginInstanceProxy::copyFrom(const GenericPluginInstanceProxy& other) {
    cachedIndex = other.cachedIndex;
    // For the same instance the wrappers stay as they are, so readers keep their lastTotal.
    if (other.instanceNumber_ == instanceNumber_) return;
    instanceNumber_ = other.instanceNumber_;
    resizeWrappers(static_cast<int32_t>(other.audioSources.size()), static_cast<int32_t>(other.levelSources.size()));
}

bool GenericPluginInstanceProxy::attachToInstance(int32_t number) {
    // With a null self the flag leaves nothing out, so every instance of this interface version is
    // a candidate. When the number is not found, this proxy is left unchanged.
    InstanceProxyList all = collectInstanceProxies(nullptr, CollectWithoutSelf);
    for (const auto& p : all.proxies)
        if (p->instanceNumber_ == number) {
            copyFrom(*p);
            return true;
        }
    return false;
}

// Finds the live instance for the number. The caller holds the list's lock, which count and
// instanceAt require and which keeps the result in the list.
IGenericPluginInstance* GenericPluginInstanceProxy::resolve(IGenericPluginInstanceList* list) {
    if (!list || instanceNumber_ < 0) return nullptr;
    const int32_t n = list->count();
    // The cached index is a hint that must be checked, as adding, removing and sorting all shift
    // entries. If it is 0 and a new instance is added at the front, entry 0 no longer has the
    // number; the scan finds it at 1 and caches that.
    if (cachedIndex >= 0 && cachedIndex < n) {
        IGenericPluginInstance* i = list->instanceAt(cachedIndex);
        if (i && i->hasInstanceNumber(instanceNumber_)) return i;
    }
    for (int32_t k = 0; k < n; ++k) {
        IGenericPluginInstance* i = list->instanceAt(k);
        if (i && i->hasInstanceNumber(instanceNumber_)) {
            cachedIndex = k;
            return i;
        }
    }
    return nullptr;
}

IGenericPluginInstanceInterface* GenericPluginInstanceProxy::createInstanceInterface(void* host) {
    return forward(this, static_cast<IGenericPluginInstanceInterface*>(nullptr),
                   [&](IGenericPluginInstance* i) { return i->createInstanceInterface(host); });
}

int32_t GenericPluginInstanceProxy::channelLayoutIndex() {
    return forward(this, 1, [](IGenericPluginInstance* i) { return i->channelLayoutIndex(); });
}

uint32_t GenericPluginInstanceProxy::pluginTypeId() {
    return forward(this, 0u, [](IGenericPluginInstance* i) { return i->pluginTypeId(); });
}

const char* GenericPluginInstanceProxy::instanceName() {
    // The string is built while the list is locked, so a rename or removal afterwards cannot touch
    // it. The returned pointer is into this proxy and holds until nameCopy is next assigned, here
    // or by the track-order sort. A missing instance gives an empty string, not null.
    nameCopy =
        forward(this, std::string(), [](IGenericPluginInstance* i) { return std::string(orEmpty(i->instanceName())); });
    return nameCopy.c_str();
}

int32_t GenericPluginInstanceProxy::changeCount() {
    return forward(this, 0, [](IGenericPluginInstance* i) { return i->changeCount(); });
}

IAudioSource* GenericPluginInstanceProxy::audioSource(int32_t i) {
    // Checks only the counts known to the proxy, not whether the instance still exists; the
    // wrapper finds that out when it is used.
    if (instanceNumber_ < 0 || i < 0 || i >= static_cast<int32_t>(audioSources.size())) return nullptr;
    return &audioSources[static_cast<size_t>(i)];
}

ILevelSource* GenericPluginInstanceProxy::levelSource(int32_t i) {
    if (instanceNumber_ < 0 || i < 0 || i >= static_cast<int32_t>(levelSources.size())) return nullptr;
    return &levelSources[static_cast<size_t>(i)];
}

ITrackContext* GenericPluginInstanceProxy::trackContext() {
    // When the instance is gone the last copy stays, unlike the names, which become empty.
    forward(this, 0, [&](IGenericPluginInstance* i) {
        if (ITrackContext* c = i->trackContext()) trackContext_.assign(*c);
        return 0;
    });
    return &trackContext_;
}

const char* GenericPluginInstanceProxy::displayName() {
    displayNameCopy =
        forward(this, std::string(), [](IGenericPluginInstance* i) { return std::string(orEmpty(i->displayName())); });
    return displayNameCopy.c_str();
}

void GenericPluginInstanceProxy::setInstanceName(const char* name) {
    forward(this, 0, [&](IGenericPluginInstance* i) {
        i->setInstanceName(name);
        return 0;
    });
}

void GenericPluginInstanceProxy::fitInterfaceSize(int32_t& width, int32_t height) {
    forward(this, 0, [&](IGenericPluginInstance* i) {
        i->fitInterfaceSize(width, height);
        return 0;
    });
}

// ---- collecting and the track-order sort

namespace {

// A stamp packs a sequence number in the upper 32 bits and a position in the lower 32.
// 0x0000000500000003 gives sequence 5 and position 3; a lower half of 0xFFFFFFFF reads as position
// -1.
int32_t sequenceOf(int64_t stamp) { return static_cast<int32_t>(static_cast<uint64_t>(stamp) >> 32); }
int32_t positionOf(int64_t stamp) { return static_cast<int32_t>(static_cast<uint64_t>(stamp) & 0xFFFFFFFFu); }

struct SequenceRange {
    bool present = false;
    int32_t first = 0;
    int32_t last = 0;
};

// Gives the span of sequence numbers in four stamps. Position -2 in the last stamp means the first
// and last stamps already hold the two ends. Otherwise a position of -1 in any stamp means no
// range, and sequences 7, 5, 6, 8 give 5 to 8.
SequenceRange rangeOf(const int64_t* s) {
    SequenceRange r;
    if (!s) return r;
    if (positionOf(s[3]) == -2) return {true, sequenceOf(s[0]), sequenceOf(s[3])};
    for (int i = 0; i < 4; ++i)
        if (positionOf(s[i]) == -1) return r;
    r.present = true;
    r.first = r.last = sequenceOf(s[0]);
    for (int i = 1; i < 4; ++i) {
        r.first = std::min(r.first, sequenceOf(s[i]));
        r.last = std::max(r.last, sequenceOf(s[i]));
    }
    return r;
}

// Stricter than rangeOf: any negative position, -2 included, rules the stamps out for matching by
// position.
bool allPositioned(const int64_t* s) {
    if (!s) return false;
    for (int i = 0; i < 4; ++i)
        if (positionOf(s[i]) < 0) return false;
    return true;
}

// Light handle that the heap sort can swap freely while the proxies stay with their owners. active
// tells whether the stamps fall in the recent window.
struct SortEntry {
    GenericPluginInstanceProxy* proxy;
    std::vector<int32_t> path;
    bool active;
};

class TrackOrder {
public:
    explicit TrackOrder(bool paths) : allHavePaths(paths) {}

    // Goes from the strongest evidence to the weakest: path or name, block stamps, stored index,
    // then activity and instance number. It also marks proxies as placedByHost, which decides
    // later whose position is written back, so it is more than a pure comparison.
    bool less(SortEntry& ea, SortEntry& eb) const {
        GenericPluginInstanceProxy& a = *ea.proxy;
        GenericPluginInstanceProxy& b = *eb.proxy;
        if (allHavePaths) {
            const int32_t ta = a.trackContext_.trackPosition;
            if (ta >= 0 && ta == b.trackContext_.trackPosition) a.placedByHost = b.placedByHost = true;
            const size_t common = std::min(ea.path.size(), eb.path.size());
            // The first differing step decides, and a path that is a prefix of the other goes
            // first: 1 before 1,2 before 1,3.
            for (size_t i = 0; i < common; ++i)
                if (ea.path[i] != eb.path[i]) return ea.path[i] < eb.path[i];
            if (ea.path.size() != eb.path.size()) return ea.path.size() < eb.path.size();
            const int names = compareInstanceNames(a.trackContext_.nameText.c_str(), b.trackContext_.nameText.c_str());
            if (names != 0) return names < 0;
        } else {
            // Without a display name in a, the instance names settle it alone, and the stamps
            // below are not consulted.
            if (a.displayNameCopy.empty()) return compareInstanceNames(a.nameCopy.c_str(), b.nameCopy.c_str()) < 0;
            const int names = compareInstanceNames(a.displayNameCopy.c_str(), b.displayNameCopy.c_str());
            if (names != 0) return names < 0;
        }
        const int64_t* sa = a.positionStamps;
        const int64_t* sb = b.positionStamps;
        if (sa && sb && positionOf(sa[3]) == -2 && positionOf(sb[3]) == -2) {
            const int32_t a0 = sequenceOf(sa[0]);
            const int32_t b0 = sequenceOf(sb[0]);
            // A span that starts inside the other one comes second: with a at 10 to 20 and b at 12
            // to 15, a goes first. Separate spans, or spans with the same start, prove nothing and
            // fall through to the stored index.
            if (a0 < b0 && b0 < sequenceOf(sa[3])) {
                a.placedByHost = b.placedByHost = true;
                return true;
            }
            if (b0 < a0 && a0 < sequenceOf(sb[3])) {
                a.placedByHost = b.placedByHost = true;
                return false;
            }
        } else if (allPositioned(sa) && allPositioned(sb)) {
            // Same position in one block: the host ran the smaller sequence
            // number first, so it is earlier in the signal chain.
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    if (positionOf(sa[i]) == positionOf(sb[j])) {
                        // The first shared position settles it. At position 512 with sequence 7 in
                        // a and 9 in b, a goes first; equal sequence numbers tell nothing, so the
                        // goto leaves both loops for the stored index.
                        if (sequenceOf(sa[i]) != sequenceOf(sb[j])) {
                            a.placedByHost = b.placedByHost = true;
                            return sequenceOf(sa[i]) - sequenceOf(sb[j]) < 0;
                        }
                        goto perTrack;
                    }
        }
    perTrack:
        // -1 means no stored index, and a proxy that has one goes before a proxy that has none.
        if (a.perTrackIndex != -1) return b.perTrackIndex == -1 || a.perTrackIndex < b.perTrackIndex;
        if (b.perTrackIndex != -1) return false;
        if (ea.active && !eb.active) return true;
        if (!ea.active && !eb.active) return a.instanceNumber_ < b.instanceNumber_;
        return false;
    }

private:
    bool allHavePaths;
};

// Heap sort: bounded whatever the comparison answers, which need not be a
// strict weak order when hosts give only some of the information.
template <typename T, typename Less>
void heapSort(std::vector<T>& v, Less less) {
    const size_t n = v.size();
    // Sinks the root until neither child is greater. The children of root are at 2 * root + 1 and
    // the next place, and end is exclusive, so the sorted tail is left alone.
    const auto siftDown = [&](size_t root, size_t end) {
        for (;;) {
            size_t child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && less(v[child], v[child + 1])) ++child;
            if (!less(v[root], v[child])) return;
            std::swap(v[root], v[child]);
            root = child;
        }
    };
    // Entries from n / 2 on have no children, so building the heap starts just below: for five
    // entries at 1, then 0. The loop after it moves the greatest entry to the end each time,
    // leaving ascending order.
    for (size_t i = n / 2; i-- > 0;) siftDown(i, n);
    for (size_t end = n; end > 1; --end) {
        std::swap(v[0], v[end - 1]);
        siftDown(0, end - 1);
    }
}

} // namespace

// The caller keeps the list locked throughout, since instances are resolved here and their stamps
// are read in place during the sort.
void sortProxiesInTrackOrder(std::vector<std::unique_ptr<GenericPluginInstanceProxy>>& proxies,
                             IGenericPluginInstanceList* list) {
    std::vector<SortEntry> entries;
    entries.reserve(proxies.size());
    for (auto& owned : proxies) {
        GenericPluginInstanceProxy& p = *owned;
        // Both are reset first: the comparison only ever sets the flag, and a stamp pointer from
        // an earlier sort may belong to an instance that is gone.
        p.placedByHost = false;
        p.positionStamps = nullptr;
        if (IGenericPlugin* plugin = asPlugin(p.resolve(list))) {
            plugin->idle(nullptr);
            p.perTrackIndex = plugin->perTrackIndex();
            if (ITrackContext* c = plugin->trackContext()) p.trackContext_.assign(*c);
            p.positionStamps = plugin->positionStamps();
            p.nameCopy = orEmpty(plugin->instanceName());
            p.displayNameCopy = orEmpty(plugin->displayName());
        }
        // A proxy whose instance is gone still gets an entry, with the data it last copied, so the
        // sort does not drop it.
        entries.push_back({&p, p.trackContext_.path, false});
    }
    // The recent window of block sequence numbers.
    int32_t lo = 0, hi = 0;
    // A range wholly past the window restarts it, while an overlapping one widens it. From 10 to
    // 12, the range 50 to 52 moves the window to 50 to 52, and 48 to 51 then lowers its start to
    // 48. A range ending at or before the start is ignored as old.
    for (const SortEntry& e : entries) {
        const SequenceRange r = rangeOf(e.proxy->positionStamps);
        if (!r.present) continue;
        if (lo == hi) {
            lo = r.first;
            hi = r.last;
        } else if (r.last > hi) {
            if (r.first > hi) lo = r.first;
            hi = r.last;
        } else if (r.last > lo) {
            lo = std::min(lo, r.first);
        }
    }
    bool allHavePaths = true;
    for (SortEntry& e : entries) {
        const SequenceRange r = rangeOf(e.proxy->positionStamps);
        e.active = r.present && lo <= r.first && r.last <= hi;
        // One missing path turns paths off for the whole sort, so that all pairs are compared by
        // the same kind of key.
        if (e.path.empty()) allHavePaths = false;
    }
    const TrackOrder order(allHavePaths);
    heapSort(entries, [&](SortEntry& a, SortEntry& b) { return order.less(a, b); });

    // Puts the owning pointers in the order of the entries. Moving a unique_ptr leaves the proxy
    // at its address, so the entries still match, and an owner already moved is null and cannot
    // match again.
    std::vector<std::unique_ptr<GenericPluginInstanceProxy>> sorted;
    sorted.reserve(proxies.size());
    for (SortEntry& e : entries)
        for (auto& owned : proxies)
            if (owned.get() == e.proxy) {
                sorted.push_back(std::move(owned));
                break;
            }
    proxies.swap(sorted);
    for (size_t j = 0; j < proxies.size(); ++j) {
        GenericPluginInstanceProxy& p = *proxies[j];
        if (!p.placedByHost) continue;
        // The next sort reads this number back as perTrackIndex, so an order learned from the host
        // still counts when the stamps no longer show it.
        if (IGenericPlugin* plugin = asPlugin(p.resolve(list))) plugin->setPerTrackIndex(static_cast<int32_t>(j));
    }
}

// Builds a proxy for each instance that passes the flags. The lock covers the walk and the sort
// only; the proxies outlive it because they resolve their instance again on use.
InstanceProxyList collectInstanceProxies(IGenericPluginInstance* self, int32_t flags) {
    InstanceProxyList result;
    IGenericPluginInstanceList* list = libraryInstanceList();
    if (!list) return result;
    ScopedLock guard(list);
    std::string project;
    uint32_t type = 0;
    if (self) {
        if (ITrackContext* c = self->trackContext()) project = orEmpty(c->projectName());
        type = self->pluginTypeId();
    }
    const int32_t n = list->count();
    for (int32_t i = 0; i < n; ++i) {
        IGenericPluginInstance* instance = list->instanceAt(i);
        if (!instance) continue;
        // Checked before the filters, so products of another version are reported whatever the
        // flags. lower_bound keeps the names sorted and free of duplicates: B goes between A and
        // C, and a second B is skipped.
        if (instance->interfaceVersion() != kGenericPluginInterfaceVersion) {
            const std::string product = orEmpty(instance->productName());
            auto& names = result.otherVersionProducts;
            auto at = std::lower_bound(names.begin(), names.end(), product);
            if (at == names.end() || *at != product) names.insert(at, product);
            continue;
        }
        if ((flags & CollectWithoutSelf) && instance == self) continue;
        if (flags & CollectSameProject) {
            ITrackContext* c = instance->trackContext();
            if (project != (c ? orEmpty(c->projectName()) : "")) continue;
        }
        if ((flags & CollectSamePluginType) && instance->pluginTypeId() != type) continue;
        // The list position is current while the lock is held, so it serves as the cached index
        // and the first resolve in the sort needs no scan.
        result.proxies.push_back(std::make_unique<GenericPluginInstanceProxy>(instance, i));
    }
    if (flags & CollectTrackOrder) sortProxiesInTrackOrder(result.proxies, list);
    return result;
}
