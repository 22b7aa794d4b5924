// Preset records, the metadata inside binary and text presets, and the
// favourites files.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>

#include "base/binary_stream.h"
#include "base/file_enumerator.h"
#include "base/file_operations.h"
#include "framework/preset_info.h"
#include "framework/preset_library_support.h"
#include "framework/byte_text.h"

using presettest::TempTree;

namespace {

using frameworktest::int32Bytes;

// Writes preset and favourites files with known bytes, has the preset code read or rewrite them,
// and compares the records or the whole file with exact expectations. The block helpers assemble
// metadata by hand and not with the project's writer, so a change of layout shows up even if
// reader and writer change together. The rewriting tests fill a record, call writeMetadata and
// read the file back; where the write is refused, the bytes must be the same as before. In the
// favourites tests, hashes of full paths link the set of favourites, the known records and the
// lines on disk.
std::string stringBytes(const std::string& text) { return int32Bytes(static_cast<int32_t>(text.size())) + text; }

// Entries are written in the order given, so a test can state both an unsorted input and the
// sorted result. Strings carry their length in front and no terminator: a block with just AUTHOR
// and Ann takes 12 bytes of head, 4 + 6 for the key and 4 + 3 for the value, 29 in all.
std::string block(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string s = "CuSV" + int32Bytes(1) + int32Bytes(static_cast<int32_t>(entries.size()));
    for (const auto& [key, value] : entries) s += stringBytes(key) + stringBytes(value);
    return s;
}

// The folder must end with a separator, because the pattern is made by appending "*" to it. If no
// enumerator is created, the result is empty.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<FileEnumerator> list(FileEnumerator::create(folder + "*", FileEnumerator::Files));
    while (list && list->next()) names.push_back(list->name());
    return names;
}

} // namespace

TEST(PresetMetadata, ProgramNumberTagsAndNames) {
    PresetInfo lead("C:\\Presets\\Synth\\Lead.mkp");
    EXPECT_EQ(lead.name, "Lead");
    // -1 marks a record without a number yet; its display text stays empty until setProgramNumber
    // builds it.
    EXPECT_EQ(lead.bank, -1);
    EXPECT_EQ(lead.program, -1);
    EXPECT_EQ(lead.fileTime, 0);
    EXPECT_EQ(lead.displayText, "");
    lead.setProgramNumber(1, 5);
    EXPECT_EQ(lead.displayText, "(1/5) Lead");
    EXPECT_EQ(lead.tagsText(), "");
    lead.tags = {"Bass", "Warm"};
    EXPECT_EQ(lead.tagsText(), "Bass,Warm");

    PresetInfo a("x\\alpha.mkp"), b("x\\Beta.mkp");
    // Holds only if case is ignored: by byte value "Beta" would come before "alpha".
    EXPECT_TRUE(PresetInfo::lessByName(&a, &b));
    EXPECT_FALSE(PresetInfo::lessByName(&b, &a));

    PresetSubfolder drums("_2 Drums"), bass("_10 Bass"), keys("Keys"), altKeys("keys");
    EXPECT_EQ(drums.displayName, "Drums");
    EXPECT_EQ(drums.sortIndex, 2);
    EXPECT_EQ(keys.sortIndex, 10000);
    // 2 against 10 as numbers; as text, "_10" would come first.
    EXPECT_TRUE(PresetSubfolder::lessBySortIndex(drums, bass));
    EXPECT_TRUE(PresetSubfolder::lessBySortIndex(bass, keys));
    // Names that differ only in case are equivalent, so neither may be less than the other.
    // Sorting needs this consistency.
    EXPECT_FALSE(PresetSubfolder::lessBySortIndex(keys, altKeys));
    EXPECT_FALSE(PresetSubfolder::lessBySortIndex(altKeys, keys));
}

