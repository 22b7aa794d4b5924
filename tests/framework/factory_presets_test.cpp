// The factory preset table generated from the shipped presets, and the
// documents archive that carries them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "base/documents_archive.h"
#include "base/file_enumerator.h"
#include "base/file_operations.h"
#include "base/strings.h"
#include "framework/factory_presets.h"
#include "framework/preset_library_support.h"
#include "framework/shipped_content.h"

using presettest::TempTree;

namespace {

// Every file below the folder, as "/"-separated relative paths.
void listFiles(const std::string& folder, const std::string& prefix, std::set<std::string>& out) {
    // The folder must end with a separator, because the pattern is made by appending "*". The
    // recursion keeps this up by adding "\\" to the folder, while the collected prefix grows with
    // "/" as in the preset table.
    std::unique_ptr<FileEnumerator> files(FileEnumerator::create(folder + "*", FileEnumerator::Files));
    while (files->next()) out.insert(prefix + files->name());
    std::unique_ptr<FileEnumerator> folders(FileEnumerator::create(folder + "*", FileEnumerator::Folders));
    // The "." and ".." entries must be skipped, or the recursion would walk the same folders
    // without end.
    while (folders->next())
        if (folders->name() != "." && folders->name() != "..")
            listFiles(folder + folders->name() + "\\", prefix + folders->name() + "/", out);
}

// Table paths use "/", so they are converted before being joined to the installed folder.
std::string shipped(const TempTree& tree, const std::string& relative) {
    return tree.path("Presets\\" + presettest::systemPath(relative));
}

// Each test starts from freshly installed presets in its own tree, so deleting and editing files
// does not leak into the next test. A failed installation in SetUp keeps the test body from
// running.
class FactoryPresets : public ::testing::Test {
protected:
    void SetUp() override {
        frameworktest::registerShippedContent();
        ASSERT_TRUE(installSetupDocs("FactoryPresets", tree.path("Presets\\"), false));
    }
    TempTree tree;
};

} // namespace

TEST_F(FactoryPresets, TableListsExactlyTheShippedPresetsWithTheirChecksums) {
    const std::vector<FactoryPresetEntry>& list = factoryPresetList();
    // The sizes must agree before the loop, which uses one index for both the list and the
    // generated table.
    ASSERT_EQ(list.size(), kFactoryPresetTableSize);
    ASSERT_GE(list.size(), 5u);
    std::set<std::string> shippedFiles;
    listFiles(tree.path("Presets\\"), "", shippedFiles);
    std::set<std::string> listed;
    for (size_t i = 0; i < list.size(); ++i) {
        const FactoryPresetEntry& entry = list[i];
        SCOPED_TRACE(entry.relativePath);
        EXPECT_EQ(entry.relativePath, kFactoryPresetTable[i].relativePath);
        EXPECT_EQ(entry.checksum, kFactoryPresetTable[i].checksum);
        EXPECT_EQ(fileExtension(entry.relativePath), ".mkp");
        EXPECT_EQ(entry.relativePath.find('\\'), std::string::npos);
        // The checksum is computed anew from the installed file, so a table that was not
        // regenerated after a preset changed fails here.
        EXPECT_EQ(entry.checksum, fileAdler32(readWholeFile(shipped(tree, entry.relativePath))));
        // Ordered by the path without extension, ignoring case.
        if (i > 0) {
            // Strictly less also rules out two entries that differ just in case or extension.
            EXPECT_LT(compareNoCase(stripExtension(list[i - 1].relativePath), stripExtension(entry.relativePath)), 0);
        }
        listed.insert(entry.relativePath);
    }
    // Comparing whole sets finds both a shipped file missing from the table and an entry without a
    // file.
    EXPECT_EQ(listed, shippedFiles);
}

