// The registry of the plug-in instances in one host process.
//
// One list is shared by every library of the maker in the process (when the
// description asks for it): the first library publishes its list's address in
// the 16-byte named shared block "MarrowickInstances2.<pid>" and keeps itself
// loaded while the list has entries; the others reach the list only through
// IGenericPluginInstanceList's virtual operations, so its code always runs in
// the library that made it.
//
// Locks: the block's spin lock guards publishing and unpublishing; the list's
// critical section guards its entries and is the one lock that all libraries
// share. Everywhere the spin lock is taken before the critical section, and a
// list is unpublished under both in the same step that empties it, so a
// published list is never empty and no library adds to a list being deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/lock.h"
#include "framework/plugin_instance.h"

class IGenericPluginInstanceList : public ILock {
public:
    virtual void add(IGenericPluginInstance* instance) = 0;
    virtual IGenericPluginInstance* findByName(const char* name) = 0;
    // The caller holds the lock for these two.
    virtual IGenericPluginInstance* instanceAt(int32_t index) = 0;
    virtual int32_t count() = 0;
    virtual int32_t nextInstanceNumber() = 0;
    // True (and later numbers go past it) when no instance has the number.
    virtual bool claimInstanceNumber(int32_t number) = 0;
    virtual void sortByName() = 0;
    // Removes every entry of the instance. When that empties the list, the
    // list deletes itself, and when it was the published one the result is
    // the owner library's handle, which the caller passes to releaseModule.
    virtual void* remove(IGenericPluginInstance* instance) = 0;
    virtual ~IGenericPluginInstanceList() = default;
};

// The shared block as laid out in the named memory.
struct SharedInstanceBlock {
    uint64_t listAddress; // the published list, 0 when none
    int32_t spinLock;     // 0 free, 1 held
    int32_t reserved;
};
static_assert(sizeof(SharedInstanceBlock) == 16);

class GenericPluginInstanceList : public IGenericPluginInstanceList {
public:
    GenericPluginInstanceList(SharedInstanceBlock* block, IGenericPluginInstance* first);
    GenericPluginInstanceList(const GenericPluginInstanceList&) = delete;
    GenericPluginInstanceList& operator=(const GenericPluginInstanceList&) = delete;
    ~GenericPluginInstanceList() override;

    void lock() override { section->enter(); }
    void unlock() override { section->leave(); }
    void add(IGenericPluginInstance* instance) override;
    IGenericPluginInstance* findByName(const char* name) override;
    IGenericPluginInstance* instanceAt(int32_t index) override;
    int32_t count() override { return static_cast<int32_t>(instances.size()); }
    int32_t nextInstanceNumber() override;
    bool claimInstanceNumber(int32_t number) override;
    void sortByName() override;
    void* remove(IGenericPluginInstance* instance) override;

    std::vector<IGenericPluginInstance*> instances; // not owned; front = newest
    SharedInstanceBlock* sharedBlock;               // null for a list private to one library
    int32_t nextNumber = 0;
    std::unique_ptr<CriticalSection> section;
};

// Name order of instances: natural order (digit runs by value, otherwise
// without case), then byte order. Null names count as empty.
bool instanceNameLess(const char* a, const char* b);
int compareInstanceNames(const char* a, const char* b);

// The spin lock of the shared block.
void acquireInstanceBlock(SharedInstanceBlock* block);
void releaseInstanceBlock(SharedInstanceBlock* block);

// Registration of this library's plug-in objects, under the library's plug-in
// process lock. The first object of the library joins (or, without the
// shared-list flag 0x2000 or without shared memory, makes a private list);
// later ones are added. Returns the list the library uses.
IGenericPluginInstanceList* joinInstanceList(IGenericPluginInstance* instance, int32_t descriptionFlags);
void leaveInstanceList(IGenericPluginInstance* instance);
// The list this library's instances are in, or null while it has none.
IGenericPluginInstanceList* libraryInstanceList();
