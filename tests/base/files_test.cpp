/*
 * Checks path splitting, folder creation, file streams and in-memory resources. String functions
 * and resources run as plain tests, while tests that touch the disk use a fixture that makes a
 * fresh folder in root and deletes it afterwards. Paths are put together with joinPath and
 * backslashes on every platform. Streams arrive as raw pointers and go back through deleteStream,
 * mostly by way of a unique_ptr whose scope end finishes the file before it is read again.
 */
#include <gtest/gtest.h>

#include <istream>
#include <memory>
#include <string>

#include "base/files.h"
#include "base/platform_test_support.h"

namespace {

// Lets unique_ptr hand the stream back through deleteStream, the counterpart of openFileStream,
// instead of a plain delete.
struct StreamDeleter {
    void operator()(std::ios_base* s) const { deleteStream(s); }
};
using FileStream = std::unique_ptr<std::iostream, StreamDeleter>;

// Owns the pointer at once, so a test that stops at a failed ASSERT still releases its stream.
FileStream open(const std::string& path, std::ios::openmode mode) { return FileStream(openFileStream(path, mode)); }

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = testplatform::makeTempFolder();
        // A fatal failure here makes gtest skip the test body. With an empty root, joinPath would
        // give relative names and the test would work in the current folder.
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override { testplatform::removeTree(root); }
    std::string root;
};

} // namespace

TEST(Files, PathFunctions) {
    struct Case {
        const char* function;
        std::string input;
        std::string expected;
    };
    // Only a dot after the last separator starts an extension, and only the last such dot counts.
    // In "C:\\dir.d\\file" the dot belongs to the folder, so the extension is empty and the stem
    // is "file"; "b.c.d" splits into "b.c" and ".d".
    const Case cases[] = {
        {"fileExtension", "C:\\dir.d\\file", ""},
        {"fileExtension", "Knob.png", ".png"},
        {"fileExtension", "C:\\a\\b.c.d", ".d"},
        {"fileExtension", "/home/u/x.flac", ".flac"}, // outside paths may use '/'
        {"fileStem", "C:\\a\\b.c.d", "b.c"},
        {"fileStem", "C:\\dir.d\\file", "file"},
        {"fileStem", "Knob.png", "Knob"},
        {"fileStem", "dir/sub\\name.mkp", "name"},
        {"folderOfPath", "C:\\a\\b.c.d", "C:\\a\\"},
        {"folderOfPath", "name.mkp", ""},
        {"folderOfPath", "C:\\a/b", "C:\\a/"},
        {"stripExtension", "Knob.png", "Knob"},
        {"stripExtension", "a.b.c", "a.b"},
        {"stripExtension", "Knob", "Knob"},
        {"highResolutionResourceName", "Knob.png", "Knob_2x.png"},
        {"highResolutionResourceName", "Knob", "Knob_2x"},
        {"highResolutionResourceName", "a.b.png", "a.b_2x.png"},
    };
    for (const Case& c : cases) {
        const std::string f = c.function;
        // The last branch takes every other name, so a function added to the table needs its own
        // comparison before it, or its rows would run highResolutionResourceName.
        const std::string got = f == "fileExtension"    ? fileExtension(c.input)
                                : f == "fileStem"       ? fileStem(c.input)
                                : f == "folderOfPath"   ? folderOfPath(c.input)
                                : f == "stripExtension" ? stripExtension(c.input)
                                                        : highResolutionResourceName(c.input);
        EXPECT_EQ(got, c.expected) << f << "(" << c.input << ")";
    }
    EXPECT_EQ(joinPath("", "name"), "name");
    // One separator is added where the left part lacks it and none where it already ends in one.
    EXPECT_EQ(joinPath("C:\\a", "name"), "C:\\a\\name");
    EXPECT_EQ(joinPath("C:\\a\\", "name"), "C:\\a\\name");
}

TEST(Files, FoldersOfTheMakerEndWithASeparator) {
    EXPECT_EQ(appDataFolder("Tarn 4"), joinPath(roamingAppDataFolder(), "Marrowick\\Tarn 4\\"));
    EXPECT_EQ(userPresetFolderFor("Tarn 4"), joinPath(documentsFolder(), "Marrowick\\Presets\\Tarn 4\\"));
    // With an empty base folder both sides above would be the same relative path and still compare
    // equal, so the base folders are checked on their own.
    EXPECT_FALSE(documentsFolder().empty());
    EXPECT_FALSE(roamingAppDataFolder().empty());
}

