// The description the library gives the host, checked on the recorded tree.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "adapters/aax/aax_product.h"
#include "gui/widgets/value_control.h"
#include "aax_fixture.h"
#include "base/settings.h"
#include "engine/tarn_init.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_processor.h"

using namespace aaxtest;

namespace {

// The array type holds four characters and the terminator, so a code of any other length does not
// compile.
uint32_t code(const char (&text)[5]) { return aaxFourCC(text); }

// Indexed by layout, each character opens that layout's component codes: index 2 is '3' and gives
// "3T4p", index 28 is 'Z' and gives "ZT45".
const char kLayoutCharacters[] = "123q456absdSDiIjJyY9xeXfhgzGZ";

// Only the low byte of the value is stored, so it suits 0 to 255. A failed write ends just this
// helper, and the calling test goes on.
void setRegistryValue(const char* name, int32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), 0, 0, 0};
    ASSERT_TRUE(
        writeRegistryValue(RegistryRoot::CurrentUser, registryKeyPath("Tarn", 4), name, RegistryDword, bytes, 4));
}

void setShortcutsValue(int32_t value) { setRegistryValue("UseProToolsShortcuts", value); }

// The equalizer with other description flags, for the variants it never takes.
int32_t gExtraFlags = 0, gClearedFlags = 0;
// The replacement describe function captures nothing and reads the two globals when it runs. All
// callers share one static product, so a later call also changes the flags behind references
// handed out earlier. Clearing comes after setting, so a flag in both arguments ends up cleared.
const AaxProduct& variantProduct(int32_t extra, int32_t cleared) {
    gExtraFlags = extra;
    gClearedFlags = cleared;
    static AaxProduct product = tarnAaxProduct();
    product.describe = [](GenericPluginInfo& info) {
        tarnAaxProduct().describe(info);
        info.flags = (info.flags | gExtraFlags) & ~gClearedFlags;
    };
    return product;
}

void expectComponent(const RecordedComponent& c) {
    // The eleven fields in declaration order: 2, 3, 4, 6, 7, 8, 0, 1, 10, 9, then the side chain.
    EXPECT_EQ(c.fields, (std::vector<int32_t>{2, 3, 4, 6, 7, 8, 0, 1, 10, 9, 5}));
    // Runs parallel to the field list above: the fourth entry, "rate", belongs to field 6 and the
    // last, "sidechain", to field 5.
    EXPECT_EQ(c.kinds, (std::vector<std::string>{"in", "out", "length", "rate", "midi0/65535", "midi3/65535", "port4/1",
                                                 "port8/1", "meters", "private4/0", "sidechain"}));
    EXPECT_EQ(c.midiNames, (std::vector<std::string>{"Marrowick Tarn 4", "Marrowick Tarn 4"}));
    EXPECT_EQ(c.meterIds, (std::vector<uint32_t>{code("mtOU")}));
    EXPECT_NE(c.proc, nullptr);
}

} // namespace

class AaxRegistration : public ::testing::Test {
protected:
    void SetUp() override { gui::ValueControl::resetModifierKeys(); }
    // Both the modifier table and the installed product outlive a test, so they are put back here
    // even when an assertion ended the test early.
    void TearDown() override {
        gui::ValueControl::resetModifierKeys();
        setAaxProduct(nullptr);
    }
};