TEST(PresetMetadata, ReadsBinaryAndTextMetadata) {
    TempTree tree;
    tree.write("a.mkp", presettest::binaryPreset(
                            {{"AUTHOR", "Ann"}, {"DESCRIPTION", "Dark pad"}, {"TAGS", "Bass,Warm,"}, {"layout", "x"}}));
    PresetInfo binary(tree.path("a.mkp"));
    EXPECT_TRUE(binary.readMetadata());
    EXPECT_EQ(binary.author, "Ann");
    EXPECT_EQ(binary.description, "Dark pad");
    EXPECT_EQ(binary.tags, (std::vector<std::string>{"Bass", "Warm", ""})); // the trailing comma adds an empty tag

    tree.write("plain.mkp", presettest::binaryPreset());
    PresetInfo plain(tree.path("plain.mkp"));
    // True means that the file was recognised as a preset, not that metadata was found: this one
    // has no block and leaves the fields empty.
    EXPECT_TRUE(plain.readMetadata());
    EXPECT_TRUE(plain.author.empty() && plain.tags.empty());

    tree.write("t.mkp",
               presettest::textPreset({{"AUTHOR", "Bo"}, {"DESCRIPTION", "Two words"}, {"TAGS", "Keys,Soft"}}));
    PresetInfo text(tree.path("t.mkp"));
    EXPECT_TRUE(text.readMetadata());
    EXPECT_EQ(text.author, "Bo");
    EXPECT_EQ(text.description, "Two words");
    EXPECT_EQ(text.tags, (std::vector<std::string>{"Keys", "Soft"}));

    tree.write("other.mkp", "[Other]\nAuthor=Nobody\n");
    PresetInfo other(tree.path("other.mkp"));
    // The Author line lies outside a "Preset" section, so it is not taken over.
    EXPECT_FALSE(other.readMetadata());
    EXPECT_TRUE(other.author.empty());
}

TEST(PresetMetadata, StoredPairCountStopsAtTheFirstFailedRead) {
    TempTree tree;
    // The block promises 2^31 - 1 pairs and holds one.
    const std::string bytes = presettest::binaryPreset() + "CuSV" + int32Bytes(1) + int32Bytes(0x7FFFFFFF) +
                              stringBytes("AUTHOR") + stringBytes("Cut");
    tree.write("cut.mkp", bytes);
    PresetInfo record(tree.path("cut.mkp"));
    EXPECT_TRUE(record.readMetadata());
    EXPECT_EQ(record.author, "Cut");
    EXPECT_FALSE(record.writeMetadata()); // a damaged block is not rewritten
    EXPECT_EQ(tree.read("cut.mkp"), bytes);
}

TEST(PresetMetadata, WritingIntoABinaryPresetWithoutBlockAppendsTheThreeKeys) {
    TempTree tree;
    const std::string original = presettest::binaryPreset();
    tree.write("p.mkp", original);
    PresetInfo record(tree.path("p.mkp"));
    record.author = "Ann";
    record.tags = {"Bass", "Warm"};
    ASSERT_TRUE(record.writeMetadata());
    // All three keys are stored, the empty description included, and the preset's own bytes in
    // front stay unchanged.
    EXPECT_EQ(tree.read("p.mkp"), original + block({{"AUTHOR", "Ann"}, {"DESCRIPTION", ""}, {"TAGS", "Bass,Warm"}}));
    // The new file time went into the record.
    std::unique_ptr<FileEnumerator> file(FileEnumerator::create(tree.path("p.mkp"), FileEnumerator::Files));
    ASSERT_TRUE(file->next());
    // The record takes over the time of the rewritten file, so the two agree without another scan.
    EXPECT_EQ(record.fileTime, file->modificationTime());
    EXPECT_NE(record.fileTime, 0);
    EXPECT_EQ(filesIn(tree.root), std::vector<std::string>{"p.mkp"}); // no temporary file left
}

TEST(PresetMetadata, WritingIntoABinaryPresetKeepsOtherKeysInKeyOrder) {
    TempTree tree;
    const std::string values = presettest::binaryPreset();
    // The keys are out of order on purpose. The result is sorted by byte value, which puts upper
    // case before lower case and so "layout" behind "TAGS".
    tree.write("p.mkp", values + block({{"layout", "wide"}, {"TAGS", "Old"}, {"NAME", "Pad"}, {"AUTHOR", "Old"}}));
    PresetInfo record(tree.path("p.mkp"));
    // The record was not read from the file first, so its tags are empty, and the write replaces
    // the stored "Old" with that empty value. Callers who want to keep a field must load it before
    // writing.
    record.author = "New";
    record.description = "Soft";
    ASSERT_TRUE(record.writeMetadata());
    EXPECT_EQ(
        tree.read("p.mkp"),
        values +
            block({{"AUTHOR", "New"}, {"DESCRIPTION", "Soft"}, {"NAME", "Pad"}, {"TAGS", ""}, {"layout", "wide"}}));
}

