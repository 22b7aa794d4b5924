// Start-up and shutdown of a library's instances, and the settings groups
// with their registry values. Each test uses a product name of its own, so
// its registry key and folders start empty.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/settings.h"
#include "framework/factory_presets.h"
#include "test_plugin.h"

using namespace frameworktest;

namespace {

// The framework writes paths with backslashes, which std::filesystem takes for ordinary characters
// outside Windows. The parameter is taken by value so that the separators can be replaced in
// place.
std::filesystem::path nativePath(std::string path) {
#ifndef _WIN32
    for (char& c : path)
        if (c == '\\') c = '/';
#endif
    return std::filesystem::path(path);
}

// Versions 4.0.0 and 4.1.0 of a product share this key, which the upgrade test needs to find the
// version stored by the earlier start.
std::string keyOf(const std::string& product) { return registryKeyPath(product, 4); }

// Reads the value raw and ignores its type, so it works for numbers and texts alike and tells a
// missing value from one that holds its default.
bool hasValue(const std::string& product, const std::string& name) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    return readRegistryValue(RegistryRoot::CurrentUser, keyOf(product), name, type, data);
}

// A missing value is read as -999, which none of these tests stores, so it cannot pass for a real
// setting.
int32_t storedInt(const std::string& product, const std::string& name) {
    RegistryReader reader(keyOf(product));
    return reader.serializeInt(name, -999, -999);
}

// Writes straight to the registry without passing through a setting's range. That lets tests plant
// values such as 500 or 20000 and see what start-up makes of them.
void storeInt(const std::string& product, const std::string& name, int32_t value) {
    RegistryWriter writer(keyOf(product));
    writer.serializeInt(name, value, value);
}

// Marks the version as run before, so that start-up only reads.
void markRun(const std::string& product, int32_t minor = 0) {
    RegistryWriter writer(keyOf(product));
    // A minor number of 0 gives "4.0.0", the version a product has with default options. Another
    // number would make the next start count as a new version.
    const std::string text = "4." + std::to_string(minor) + ".0";
    writer.serializeString("LastRunVersion", text, text);
}

// The settings fall into two groups that are saved separately: these names belong to the whole
// process, those in the next list to one instance.
const char* const kSharedNames[] = {"EnableMIDIProgramChanges", "GraphicsAcceleration", "RetinaEnabled",
                                    "showInteractiveHelp",      "showWelcomeHint",      "ShowComponentDisplays",
                                    "PresetBrowserTypeToSearch"};
const char* const kInstanceNames[] = {"InterfaceLayout", "InterfaceWidth", "InterfaceHeight", "ScalingAdjustments"};

TEST(PluginStartup, FirstInstanceSetsUpAFreshProfile) {
    const std::string product = freshProductName("Fresh");
    // This is the first instance of an unused product, so creating it builds the process-wide
    // objects, writes the settings and installs the factory presets. The checks below follow that
    // order.
    auto first = makeInstance(product);
    const GenericPlugin::ProcessWide& shared = GenericPlugin::processWide();
    ASSERT_NE(shared.versionInfo, nullptr);
    ASSERT_NE(shared.controllerMapping, nullptr);
    ASSERT_NE(shared.presetManager, nullptr);
    ASSERT_NE(shared.sharedSettings, nullptr);
    EXPECT_EQ(shared.count, 1);
    // Every setting written on the first run of the version.
    for (const char* name : kSharedNames) EXPECT_TRUE(hasValue(product, name)) << name;
    for (const char* name : kInstanceNames) EXPECT_TRUE(hasValue(product, name)) << name;
    EXPECT_TRUE(hasValue(product, "PresetFolder"));
    RegistryReader reader(keyOf(product));
    EXPECT_EQ(reader.serializeString("LastRunVersion", "", ""), "4.0.0");
    // Factory presets installed into the main preset folder.
    const std::string root = shared.presetManager->path;
    EXPECT_EQ(root, userPresetFolder(*shared.versionInfo));
    ASSERT_FALSE(factoryPresetList().empty());
    for (const FactoryPresetEntry& e : factoryPresetList()) {
        const std::string bytes = readWholeFile(root + e.relativePath);
        // Comparing checksums finds a missing or shortened file as well as a wrong one, because
        // the file is read back from disk.
        EXPECT_EQ(fileAdler32(bytes), e.checksum) << e.relativePath;
    }
    EXPECT_FALSE(shared.presetManager->subfolders.empty());
    EXPECT_TRUE(folderExists(GenericPlugin::productDataFolder() + "Component Presets\\Spectrum"));
    EXPECT_EQ(first->plugin->componentObjects.size(), 1u);
    // Index 0 selects the manager of the first component, while -1, used elsewhere, selects the
    // main one.
    EXPECT_EQ(first->plugin->presetManager(0), shared.componentPresetManagers[0].get());
}

