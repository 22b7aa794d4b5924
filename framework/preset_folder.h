// In-memory trees of preset files read from disk within a time budget, and
// the preset manager that numbers them for MIDI program changes, steps
// between them and hands them to the preset cache. No lock: used from the
// thread that drives the plug-in objects and their interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/interval_timer.h"
#include "base/property.h"
#include "framework/preset_info.h"

class PresetCache;

class PresetFolder {
public:
    // Reads the folder at once (see scan).
    PresetFolder(const std::string& folderPath, const std::string& extension, int32_t budgetMilliseconds);
    virtual ~PresetFolder();
    PresetFolder(const PresetFolder&) = delete;
    PresetFolder& operator=(const PresetFolder&) = delete;

    void clear();
    // Re-reads the tree below the folder. Sub-folders created once the budget
    // is spent keep their name but hold nothing. Destroys the previous records.
    void scan(const std::string& folderPath, int32_t budgetMilliseconds);

    static bool lessBySortIndex(const PresetFolder* a, const PresetFolder* b);

    // The clock that meters scans; tests replace it.
    static IntervalTimer* (*createTimer)();

    std::vector<PresetFolder*> subfolders; // owned, sorted by lessBySortIndex
    std::string name;                      // last path component without its sort prefix
    std::string extension;                 // ".mkp"
    std::vector<PresetInfo*> presets;      // owned, sorted by PresetInfo::lessByName
    int32_t sortIndex = 10000;
    std::string path; // ends with '\'; empty when never given
};

class PresetManager : public PresetFolder {
public:
    enum Neighbour { Previous = 0, Current = 1, Next = 2 };
    static constexpr int32_t kScanBudgetMilliseconds = 2500;

    PresetManager(const std::string& rootPath, const std::string& extension, PresetCache* cache);
    ~PresetManager() override;

    // Every preset in program order: each tree depth-first, a folder after
    // its sub-folders, the main tree first, then the extra roots in order.
    void collectPresets(std::vector<PresetInfo*>& list);
    PresetInfo* findByName(const std::string& name, bool mainOnly);
    // Steps wrap inside the main tree; from an extra root they follow the
    // whole list. Current asks the cache first, for a record with metadata.
    PresetInfo* neighbourPreset(const std::string& path, Neighbour direction);
    // Scans the folder and numbers every preset: position k is bank k / 128,
    // program k mod 128.
    void setFolder(const std::string& folderPath);
    // Re-reads the main folder and the extra roots, numbers every preset and
    // rescans the cache.
    void refresh();
    void rescanCache();
    // Appends a further root folder, shown under the given name.
    PresetFolder* addExtraRoot(const std::string& folderPath, const std::string& displayName);

    std::vector<PresetFolder*> extraRoots; // owned
    std::string extension;
    int32_t mainCount = 0;
    PresetCache* cache; // not owned

private:
    void numberPresets();
};

// The plug-in object's current preset.
struct PresetState {
    Property<std::string> presetName;
    Property<std::string> presetPath;
    Property<bool> presetModified{false};
};
