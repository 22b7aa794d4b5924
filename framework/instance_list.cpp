#include "framework/instance_list.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "base/files.h"
#include "base/module.h"
#include "base/strings.h"

// Each library maps the shared block at its own address, so a race detector
// cannot see that the spin lock and the published address order the list's
// use across libraries; the list's own address, the same everywhere, stands
// for them. Nothing changes in other builds.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define MT_PUBLISH_RELEASE(list) __tsan_release(list)
#define MT_PUBLISH_ACQUIRE(list) __tsan_acquire(list)
#else
#define MT_PUBLISH_RELEASE(list) ((void)(list))
#define MT_PUBLISH_ACQUIRE(list) ((void)(list))
#endif

namespace {

const char* const kSharedBlockName = "MarrowickInstances2";

// Per library, under pluginProcessLock.
IGenericPluginInstanceList* gLibraryList = nullptr;
int32_t gLiveObjects = 0;
// Read by proxies without the process lock.
std::atomic<IGenericPluginInstanceList*> gPublishedLibraryList{nullptr};

std::atomic_ref<uint64_t> addressOf(SharedInstanceBlock* block) {
    return std::atomic_ref<uint64_t>(block->listAddress);
}

} // namespace

int compareInstanceNames(const char* a, const char* b) {
    const char* x = a ? a : "";
    const char* y = b ? b : "";
    const int natural = compareNatural(x, y);
    if (natural != 0) return natural;
    const int bytes = std::strcmp(x, y);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

bool instanceNameLess(const char* a, const char* b) { return compareInstanceNames(a, b) < 0; }

void acquireInstanceBlock(SharedInstanceBlock* block) {
    std::atomic_ref<int32_t> spin(block->spinLock);
    for (;;) {
        int32_t expected = 0;
        if (spin.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
        std::this_thread::yield();
    }
}

void releaseInstanceBlock(SharedInstanceBlock* block) {
    std::atomic_ref<int32_t>(block->spinLock).fetch_sub(1, std::memory_order_release);
}

// ---- GenericPluginInstanceList

GenericPluginInstanceList::GenericPluginInstanceList(SharedInstanceBlock* block, IGenericPluginInstance* first)
    : sharedBlock(block), section(createCriticalSection()) {
    if (first) instances.push_back(first);
}

GenericPluginInstanceList::~GenericPluginInstanceList() = default;

void GenericPluginInstanceList::add(IGenericPluginInstance* instance) {
    ScopedLock guard(this);
    instances.insert(instances.begin(), instance);
}

IGenericPluginInstance* GenericPluginInstanceList::findByName(const char* name) {
    // A scan: entries are added at the front and renamed in place, so the
    // list is not kept in name order. Equal means equal in both comparisons.
    ScopedLock guard(this);
    const char* wanted = name ? name : "";
    for (IGenericPluginInstance* i : instances) {
        const char* n = i->instanceName();
        if (std::strcmp(n ? n : "", wanted) == 0) return i;
    }
    return nullptr;
}

IGenericPluginInstance* GenericPluginInstanceList::instanceAt(int32_t index) {
    if (index < 0 || index >= count()) return nullptr;
    return instances[static_cast<size_t>(index)];
}

int32_t GenericPluginInstanceList::nextInstanceNumber() {
    ScopedLock guard(this);
    return nextNumber++;
}

bool GenericPluginInstanceList::claimInstanceNumber(int32_t number) {
    ScopedLock guard(this);
    for (IGenericPluginInstance* i : instances)
        if (i->hasInstanceNumber(number)) return false;
    nextNumber = std::max(nextNumber, number + 1);
    return true;
}

void GenericPluginInstanceList::sortByName() {
    ScopedLock guard(this);
    std::stable_sort(instances.begin(), instances.end(), [](IGenericPluginInstance* a, IGenericPluginInstance* b) {
        return instanceNameLess(a->instanceName(), b->instanceName());
    });
}

void* GenericPluginInstanceList::remove(IGenericPluginInstance* instance) {
    void* handle = nullptr;
    if (sharedBlock) {
        acquireInstanceBlock(sharedBlock);
        MT_PUBLISH_ACQUIRE(this);
    }
    section->enter();
    instances.erase(std::remove(instances.begin(), instances.end(), instance), instances.end());
    const bool empty = instances.empty();
    if (empty && sharedBlock) {
        uint64_t self = reinterpret_cast<uint64_t>(static_cast<IGenericPluginInstanceList*>(this));
        if (addressOf(sharedBlock).compare_exchange_strong(self, 0)) handle = currentModuleHandle();
    }
    section->leave();
    if (sharedBlock) {
        MT_PUBLISH_RELEASE(this);
        releaseInstanceBlock(sharedBlock);
    }
    if (empty) delete this;
    return handle;
}

// ---- joining and leaving

IGenericPluginInstanceList* libraryInstanceList() { return gPublishedLibraryList.load(std::memory_order_acquire); }

namespace {

IGenericPluginInstanceList* joinFirst(IGenericPluginInstance* instance, int32_t descriptionFlags) {
    if ((descriptionFlags & 0x2000) == 0) return new GenericPluginInstanceList(nullptr, instance);
    auto* block = static_cast<SharedInstanceBlock*>(createProcessSharedMemory(kSharedBlockName, 16));
    if (!block) return new GenericPluginInstanceList(nullptr, instance);
    for (;;) {
        acquireInstanceBlock(block);
        if (const uint64_t address = addressOf(block).load()) {
            auto* shared = reinterpret_cast<IGenericPluginInstanceList*>(address);
            MT_PUBLISH_ACQUIRE(shared);
            shared->add(instance);
            MT_PUBLISH_RELEASE(shared);
            releaseInstanceBlock(block);
            return shared;
        }
        releaseInstanceBlock(block);
        auto* fresh = new GenericPluginInstanceList(block, instance);
        // The list's code must stay loaded while other libraries use it.
        const bool pinned = keepModuleLoaded();
        uint64_t expected = 0;
        MT_PUBLISH_RELEASE(static_cast<IGenericPluginInstanceList*>(fresh));
        if (pinned && addressOf(block).compare_exchange_strong(
                          expected, reinterpret_cast<uint64_t>(static_cast<IGenericPluginInstanceList*>(fresh))))
            return fresh;
        // Never published, so this deletes it and gives no handle back.
        if (void* handle = fresh->remove(instance)) releaseModule(handle);
        if (!pinned) {
            // Without a pin the list must not be shared: keep it private
            // rather than retry for ever.
            return new GenericPluginInstanceList(nullptr, instance);
        }
        // Lost the race to another library: give the pin back and join its list.
        releaseModule(currentModuleHandle());
    }
}

} // namespace

IGenericPluginInstanceList* joinInstanceList(IGenericPluginInstance* instance, int32_t descriptionFlags) {
    ScopedLock guard(pluginProcessLock());
    if (gLiveObjects > 0 && gLibraryList) {
        gLibraryList->add(instance);
    } else {
        gLibraryList = joinFirst(instance, descriptionFlags);
        gPublishedLibraryList.store(gLibraryList, std::memory_order_release);
    }
    ++gLiveObjects;
    return gLibraryList;
}

void leaveInstanceList(IGenericPluginInstance* instance) {
    ScopedLock guard(pluginProcessLock());
    if (!gLibraryList || gLiveObjects <= 0) return;
    void* handle = gLibraryList->remove(instance);
    if (--gLiveObjects == 0) {
        gLibraryList = nullptr;
        gPublishedLibraryList.store(nullptr, std::memory_order_release);
    }
    // Last: this may unload the library that owned the list.
    releaseModule(handle);
}
