/*
 * Tests a line-based text format of `[section]` headers and `key=value` lines, plus the line
 * reader beneath it. One `readKey` call moves a reader forward by one item: it returns a key and
 * fills `value`, or returns an empty string and sets `section` for a header. An empty key with an
 * empty section means the end or an error, and `error` tells the two apart. Readers built one
 * after another on the same stream cooperate, as a header that ended one reader's work is seen
 * again by the next. The writer tests fix the exact output, and a round trip ties both sides
 * together.
 */
#include "base/text_file.h"

#include "base/files.h"
#include "base/platform_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One item as the tests see it. For a key line `section` is empty, so an expected entry carries a
// section name only where the header itself was read.
struct Entry {
    std::string key;
    std::string value;
    std::string section;
    bool operator==(const Entry&) const = default;
};

// GoogleTest prints entries through this operator when a comparison fails. It has to stay in the
// namespace of `Entry`, or argument-dependent lookup won't find it.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.key << "=" << e.value << " [" << e.section << "]}";
}

// Reads until the reader reports the end or an error; a section header shows
// as an entry with an empty key.
std::vector<Entry> readAll(TextFileReader& reader, int limit = 50) {
    // The limit keeps a reader that never reports its end from hanging the test. It also lets a
    // caller stop right after a header, before the next read moves on.
    std::vector<Entry> entries;
    while (limit-- > 0) {
        std::string key = reader.readKey();
        // A header can't be mistaken for the end here, since an empty section name is an error of
        // its own (code 2).
        if (key.empty() && reader.section.empty()) break;
        // The value is blanked for headers, so the comparison does not depend on what the reader
        // leaves in `value` there.
        entries.push_back({key, key.empty() ? "" : reader.value, reader.section});
    }
    return entries;
}

TEST(TextFileReader, SyntaxOfKeysValuesAndSections) {
    std::istringstream in(
        "; comment\n"
        "   \t \n"
        "  ; indented comment\n"
        "[ \tBand 1 ]  \t\n"
        "Name = \"Preset  name\"   \n"
        "  Plain\t= value with trailing  \t\n"
        "Slash=a\\\\b\n"
        "Keep=a\\xb\\\n"
        "Esc=\"q\\\"uote\\n\\r\"\n"
        "Unquoted=say \\\"hi\\\"\n"
        "Empty=\n"
        "Open=\"abc def \n"
        "Equals=a=b\n"
        "[Band 2]\n"
        "Gain=3.5");
    // What the less obvious lines show: `\\`, `\"`, `\n` and `\r` are unescaped with or without
    // quotes, while an unknown escape such as `\x` and a lone backslash at the line end stay as
    // they are. Trailing blanks are cut from a plain value but kept inside quotes, even when the
    // closing quote is absent, as in `Open`. A key ends at the first equals sign, so `a=b` is a
    // whole value.
    TextFileReader reader(&in);
    const std::vector<Entry> expected = {
        {"", "", "Band 1"},
        {"Name", "Preset  name", ""},
        {"Plain", "value with trailing", ""},
        {"Slash", "a\\b", ""},
        {"Keep", "a\\xb\\", ""},
        {"Esc", "q\"uote\n\r", ""},
        {"Unquoted", "say \"hi\"", ""},
        {"Empty", "", ""},
        {"Open", "abc def ", ""},
        {"Equals", "a=b", ""},
        {"", "", "Band 2"},
        {"Gain", "3.5", ""},
    };
    EXPECT_EQ(readAll(reader), expected);
    EXPECT_EQ(reader.error, 0);
    // Reading on past the end is allowed and keeps giving an empty key.
    EXPECT_EQ(reader.readKey(), "");
}

TEST(TextFileReader, LineEndsOfEveryKind) {
    // A lone CR, a CRLF and a lone LF each end one line. The CRLF directly after `c=3` and its LF
    // forms a blank line, which is skipped rather than reported.
    std::istringstream in("a=1\rb=2\r\nc=3\n\r\nd=4");
    TextFileReader reader(&in);
    const std::vector<Entry> expected = {{"a", "1", ""}, {"b", "2", ""}, {"c", "3", ""}, {"d", "4", ""}};
    EXPECT_EQ(readAll(reader), expected);
}

