// Line-oriented key=value text: sections "[name]", lines "key=value",
// comments starting with ';'. Used for text presets, preset metadata and the
// clipboard. Several readers may take turns on one stream: a reader that
// stops at the next section header hands that line on to the next reader.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "base/property.h"

class TextFileReader {
public:
    explicit TextFileReader(std::istream* input);
    // Puts a section header that ended this reader's keys back into the stream.
    ~TextFileReader();
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    // The next key; its value is in `value`. An empty key means: the next
    // section header was reached (`section` is set), the stream ended, or a
    // syntax error was met (`error` is set; every later call returns "").
    std::string readKey();

    enum Error : std::int32_t {
        NoError = 0,
        EmptyKey = 1,
        EmptySectionName = 2,
        MissingEquals = 3,
        UnclosedSectionHeader = 4,
        TextAfterClosing = 5, // after ']' or after a closing quote
    };
    std::int32_t error = NoError;
    std::streampos lineStart = 0;
    std::string section;
    std::istream* stream;
    std::string value;

private:
    std::string readLine();
};

class TextFileWriter {
public:
    explicit TextFileWriter(std::ostream* output);
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    void writeSection(std::string_view name);
    void writeString(std::string_view key, std::string_view text);
    void writeNumber(std::string_view key, double number);
    void writeInteger(std::string_view key, int number);

    Property<std::string> lineEnd{std::string("\n")};
    // Something precedes the next section, which therefore needs an empty line.
    bool separatorPending = false;
    std::ostream* stream;

private:
    void writeLine(std::string_view key, std::string_view text);
};

// One line without its terminator (LF, CR or CR LF); "" at the end of the
// stream or on a failed stream.
std::string readTextLine(std::istream& stream);

// The written form of a value: quoted when it holds a blank or a tab, with
// LF, CR, '"' and '\' escaped by a backslash.
std::string quoteTextValue(std::string_view text);

// Whether a key line with this key reads back with the same key. Keys have no
// escapes, so an empty key, one holding '=' or a line break, one with a blank
// or tab at either end, and one that begins with '[' or ';' do not.
bool isWritableTextKey(std::string_view key);