TEST_F(AaxRegistration, OneEffectWithFiftyComponentsInTheirOrder) {
    RecordedCollection host;
    ASSERT_EQ(linkedEntry()(&host), kAaxSuccess);
    ASSERT_EQ(host.effects.size(), 1u);
    EXPECT_EQ(host.effects[0].first, "com.marrowick.Tarn.4.AAX");
    const RecordedEffect& e = *host.effects[0].second;
    EXPECT_EQ(e.names.front(), "Marrowick Tarn 4");
    EXPECT_EQ(e.names[1], "Tarn 4");
    EXPECT_EQ(e.categories, (std::vector<uint32_t>{0x1}));
    ASSERT_EQ(e.resources.size(), 1u);
    EXPECT_EQ(e.resources[0], (std::pair<int32_t, std::string>{1, "DigiPageTable.xml"}));
    EXPECT_EQ(e.procs.count(kAaxProcEffectParameters), 1u);
    EXPECT_EQ(e.procs.count(kAaxProcGui), 1u);
    EXPECT_EQ(e.procs.count(kAaxProcHostProcessor), 0u);
    ASSERT_NE(e.properties, nullptr);
    EXPECT_EQ(e.properties->properties,
              (std::vector<std::pair<uint32_t, int64_t>>{
                  {11, code("MarW")}, {12, code("MT4p")}, {60, 1}, {301, 1}, {58, 0x7FFFFFFF}}));
    ASSERT_EQ(e.meters.size(), 1u);
    EXPECT_EQ(e.meters[0].id, code("mtOU"));
    EXPECT_EQ(e.meters[0].name, "Output Level");
    EXPECT_EQ(e.meters[0].properties->properties,
              (std::vector<std::pair<uint32_t, int64_t>>{{200, 1}, {201, 0}, {202, 1}}));

    EXPECT_EQ(host.manufacturer, "Marrowick");
    EXPECT_EQ(host.packageNames, (std::vector<std::string>{"Marrowick Tarn 4", "Tarn 4"}));
    EXPECT_EQ(host.packageVersion, 4u);

    // Expected codes and stem formats, in registration order.
    struct Row {
        uint32_t codeProperty;
        std::string code;
        int64_t in, out;
    };
    // Stereo and mono come before the loop because their codes do not follow the layout-character
    // pattern. Property 13 carries the code of the first component of each pair, property 14 that
    // of the second.
    std::vector<Row> rows = {
        {13, "MT4p", 0x10002, 0x10002}, {14, "MT45", 0x10002, 0x10002}, {13, "MT42", 0x1, 0x1}, {14, "MT46", 0x1, 0x1}};
    // Indexed by layout, with 0 where there is no stem format. The low 16 bits are the channel
    // count: 0x60006 has six channels.
    const int64_t stems[29] = {0x1,      0x10002,  0x20003,  0x40004,  0x30004, 0x50005,  0x60006,  0x70006,
                               0x80007,  0x90007,  0xB0007,  0xA0008,  0xC0008, 0,        0,        0,
                               0,        0x160008, 0x18000A, 0x140009, 0xD000A, 0x19000B, 0x1A000C, 0x23000D,
                               0x24000E, 0x1B000D, 0x1C000E, 0x1D000F, 0x1E0010};
    for (int i = 2; i <= 28; ++i) {
        // These four entries are the zeros in the table; the other 23 layouts add two rows each,
        // and 46 + 4 makes the 50 expected below.
        if (i >= 13 && i <= 16) continue;
        rows.push_back({13, std::string(1, kLayoutCharacters[i]) + "T4p", stems[i], stems[i]});
        rows.push_back({14, std::string(1, kLayoutCharacters[i]) + "T45", stems[i], stems[i]});
    }
    ASSERT_EQ(e.components.size(), 50u);
    ASSERT_EQ(rows.size(), 50u);
    std::set<int64_t> codes;
    for (size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(rows[k].code);
        const RecordedComponent& c = *e.components[k];
        expectComponent(c);
        ASSERT_NE(c.properties, nullptr);
        // Zero-filled, so the terminator is still there after exactly four characters are copied.
        char text[5] = {};
        rows[k].code.copy(text, 4);
        const uint32_t expected = aaxFourCC(reinterpret_cast<const char(&)[5]>(text));
        EXPECT_EQ(c.properties->properties,
                  (std::vector<std::pair<uint32_t, int64_t>>{
                      {51, rows[k].in}, {52, rows[k].out}, {rows[k].codeProperty, expected}}));
        codes.insert(expected);
    }
    // A set drops duplicates, so 50 entries prove that no two components share a code.
    EXPECT_EQ(codes.size(), 50u);
    EXPECT_EQ(e.components[4]->properties->get(13), code("3T4p"));
    EXPECT_EQ(e.components.back()->properties->get(14), code("ZT45"));
}

