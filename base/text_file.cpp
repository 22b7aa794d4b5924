/*
 * Turns lines of a stream into keys, values and section names, and writes them in the form the
 * reader expects. Each readKey call pulls one line through readLine, which returns a key line to
 * it but takes in a header itself and reports it through section. The reader's destructor then
 * seeks back to lineStart, so that the next reader on the stream meets that header again. Values
 * pass through quoteTextValue on the way out and appendUnescaped on the way in, so both must know
 * the same escapes.
 */
#include "base/text_file.h"

#include "base/strings.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string_view trimLeadingBlanks(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin])) ++begin;
    return text.substr(begin);
}

// Appends the character that an escape at `text[i]` stands for and returns
// the index after it.
std::size_t appendUnescaped(std::string& out, std::string_view text, std::size_t i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
        switch (text[i + 1]) {
            case '"':
                out += '"';
                return i + 2;
            case '\\':
                out += '\\';
                return i + 2;
            case 'n':
                out += '\n';
                return i + 2;
            case 'r':
                out += '\r';
                return i + 2;
            default:
                break;
        }
    }
    // An unknown escape or a backslash at the very end stays as written: for \x this adds the
    // backslash, and the next call adds the x.
    out += text[i];
    return i + 1;
}

} // namespace

std::string readTextLine(std::istream& stream) {
    std::string line;
    if (!stream.good()) {
        stream.setstate(std::ios::failbit);
        return line;
    }
    std::streambuf* buffer = stream.rdbuf();
    if (!buffer) {
        stream.setstate(std::ios::badbit);
        return line;
    }
    using Traits = std::char_traits<char>;
    // Tells an empty line from the end of the data: both return "", but only the end sets failbit.
    bool extracted = false;
    for (;;) {
        const Traits::int_type c = buffer->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) {
            // Like getline: end of data after a last unterminated line is
            // not a failure.
            stream.setstate(extracted ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
            break;
        }
        extracted = true;
        if (c == '\n') break;
        if (c == '\r') {
            // Peeks before taking the LF, so a lone CR does not swallow the next line's first
            // character: "a\r\nb" and "a\rb" both give "a", then "b".
            if (Traits::eq_int_type(buffer->sgetc(), Traits::to_int_type('\n'))) buffer->sbumpc();
            break;
        }
        line += Traits::to_char_type(c);
    }
    return line;
}

std::string quoteTextValue(std::string_view text) {
    std::string out;
    // Blanks need quotes because readKey trims unquoted text. A '"' is escaped even without
    // quotes, so a value that begins with one is not taken for a quoted value.
    const bool quoted = text.find_first_of(" \t") != std::string_view::npos;
    if (quoted) out += '"';
    for (char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
                break;
        }
    }
    if (quoted) out += '"';
    return out;
}

bool isWritableTextKey(std::string_view key) {
    return !key.empty() && key.find_first_of("=\n\r") == std::string_view::npos && !isBlank(key.front()) &&
           !isBlank(key.back()) && key.front() != '[' && key.front() != ';';
}

TextFileReader::TextFileReader(std::istream* input) : stream(input) {}

// Hands back a header only if it was the last thing read without error. A lineStart of -1 means
// the buffer gave no position, and the stream is then left where it is.
TextFileReader::~TextFileReader() {
    // A last header without line end leaves only eofbit set; seekg clears it.
    if (error == NoError && !section.empty() && stream && !stream->fail() && lineStart != std::streampos(-1))
        stream->seekg(lineStart);
}

