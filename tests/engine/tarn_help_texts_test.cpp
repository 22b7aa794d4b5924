/*
 * Checks the help texts that a TarnPlugin gives its parameters: the exact wording of a sample,
 * which parameters have none, and which share one. The plug-in object is made once for the suite,
 * and the tests only read from it. They mostly reach a text through help(), which finds a
 * parameter by name; the last test also walks the parameters and bands directly to compare and
 * count their texts.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/tarn_plugin.h"
#include "engine/tarn_setup.h"

namespace {

class TarnHelpTexts : public ::testing::Test {
protected:
    // Runs once before the suite's first test, with the library set up before the plug-in is made.
    static void SetUpTestSuite() {
        setUpTarnLibrary();
        plugin = new TarnPlugin(1);
    }
    static void TearDownTestSuite() {
        delete plugin;
        plugin = nullptr;
    }
    // Returns a reference into the plug-in's own parameter, valid until the suite is torn down.
    // Names must match exactly.
    static const std::string& help(const std::string& name) {
        for (int i = 0; i < plugin->parameterCount(); ++i)
            if (plugin->parameter(i)->name == name) return plugin->parameter(i)->helpText;
        // Records a failure without stopping the test. A misspelt name therefore fails even where
        // an empty text is expected.
        ADD_FAILURE() << "no parameter " << name;
        // Static because a reference to it is returned; a plain local would be gone by then.
        static const std::string none;
        return none;
    }
    static TarnPlugin* plugin;
};

TarnPlugin* TarnHelpTexts::plugin = nullptr;

TEST_F(TarnHelpTexts, TextsAreExact) {
    EXPECT_EQ(help("Band 1 Enabled"),
              "The Bypass button lets you easily bypass the selected EQ bands using soft bypassing.\n\nTip: You can "
              "also bypass an EQ band by Alt-clicking it in the display. While an EQ band is bypassed, it is dimmed "
              "in the display and the bypass button is highlighted with a red color.");
    EXPECT_EQ(help("Band 24 Spectral Tilt"),
              "The Spectral Tilt button sets whether a tilt of 3 dB/oct is applied to the input spectrum before it "
              "is used to trigger the spectral dynamics processing. This is enabled by default for newly created "
              "bands.\n\nBy applying this gentle tilt to the spectrum, higher frequencies will trigger slightly more "
              "than lower frequencies. This helps to get more natural sounding results, especially when working on "
              "complex, wide-range audio such as a complete mix where the frequency spectrum often matches a pink "
              "noise response.");
    EXPECT_EQ(help("Output Level"),
              "The combined Output Level/Pan knobs control the level and panning of the outgoing signal.\n\nWhen "
              "Output Pan Mod is set to Mid/Side, the Output Pan knob changes the relative levels of the Mid and "
              "Side channels.\n\nTip: You can also double-click or drag the output button in the bottom bar "
              "directly.");
    EXPECT_EQ(help("Band 7 Side Chain Audition"),
              "By holding the Audition Triggering button, you can listen to the current signal the dynamics "
              "processing is triggering on.");
    EXPECT_EQ(help("Analyzer Tilt"),
              "The Tilt setting tilts the measured spectrum around 1 kHz with a specified slope, expressed in dB "
              "per octave. The default setting of 4.5 dB/oct results in a natural looking spectrum, resembling best "
              "how loudness is perceived by the human ear.");
    // Compares just the first 27 characters, the length of the expected opening.
    EXPECT_EQ(help("Band 12 Attack").substr(0, 27), "The attack and release time");
    EXPECT_NE(help("Band 12 Attack"), help("Band 12 Release"));
}

TEST_F(TarnHelpTexts, SomeParametersHaveNone) {
    // These names must still exist, since help() fails the test for an unknown one.
    for (const char* name : {"Band 1 Used", "Band 9 Speakers", "Band 24 Dynamics Auto", "Band 3 Solo", "Receive Midi",
                             "Solo Gain", "Analyzer Show External Spectrum", "Analyzer External Spectrum"})
        EXPECT_EQ(help(name), "") << name;
}

TEST_F(TarnHelpTexts, SharedTextsAreSharedAndTheRestDistinct) {
    EXPECT_EQ(help("Band 2 Side Chain Filtering"), help("Band 2 Side Chain Low Frequency"));
    EXPECT_EQ(help("Band 2 Side Chain Filtering"), help("Band 2 Side Chain High Frequency"));
    EXPECT_EQ(help("Output Level"), help("Output Pan"));
    EXPECT_EQ(help("Analyzer Show Pre-Processing"), help("Analyzer Show Post-Processing"));
    // Every band carries the same texts.
    for (int k = 0; k < EQParameterSet::kParameterCount; ++k)
        EXPECT_EQ(plugin->bands[0].parameters[static_cast<size_t>(k)]->helpText,
                  plugin->bands[23].parameters[static_cast<size_t>(k)]->helpText);

    // 36 texts in all, each non-empty text line-broken only by "\n".
    std::map<std::string, int> distinct;
    for (int i = 0; i < plugin->parameterCount(); ++i) {
        const std::string& text = plugin->parameter(i)->helpText;
        // The map keeps one entry for each wording, so a text repeated over the bands counts once.
        // Empty texts are left out, or they would add an entry of their own.
        if (!text.empty()) ++distinct[text];
        EXPECT_EQ(text.find('\r'), std::string::npos);
        // Looks for a backslash followed by the letter n, which is what an escape left unconverted
        // would look like.
        EXPECT_EQ(text.find("\\n"), std::string::npos);
    }
    // Changes whenever a wording is added or removed, or when one parameter's copy of a shared
    // text drifts from the others.
    EXPECT_EQ(distinct.size(), 36u);
}

} // namespace