TEST_F(AaxRegistration, ShortcutsSettingInstallsTheFiveRemappingsUnlessZero) {
    using Rows = std::vector<std::pair<int32_t, int32_t>>;
    // Reads the live table on every call, so the same expression shows the state before and after
    // a registration.
    const auto rows = [] {
        Rows r;
        for (const auto& b : gui::ValueControl::modifierKeyBindings()) r.emplace_back(b.keyFlags, b.behaviour);
        return r;
    };
    const Rows defaults = {{4, 1}, {1, 2}, {2, 4}, {3, 6}, {6, 5}};
    // Rows are {key flags, behaviour} in the table's order. The behaviours stay where they are and
    // only their keys change: behaviour 1 moves from key 4 to key 2.
    const Rows remapped = {{2, 1}, {4, 2}, {1, 4}, {5, 6}, {3, 5}};
    EXPECT_EQ(rows(), defaults);

    // The zero case has to run first: once the remapping is installed, the table would no longer
    // show whether zero leaves the defaults alone.
    setShortcutsValue(0);
    RecordedCollection a;
    ASSERT_EQ(linkedEntry()(&a), kAaxSuccess);
    EXPECT_EQ(rows(), defaults);

    setShortcutsValue(1);
    RecordedCollection b;
    ASSERT_EQ(linkedEntry()(&b), kAaxSuccess);
    EXPECT_EQ(rows(), remapped);
}

// The modifier table is process-wide: every test leaves it at its defaults.
class AaxModifierTable : public ::testing::Test {
protected:
    void SetUp() override { gui::ValueControl::resetModifierKeys(); }
    void TearDown() override { gui::ValueControl::resetModifierKeys(); }
};

TEST_F(AaxModifierTable, LookupUsesOnlyTheModifierBitsAndSetAppendsUnknownBehaviours) {
    ASSERT_NE(gui::ValueControl::lookupModifierKeys(0x4 | 0x8 | 0x40),
              nullptr); // Ctrl with a button and a double click
    EXPECT_EQ(gui::ValueControl::lookupModifierKeys(0x4 | 0x8)->behaviour, 1);
    // The modifier bits must match a row exactly; having rows for 0x1 and 0x4 separately is not
    // enough for the combination.
    EXPECT_EQ(gui::ValueControl::lookupModifierKeys(0x1 | 0x4), nullptr); // Shift+Ctrl has no row
    EXPECT_EQ(gui::ValueControl::lookupModifierKeys(0x100 | 0x1)->behaviour, 2);
    // Behaviour 8 is not in the table, so a sixth row is added instead of an existing one being
    // changed. The lookup below also shows that 0x80 counts as a modifier bit, unlike 0x8, 0x40
    // and 0x100.
    gui::ValueControl::setModifierKeys(8, 0x80);
    ASSERT_EQ(gui::ValueControl::modifierKeyBindings().size(), 6u);
    EXPECT_EQ(gui::ValueControl::lookupModifierKeys(0x80)->behaviour, 8);
}

TEST_F(AaxRegistration, SeparateEffectsModeDescribesFourEffectsWithTheirOwnIds) {
    // Clearing the stem variants leaves only the stereo and mono components, and with corrected
    // product ids each of those four becomes an effect of its own.
    ProductScope scope(variantProduct(GenericPluginInfo::CorrectedProductIds, GenericPluginInfo::StemVariants));
    RecordedCollection host;
    ASSERT_EQ(linkedEntry()(&host), kAaxSuccess);
    ASSERT_EQ(host.effects.size(), 4u);
    const char* ids[4] = {"com.marrowick.Tarn.4.AAX", "com.marrowick.Tarn.4.AAX.AS", "com.marrowick.Tarn.4.AAX.Mono",
                          "com.marrowick.Tarn.4.AAX.AS.Mono"};
    const char* products[4] = {"MT4p", "MT45", "MT42", "MT46"};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(host.effects[k].first, ids[k]);
        const RecordedEffect& e = *host.effects[k].second;
        EXPECT_EQ(e.components.size(), 1u);
        char text[5] = {};
        std::string(products[k]).copy(text, 4);
        // Property 12 holds the product code, which here differs per effect; in the shared effect
        // all components sit under "MT4p".
        EXPECT_EQ(e.properties->get(12), aaxFourCC(reinterpret_cast<const char(&)[5]>(text)));
        EXPECT_EQ(e.names.front(), k == 3 ? "Marrowick Tarn 4 (mono)" : "Marrowick Tarn 4");
    }
}

