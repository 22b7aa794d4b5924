/*
 * Checks how the editor reacts to three outside inputs: the host's track name and colour, the
 * passing of time for its instances timer, and files dropped on it. Track data is set on the
 * plug-in and reaches the button only after a heartbeat is pumped, so the helper does both before
 * a test reads the caption or style. The drop test saves a real preset, copies its bytes under
 * various names, and tells a load from a refusal by the gain scale and the number of undo steps.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "base/files.h"
#include "editor_fixture.h"
#include "eq-display/product/tarn_controller.h"
#include "framework/preset_info.h"
#include "framework/track_context.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/text.h"
#include "gui/timer.h"
#include "gui/widgets/button.h"

using namespace editortest;

namespace {

// The host tells the plug-in about its track; the editor hears of it on
// the next heartbeat.
void trackDropsSetTrack(EditorFixture& f, const std::string& name, uint32_t colour) {
    GenericPluginTrackContext context;
    context.nameText = name;
    context.colourValue = colour;
    f.plugin.setTrackContext(context);
    f.pumpHeartbeat();
}

std::string trackDropsCaption(TarnInterface& e) {
    // The name is read from the button's first segment; a missing segment reads as an empty
    // caption.
    gui::Text* t = e.instanceListButton->segment(0);
    return t ? t->text.get() : std::string();
}

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool trackDropsValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length. Continuation bytes 80 to BF, the overlong leads
        // C0 and C1, and everything from F5 up give 0 and are rejected.
        std::size_t n = c < 0x80                 ? 1
                        : c >= 0xC2 && c <= 0xDF ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
        // The length test must come before the loop reads ahead: a lone C3 at the end needs two
        // bytes, has one, and fails here.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        // Some leads narrow the second byte: E0 80 would be overlong, ED A0 a surrogate, F0 80
        // overlong and F4 90 past U+10FFFF. For a single byte the 0x80 is only a filler, since no
        // lead below 0x80 matches a clause.
        const auto second = static_cast<unsigned char>(n > 1 ? s[i + 1] : 0x80);
        if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
            (c == 0xF4 && second > 0x8F))
            return false;
        i += n;
    }
    return true;
}

// The alpha product of the editor's conventions: t = a x b + 128, then
// (t + (t >> 8)) >> 8.
int32_t trackDropsTimes(int32_t a, int32_t b) {
    // This is a rounded division by 255 without dividing. For 200 and 128, t is 25728, t >> 8 is
    // 100, and 25828 >> 8 gives 100, where the exact quotient is about 100.4.
    const int32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

void trackDropsWrite(const std::string& path, const std::string& bytes) {
    // The stream closes when the pointer goes out of scope, so the file is complete before the
    // caller drops it. A failed assertion leaves only this helper, not the test that called it.
    std::unique_ptr<std::iostream> out(openFileStream(path, std::ios::out | std::ios::binary | std::ios::trunc));
    ASSERT_TRUE(out && *out) << path;
    out->write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

TEST(EditorTrackContext, TheInstanceListButtonShowsTheTrackName) {
    EditorFixture f;
    TarnInterface& e = f.e();
    trackDropsSetTrack(f, "Lead Vocal", 0);
    EXPECT_EQ(trackDropsCaption(e), "Lead Vocal");
    trackDropsSetTrack(f, "Bass", 0);
    EXPECT_EQ(trackDropsCaption(e), "Bass");
    trackDropsSetTrack(f, "", 0);
    EXPECT_EQ(trackDropsCaption(e), "");
}

TEST(EditorTrackContext, ABrokenTrackNameShowsReplacementCharacters) {
    EditorFixture f;
    TarnInterface& e = f.e();
    // A stray continuation byte, a cut two-byte sequence at the end.
    trackDropsSetTrack(f, std::string("Drums \x80 Room \xC3"), 0);
    const std::string shown = trackDropsCaption(e);
    EXPECT_TRUE(trackDropsValidUtf8(shown));
    EXPECT_EQ(shown.rfind("Drums ", 0), 0u);
    // Each bad byte turns into one U+FFFD, whose UTF-8 form is EF BF BD, and the good text around
    // it survives.
    EXPECT_NE(shown.find("\xEF\xBF\xBD Room "), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xEF\xBF\xBD");
    // Well-formed text beyond ASCII stays as it is.
    trackDropsSetTrack(f, "Gr\xC3\xBC\xC3\x9F \xE2\x99\xAA", 0);
    EXPECT_EQ(trackDropsCaption(e), "Gr\xC3\xBC\xC3\x9F \xE2\x99\xAA");
}

TEST(EditorTrackContext, ALongTrackNameEndsInAnEllipsisInsideTheButton) {
    EditorFixture f;
    TarnInterface& e = f.e();
    const std::string name(150, 'x');
    trackDropsSetTrack(f, name, 0);
    // The segment keeps all 150 characters; the shortening is looked for only in the lines read
    // after the paint below.
    EXPECT_EQ(trackDropsCaption(e), name);

    gui::Bitmap target(&f.window->deviceBacking);
    target.setLogicalSize(e.instanceListButton->width.get(), e.instanceListButton->height.get());
    gui::Canvas canvas(&target);
    canvas.clip.assign(target.logicalRect());
    canvas.opacity.assign(255);
    e.instanceListButton->paint(&canvas);
    auto* text = dynamic_cast<widgettest::FakeText*>(e.instanceListButton->segment(0));
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->lines().size(), 1u);
    EXPECT_EQ(text->lines()[0].back(), U'\u2026');
    EXPECT_LE(text->width(), e.instanceListButton->width.get());
}

TEST(EditorTrackContext, ATrackColourTintsTheButtonAndNoColourRestoresItsStyle) {
    EditorFixture f;
    TarnInterface& e = f.e();
    gui::Button* button = e.instanceListButton;
    gui::Button::Style* own = button->currentStyle();
    ASSERT_NE(own, nullptr);
    gui::Bitmap* source = f.window->bitmapList->bitmaps[std::size_t(TarnInterface::kFirstEditorBitmap + 8)];
    ASSERT_NE(source, nullptr);
    const gui::Rect r = source->logicalRect();
    const gui::Point centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    const gui::Color plain = source->readPixel(centre);
    // The tolerance of 1 below depends on this: at alpha 128, half a step of rounding in the
    // stored pixel grows to 0.5 x 255 / 128, just under 1, when read back.
    ASSERT_GT(plain.alpha, 127);

    // Red in bits 16-23, green 8-15, blue 0-7.
    trackDropsSetTrack(f, "Keys", 0x01FF8000u);
    gui::Button::Style* tinted = button->currentStyle();
    // The tint must live in a style of its own, with its own normal bitmap, so that the button's
    // original look can come back later.
    ASSERT_NE(tinted, own);
    gui::Bitmap* normal = tinted->bitmap(gui::Button::Style::SlotNormal);
    ASSERT_NE(normal, source);
    const gui::Color c = normal->readPixel(centre);
    // Each channel times (255, 128, 0); reading back from premultiplied
    // pixels at alpha above 127 moves a channel by at most 1.
    EXPECT_EQ(c.alpha, plain.alpha);
    EXPECT_NEAR(c.red, plain.red, 1);
    EXPECT_NEAR(c.green, trackDropsTimes(plain.green, 128), 1);
    EXPECT_EQ(c.blue, 0);
    // The hover and pressed looks stay the style's.
    EXPECT_EQ(tinted->bitmap(gui::Button::Style::SlotHover), own->bitmap(gui::Button::Style::SlotHover));
    EXPECT_EQ(tinted->bitmap(gui::Button::Style::SlotPressed), own->bitmap(gui::Button::Style::SlotPressed));

    // Another colour recolours the same copy.
    trackDropsSetTrack(f, "Keys", 0xFF0000FFu);
    EXPECT_EQ(button->currentStyle(), tinted);
    EXPECT_EQ(tinted->bitmap(gui::Button::Style::SlotNormal), normal);
    const gui::Color blue = normal->readPixel(centre);
    EXPECT_EQ(blue.red, 0);
    EXPECT_EQ(blue.green, 0);
    // The previous tint had zeroed blue, so getting it back near full shows that recolouring
    // starts from the plain source and does not multiply onto the earlier result.
    EXPECT_NEAR(blue.blue, plain.blue, 1);

    // Below 0x1000000 there is no colour: the style's own looks again.
    trackDropsSetTrack(f, "Keys", 0x00FFFFFFu);
    // The value is one below the limit: its low 24 bits are all set, but the top byte is zero, so
    // it counts as no colour.
    EXPECT_EQ(button->currentStyle(), own);
    // The editor has let go of its copies, so the earlier tinted and normal pointers are not used
    // past here; the next check asks the button for its style afresh.
    EXPECT_EQ(e.trackColorStyle, nullptr);
    EXPECT_EQ(e.trackColorBitmap, nullptr);

    // 0x1000000 itself is a colour: black.
    trackDropsSetTrack(f, "Keys", 0x01000000u);
    ASSERT_NE(button->currentStyle(), own);
    const gui::Color black = button->currentStyle()->bitmap(gui::Button::Style::SlotNormal)->readPixel(centre);
    // The channels are unsigned, so a sum of zero means that each one is zero.
    EXPECT_EQ(black.red + black.green + black.blue, 0);
    EXPECT_EQ(black.alpha, plain.alpha);
}

TEST(EditorInstancesTimer, TicksOnceASecondForTheWholeLifeOfTheEditor) {
    EditorFixture f;
    TarnInterface& e = f.e();
    ASSERT_NE(e.instancesTimer, nullptr);
    EXPECT_EQ(e.instancesTimer->interval.get(), 1000);
    EXPECT_TRUE(e.instancesTimer->running.get());
    // EQ Match on: the tick does nothing; it keeps running for afterwards.
    e.controller->eqMatchMode.assign(EQController::MatchAnalyze);
    // Two full intervals pass in this mode, so the timer has to survive ticks and not just the
    // mode change.
    f.advance(2000);
    EXPECT_TRUE(e.instancesTimer->running.get());
    e.controller->eqMatchMode.assign(EQController::MatchOff);
    f.advance(1000);
    EXPECT_TRUE(e.instancesTimer->running.get());
}

TEST(EditorDrops, APresetDroppedOnTheEditorLoadsWhateverTheCaseOfItsExtension) {
    EditorFixture f;
    RecordingTarnInterface& e = f.e();
    TarnPlugin& p = f.plugin;
    const std::string folder = p.presetManager(-1)->path + "Dropped On Editor\\";
    ASSERT_TRUE(createFolderRecursive(folder));
    // The preset is saved at 0.5 and each case starts from 1.0, so the gain scale alone tells
    // whether the file was loaded.
    p.gainScale.setValue(0.5f, 0);
    ASSERT_TRUE(p.savePresetFile(PresetInfo(folder + "Half.mkp")));
    const std::string saved = readWholeFile(folder + "Half.mkp");
    ASSERT_FALSE(saved.empty());

    struct Case {
        const char* name;
        bool loads;
    };
    // Only the last extension of the file name counts, and it must match whole: x.mkp.wav and
    // x.mkpx are refused, and so is a file without an extension in a folder named Sub.mkp. The
    // contents are the same valid preset each time, so only the name can decide.
    const Case cases[] = {
        {"x.MKP", true}, {"x.mkp", true},      {"x.Mkp", true},   {"x.wav", false},
        {"x", false},    {"x.mkp.wav", false}, {"x.mkpx", false}, {"Sub.mkp\\x", false},
    };
    for (const Case& c : cases) {
        const std::string path = folder + c.name;
        if (std::string(c.name).find('\\') != std::string::npos) {
            ASSERT_TRUE(createFolderRecursive(folder + "Sub.mkp\\"));
        }
        trackDropsWrite(path, saved);
        p.gainScale.setValue(1.0f, 0);
        // Pumping before the list is cleared keeps undo steps that the reset to 1.0 might cause
        // out of the count.
        f.pumpHeartbeat();
        e.undoPushes.clear();
        e.filesDropped(gui::Point(100, 100), path);
        f.pumpHeartbeat();
        EXPECT_FLOAT_EQ(p.gainScale.value(), c.loads ? 0.5f : 1.0f) << c.name;
        // A load is one undo step; an ignored file none.
        EXPECT_EQ(e.undoPushes.size(), c.loads ? 1u : 0u) << c.name;
    }

    // While the instance list is shown a drop is not the main editor's.
    p.gainScale.setValue(1.0f, 0);
    // The same x.MKP was loaded in the loop above, so a refusal now can only come from the display
    // mode.
    e.controller->controllerMode.assign(EQSketchController::CompactDisplay);
    ASSERT_TRUE(e.instanceListShown());
    e.filesDropped(gui::Point(100, 100), folder + "x.MKP");
    EXPECT_FLOAT_EQ(p.gainScale.value(), 1.0f);
}
