/*
 * Builds trees of preset records from disk and answers questions about their order. Constructing a
 * folder scans it, and the scan constructs its sub-folders, so a whole tree is read by recursion
 * with a shrinking time budget. The flat lists come from one post-order walk, so program numbers,
 * neighbour steps and the list given to the cache agree on the sequence. A scan deletes the old
 * records first, so pointers taken from an earlier list must not be used after it.
 */
#include "framework/preset_folder.h"

#include <algorithm>
#include <memory>

#include "base/file_enumerator.h"
#include "base/strings.h"
#include "framework/preset_cache.h"

IntervalTimer* (*PresetFolder::createTimer)() = createIntervalTimer;

namespace {

void collectPostOrder(const PresetFolder& folder, std::vector<PresetInfo*>& list) {
    for (const PresetFolder* sub : folder.subfolders) collectPostOrder(*sub, list);
    list.insert(list.end(), folder.presets.begin(), folder.presets.end());
}

} // namespace

PresetFolder::PresetFolder(const std::string& folderPath, const std::string& extensionIn, int32_t budget)
    : extension(extensionIn) {
    scan(folderPath, budget);
}

PresetFolder::~PresetFolder() { clear(); }

void PresetFolder::clear() {
    for (PresetFolder* sub : subfolders) delete sub;
    for (PresetInfo* preset : presets) delete preset;
    subfolders.clear();
    presets.clear();
}

bool PresetFolder::lessBySortIndex(const PresetFolder* a, const PresetFolder* b) {
    if (a->sortIndex != b->sortIndex) return a->sortIndex < b->sortIndex;
    return compareNoCase(a->name, b->name) < 0;
}

void PresetFolder::scan(const std::string& folderPath, int32_t budget) {
    const std::unique_ptr<IntervalTimer> timer(createTimer());
    clear();
    // folderPath may be this object's own path, as refresh passes it, so nothing before this line
    // may change path.
    path = folderPath;
    if (!path.empty() && path.back() != '\\') path += '\\';
    const std::string trimmed = path.empty() ? path : path.substr(0, path.size() - 1);
    const size_t separator = trimmed.rfind('\\');
    name = separator == std::string::npos ? trimmed : trimmed.substr(separator + 1);
    sortIndex = stripSortPrefix(name);
    // The name and sort index are set by now, so a folder reached after the budget ran out still
    // sorts into place, only without contents.
    if (path.empty() || budget <= 0) return;

    std::unique_ptr<FileEnumerator> folders(FileEnumerator::create(path + "*", FileEnumerator::Folders));
    while (folders && folders->next()) {
        const std::string entry = folders->name();
        if (entry == "." || entry == "..") continue;
        // The child gets what is left: with 2500 ms given and 1800 elapsed, it may use 700. A
        // result of zero or less makes its scan return early.
        subfolders.push_back(new PresetFolder(path + entry, extension, budget - timer->elapsed()));
    }
    std::sort(subfolders.begin(), subfolders.end(), lessBySortIndex);

    std::unique_ptr<FileEnumerator> files(FileEnumerator::create(path + "*" + extension, FileEnumerator::Files));
    while (files && files->next()) {
        auto* preset = new PresetInfo(path + files->name());
        preset->fileTime = files->modificationTime();
        presets.push_back(preset);
    }
    std::sort(presets.begin(), presets.end(), PresetInfo::lessByName);
}

// The base constructor has already read the tree here, but its presets keep bank and program -1
// until setFolder or refresh numbers them.
PresetManager::PresetManager(const std::string& rootPath, const std::string& extensionIn, PresetCache* cacheIn)
    : PresetFolder(rootPath, extensionIn, kScanBudgetMilliseconds), extension(extensionIn), cache(cacheIn) {}

PresetManager::~PresetManager() {
    for (PresetFolder* root : extraRoots) delete root;
}

void PresetManager::collectPresets(std::vector<PresetInfo*>& list) {
    list.clear();
    collectPostOrder(*this, list);
    // Marks where the main tree ends in the list; findByName and neighbourPreset depend on this
    // call bringing it up to date.
    mainCount = static_cast<int32_t>(list.size());
    for (const PresetFolder* root : extraRoots) collectPostOrder(*root, list);
}

PresetInfo* PresetManager::findByName(const std::string& wanted, bool mainOnly) {
    std::vector<PresetInfo*> list;
    collectPresets(list);
    const size_t count = mainOnly ? static_cast<size_t>(mainCount) : list.size();
    for (size_t i = 0; i < count; ++i)
        if (list[i]->name == wanted) return list[i];
    return nullptr;
}

PresetInfo* PresetManager::neighbourPreset(const std::string& presetPath, Neighbour direction) {
    if (direction == Current && cache) return cache->findPreset(presetPath);
    std::vector<PresetInfo*> list;
    collectPresets(list);
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const PresetInfo* p) { return p->path == presetPath; });
    if (found == list.end()) return nullptr;
    const int32_t count = static_cast<int32_t>(list.size());
    const int32_t i = static_cast<int32_t>(found - list.begin());
    int32_t position = i;
    // Adding count keeps the remainder from going negative: with 5 presets, index 0 steps back to
    // 4.
    if (direction == Previous) position = (count + i - 1) % count;
    if (direction == Next) position = (i + 1) % count;
    // With 3 main presets and 2 extra ones, Next from index 2 gives 3, which becomes 0, and
    // Previous from 0 gives 4, which becomes 2.
    if (i < mainCount && position >= mainCount) position = direction == Next ? 0 : mainCount - 1;
    return list[static_cast<size_t>(position)];
}

void PresetManager::numberPresets() {
    std::vector<PresetInfo*> list;
    collectPresets(list);
    for (size_t k = 0; k < list.size(); ++k)
        list[k]->setProgramNumber(static_cast<int32_t>(k / 128), static_cast<int32_t>(k % 128));
}

void PresetManager::setFolder(const std::string& folderPath) {
    scan(folderPath, kScanBudgetMilliseconds);
    numberPresets();
}

void PresetManager::refresh() {
    setFolder(path);
    for (PresetFolder* root : extraRoots) {
        // scan derives the name from the path again, which would replace the one given to
        // addExtraRoot.
        const std::string shownName = root->name;
        root->scan(root->path, kScanBudgetMilliseconds);
        root->name = shownName;
    }
    // The extra roots' new records are numbered too, so the cache gets
    // their program numbers.
    if (!extraRoots.empty()) numberPresets();
    if (cache) rescanCache();
}

void PresetManager::rescanCache() {
    if (!cache) return;
    std::vector<PresetInfo*> list;
    collectPresets(list);
    std::vector<std::string> roots{path};
    for (const PresetFolder* root : extraRoots) roots.push_back(root->path);
    cache->rescan(list, roots);
}

PresetFolder* PresetManager::addExtraRoot(const std::string& folderPath, const std::string& displayName) {
    auto* root = new PresetFolder(folderPath, extension, kScanBudgetMilliseconds);
    root->name = displayName;
    extraRoots.push_back(root);
    return root;
}