TEST(PluginStartup, SecondInstanceRereadsRegistryButNeitherReloadsMidiMapNorReinstalls) {
    const std::string product = freshProductName("Second");
    auto first = makeInstance(product);
    GenericPlugin::ProcessWide& shared = GenericPlugin::processWide();
    shared.controllerMapping->assign(5, 3); // not saved yet: a reload would lose it
    // Deleting one factory file is the probe for a second installation: it would bring the file
    // back.
    const std::string removed = shared.presetManager->path + factoryPresetList().front().relativePath;
    std::filesystem::remove(nativePath(removed));
    // The registry is changed behind the running instance. The second instance reads it again into
    // the shared settings, so 150 gives a scale of 1.5 for both.
    storeInt(product, "RetinaEnabled", 150);
    auto second = makeInstance(product);
    EXPECT_EQ(shared.count, 2);
    EXPECT_EQ(shared.controllerMapping->parameterFor(5), 3);
    // readWholeFile gives an empty string for a file that does not exist, so this means the
    // deleted preset was not installed again.
    EXPECT_TRUE(readWholeFile(removed).empty());
    EXPECT_EQ(shared.sharedSettings->retinaEnabled.get(), 150);
    EXPECT_DOUBLE_EQ(shared.interfaceScale, 1.5);
    EXPECT_TRUE(shared.helpFilePath.empty());
}

TEST(PluginStartup, LastInstanceSavesTheMidiMapThatTheNextFirstLoads) {
    const std::string product = freshProductName("MidiMap");
    std::string file;
    {
        auto a = makeInstance(product);
        auto b = makeInstance(product);
        file = GenericPlugin::productDataFolder() + "MidiControllerMap.mkm";
        GenericPlugin::processWide().controllerMapping->assign(7, 2);
        // One instance is still alive, so nothing may be written yet. The file appears when b goes
        // at the end of the block and the process-wide objects are torn down with it.
        a.reset();
        EXPECT_TRUE(readWholeFile(file).empty()); // not the last one
    }
    EXPECT_EQ(GenericPlugin::processWide().versionInfo, nullptr);
    EXPECT_EQ(readWholeFile(file).size(), 520u);
    // A new first instance builds a new mapping, so parameter 2 for controller 7 must have been
    // read from the file.
    auto again = makeInstance(product);
    EXPECT_EQ(GenericPlugin::processWide().controllerMapping->parameterFor(7), 2);
}

// An update may replace a factory preset only while its contents are as installed. One file is
// edited and one left alone, then version 4.1.0 starts on the profile of 4.0.0.
TEST(PluginStartup, NewVersionReplacesOnlyUntouchedFactoryPresets) {
    const std::string product = freshProductName("Upgrade");
    std::string root, edited, untouched;
    {
        auto a = makeInstance(product);
        root = GenericPlugin::processWide().presetManager->path;
    }
    const auto& list = factoryPresetList();
    ASSERT_GE(list.size(), 2u);
    edited = root + list[0].relativePath;
    untouched = root + list[1].relativePath;
    // The added line changes the checksum, which marks the file as the user's own.
    const std::string editedBytes = readWholeFile(edited) + "\n; edited";
    {
        // The inner block closes the stream, so the edited bytes are on disk before the new
        // version looks at them.
        std::unique_ptr<std::iostream, void (*)(std::ios_base*)> out(
            openFileStream(edited, std::ios::out | std::ios::trunc | std::ios::binary), deleteStream);
        out->write(editedBytes.data(), static_cast<std::streamsize>(editedBytes.size()));
    }
    // An old time stamp tells a file written afresh from one left in place.
    const auto untouchedTime = std::filesystem::last_write_time(nativePath(untouched)) - std::chrono::hours(24 * 400);
    std::filesystem::last_write_time(nativePath(untouched), untouchedTime);
    ProductOptions next;
    // The raised minor number makes the stored "4.0.0" differ from the running version, which sets
    // off the installation.
    next.versionMinor = 1;
    auto b = makeInstance(product, next);
    EXPECT_EQ(readWholeFile(edited), editedBytes);
    // The checksum alone proves little, since the old contents would match too. The changed time
    // stamp below is what shows that the file was rewritten.
    EXPECT_EQ(fileAdler32(readWholeFile(untouched)), list[1].checksum);
    EXPECT_NE(std::filesystem::last_write_time(nativePath(untouched)), untouchedTime); // written afresh
    RegistryReader reader(keyOf(product));
    EXPECT_EQ(reader.serializeString("LastRunVersion", "", ""), "4.1.0");
}

