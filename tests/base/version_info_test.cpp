/*
 * Tests how version texts are parsed and printed, how names are built from a product name and
 * major version, and how both are filled from a library's version resource. A `VersionInfo` takes
 * its version from the current library module when it is constructed, so the last test loads its
 * test library first. The other tests overwrite the version fields and so do not depend on a
 * resource.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/platform_test_support.h"
#include "base/version_info.h"
#include "version_record.h"

TEST(VersionInfo, ParseVersionTable) {
    struct Case {
        const char* text;
        bool ok;
        int major, minor, patch, beta;
        bool press;
        const char* asText;
    };
    // The digits after the dot are split: the first is the minor version and the rest the patch,
    // so `4.13` is 4.1.3 and `12.30` is 12.3.0. A single digit that ends the text is ignored, but
    // in `4.1x` another character follows and it counts as minor. A major version of 0 or a
    // non-digit after the dot makes parsing fail.
    const Case cases[] = {
        {"4.13", true, 4, 1, 3, 0, false, "4.1.3"},
        {"4.13 beta 2", true, 4, 1, 3, 2, false, "4.1.3 beta 2"},
        {"4.13 beta 12", true, 4, 1, 3, 12, false, "4.1.3 beta 12"},
        {"4", true, 4, 0, 0, 0, false, "4.0.0"},
        {"4.1", true, 4, 0, 0, 0, false, "4.0.0"}, // one digit after the dot is not minor
        {"4.1x", true, 4, 1, 0, 0, false, "4.1.0"},
        {"12.30", true, 12, 3, 0, 0, false, "12.3.0"},
        {"4.13 press", true, 4, 1, 3, 0, true, "4.1.3 (press preview)"},
        {"4.13 beta 1 press", true, 4, 1, 3, 1, true, "4.1.3 beta 1 (press preview)"},
        {"x.1", false, 0, 0, 0, 0, false, ""},
        {"press", false, 0, 0, 0, 0, false, ""},
        {"0.13", false, 0, 0, 0, 0, false, ""},
        {"4.x3", false, 0, 0, 0, 0, false, ""},
        {"", false, 0, 0, 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        VersionInfo::Version v;
        v.major = 9; // marks an untouched record
        const bool ok = VersionInfo::parseVersion(c.text, v);
        ASSERT_EQ(ok, c.ok) << c.text;
        // A failed parse must leave the caller's record as it was, which the preset major of 9
        // shows.
        if (!ok) {
            EXPECT_EQ(v.major, 9) << c.text;
            continue;
        }
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.beta, c.beta) << c.text;
        EXPECT_EQ(v.pressPreview, c.press) << c.text;
        VersionInfo info("Tarn");
        info.version = v;
        EXPECT_EQ(info.toString(), c.asText);
    }
}

// Major version 1 has no number in its names; the suffix starts at 2.
TEST(VersionInfo, NamesDerivedFromProductAndMajor) {
    VersionInfo info("Tarn");
    EXPECT_EQ(info.displayName, "Marrowick Tarn");
    EXPECT_EQ(info.productName, "Tarn");

    info.version.major = 4;
    EXPECT_EQ(info.majorSuffix(), " 4");
    // The variants run from the most specific name to the bare product name. The extra text, such
    // as ` (mono)`, goes on the spaced forms but not on the compact `Tarn4` or `Tarn`.
    EXPECT_EQ(info.pluginNameVariants(""), (std::vector<std::string>{"Marrowick Tarn 4", "Tarn 4", "Tarn4", "Tarn"}));
    EXPECT_EQ(info.pluginNameVariants(" (mono)"),
              (std::vector<std::string>{"Marrowick Tarn 4 (mono)", "Tarn 4 (mono)", "Tarn4", "Tarn"}));
    EXPECT_EQ(userPresetFolder(info), userPresetFolderFor("Tarn 4"));

    info.version.major = 1;
    EXPECT_EQ(info.majorSuffix(), "");
    // Without a suffix the spaced, compact and bare forms are all `Tarn`, and the list holds it
    // once.
    EXPECT_EQ(info.pluginNameVariants(""), (std::vector<std::string>{"Marrowick Tarn", "Tarn"}));
    info.version.major = 2;
    EXPECT_EQ(info.majorSuffix(), " 2");

    // The family prefix is shortened, then dropped.
    VersionInfo family("Vel-Q");
    family.version.major = 2;
    EXPECT_EQ(family.pluginNameVariants(""),
              (std::vector<std::string>{"Marrowick Vel-Q 2", "Vel-Q 2", "Vel-Q2", "VeQ2", "Q2", "Q"}));
}

TEST(VersionInfo, ReadsTheLibrarysVersionResource) {
    testplatform::ScopedTestLibrary library;
    ASSERT_TRUE(library.ok());
    // The order must match the string indices of `readVersionString`, as the loop uses the array
    // position as the index.
    const char* const expected[] = {MT_VERSION_STRING_COMPANY,      MT_VERSION_STRING_DESCRIPTION,
                                    MT_VERSION_STRING_FILE_VERSION, MT_VERSION_STRING_COPYRIGHT,
                                    MT_VERSION_STRING_PRODUCT_NAME, MT_VERSION_STRING_PRODUCT_VERSION,
                                    MT_VERSION_STRING_COMMENTS};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(VersionInfo::readVersionString(i, ""), expected[i]) << i;
    // Index 7 is one past the last string. Like a file that can't be found, it gives an empty
    // string rather than an error.
    EXPECT_EQ(VersionInfo::readVersionString(7, ""), "");
    EXPECT_EQ(VersionInfo::readVersionString(VersionInfo::ProductVersion, "no such file.dll"), "");

    // Constructed while `library` is alive, because the constructor reads the resource of the
    // module that the guard has put in place.
    VersionInfo info(MT_PRODUCT_NAME);
    EXPECT_EQ(info.version.major, MT_VERSION_MAJOR);
    EXPECT_EQ(info.version.minor, MT_VERSION_MINOR);
    EXPECT_EQ(info.version.patch, MT_VERSION_PATCH);
    EXPECT_EQ(info.version.beta, 0);
    EXPECT_EQ(info.legalNotice, MT_VERSION_STRING_COPYRIGHT);
    EXPECT_EQ(info.displayName + info.majorSuffix(), MT_VERSION_STRING_PRODUCT_NAME);
    EXPECT_EQ(info.pluginNameVariants(""), (std::vector<std::string>{"Marrowick Tarn 4", "Tarn 4", "Tarn4", "Tarn"}));
    EXPECT_TRUE(info.pluginFormatText.empty());
    // The build date counts as in the C `tm` structure: years from 1900, months from 0 and days
    // from 1. A build in 2026 thus has a year of 126.
    EXPECT_GE(info.buildDate.year, 2026 - 1900);
    EXPECT_GE(info.buildDate.month, 0);
    EXPECT_LE(info.buildDate.month, 11);
    EXPECT_GE(info.buildDate.day, 1);
    EXPECT_LE(info.buildDate.day, 31);
}
