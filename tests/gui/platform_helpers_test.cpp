/*
 * Checks the small calculations behind DPI scaling, font selection, text drawing, message boxes
 * and file dialogs. Each test passes plain numbers or strings to a gui function and compares the
 * result, without opening a window or dialog. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "gui/dialogs.h"
#include "gui/dpi.h"
#include "gui/message_box.h"

namespace {

TEST(DpiScale, StepsFromDpi) {
    const struct {
        uint32_t dpi;
        float scale;
    } cases[] = {{96, 1.0f},  {115, 1.0f},  {120, 1.25f}, {144, 1.5f}, {168, 1.75f},
                 {192, 2.0f}, {216, 2.25f}, {240, 2.5f},  {288, 3.0f}, {400, 3.0f}};
    // The ratio to 96 is cut down to a quarter step and capped at 3. So 115 / 96 = 1.198 gives 1.0
    // and not 1.25, and 400 / 96 = 4.17 gives 3.0. Quarters are exact in a float, so plain
    // equality works.
    for (const auto& c : cases) EXPECT_EQ(gui::scaleForDpi(c.dpi), c.scale) << c.dpi;
}

TEST(DpiScale, MulDivRoundsLikeTheSystem) {
    EXPECT_EQ(gui::mulDiv(10, 192, 72), 27);
    EXPECT_EQ(gui::mulDiv(-10, 192, 72), -27);
    EXPECT_EQ(gui::mulDiv(8, 96, 72), 11);
    // Halves round away from zero: 0.5 becomes 1. A zero divisor returns -1 instead of dividing.
    EXPECT_EQ(gui::mulDiv(1, 1, 2), 1);
    EXPECT_EQ(gui::mulDiv(5, 5, 0), -1);
}

TEST(DpiScale, FontSpecs) {
    auto f = gui::fontFiguresFor(10.0f, true, "", 2.0f);
    // 10 points at 96 * 2 = 192 dpi is 10 * 192 / 72 = 26.67, rounded to 27. On Windows a negative
    // height asks for character height rather than cell height.
    EXPECT_EQ(f.height, -27);
    EXPECT_EQ(f.weight, 700);
    EXPECT_EQ(f.quality, 5);
    EXPECT_EQ(f.faceName, u"Segoe UI");
    EXPECT_EQ(gui::fontFiguresFor(8.0f, false, "", 1.2f).faceName, u"Tahoma");
    EXPECT_EQ(gui::fontFiguresFor(8.0f, false, "", 1.0f).quality, 4);
    EXPECT_EQ(gui::fontFiguresFor(8.0f, false, "", 1.25f).faceName, u"Segoe UI");
    // 8 * 96 / 72 = 10.67 rounds to 11, while a size rounded up to 9 would give 12.
    EXPECT_EQ(gui::fontFiguresFor(8.9f, false, "Arial", 1.0f).height, -11) << "size truncated to 8";
    // Windows font records hold 32 characters for the face name, terminator included, so 31
    // remain.
    EXPECT_EQ(gui::fontFiguresFor(8.0f, false, std::string(40, 'a'), 1.0f).faceName.size(), 31u);
}

TEST(DpiScale, TextFlagsAndOffsets) {
    // A first argument of zero drops the word break that the value 2 otherwise selects.
    EXPECT_EQ(gui::textFormatFlags(0.0f, 2), gui::kDrawTextNoPrefix);
    EXPECT_EQ(gui::textFormatFlags(10.0f, 1), gui::kDrawTextEndEllipsis | gui::kDrawTextNoPrefix);
    EXPECT_EQ(gui::textFormatFlags(10.0f, 2), gui::kDrawTextWordBreak | gui::kDrawTextNoPrefix);
    EXPECT_EQ(gui::textFormatFlags(10.0f, 0), gui::kDrawTextNoPrefix);
    EXPECT_FLOAT_EQ(gui::textVerticalOffset(2.0f, 6.0f), -1.0f);
    EXPECT_FLOAT_EQ(gui::textVerticalOffset(1.0f, 7.5f), 0.0f);
    EXPECT_FLOAT_EQ(gui::textVerticalOffset(1.2f, 8.0f), -1.0f / 1.2f);
}

TEST(MessageBoxTable, CaptionsAndButtons) {
    const struct {
        int32_t flags;
        const char* caption;
        bool okCancel;
    } cases[] = {
        {0, "Information", false}, {1, "Information", false}, {2, "Information", true}, {3, "Confirmation", true}};
    for (const auto& c : cases) {
        const auto s = gui::messageBoxStyle(c.flags);
        EXPECT_STREQ(s.caption, c.caption) << c.flags;
        EXPECT_EQ(s.okCancel, c.okCancel) << c.flags;
    }
}

TEST(MessageBoxTable, AvailableScreenArea) {
    const auto a = gui::availableScreenArea(3840, 2160, 2.0f, 2.0f);
    EXPECT_FLOAT_EQ(a.x, 1920.0f);
    // The height loses 165 units scaled to whole pixels: 330 at scale 2, so (2160 - 330) / 2 =
    // 915. At 1.25, 206.25 becomes the 206 used below. The width is only divided by the scale.
    EXPECT_FLOAT_EQ(a.y, 915.0f);
    const auto b = gui::availableScreenArea(1024, 768, 1.25f, 1.25f);
    EXPECT_FLOAT_EQ(b.y, (768.0f - 206.0f) / 1.25f);
}

TEST(DialogText, FilterAndFolders) {
    // Windows expects each part to end in a null and the list to end in one more. The expected
    // text is joined piece by piece, because a literal with embedded nulls would be cut at the
    // first one.
    const std::u16string list = gui::dialogFilterList("Presets (*.mkp)|*.mkp|All Files (*.*)|*.*");
    const std::u16string expected = std::u16string(u"Presets (*.mkp)") + u'\0' + u"*.mkp" + u'\0' + u"All Files (*.*)" +
                                    u'\0' + u"*.*" + u'\0' + u'\0';
    EXPECT_EQ(list, expected);
    EXPECT_EQ(gui::folderWithoutTrailingBackslash("C:\\Presets\\"), "C:\\Presets");
    EXPECT_EQ(gui::folderWithoutTrailingBackslash("C:\\Presets"), "C:\\Presets");
    EXPECT_EQ(gui::folderPrompt("Choose the folder"), "Choose the folder:");
    EXPECT_EQ(gui::folderPrompt("Folder:"), "Folder:");
    EXPECT_EQ(gui::folderPrompt(""), "");
    EXPECT_EQ(gui::chosenFolderPath("C:\\a"), "C:\\a\\");
    // A drive root already ends in a backslash and must not gain a second one.
    EXPECT_EQ(gui::chosenFolderPath("C:\\"), "C:\\");
}

} // namespace