TEST(PluginStartup, EmptyPresetFolderIsRefilledAfterTheFirstRun) {
    const std::string product = freshProductName("Refill");
    std::string root;
    {
        auto a = makeInstance(product);
        root = GenericPlugin::processWide().presetManager->path;
    }
    // The folder is removed and created again, so it exists but holds nothing. The version has
    // been run before, so the empty folder is the one reason left for installing.
    std::filesystem::remove_all(nativePath(root));
    std::filesystem::create_directories(nativePath(root));
    auto b = makeInstance(product);
    const FactoryPresetEntry& e = factoryPresetList().front();
    EXPECT_EQ(fileAdler32(readWholeFile(root + e.relativePath)), e.checksum);
    // Not refilled when the folder holds something.
    std::filesystem::remove(nativePath(root + e.relativePath));
    // The previous instance has to go first; otherwise c would be a second instance, which does
    // not install presets at all. The other factory files are still there, so the folder is not
    // empty and the gap stays.
    b.reset();
    auto c = makeInstance(product);
    EXPECT_TRUE(readWholeFile(root + e.relativePath).empty());
}

// The setting is a percentage with two special values. 500 is limited to 300 and gives 3.0, 150
// gives 1.5, and 50 is raised to a scale of 1.0. 0 also gives 1.0, while 1 gives 0.0.
TEST(PluginSettings, RetinaValuesGiveTheInterfaceScale) {
    struct Case {
        int32_t stored, loaded;
        double scale;
    };
    for (const Case c :
         {Case{500, 300, 3.0}, Case{1, 1, 0.0}, Case{0, 0, 1.0}, Case{50, 50, 1.0}, Case{150, 150, 1.5}}) {
        const std::string product = freshProductName("Retina");
        // Without this mark the start would count as a first run and write the defaults over the
        // planted value.
        markRun(product);
        storeInt(product, "RetinaEnabled", c.stored);
        auto a = makeInstance(product);
        EXPECT_EQ(GenericPlugin::processWide().sharedSettings->retinaEnabled.get(), c.loaded) << c.stored;
        EXPECT_DOUBLE_EQ(GenericPlugin::processWide().interfaceScale, c.scale) << c.stored;
        EXPECT_DOUBLE_EQ(interfaceScaleFromRetina(c.loaded), c.scale);
        // Loading did not save: the stored value is untouched.
        EXPECT_EQ(storedInt(product, "RetinaEnabled"), c.stored);
    }
}

// Sets the maker-wide values for one test; -1 reads as "not set" afterwards.
struct StartupMakerValues {
    // The key is shared by all products in these tests, so values left behind would change later
    // tests. The destructor resets them even when a failed assertion ends the test early.
    StartupMakerValues(int32_t graphics, int32_t retina) { store(graphics, retina); }
    ~StartupMakerValues() { store(-1, -1); }
    static void store(int32_t graphics, int32_t retina) {
        RegistryWriter writer("Software\\Marrowick");
        writer.serializeInt("GraphicsAcceleration", graphics, graphics);
        writer.serializeInt("RetinaEnabled", retina, retina);
    }
};

TEST(PluginSettings, MakerWideChoicesHoldOnTheFirstRunAndAfterSaving) {
    // Declared before the instance, so the values exist when start-up reads them and are reset
    // only after the instance is gone.
    StartupMakerValues maker(0, 150);
    const std::string product = freshProductName("Maker");
    auto a = makeInstance(product);
    // The process-wide object outlives the instances, so this reference may still be used after a
    // is gone and b has started.
    const GenericPlugin::ProcessWide& shared = GenericPlugin::processWide();
    // The first run wrote the product's own defaults...
    EXPECT_EQ(storedInt(product, "GraphicsAcceleration"), 1);
    EXPECT_EQ(storedInt(product, "RetinaEnabled"), 1);
    // ...but the maker's choices are the ones in use.
    EXPECT_EQ(shared.graphicsMode, 0);
    EXPECT_DOUBLE_EQ(shared.interfaceScale, 1.5);
    // Saving must not put the product's stored 1 and 1 into effect in place of the maker-wide 0
    // and 150.
    a->plugin->saveSettings();
    EXPECT_EQ(shared.graphicsMode, 0);
    EXPECT_DOUBLE_EQ(shared.interfaceScale, 1.5);
    // A later start reads the same.
    a.reset();
    auto b = makeInstance(product);
    EXPECT_EQ(shared.graphicsMode, 0);
}