// After an error the reader stays stopped: later calls return nothing and keep the first code.
TEST(TextFileReader, ErrorCodesAreSticky) {
    struct Case {
        const char* text;
        int error;
    };
    // The codes follow from the cases: 1 for an empty key, 2 for a blank section name, 3 for a
    // line without an equals sign, 4 for a header that is not closed, and 5 for text after a
    // closing bracket or quote.
    const Case cases[] = {
        {"=value", 1}, {"  \t= value", 1}, {"[  \t]", 2},          {"plain text", 3},
        {"[Band", 4},  {"[Band] x", 5},    {"key=\"value\" x", 5},
    };
    for (const auto& c : cases) {
        // The bad line sits between good ones. If the reader carried on after the error, the
        // fourth read would return `after` and the test would notice.
        std::istringstream in(std::string("[Before]\nok=1\n") + c.text + "\nafter=2\n[After]\n");
        TextFileReader reader(&in);
        EXPECT_EQ(reader.readKey(), "");
        EXPECT_EQ(reader.section, "Before");
        EXPECT_EQ(reader.readKey(), "ok");
        EXPECT_EQ(reader.readKey(), "") << c.text;
        EXPECT_EQ(reader.error, c.error) << c.text;
        EXPECT_EQ(reader.section, "") << c.text;
        EXPECT_EQ(reader.value, "") << c.text;
        // This second read after the failure is the one that proves stickiness.
        EXPECT_EQ(reader.readKey(), "") << c.text;
        EXPECT_EQ(reader.error, c.error) << c.text;
    }
}

