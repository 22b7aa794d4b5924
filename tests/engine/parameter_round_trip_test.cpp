// Every text the plug-in shows for a value reads back through the two calls a
// host makes: the CLAP adapter's value-to-text and text-to-value end in the
// plug-in object's parameter text and parse.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/tarn_plugin.h"
#include "engine/tarn_setup.h"
#include "support/comma_locale.h"

namespace {

// The number a text begins with ("12" of "12 dB/oct"); empty when none.
std::string leadingNumber(const std::string& text) {
    const std::string number = text.substr(0, text.find_first_not_of("+-.0123456789"));
    return number.find_first_of("0123456789") == std::string::npos ? std::string() : number;
}

// Each parameter at its default, both ends and the middle of its range.
// A stepped parameter's text (a name or an integer) identifies its index, so
// the same value must come back. A continuous parameter's text is rounded (to
// a tenth of a dB, three significant digits, "Auto" for the top of the
// threshold, "Brickwall" for the steepest slopes), so the value read back must
// show the same text again; so must the text's number typed alone.
void expectEveryTextReadsBack(GenericPlugin& plugin) {
    for (int id = 0; id < plugin.parameterCount(); ++id) {
        AbstractPluginParameter& p = *plugin.parameter(id);
        const bool stepped = p.kind == AbstractPluginParameter::Stepped;
        const float middle = (p.minimum() + p.maximum()) / 2;
        const struct {
            const char* where;
            float value;
        } points[] = {{"default", p.defaultValue()},
                      {"minimum", p.minimum()},
                      {"maximum", p.maximum()},
                      {"middle", stepped ? std::floor(middle) : middle}};
        for (const auto& point : points) {
            const std::string shown = p.text(point.value);
            SCOPED_TRACE(p.name + " at its " + point.where + ": \"" + shown + "\"");
            float back = 0;
            if (!p.parseText(shown, back)) {
                ADD_FAILURE() << "refused";
                continue;
            }
            if (stepped) {
                EXPECT_EQ(back, point.value);
                continue;
            }
            EXPECT_EQ(p.text(back), shown);
            const std::string number = leadingNumber(shown);
            if (number.empty() || number == shown) continue;
            ASSERT_TRUE(p.parseText(number, back)) << number;
            EXPECT_EQ(p.text(back), shown) << number;
        }
    }
}

} // namespace

TEST(TarnTextRoundTrip, EveryParameterReadsBackTheTextsItShows) {
    setUpTarnLibrary();
    TarnPlugin plugin(1);
    ASSERT_EQ(plugin.parameterCount(), TarnParameters::kParameterCount);
    {
        SCOPED_TRACE("C locale");
        expectEveryTextReadsBack(plugin);
    }
    testsupport::CommaLocaleScope comma;
    if (!comma.active) GTEST_SKIP() << "no decimal-comma locale installed for the second pass";
    SCOPED_TRACE("decimal-comma locale");
    expectEveryTextReadsBack(plugin);
}