TEST(PresetMetadata, FilesThatCannotBeReadWholeAreLeftUntouched) {
    TempTree tree;
    const std::string header = std::string("MT4p") + int32Bytes(4);
    // In the first case the file really holds its 4 * 10001 bytes of values, so the count alone,
    // one above the limit, is the reason to refuse. "cut values" promises 3 * 4 = 12 bytes and has
    // 7, and "cut header" ends after one byte of the four-byte number.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"count above 10000", header + int32Bytes(10001) + std::string(4 * 10001, '\x01')},
        {"negative count", header + int32Bytes(-1) + std::string(8, '\x01')},
        {"cut values", header + int32Bytes(3) + std::string(7, '\x02')},
        {"cut header", std::string("MT4p") + "\x04"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree.write("p.mkp", c.bytes);
        PresetInfo record(tree.path("p.mkp"));
        record.author = "Ann";
        EXPECT_FALSE(record.writeMetadata());
        EXPECT_EQ(tree.read("p.mkp"), c.bytes);
        // The time is set after a successful write only; here it keeps its initial 0.
        EXPECT_EQ(record.fileTime, 0);
    }
    PresetInfo missing(tree.path("missing.mkp"));
    EXPECT_FALSE(missing.writeMetadata());
    // A failed write must not leave a new file behind.
    EXPECT_FALSE(fileExists(tree.path("missing.mkp")));
}

TEST(PresetMetadata, WritingIntoATextPresetMovesTheMetadataToTheEndOfItsHeader) {
    TempTree tree;
    const std::string text =
        "[Preset]\n"
        "; a comment\n"
        "Signature=MT4p\n"
        "Author=Old\n"
        "Version=4\n"
        "Name=\"Warm Lead\"\n"
        "Tags=Old\n"
        "Modified=1\n"
        "\n"
        "[Parameters]\n"
        "P0=0\n"
        "P1=3.25\n"
        "\n"
        "[Settings]\n"
        "layout=wide\n";
    tree.write("t.mkp", text);
    PresetInfo record(tree.path("t.mkp"));
    record.author = "Ann Smith";
    record.tags = {"Bass", "Warm"};
    const int64_t before = record.fileTime;
    ASSERT_TRUE(record.writeMetadata());
    // Old metadata lines go and the new ones follow the last remaining header line. The author is
    // quoted because of its space, while the tags need no quotes. The empty description gets no
    // line, unlike in the binary block. The comment line is lost; the other sections come through
    // unchanged.
    EXPECT_EQ(tree.read("t.mkp"),
              "[Preset]\n"
              "Signature=MT4p\n"
              "Version=4\n"
              "Name=\"Warm Lead\"\n"
              "Modified=1\n"
              "Author=\"Ann Smith\"\n"
              "Tags=Bass,Warm\n"
              "\n"
              "[Parameters]\n"
              "P0=0\n"
              "P1=3.25\n"
              "\n"
              "[Settings]\n"
              "layout=wide\n");
    // Here the record keeps its earlier time, whereas the binary write stores the new one.
    EXPECT_EQ(record.fileTime, before);

    // A preset whose first section is not "Preset" stays as it is.
    tree.write("o.mkp", "[Other]\nA=1\n");
    PresetInfo other(tree.path("o.mkp"));
    other.author = "Ann";
    EXPECT_FALSE(other.writeMetadata());
    EXPECT_EQ(tree.read("o.mkp"), "[Other]\nA=1\n");
}