// Returns the next key line untrimmed, or "" after a header, an error or the end. lineStart is
// taken once, before the skipping loop, so it may lie at comments ahead of a header; the next
// reader skips them again.
std::string TextFileReader::readLine() {
    if (error != NoError || !stream) return {};
    // Through the buffer: tellg would mark a stream at its end as failed.
    lineStart = stream->rdbuf() ? stream->rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in) : std::streampos(-1);

    // A byte-order mark (Windows editors write one) may open the text.
    bool atStart = lineStart == std::streampos(0);
    std::string line;
    bool found = false;
    while (stream->good()) {
        line = readTextLine(*stream);
        if (atStart && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        atStart = false;
        const std::string_view content = trimLeadingBlanks(line);
        if (!content.empty() && content[0] != ';') {
            found = true;
            break;
        }
    }
    // Forgets the header of an earlier call, otherwise the destructor would seek back although
    // keys after it were already read.
    section.clear();
    if (!found) return {};

    const std::string_view content = trimLeadingBlanks(line);
    if (content[0] != '[') return line;

    const std::size_t close = content.find(']');
    if (close == std::string_view::npos) {
        error = UnclosedSectionHeader;
        value.clear();
        return {};
    }
    const std::string_view name = trimBlanks(content.substr(1, close - 1));
    value.clear();
    if (name.empty()) {
        error = EmptySectionName;
        return {};
    }
    // Comments are recognised only at the start of a line, so "[a] ; note" is an error.
    if (!trimBlanks(content.substr(close + 1)).empty()) {
        error = TextAfterClosing;
        return {};
    }
    section = std::string(name);
    return {};
}

std::string TextFileReader::readKey() {
    const std::string line = readLine();
    if (line.empty()) return {};

    // The first '=' splits the line, so "a=b=c" gives the key "a" and the value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || trimBlanks(std::string_view(line).substr(0, equals)).empty()) {
        error = equals == std::string::npos ? MissingEquals : EmptyKey;
        section.clear();
        value.clear();
        return {};
    }
    const std::string key(trimBlanks(std::string_view(line).substr(0, equals)));

    std::string_view text = trimLeadingBlanks(std::string_view(line).substr(equals + 1));
    std::string parsed;
    if (!text.empty() && text[0] == '"') {
        std::size_t i = 1;
        bool closed = false;
        while (i < text.size()) {
            if (text[i] == '"') {
                closed = true;
                ++i;
                break;
            }
            // Takes an escaped quote as a pair, so it cannot close the value. Without a closing
            // quote the value runs to the end of the line, trailing blanks included.
            i = appendUnescaped(parsed, text, i);
        }
        if (closed && !trimBlanks(text.substr(i)).empty()) {
            error = TextAfterClosing;
            value.clear();
            return {};
        }
    } else {
        text = trimBlanks(text);
        for (std::size_t i = 0; i < text.size();) i = appendUnescaped(parsed, text, i);
    }
    value = std::move(parsed);
    return key;
}

TextFileWriter::TextFileWriter(std::ostream* output) : stream(output) {
    if (stream && stream->rdbuf()) {
        const std::streampos position = stream->rdbuf()->pubseekoff(0, std::ios::cur, std::ios::out);
        // A stream that already holds text gets an empty line before the first section; an unknown
        // position (-1) counts as an empty stream.
        separatorPending = position != std::streampos(-1) && position > std::streampos(0);
    }
}

void TextFileWriter::writeSection(std::string_view name) {
    if (!stream) return;
    if (separatorPending) *stream << lineEnd.value;
    *stream << '[' << name << ']' << lineEnd.value;
    separatorPending = true;
}

// Writes both parts as given: the text must already be escaped, and the key should satisfy
// isWritableTextKey.
void TextFileWriter::writeLine(std::string_view key, std::string_view text) {
    if (!stream) return;
    *stream << key << '=' << text << lineEnd.value;
    separatorPending = true;
}

void TextFileWriter::writeString(std::string_view key, std::string_view text) { writeLine(key, quoteTextValue(text)); }

// Fifteen significant digits write 0.1 as "0.1", where seventeen would give "0.10000000000000001".
void TextFileWriter::writeNumber(std::string_view key, double number) { writeLine(key, formatNumber(number, "%.15g")); }

void TextFileWriter::writeInteger(std::string_view key, int number) { writeLine(key, std::to_string(number)); }
