// The documents archive reader over an archive made by the build's packer
// from tests/data/setup_docs: top-level entries "FactoryPresets" (a file),
// "ApplicationData" and "factoryPRESETS" (folders).
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include <memory>

#include "base/documents_archive.h"
#include "base/file_enumerator.h"
#include "base/file_operations.h"
#include "base/files.h"
#include "base/platform_test_support.h"

extern const unsigned char kTestArchive[];
extern const std::size_t kTestArchiveSize;

namespace {

// The size is passed explicitly because a string built from the pointer alone would end at the
// first zero byte.
std::string archiveBytes() { return std::string(reinterpret_cast<const char*>(kTestArchive), kTestArchiveSize); }

std::string fixture(const std::string& relative) {
    // Appended in steps: GCC 12 at -O2 misreads a chain of + on a literal as an out-of-bounds copy.
    std::string path(MT_TEST_DATA_DIR);
    path += "/setup_docs/";
    path += relative;
    return readWholeFile(path);
}

// Position of the named member's compressed bytes (after its record).
std::size_t memberData(const std::string& bytes, const std::string& name) {
    // Searches byte by byte for a length byte followed by the name; "Broken.mkp" is found as the
    // byte 10 and then its ten characters. The compressed data begins one fixed-size record after
    // that length byte. The loop bound keeps the whole record inside the archive, and npos means
    // the name was not found.
    for (std::size_t at = kDocumentsArchiveListOffset; at + kDocumentsArchiveRecordSize <= bytes.size(); ++at) {
        if (static_cast<unsigned char>(bytes[at]) == name.size() && bytes.compare(at + 1, name.size(), name) == 0)
            return at + kDocumentsArchiveRecordSize;
    }
    return std::string::npos;
}

class DocumentsArchive : public ::testing::Test {
protected:
    void SetUp() override { root = testplatform::makeTempFolder(); }
    void TearDown() override { testplatform::removeTree(root); }

    // Every call builds a fresh reader over its own copy of the bytes, so consecutive extractions
    // in a test share only the files on disk.
    bool extract(const std::string& bytes, const std::string& entry, bool overwrite = false) {
        DocumentsArchiveReader reader(new std::istringstream(bytes, std::ios::in | std::ios::binary));
        reader.overwriteExisting.assign(overwrite);
        return reader.extractArchiveEntry(entry, target());
    }
    // SetUp creates just the root. Unless a test makes this folder itself, its existence shows
    // that an extraction got as far as writing. The trailing backslash lets relative names be
    // appended directly.
    std::string target() const { return root + "\\Presets\\"; }
    std::string extracted(const std::string& relative) const { return readWholeFile(target() + relative); }