TEST(PluginSettings, InterfaceSizeBoundsAndNonResizableProducts) {
    const std::string product = freshProductName("Size");
    // The version counts as run, so the planted numbers are read instead of being replaced by
    // defaults. The width 100 rises to 760, the height 20000 drops to 12000, and the layout -1 is
    // allowed as it is.
    markRun(product);
    storeInt(product, "InterfaceWidth", 100);
    storeInt(product, "InterfaceHeight", 20000);
    storeInt(product, "InterfaceLayout", -1);
    {
        auto a = makeInstance(product);
        GenericPlugin::Settings& s = *a->plugin->settings;
        EXPECT_EQ(s.interfaceWidth.get(), 760);
        EXPECT_EQ(s.interfaceHeight.get(), 12000);
        EXPECT_EQ(s.interfaceLayout.get(), -1);
        EXPECT_EQ(a->plugin->interfaceWidth(), 760);
    }
    const std::string fixed = freshProductName("Fixed");
    ProductOptions options;
    // A product of fixed size stores no width or height, and its layout minimum is 0, so -1, the
    // mark for a free size, is ruled out.
    options.resizable = false;
    auto b = makeInstance(fixed, options);
    EXPECT_FALSE(hasValue(fixed, "InterfaceWidth"));
    EXPECT_FALSE(hasValue(fixed, "InterfaceHeight"));
    EXPECT_TRUE(hasValue(fixed, "InterfaceLayout"));
    GenericPlugin::Settings& s = *b->plugin->settings;
    EXPECT_EQ(s.interfaceLayout.minimum, 0);
    EXPECT_EQ(s.interfaceLayout.get(), 2);
    b->plugin->storeInterfaceSize(1150, 690); // not resizable: nothing
    EXPECT_EQ(s.interfaceLayout.get(), 2);
}

TEST(PluginSettings, OneSharedChangeWritesTheSharedGroupOnly) {
    const std::string product = freshProductName("Shared");
    markRun(product);
    auto a = makeInstance(product);
    // A start that is not a first run writes no settings. This has to hold before the change, or
    // the values found afterwards would prove nothing.
    for (const char* name : kSharedNames) ASSERT_FALSE(hasValue(product, name)) << name;
    // Assigning one setting saves its whole group at once, so all shared names appear while the
    // instance names stay absent.
    GenericPlugin::processWide().sharedSettings->showWelcomeHint.assign(true);
    for (const char* name : kSharedNames) EXPECT_TRUE(hasValue(product, name)) << name;
    for (const char* name : kInstanceNames) EXPECT_FALSE(hasValue(product, name)) << name;
    EXPECT_EQ(storedInt(product, "showWelcomeHint"), 1);
}

TEST(PluginSettings, MissingPresetFolderFallsBackToTheDefault) {
    const std::string product = freshProductName("Folder");
    markRun(product);
    {
        RegistryWriter writer(keyOf(product));
        // The path names a folder that does not exist. Start-up has to drop it and use the
        // product's standard folder.
        writer.serializeString("PresetFolder", "C:\\does\\not\\exist\\", "");
    }
    auto a = makeInstance(product);
    const GenericPlugin::ProcessWide& shared = GenericPlugin::processWide();
    EXPECT_EQ(shared.presetManager->path, userPresetFolder(*shared.versionInfo));
}

TEST(PluginSettings, StoreInterfaceSizeFindsTheLayout) {
    const std::string product = freshProductName("Store");
    auto a = makeInstance(product);
    GenericPlugin& plugin = *a->plugin;
    // No layout has the size 1000 by 600, so the layout becomes -1 and the size itself is stored.
    // 950 by 570 is the size of layout 2, so that number is stored instead.
    plugin.storeInterfaceSize(1000, 600);
    EXPECT_EQ(plugin.settings->interfaceLayout.get(), -1);
    EXPECT_EQ(plugin.interfaceWidth(), 1000);
    EXPECT_EQ(storedInt(product, "InterfaceWidth"), 1000);
    plugin.storeInterfaceSize(950, 570);
    EXPECT_EQ(plugin.settings->interfaceLayout.get(), 2);
    EXPECT_EQ(storedInt(product, "InterfaceLayout"), 2);
    plugin.storeInterfaceSize(10, 400); // the width is raised to the smallest
    EXPECT_EQ(plugin.settings->interfaceLayout.get(), -1);
    EXPECT_EQ(plugin.interfaceWidth(), 760);
    // The width is limited on its own: 10 becomes 760, while the height 400 is kept and not scaled
    // along with it.
    EXPECT_EQ(plugin.interfaceHeight(), 400);
    EXPECT_EQ(plugin.maximumInterfaceWidth(), 1350);
}

} // namespace