TEST_F(FilesTest, CreateFolderRecursiveMakesEveryMissingLevel) {
    const std::string deep = joinPath(root, "a\\b\\c\\");
    EXPECT_TRUE(createFolderRecursive(deep));
    EXPECT_TRUE(folderExists(joinPath(root, "a\\b\\c")));
    EXPECT_TRUE(createFolderRecursive(deep)); // existing: true, nothing made
    EXPECT_TRUE(createFolderRecursive(joinPath(root, "a")));

    // A file in the way cannot become a folder.
    ASSERT_TRUE(testplatform::writeFile(joinPath(root, "file"), "x"));
    EXPECT_FALSE(createFolderRecursive(joinPath(root, "file\\sub\\")));
    // The path exists, but only a directory counts as a folder.
    EXPECT_FALSE(folderExists(joinPath(root, "file")));
    // A relative name without separator that does not exist is refused.
    EXPECT_FALSE(createFolderRecursive("mt-no-such-folder-here"));
}

TEST_F(FilesTest, StreamsWriteAndReadFiles) {
    const std::string text = joinPath(root, "text.txt");
    {
        // The inner block ends the writer before the file is read back, since buffered text need
        // not have reached the file earlier.
        auto out = open(text, std::ios::out | std::ios::trunc);
        ASSERT_TRUE(*out);
        *out << "one\ntwo\n";
    }
    // Text files get CR LF line ends on every build.
    EXPECT_EQ(readWholeFile(text), "one\r\ntwo\r\n");

    // The literal is split because a hex escape takes every hex digit that follows: "b" and "e"
    // would otherwise be read as part of \xBC.
    const std::string binary = joinPath(root,
                                        "\xC3\xBC"
                                        "ber.bin"); // a non-ASCII name
    // The length is given because the text holds a zero byte; without it the string would end
    // after five bytes. The lone LF and the CR LF pair must both come back unchanged in binary
    // mode.
    const std::string bytes("a\nb\r\n\0\xFF", 7);
    {
        auto out = open(binary, std::ios::out | std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(*out);
        out->write(bytes.data(), std::streamsize(bytes.size()));
    }
    EXPECT_EQ(readWholeFile(binary), bytes);

    // A writer does not lock other readers out.
    auto writer = open(binary, std::ios::in | std::ios::out | std::ios::binary);
    // The writer was opened without trunc, so the seven bytes are still there for this second
    // stream to read.
    auto reader = open(binary, std::ios::in | std::ios::binary);
    ASSERT_TRUE(*writer);
    ASSERT_TRUE(*reader);
    char first = 0;
    EXPECT_TRUE(reader->get(first));
    EXPECT_EQ(first, 'a');
}

TEST_F(FilesTest, MissingFilesGiveFailedStreamsAndNoBytes) {
    auto in = open(joinPath(root, "missing.bin"), std::ios::in | std::ios::binary);
    // A failed open shows in the stream's state and not as a null pointer, so callers test the
    // stream itself.
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(in->fail());
    // Opening for output does not create missing folders.
    auto out = open(joinPath(root, "no\\such\\folder.bin"), std::ios::out | std::ios::binary);
    EXPECT_TRUE(out->fail());
    EXPECT_EQ(readWholeFile(joinPath(root, "missing.bin")), "");
    deleteStream(nullptr);
}

TEST(Files, InMemoryResourcesAreFoundByExactName) {
    // Static storage keeps the bytes alive after this test, which leaves its resources registered.
    static const char knob[] = "knob pixels";
    static const char knob2x[] = "knob pixels at double size";
    // Subtracting one leaves out the terminating zero, so the stream yields exactly the 11
    // characters.
    registerResource("TestKnob.png", knob, sizeof knob - 1);
    registerResource("TestDial_2x.png", knob2x, sizeof knob2x - 1);

    EXPECT_TRUE(resourceExists("TestKnob.png"));
    EXPECT_FALSE(resourceExists("testknob.png")); // the map is case-sensitive
    EXPECT_FALSE(resourceExists("TestDial.png"));
    // Only "TestDial_2x.png" is registered: the plain lookup above fails, and this one succeeds
    // through the _2x name.
    EXPECT_TRUE(resourceExistsWithHighRes("TestDial.png"));
    EXPECT_FALSE(resourceExistsWithHighRes("TestSlider.png"));

    std::unique_ptr<std::istream, void (*)(std::ios_base*)> stream(openResourceStream("TestKnob.png"), deleteStream);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string read((std::istreambuf_iterator<char>(*stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, "knob pixels");

    try {
        deleteStream(openResourceStream("NoSuchResource.png"));
        ADD_FAILURE() << "a missing resource must throw";
    } catch (const EResource& e) { EXPECT_STREQ(e.what(), "Resource not found"); }
}