    std::string root;
};

TEST_F(DocumentsArchive, HeaderIsThePackersLayout) {
    const std::string bytes = archiveBytes();
    // Guards the fixed offsets read below, which would otherwise run past the end of a short
    // archive.
    ASSERT_GT(bytes.size(), 53u);
    EXPECT_EQ(bytes.substr(0, 8), "MW/ISB/3");
    uint32_t stored = 0;
    // memcpy reads the four bytes without needing an aligned address. The field holds the archive
    // size less 28, so an archive of 1028 bytes stores 1000.
    std::memcpy(&stored, bytes.data() + 8, 4);
    EXPECT_EQ(stored, bytes.size() - 28);
}

TEST_F(DocumentsArchive, ExtractsTheNamedFolderIgnoringCaseAndSkipsAFileOfThatName) {
    // The name fits two entries when case is ignored, a file and a folder. The folder's contents
    // land directly in the target, without the folder's own name in the path.
    ASSERT_TRUE(extract(archiveBytes(), "FactoryPresets"));
    EXPECT_EQ(extracted("Bass\\Deep.mkp"), fixture("Presets/Bass/Deep.mkp"));
    EXPECT_EQ(extracted("Keys\\Soft.mkp"), fixture("Presets/Keys/Soft.mkp"));
    EXPECT_EQ(extracted("Broken.mkp"), fixture("Presets/Broken.mkp"));
    // Zero-length member: an empty file.
    EXPECT_TRUE(fileExists(target() + "Bass\\Empty.mkp"));
    EXPECT_EQ(extracted("Bass\\Empty.mkp"), "");
    // Neither the file entry of the same name nor the other folder came out.
    EXPECT_FALSE(fileExists(target() + "settings.txt"));
    // fileExists is false for a folder, so this fails only if a plain file took the place of the
    // target folder.
    EXPECT_FALSE(fileExists(root + "\\Presets"));

    // The other folder, found past the first two entries.
    ASSERT_TRUE(extract(archiveBytes(), "applicationdata"));
    EXPECT_EQ(extracted("settings.txt"), fixture("AppData/settings.txt"));
}

TEST_F(DocumentsArchive, MissingEntryOrWrongMagicIsFalse) {
    EXPECT_FALSE(extract(archiveBytes(), "Documents"));
    EXPECT_FALSE(extract(archiveBytes(), "decoy.txt"));
    std::string wrong = archiveBytes();
    // Index 7 is the last character of the magic "MW/ISB/3".
    wrong[7] = '4';
    EXPECT_FALSE(extract(wrong, "FactoryPresets"));
    // Forty bytes still hold the whole magic, so this refusal comes from the data that is cut off
    // after it.
    EXPECT_FALSE(extract(archiveBytes().substr(0, 40), "FactoryPresets"));
    // None of the refused calls may have created the target folder.
    EXPECT_FALSE(folderExists(target()));
}

TEST_F(DocumentsArchive, ExistingFilesStayUnlessOverwriteIsSet) {
    ASSERT_TRUE(createFolderRecursive(target() + "Bass\\"));
    ASSERT_TRUE(testplatform::writeFile(target() + "Bass\\Deep.mkp", "edited by the user"));
    // Keeping an existing file is not a failure: the call still returns true.
    ASSERT_TRUE(extract(archiveBytes(), "FactoryPresets", false));
    EXPECT_EQ(extracted("Bass\\Deep.mkp"), "edited by the user");
    EXPECT_EQ(extracted("Keys\\Soft.mkp"), fixture("Presets/Keys/Soft.mkp")); // the next entries still come

    ASSERT_TRUE(extract(archiveBytes(), "FactoryPresets", true));
    EXPECT_EQ(extracted("Bass\\Deep.mkp"), fixture("Presets/Bass/Deep.mkp"));
}

TEST_F(DocumentsArchive, CorruptMemberLeavesAnEmptyFileAndItsSiblingsAreExtracted) {
    std::string bytes = archiveBytes();
    // The loop below leaves the two-byte zlib header alone. The low three bits of 0xFF then read
    // as final block, type 3, which deflate reserves, so decoding stops before it yields any
    // output.
    const std::size_t data = memberData(bytes, "Broken.mkp");
    ASSERT_NE(data, std::string::npos);
    // Keep the zlib header, make the first deflate block of a reserved type.
    for (std::size_t i = data + 2; i < data + 12; ++i) bytes[i] = static_cast<char>(0xFF);
    // One bad member makes the result false but does not end the extraction, as the sibling files
    // below show.
    EXPECT_FALSE(extract(bytes, "FactoryPresets"));
    EXPECT_TRUE(fileExists(target() + "Broken.mkp"));
    EXPECT_EQ(extracted("Broken.mkp"), "");
    EXPECT_EQ(extracted("Bass\\Deep.mkp"), fixture("Presets/Bass/Deep.mkp"));
    EXPECT_EQ(extracted("Keys\\Soft.mkp"), fixture("Presets/Keys/Soft.mkp"));
}

TEST_F(DocumentsArchive, InstallReadsTheLibrarysResource) {
    registerResource("WindowsSetupDocs", kTestArchive, kTestArchiveSize);
    // Capitals here check that the install call ignores case in the entry name, as the reader
    // does.
    EXPECT_TRUE(installSetupDocs("FACTORYPRESETS", target(), false));
    EXPECT_EQ(extracted("Keys\\Soft.mkp"), fixture("Presets/Keys/Soft.mkp"));
    registerResource("WindowsSetupDocs", "", 0);
}

TEST(FileOperations, ReplaceWritesWholeFilesAndLeavesNoTemporaryFile) {
    const std::string root = testplatform::makeTempFolder();
    const std::string file = root + "\\data.bin";
    EXPECT_FALSE(fileExists(file));
    EXPECT_FALSE(fileExists(root));
    ASSERT_TRUE(writeFileReplacing(file, "first"));
    // The explicit length 7 takes in the zero byte after the six letters, so the file must be
    // written as binary and replace the earlier text completely.
    ASSERT_TRUE(writeFileReplacing(file, std::string("second\0", 7)));
    EXPECT_EQ(readWholeFile(file), std::string("second\0", 7));
    // A folder that does not exist cannot take the file; nothing is left behind.
    EXPECT_FALSE(writeFileReplacing(root + "\\missing\\data.bin", "x"));
    int files = 0;
    // Counts the plain files directly in the root. Only data.bin may be there; a leftover
    // temporary file would make it 2.
    std::unique_ptr<FileEnumerator> list(FileEnumerator::create(root + "\\*", FileEnumerator::Files));
    while (list && list->next()) ++files;
    EXPECT_EQ(files, 1);
    EXPECT_TRUE(deleteFile(file));
    EXPECT_FALSE(fileExists(file));
    // Deleting a file that is already gone reports false.
    EXPECT_FALSE(deleteFile(file));
    testplatform::removeTree(root);
}

} // namespace