TEST_F(AaxRegistration, CorrectedIdsSettingSelectsTheSharedEffect) {
    ProductScope scope(variantProduct(GenericPluginInfo::CorrectedProductIds, 0));
    setRegistryValue("CorrectDigiProductIds", 1);
    RecordedCollection host;
    const AaxResult r = linkedEntry()(&host);
    // Restored before the result is asserted, because a failing ASSERT leaves the test at once and
    // would keep the setting on for later tests.
    setRegistryValue("CorrectDigiProductIds", 0);
    ASSERT_EQ(r, kAaxSuccess);
    ASSERT_EQ(host.effects.size(), 1u);
    EXPECT_EQ(host.effects[0].second->components.size(), 50u);
}

TEST_F(AaxRegistration, MonoToStereoAndSubLayoutComponentsDeclareTheirInputFormats) {
    // Without mono variants the mono-to-stereo component appears.
    ProductScope scope(variantProduct(0, GenericPluginInfo::MonoVariants | GenericPluginInfo::StemVariants));
    RecordedCollection host;
    ASSERT_EQ(linkedEntry()(&host), kAaxSuccess);
    const RecordedEffect& e = *host.effects[0].second;
    ASSERT_EQ(e.components.size(), 3u);
    // Properties 51 and 52 are the input and output formats, so this component takes mono in and
    // gives stereo out, under a code of its own.
    EXPECT_EQ(e.components[2]->properties->properties,
              (std::vector<std::pair<uint32_t, int64_t>>{{51, 0x1}, {52, 0x10002}, {13, code("MT41")}}));

    // Sub-layouts: one more component per contained layout, each with its own code.
    ProductScope sub(variantProduct(GenericPluginInfo::SurroundSubFormats, 0));
    RecordedCollection surround;
    ASSERT_EQ(linkedEntry()(&surround), kAaxSuccess);
    const RecordedEffect& s = *surround.effects[0].second;
    std::set<int64_t> codes;
    int subComponents = 0;
    for (const RecordedComponent* c : s.components) {
        // A component carries its code under property 13 or 14, never relying on both, so
        // whichever is present is read.
        const int64_t codeValue = c->properties->has(13) ? c->properties->get(13) : c->properties->get(14);
        // insert reports false for a value already in the set, so the first repeated code is named
        // in the failure.
        EXPECT_TRUE(codes.insert(codeValue).second) << std::hex << codeValue;
        // Adds one for each component whose input format differs from its output format, which is
        // what marks a sub-layout here.
        subComponents += c->properties->get(51) != c->properties->get(52);
    }
    EXPECT_GT(subComponents, 23); // at least mono and stereo inside every surround layout
}

TEST_F(AaxRegistration, OfflineProcessorFlagRegistersItsProcedureAndProperty103) {
    ProductScope scope(variantProduct(0x1, 0));
    RecordedCollection host;
    ASSERT_EQ(linkedEntry()(&host), kAaxSuccess);
    ASSERT_EQ(host.effects.size(), 1u);
    const RecordedEffect& e = *host.effects[0].second;
    EXPECT_EQ(e.procs.count(kAaxProcHostProcessor), 1u);
    EXPECT_EQ(e.properties->get(103), 1);
}

TEST_F(AaxRegistration, MissingDescriptorOrMapEndsWithNullObject) {
    // The first descriptor request fails, so registration has to stop before it sets the
    // manufacturer on the collection.
    struct NoDescriptor : RecordedCollection {
        IAaxEffectDescriptor* newDescriptor() override { return nullptr; }
    } host;
    EXPECT_EQ(linkedEntry()(&host), kAaxErrorNullObject);
    EXPECT_TRUE(host.manufacturer.empty());

    // Fails one level deeper: effect and component descriptors are created, but the component gets
    // no property map. The half-built effect must not be added to the collection, nor any package
    // name.
    struct FailingMaps : RecordedCollection {
        IAaxEffectDescriptor* newDescriptor() override {
            struct E : RecordedEffect {
                IAaxComponentDescriptor* newComponentDescriptor() override {
                    struct C : RecordedComponent {
                        IAaxPropertyMap* newPropertyMap() override { return nullptr; }
                    };
                    // The descriptor's own list keeps ownership and the caller gets a plain
                    // pointer, so the component lives as long as the effect that made it.
                    made.push_back(std::make_unique<C>());
                    return made.back().get();
                }
            };
            made.push_back(std::make_unique<E>());
            return made.back().get();
        }
    } failing;
    EXPECT_EQ(linkedEntry()(&failing), kAaxErrorNullObject);
    EXPECT_TRUE(failing.effects.empty());
    EXPECT_TRUE(failing.packageNames.empty());
}