TEST_F(FactoryPresets, ShippedPresetsCarryMetadata) {
    for (const FactoryPresetEntry& entry : factoryPresetList()) {
        SCOPED_TRACE(entry.relativePath);
        PresetInfo info(shipped(tree, entry.relativePath));
        EXPECT_TRUE(info.readMetadata());
        EXPECT_FALSE(info.author.empty());
        EXPECT_FALSE(info.tags.empty());
    }
}

TEST_F(FactoryPresets, UnchangedPresetsAreDeletedAndEditedOnesKept) {
    const std::vector<FactoryPresetEntry>& list = factoryPresetList();
    const std::string edited = shipped(tree, list[0].relativePath);
    const std::string removed = shipped(tree, list[1].relativePath);
    std::string bytes = readWholeFile(edited);
    // Flipping the lowest bit keeps the length but moves the byte sum inside Adler-32 by one, so
    // the checksum is certain to differ.
    bytes[bytes.size() / 2] ^= 1;
    tree.write("Presets/" + list[0].relativePath, bytes);
    ASSERT_TRUE(deleteFile(removed));
    // Neither the edited preset nor the one already deleted counts: of 5 entries, 3 would be
    // reported.
    EXPECT_EQ(deleteUnchangedFactoryPresets(tree.path("Presets")), static_cast<int>(list.size()) - 2);
    EXPECT_EQ(readWholeFile(edited), bytes);
    // Starts at 1 because entry 0 is the edited file, which has to stay.
    for (size_t i = 1; i < list.size(); ++i) EXPECT_FALSE(fileExists(shipped(tree, list[i].relativePath)));

    // Reinstalling keeps the user's edit unless told to overwrite.
    ASSERT_TRUE(installSetupDocs("FactoryPresets", tree.path("Presets\\"), false));
    EXPECT_EQ(readWholeFile(edited), bytes);
    // A missing file comes back even without overwriting.
    EXPECT_TRUE(fileExists(removed));
    ASSERT_TRUE(installSetupDocs("FactoryPresets", tree.path("Presets\\"), true));
    EXPECT_EQ(fileAdler32(readWholeFile(edited)), list[0].checksum);
}

TEST_F(FactoryPresets, EntriesWithTheSameBytesAreComparedWithTheirOwnFilesOnly) {
    // This must be a copy and not a reference: the list is shared by the whole process and is
    // replaced below. It is put back at the end so that later tests see the shipped entries again.
    const std::vector<FactoryPresetEntry> saved = factoryPresetList();
    tree.write("Own/A/One.mkp", "same bytes");
    tree.write("Own/B/Two.mkp", "same bytes");
    const uint32_t sum = fileAdler32("same bytes");
    const FactoryPresetEntry rows[] = {{"A/One.mkp", &sum}, {"B/Two.mkp", &sum}, {"C/Missing.mkp", &sum}};
    copyFactoryPresetList(rows, rows + 3);
    tree.write("Own/B/Two.mkp", "other bytes");
    // One/Two share a checksum, but Two now has other bytes and Missing does not exist, which
    // leaves one deletion. The folder is given with a trailing separator here and without one in
    // the test above; both must work.
    EXPECT_EQ(deleteUnchangedFactoryPresets(tree.path("Own\\")), 1);
    EXPECT_FALSE(fileExists(tree.path("Own/A/One.mkp")));
    EXPECT_TRUE(fileExists(tree.path("Own/B/Two.mkp")));
    copyFactoryPresetList(saved.data(), saved.data() + saved.size());
    EXPECT_EQ(factoryPresetList().size(), saved.size());
    // Adler-32 starts with its low sum at 1 and its high sum at 0, so no bytes at all give 1.
    EXPECT_EQ(fileAdler32(""), 1u);
}

TEST_F(FactoryPresets, ApplicationDataEntryExists) {
    EXPECT_TRUE(installSetupDocs("ApplicationData", tree.path("App\\"), false));
    EXPECT_TRUE(folderExists(tree.path("App\\")));
}
