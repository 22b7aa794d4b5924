// A product's own text presets through the plug-in object's default loader,
// whose parameters are mapped once already when it is made.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "base/files.h"
#include "framework/preset_info.h"
#include "framework/preset_loader.h"
#include "test_owner.h"
#include "test_plugin.h"

using namespace frameworktest;

namespace {

void writeWholeText(const std::string& path, const std::string& text) {
    // The smart pointer lasts to the end of this function, so deleteStream runs and the text is on
    // disk before the caller loads the file. Binary mode keeps each newline a single byte.
    std::unique_ptr<std::iostream, void (*)(std::ios_base*)> out(
        openFileStream(path, std::ios::out | std::ios::trunc | std::ios::binary), deleteStream);
    *out << text;
}

} // namespace

TEST(PresetLoaderMapping, OwnTextPresetComesBackAsWritten) {
    ProductOptions options;
    options.flags |= GenericPluginInfo::TextPresets;
    auto instance = makeInstance(freshProductName("TextMap"), options);
    TestPlugin& plugin = pluginOf(*instance);
    // The trailing separator is needed because the file names below are appended to folder as they
    // are.
    const std::string folder = plugin.presetManager(-1)->path + "Mine\\";
    ASSERT_TRUE(createFolderRecursive(folder));

    // Defaults are 0.25; every stored value differs from its default.
    const std::vector<float> written = {0.5f, 0.75f, 1.0f, 0.125f};
    for (int i = 0; i < 4; ++i) plugin.floatParameter(i).setValue(written[static_cast<size_t>(i)], 0);
    const PresetInfo preset(folder + "Written.mkp");
    ASSERT_TRUE(plugin.savePresetFile(preset));
    const std::string text = readWholeFile(preset.path);
    ASSERT_EQ(text.rfind("[Preset]", 0), 0u) << "the product writes text presets";

    // 0.9 is neither a default nor a written value, so a parameter that a load skips cannot pass
    // the checks by chance.
    const auto scramble = [&plugin] {
        for (int i = 0; i < 4; ++i) plugin.floatParameter(i).setValue(0.9f, 0);
    };
    scramble();
    ASSERT_EQ(plugin.loadPresetFile(preset).code, 0);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(plugin.floatParameter(i).value(), written[static_cast<size_t>(i)]) << i;

    // Without this second scramble the values left by loadPresetFile would satisfy the checks even
    // if loadPreset changed nothing.
    scramble();
    ASSERT_EQ(plugin.loadPreset(preset).code, 0);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(plugin.floatParameter(i).value(), written[static_cast<size_t>(i)]) << i;

    // A value the text leaves out still goes back to its default.
    const size_t line = text.find("P2=");
    ASSERT_NE(line, std::string::npos);
    std::string without = text;
    // The count runs from the P of P2 through the newline: with line at 40 and the newline at 46,
    // 46 + 1 - 40 removes 7 characters and leaves the neighbouring lines whole.
    without.erase(line, text.find('\n', line) + 1 - line);
    const PresetInfo partial(folder + "Partial.mkp");
    writeWholeText(partial.path, without);
    scramble();
    ASSERT_EQ(plugin.loadPresetFile(partial).code, 0);
    EXPECT_FLOAT_EQ(plugin.floatParameter(0).value(), 0.5f);
    EXPECT_FLOAT_EQ(plugin.floatParameter(1).value(), 0.75f);
    EXPECT_FLOAT_EQ(plugin.floatParameter(2).value(), 0.25f);
    EXPECT_FLOAT_EQ(plugin.floatParameter(3).value(), 0.125f);
}

TEST(PresetLoaderMapping, TextPresetKeepsAliasesAndValueSlotsMappedBeforehand) {
    TestOwner owner;
    owner.identifier = "MTtm";
    owner.addFloatParameters(3);
    // 99 differs from the expected results, so P2, which the text leaves out, has to be reset to
    // reach 0.
    for (int i = 0; i < 3; ++i) owner.floatParameter(i).setValue(99.0f, 0);
    CustomPresetLoader loader(&owner);
    float extra = -1.0f;
    loader.mapParameter(owner.parameter(0), "First");
    loader.mapParameter(owner.parameter(1));
    loader.mapParameter(owner.parameter(2));
    loader.mapValue(&extra, 5.0f, "Extra");
    // P0 appears under its alias First alone, so it gets its 1 only if the mapping made beforehand
    // is kept.
    std::stringstream stream("[Preset]\nSignature=MTtm\nVersion=3\n[Parameters]\nFirst=1\nP1=2\nExtra=7\n");
    const ErrorResult result = loader.load(stream);
    ASSERT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(owner.values(), (std::vector<float>{1.0f, 2.0f, 0.0f}));
    EXPECT_FLOAT_EQ(extra, 7.0f);
    // Mapping the parameters a second time during the load would give more than 3 + 1 slots.
    EXPECT_EQ(loader.parameterCount(), 4) << "one slot per parameter and the stored value";
}
