/*
 * Checks that settings survive a round trip through the registry and through a store made of text,
 * and that a reader falls back to the given default when a value is missing, has another type or
 * cannot be parsed. The same serialize calls serve both directions: a writer stores the value it
 * is given, a reader ignores it. Registry tests share a fixture that gives each test its own key,
 * and they look at the raw stored bytes beside the values read back. The text tests fill a map by
 * hand to feed the parser awkward numbers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/platform_test_support.h"
#include "base/settings.h"

namespace {

// Each run writes below its own key and deletes it afterwards.
class RegistryTest : public ::testing::Test {
protected:
    // The static counter keeps keys apart within one process, where every test has a fixture
    // object of its own, and the clock value keeps them apart between runs. Deleting the key first
    // gives an empty start even if a name should repeat.
    void SetUp() override {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        keyPath = "Software\\Marrowick\\BaseSettingsTest-" + std::to_string(stamp) + "-" + std::to_string(counter++);
        testplatform::deleteSettingsKey(keyPath);
    }
    void TearDown() override {
        testplatform::deleteSettingsKey(keyPath);
        std::vector<uint8_t> data;
        uint32_t type = 0;
        // The round-trip test stores a value named "int", so a read that still succeeds here means
        // that its key was not deleted.
        EXPECT_FALSE(readRegistryValue(RegistryRoot::CurrentUser, keyPath, "int", type, data));
    }

    // Reads a value without the reader class, so that a mistake made alike in writer and reader
    // cannot hide. It uses EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    std::vector<uint8_t> raw(const std::string& name, uint32_t expectedType) {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        EXPECT_TRUE(readRegistryValue(RegistryRoot::CurrentUser, keyPath, name, type, data)) << name;
        EXPECT_EQ(type, expectedType) << name;
        return data;
    }

    // Builds the expected bytes unit by unit, low byte first: U+20AC becomes AC 20. A character
    // beyond U+FFFF is already two units in the string and gives four bytes. Empty text still
    // gives the two zero bytes of the terminator.
    static std::vector<uint8_t> utf16WithNul(const std::u16string& text) {
        std::vector<uint8_t> bytes;
        for (char16_t unit : text) {
            bytes.push_back(uint8_t(unit & 0xFF));
            bytes.push_back(uint8_t(unit >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        return bytes;
    }

    std::string keyPath;
};

// A serializer that keeps every value as text, to exercise the text-based
// base forms of int, bool and double.
class TextSerializer : public SettingSerializer {
public:
    // Holds the map by reference, so a writer and a later reader can work on the same store; the
    // map must outlive both.
    explicit TextSerializer(std::map<std::string, std::string>& store, bool writing) : store(store), writing(writing) {}
    bool isWriting() override { return writing; }
    void serializeBinary(const std::string&, std::vector<uint8_t>&) override {}
    std::string serializeString(const std::string& name, const std::string& value,
                                const std::string& defaultValue) override {
        if (writing) return store[name] = value;
        const auto it = store.find(name);
        return it == store.end() ? defaultValue : it->second;
    }

private:
    std::map<std::string, std::string>& store;
    bool writing;
};

// The literal is split after \x9F because a hex escape takes in every hex digit that follows, and
// the next letter, "e", is one.
const std::string nonAscii =
    "Gr\xC3\xBC\xC3\x9F"
    "e \xE2\x82\xAC \xF0\x9D\x84\x9E"; // "Grüße € 𝄞"

} // namespace

// The version number is written out in full and followed by ".0", so 12 gives "12.0".
TEST(Settings, RegistryKeyPath) {
    EXPECT_EQ(registryKeyPath("Tarn", 4), "Software\\Marrowick\\Tarn\\4.0");
    EXPECT_EQ(registryKeyPath("Tarn", 12), "Software\\Marrowick\\Tarn\\12.0");
}

TEST_F(RegistryTest, WriterAndReaderRoundTripEveryType) {
    // Zero bytes at the start and the end show that binary data is kept by length and not cut at a
    // NUL.
    std::vector<uint8_t> blob = {0, 1, 2, 0xFF, 0x80, 0};
    {
        RegistryWriter writer(keyPath);
        EXPECT_TRUE(writer.isWriting());
        // As a 32-bit two's complement number -123456 is 0xFFFE1DC0, which gives the stored bytes
        // C0 1D FE FF, low byte first.
        EXPECT_EQ(writer.serializeInt("int", -123456, 5), -123456);
        EXPECT_EQ(writer.serializeBool("bool", true, false), true);
        EXPECT_EQ(writer.serializeBool("boolOff", false, true), false);
        EXPECT_EQ(writer.serializeDouble("double", 0.1, 2.0), 0.1);
        // The writer returns the exact argument, yet the stored text has 15 digits. Reading back
        // therefore gives 0.333333333333333, not 1.0 / 3.0, so the comparison below uses the
        // shorter number.
        EXPECT_EQ(writer.serializeDouble("third", 1.0 / 3.0, 2.0), 1.0 / 3.0);
        EXPECT_EQ(writer.serializeString("string", nonAscii, "x"), nonAscii);
        EXPECT_EQ(writer.serializeString("empty", "", "x"), "");
        writer.serializeBinary("binary", blob);
        EXPECT_EQ(blob.size(), 6u); // a writer leaves the bytes alone
    }

    // Stored forms: DWORD, text with "%.15g", UTF-16 plus exactly one NUL, raw bytes.
    EXPECT_EQ(raw("int", RegistryDword), (std::vector<uint8_t>{0xC0, 0x1D, 0xFE, 0xFF}));
    EXPECT_EQ(raw("bool", RegistryDword), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(raw("double", RegistryString), utf16WithNul(u"0.1"));
    EXPECT_EQ(raw("third", RegistryString), utf16WithNul(u"0.333333333333333"));
    EXPECT_EQ(raw("string", RegistryString), utf16WithNul(u"Gr\u00FC\u00DFe \u20AC \U0001D11E"));
    EXPECT_EQ(raw("empty", RegistryString), utf16WithNul(u""));
    EXPECT_EQ(raw("binary", RegistryBinary), blob);

    RegistryReader reader(keyPath);
    EXPECT_FALSE(reader.isWriting());
    EXPECT_EQ(reader.serializeInt("int", 0, 5), -123456);
    EXPECT_EQ(reader.serializeBool("bool", false, false), true);
    EXPECT_EQ(reader.serializeBool("boolOff", true, true), false);
    EXPECT_EQ(reader.serializeDouble("double", 0, 2.0), 0.1);
    EXPECT_EQ(reader.serializeDouble("third", 0, 2.0), 0.333333333333333);
    EXPECT_EQ(reader.serializeString("string", "", "x"), nonAscii);
    EXPECT_EQ(reader.serializeString("empty", "", "x"), "");
    // Starts with other content, so the check fails if the reader appends to the vector instead of
    // replacing what it holds.
    std::vector<uint8_t> read = {9, 9};
    reader.serializeBinary("binary", read);
    EXPECT_EQ(read, blob);

    // Value names are matched without regard to case, as the registry does.
    EXPECT_EQ(reader.serializeInt("INT", 0, 5), -123456);

    // Writing again replaces the value and its type.
    RegistryWriter(keyPath).serializeString("int", "7", "");
    EXPECT_EQ(raw("int", RegistryString), utf16WithNul(u"7"));
}

// Value, default and stored content differ in nearly every call, so the result tells where it came
// from. The reader does not convert between types: the text "42" is no int, and the DWORD 3 is no
// double.
TEST_F(RegistryTest, ReaderFallsBackToDefaults) {
    {
        RegistryWriter writer(keyPath);
        writer.serializeString("intAsText", "42", "");
        writer.serializeString("doubleText", "1.5x", "");
        writer.serializeString("doubleEmpty", "", "");
        writer.serializeInt("dword", 3, 0);
        std::vector<uint8_t> bytes = {1, 2, 3};
        writer.serializeBinary("bytes", bytes);
    }
    RegistryReader reader(keyPath);
    // Missing values and values of another type give the default.
    EXPECT_EQ(reader.serializeInt("missing", 1, 77), 77);
    EXPECT_EQ(reader.serializeInt("intAsText", 1, 77), 77);
    EXPECT_EQ(reader.serializeInt("bytes", 1, 77), 77);
    EXPECT_EQ(reader.serializeBool("intAsText", false, true), true);
    // Text after the number makes the whole entry invalid; "1.5x" does not read as 1.5. Empty text
    // counts as invalid too, not as zero.
    EXPECT_EQ(reader.serializeDouble("doubleText", 1.0, 2.5), 2.5);
    EXPECT_EQ(reader.serializeDouble("doubleEmpty", 1.0, 2.5), 2.5);
    EXPECT_EQ(reader.serializeDouble("dword", 1.0, 2.5), 2.5);
    EXPECT_EQ(reader.serializeDouble("missing", 1.0, 2.5), 2.5);
    EXPECT_EQ(reader.serializeString("dword", "v", "fallback"), "fallback");
    EXPECT_EQ(reader.serializeString("missing", "v", "fallback"), "fallback");
    std::vector<uint8_t> bytes = {9};
    // Binary values have no default argument, so a value of another type empties the vector and
    // the 9 must not survive.
    reader.serializeBinary("dword", bytes);
    EXPECT_TRUE(bytes.empty());

    // A key that does not exist: every default, binary left empty.
    RegistryReader absent(keyPath + "\\Absent");
    // The names used here exist in the parent key, with other types or bad text in some cases, so
    // the defaults also show that the lookup does not climb to the parent.
    EXPECT_EQ(absent.serializeInt("dword", 1, -9), -9);
    EXPECT_EQ(absent.serializeBool("dword", true, false), false);
    EXPECT_EQ(absent.serializeDouble("doubleText", 1.0, 0.25), 0.25);
    EXPECT_EQ(absent.serializeString("intAsText", "v", "d"), "d");
    bytes = {1, 2};
    absent.serializeBinary("bytes", bytes);
    EXPECT_TRUE(bytes.empty());
}

// The base class turns int, bool and double into text and passes them through serializeString, so
// a serializer that stores text gets these types for free.
TEST(Settings, TextBasedIntBoolAndDoubleForms) {
    std::map<std::string, std::string> store;
    TextSerializer writer(store, true);
    EXPECT_EQ(writer.serializeInt("i", -17, 3), -17);
    EXPECT_EQ(writer.serializeBool("b", true, false), true);
    EXPECT_EQ(writer.serializeDouble("d", 1e-20, 0), 1e-20);
    EXPECT_EQ(store["i"], "-17");
    EXPECT_EQ(store["b"], "1");
    EXPECT_EQ(store["d"], "1e-20");

    // Put into the map directly, since the writer would not produce such texts. A leading blank
    // and a plus sign are accepted, whereas a trailing blank or a second sign gives the default.
    store["bad"] = "abc";
    store["partial"] = "2.5 ";
    store["signed"] = " +2.5";
    store["doubleSign"] = "+-2.5";
    TextSerializer reader(store, false);
    EXPECT_EQ(reader.serializeInt("i", 0, 3), -17);
    EXPECT_EQ(reader.serializeBool("b", false, false), true);
    EXPECT_EQ(reader.serializeDouble("d", 0, 1), 1e-20);
    EXPECT_EQ(reader.serializeInt("bad", 0, 3), 3);
    EXPECT_EQ(reader.serializeInt("missing", 0, 3), 3);
    EXPECT_EQ(reader.serializeDouble("partial", 0, 1.5), 1.5);
    EXPECT_EQ(reader.serializeDouble("bad", 0, 1.5), 1.5);
    EXPECT_EQ(reader.serializeDouble("signed", 0, 1.5), 2.5); // as strtod reads it
    EXPECT_EQ(reader.serializeDouble("doubleSign", 0, 1.5), 1.5);
}

// A stored number too small for a double reads as zero, not as the default;
// one too large for it still falls back to the default.
TEST(Settings, DoubleTextsBeyondTheRangeOfADouble) {
    std::map<std::string, std::string> store;
    // With 400 zeros the numbers are about 1e-401 and 1e400, far outside the range of a double.
    // The added exponents are too small to bring them back: 1e-396 is still too small and 1e390
    // still too large.
    const std::string zeros(400, '0');
    store["tiny"] = "0." + zeros + "1";
    store["tinyNegative"] = "-0." + zeros + "1";
    store["tinyWithPositiveExponent"] = "0." + zeros + "1e+5";
    store["huge"] = "1" + zeros;
    store["hugeWithNegativeExponent"] = "1" + zeros + "e-10";
    store["denormal"] = "4.9406564584124654e-324";
    TextSerializer reader(store, false);
    EXPECT_EQ(reader.serializeDouble("tiny", 0, 1.5), 0.0);
    const double negativeZero = reader.serializeDouble("tinyNegative", 0, 1.5);
    EXPECT_EQ(negativeZero, 0.0);
    // The comparison with 0.0 also holds for a positive zero, so the sign needs a check of its
    // own.
    EXPECT_TRUE(std::signbit(negativeZero));
    EXPECT_EQ(reader.serializeDouble("tinyWithPositiveExponent", 0, 1.5), 0.0);
    EXPECT_EQ(reader.serializeDouble("huge", 0, 1.5), 1.5);
    EXPECT_EQ(reader.serializeDouble("hugeWithNegativeExponent", 0, 1.5), 1.5);
    EXPECT_EQ(reader.serializeDouble("denormal", 0, 1.5), std::numeric_limits<double>::denorm_min());
}