TEST(Favorites, LinesBecomePathsBelowTheFolder) {
    // Slashes become the system's separator, and one is put between folder and line if the folder
    // lacks it. An empty folder adds none, so the path stays relative.
    EXPECT_EQ(favoriteLineToPath("Bass/Deep.mkp", "C:\\P"), "C:\\P\\Bass\\Deep.mkp");
    EXPECT_EQ(favoriteLineToPath("Bass/Deep.mkp", "C:\\P\\"), "C:\\P\\Bass\\Deep.mkp");
    EXPECT_EQ(favoriteLineToPath("Deep.mkp", ""), "Deep.mkp");

    TempTree tree;
    // Mixes both line endings, spaces and a tab around names, a comment and a blank line. Names
    // are trimmed, comment and blank are skipped, and the repeated line yields its path twice.
    tree.write("Favorites.txt", "# comment\r\n  Bass/Deep.mkp \r\n\r\nBass/Deep.mkp\n\tKeys/Soft.mkp\n");
    std::vector<std::string> paths;
    readFavoritesFile(tree.path("Favorites.txt"), paths);
    const std::string deep = tree.path("Bass/Deep.mkp");
    EXPECT_EQ(paths, (std::vector<std::string>{deep, deep, tree.path("Keys/Soft.mkp")}));
    readFavoritesFile(tree.path("None.txt"), paths);
    // A missing file adds nothing and does not clear what the caller already collected.
    EXPECT_EQ(paths.size(), 3u);
}

TEST(Favorites, NewFileStartsWithTheHeader) {
    TempTree tree;
    tree.write("Bass/Deep.mkp", "x");
    PresetInfo deep(tree.path("Bass/Deep.mkp"));
    PresetInfo outside("C:\\Elsewhere\\Far.mkp");
    const uint64_t h1 = presetTextHash(deep.path), h2 = presetTextHash(outside.path);
    // The arguments are the folders, the hashes of the favourites, and the records known by hash.
    // The second favourite does not lie below the folder, so it gets no line in this file.
    writeFavoritesFiles({tree.root}, {h1, h2}, {{h1, &deep}, {h2, &outside}});
    EXPECT_EQ(tree.read("Favorites.txt"),
              "# == Marrowick Preset Favorites File ==\r\n"
              "# This file contains all favorites in this folder and its subfolders.\r\n"
              "# Each file must be a valid relative *nix path (for example \"Bass/Test.mkp\").\r\n"
              "# Note: Paths are case sensitive across all operating systems.\r\n"
              "# Lines starting with a '#' will be ignored.\r\n"
              "\r\n"
              "Bass/Deep.mkp\r\n");
}

TEST(Favorites, RewriteKeepsCommentsAndFavouritesWhoseFilesExist) {
    TempTree tree;
    for (const char* name : {"A.mkp", "Kept/Uncached.mkp", "Gone.mkp", "Unloved.mkp", "New.mkp"})
        if (std::string(name) != "Gone.mkp") tree.write(name, "x");
    // A.mkp is indented and the last three lines end in a bare "\n", to show that rewriting trims
    // names and gives the lines "\r\n".
    tree.write("Favorites.txt", "# mine\r\n\r\n  A.mkp\r\nKept/Uncached.mkp\nGone.mkp\nUnloved.mkp\n");
    PresetInfo a(tree.path("A.mkp")), unloved(tree.path("Unloved.mkp")), fresh(tree.path("New.mkp"));
    // Hashes the full path, the form in which the lines of the file are looked up, not the
    // relative name.
    auto h = [&](const char* relative) { return presetTextHash(tree.path(relative)); };
    // Uncached: the scan's budget ran out before it; Gone: a favourite whose file vanished.
    const std::unordered_set<uint64_t> favorites{h("A.mkp"), h("Kept/Uncached.mkp"), h("Gone.mkp"), h("New.mkp")};
    writeFavoritesFiles({tree.root}, favorites,
                        {{h("A.mkp"), &a}, {h("Unloved.mkp"), &unloved}, {h("New.mkp"), &fresh}});
    // A is a favourite and stays. Uncached has no record, but its file exists, so it stays too.
    // Gone is still in the set but has no file, and Unloved has a file but is not in the set, so
    // both lines go. New had no line and is added at the end.
    EXPECT_EQ(tree.read("Favorites.txt"), "# mine\r\n\r\nA.mkp\r\nKept/Uncached.mkp\r\nNew.mkp\r\n");

    // A file that lists nothing any more keeps its comment lines only.
    writeFavoritesFiles({tree.root}, {}, {{h("A.mkp"), &a}});
    // The blank line survives along with the comment, and the file itself is not deleted.
    EXPECT_EQ(tree.read("Favorites.txt"), "# mine\r\n\r\n");
}