// A caller that reads one section learns of its end by reading the next header, which is then
// already consumed. The reader therefore gives it back for the next reader on the stream.
TEST(TextFileReader, SectionHeaderPassesToNextReader) {
    struct Case {
        const char* name;
        const char* text;
    };
    // Comment lines before the next header, and a last header without line end.
    const Case cases[] = {
        {"plain", "[A]\nx=1\n[B]\ny=2\n"},
        {"comments before header", "[A]\nx=1\n; note\n\n[B]\ny=2\n"},
        {"crlf", "[A]\r\nx=1\r\n[B]\r\ny=2"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        {
            // The inner scope matters: `first` must be destroyed before `second` starts to read,
            // so that the header is back in the stream.
            TextFileReader first(&in);
            EXPECT_EQ(first.readKey(), "") << c.name;
            EXPECT_EQ(first.section, "A") << c.name;
            EXPECT_EQ(first.readKey(), "x") << c.name;
            EXPECT_EQ(first.value, "1") << c.name;
            EXPECT_EQ(first.readKey(), "") << c.name;
            EXPECT_EQ(first.section, "B") << c.name;
        }
        TextFileReader second(&in);
        const std::vector<Entry> expected = {{"", "", "B"}, {"y", "2", ""}};
        EXPECT_EQ(readAll(second), expected) << c.name;
    }

    // Here the header's line runs into the end of the stream, so the hand-over also has to work
    // once end-of-file was met.
    std::istringstream lastLine("[A]\nx=1\n[B]");
    {
        TextFileReader first(&lastLine);
        // Three reads give `[A]`, `x` and `[B]`. A fourth would reach the end, clear `section` and
        // leave no header to hand over.
        readAll(first, 3);
        EXPECT_EQ(first.section, "B");
    }
    TextFileReader second(&lastLine);
    EXPECT_EQ(second.readKey(), "");
    EXPECT_EQ(second.section, "B");
}

// Text presets are read from files: the hand-over must find the header again
// in a real file stream, opened in text or binary mode, whatever its line ends.
TEST(TextFileReader, SectionHeaderPassesToNextReaderInFiles) {
    const std::string root = testplatform::makeTempFolder();
    ASSERT_FALSE(root.empty());
    const std::pair<const char*, const char*> files[] = {
        {"lf.txt", "[A]\nx=1\n; note\n[B]\ny=2\n"},
        {"crlf.txt", "[A]\r\nx=1\r\n; note\r\n[B]\r\ny=2\r\n"},
    };
    for (const auto& [name, bytes] : files) {
        const std::string path = joinPath(root, name);
        ASSERT_TRUE(testplatform::writeFile(path, bytes));
        // In text mode Windows turns CRLF into LF while reading, so characters read and bytes in
        // the file differ in number. Going back by counting characters would miss the header
        // there.
        for (const std::ios::openmode mode : {std::ios::in, std::ios::in | std::ios::binary}) {
            SCOPED_TRACE(::testing::Message() << name << (mode & std::ios::binary ? " binary" : " text"));
            std::unique_ptr<std::iostream, void (*)(std::ios_base*)> in(openFileStream(path, mode), deleteStream);
            ASSERT_TRUE(in->good());
            {
                TextFileReader first(in.get());
                EXPECT_EQ(readAll(first, 3), (std::vector<Entry>{{"", "", "A"}, {"x", "1", ""}, {"", "", "B"}}));
            }
            TextFileReader second(in.get());
            EXPECT_EQ(readAll(second), (std::vector<Entry>{{"", "", "B"}, {"y", "2", ""}}));
        }
    }
    testplatform::removeTree(root);
}

// Editors on Windows start UTF-8 files with a byte-order mark; it is no part of
// the first line. Anywhere else the same bytes are text.
TEST(TextFileReader, ByteOrderMarkAtTheStartIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string text;
        std::vector<Entry> expected;
    };
    // The last two cases hold the mark away from the start: it becomes part of the key `y` in one
    // and is the whole value of `x` in the other.
    const Case cases[] = {
        {bom + "[A]\nx=1\n", {{"", "", "A"}, {"x", "1", ""}}},
        {bom + "x=1\n", {{"x", "1", ""}}},
        {bom + "\n; comment\n[A]\r\n", {{"", "", "A"}}},
        {bom + "  [A]", {{"", "", "A"}}},
        {"x=1\n" + bom + "y=2\n", {{"x", "1", ""}, {bom + "y", "2", ""}}},
        {"x=" + bom + "\n", {{"x", bom, ""}}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        TextFileReader reader(&in);
        EXPECT_EQ(readAll(reader), c.expected) << c.text;
        EXPECT_EQ(reader.error, 0) << c.text;
    }

    // A header handed back at the start is found again by the next reader.
    std::istringstream in(bom + "[A]\nx=1\n");
    {
        TextFileReader first(&in);
        EXPECT_EQ(first.readKey(), "");
        EXPECT_EQ(first.section, "A");
    }
    TextFileReader second(&in);
    EXPECT_EQ(readAll(second), (std::vector<Entry>{{"", "", "A"}, {"x", "1", ""}}));
}

// Only a header read successfully as the last item is handed back. A faulty header line stays
// consumed, so the next reader continues with the line after it and starts without an error.
TEST(TextFileReader, NoHandOverAfterErrorOrEnd) {
    std::istringstream broken("[A]\n[B] junk\nx=1\n");
    {
        TextFileReader first(&broken);
        first.readKey();
        first.readKey();
        EXPECT_EQ(first.error, 5);
    }
    TextFileReader second(&broken);
    EXPECT_EQ(second.readKey(), "x");

    std::istringstream ended("x=1\n");
    {
        TextFileReader first(&ended);
        readAll(first);
    }
    TextFileReader afterEnd(&ended);
    EXPECT_EQ(afterEnd.readKey(), "");
    EXPECT_EQ(afterEnd.section, "");
    EXPECT_EQ(afterEnd.error, 0);
}

// Numbers are written in a short form: 0.1 + 0.2 gives `0.3` without the binary rounding tail, and
// negative zero loses its sign. A blank line separates a section from what stands before it, but
// the first section of an empty stream gets none.
TEST(TextFileWriter, WritesSectionsAndValues) {
    std::ostringstream out;
    {
        TextFileWriter writer(&out);
        writer.writeSection("Band 1");
        writer.writeString("Name", "Preset  name");
        writer.writeString("Empty", "");
        writer.writeNumber("Gain", 0.1 + 0.2);
        writer.writeNumber("Zero", -0.0);
        writer.writeNumber("Small", -1.25e-20);
        writer.writeInteger("Count", -3);
        writer.writeSection("Band 2");
    }
    EXPECT_EQ(out.str(),
              "[Band 1]\nName=\"Preset  name\"\nEmpty=\nGain=0.3\nZero=0\nSmall=-1.25e-20\nCount=-3\n\n[Band 2]\n");

    // `ate` puts the write position at the end. The writer sees that the stream already has
    // content, so its first section is preceded by a blank line.
    std::ostringstream existing("x=1\n", std::ios::ate);
    TextFileWriter appending(&existing);
    EXPECT_TRUE(appending.separatorPending);
    appending.writeSection("S");
    EXPECT_EQ(existing.str(), "x=1\n\n[S]\n");

    std::ostringstream crlf;
    TextFileWriter custom(&crlf);
    // The line end has to be set before the first write. The separating blank line uses it too,
    // hence the two CRLFs before `[S]`.
    custom.lineEnd.assign("\r\n");
    custom.writeInteger("a", 1);
    custom.writeSection("S");
    EXPECT_EQ(crlf.str(), "a=1\r\n\r\n[S]\r\n");
}

TEST(TextFileWriter, QuoteTextValue) {
    // A space or tab in the value brings quotes; a quote mark, a backslash or a line break is
    // escaped without adding them. An empty value stays bare.
    const std::pair<const char*, const char*> cases[] = {
        {"a\tb", "\"a\tb\""}, {"say\"hi\"", "say\\\"hi\\\""},     {"a b", "\"a b\""},
        {"c:\\x", "c:\\\\x"}, {"two\nlines\r", "two\\nlines\\r"}, {"", ""},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(quoteTextValue(value), expected) << value;
}

TEST(TextFile, ValuesSurviveWriteAndRead) {
    // These values would change if written raw: outer blanks would be trimmed, a leading quote
    // would open a quoted value, and a backslash followed by `n` would come back as a line break.
    // The last literal is split because a hex escape would otherwise take in the `e`.
    const std::vector<std::string> values = {
        "",
        " lead",
        "trail ",
        "tab\tin",
        "quote\"",
        "\"starts",
        "back\\slash",
        "ends\\",
        "line\nbreak\r",
        "\\n literal",
        "=;[x]",
        "Gr\xC3\xBC\xC3\x9F"
        "e",
    };
    std::stringstream io;
    {
        TextFileWriter writer(&io);
        writer.writeSection("Values");
        for (std::size_t i = 0; i < values.size(); ++i) writer.writeString("v" + std::to_string(i), values[i]);
    }
    TextFileReader reader(&io);
    EXPECT_EQ(reader.readKey(), "");
    EXPECT_EQ(reader.section, "Values");
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(reader.readKey(), "v" + std::to_string(i));
        EXPECT_EQ(reader.value, values[i]) << i;
    }
    EXPECT_EQ(reader.readKey(), "");
    EXPECT_EQ(reader.error, 0);
}

TEST(TextFile, ReadTextLine) {
    std::istringstream in("a\nb\r\nc\rd\n\ne");
    const char* expected[] = {"a", "b", "c", "d", "", "e"};
    for (const char* line : expected) { EXPECT_EQ(readTextLine(in), line); }
    EXPECT_FALSE(in.fail()); // the last line had no line end, yet was read
    // An empty line and the end both return an empty string, so `fail()` is what tells them apart.
    EXPECT_EQ(readTextLine(in), "");
    EXPECT_TRUE(in.fail());
}

} // namespace
