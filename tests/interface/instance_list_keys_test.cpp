#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "engine/tarn_settings.h"
#include "gui/text_editor.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/switch.h"
#include "gui/widgets/toggle_button.h"
#include "instance-list/tarn_instance_list_quick_jump.h"
#include "instance_list_fixture.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/preset-browser/search_box.h"

using listtest::InstanceListFixture;

namespace {

// Shared settings that count their writes (one per update of the group).
class KeysTestCountingSettings : public TarnPlugin::TarnSharedSettings {
public:
    using TarnPlugin::TarnSharedSettings::TarnSharedSettings;
    void update() override {
        ++writes;
        TarnPlugin::TarnSharedSettings::update();
    }
    int32_t writes = 0;
};

// The editor built over counting shared settings, which go back to the
// process's own once the editor is gone.
class KeysTestSettingsFixture : public editortest::EditorFixture {
public:
    KeysTestSettingsFixture() : EditorFixture(editortest::kStereoLayout, 950.0f, 570.0f, false) {
        auto& slot = GenericPlugin::processWide().sharedSettings;
        saved = std::move(slot);
        auto counting = std::make_unique<KeysTestCountingSettings>(saved->versionInfo);
        settings = counting.get();
        slot = std::move(counting);
        settings->autoSave.assign(true);
    }
    ~KeysTestSettingsFixture() {
        editor.reset();
        GenericPlugin::processWide().sharedSettings = std::move(saved);
    }
    std::unique_ptr<GenericPlugin::SharedSettings> saved;
    KeysTestCountingSettings* settings = nullptr;
};

void keysTestSetAction(int32_t action) {
    TarnPlugin::tarnSharedSettings()->instanceListKeyAction.assign(TarnPlugin::KeyAction(action));
}

} // namespace

TEST(InstanceListKeys, ATypedKeyIsALetterOrDigitOfASCIIUnderTheKeyAction) {
    struct Case {
        int32_t key, character, action, use;
    };
    const Case cases[] = {
        {gui::KeyCharacter, 'a', 1, TarnInstanceList::TypedKeyQuickJump},
        {gui::KeyCharacter, 'Z', 1, TarnInstanceList::TypedKeyQuickJump},
        {gui::KeyCharacter, '7', 2, TarnInstanceList::TypedKeyFilter},
        {gui::KeyCharacter, 'q', 5, TarnInstanceList::TypedKeyFilter}, // any other value filters
        {gui::KeyCharacter, 'a', 0, TarnInstanceList::TypedKeyIgnored},
        {gui::KeyCharacter, '-', 1, TarnInstanceList::TypedKeyIgnored},
        {gui::KeyCharacter, ' ', 2, TarnInstanceList::TypedKeyIgnored},
        {gui::KeyCharacter, 0xE9, 1, TarnInstanceList::TypedKeyIgnored},  // a Latin-1 letter
        {gui::KeyCharacter, 0x3B1, 2, TarnInstanceList::TypedKeyIgnored}, // a Greek letter
        {gui::KeyCharacter, -'a', 1, TarnInstanceList::TypedKeyIgnored},  // a sign-extended byte
        {gui::KeyCharacter, 'a' + 256, 1, TarnInstanceList::TypedKeyIgnored},
        {gui::KeyDown, 'a', 1, TarnInstanceList::TypedKeyIgnored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.character << " " << c.action);
        EXPECT_EQ(TarnInstanceList::typedKeyUse(c.key, c.character, c.action), c.use);
    }
}

TEST(InstanceListKeys, TypingStartsTheFilterOrNothingAsTheSettingSays) {
    InstanceListFixture f;
    f.addTarn("Bass", {"Bass", {1}, 0});
    TarnInstanceList& l = f.list();
    TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings();
    const TarnPlugin::KeyAction before = shared->instanceListKeyAction.get();
    f.open();

    keysTestSetAction(0);
    EXPECT_FALSE(l.keyPressed(gui::KeyCharacter, 'a', 0));
    EXPECT_TRUE(l.filterField->text.empty());
    // Quick jump takes the key; the filter stays as it was.
    keysTestSetAction(1);
    EXPECT_TRUE(l.keyPressed(gui::KeyCharacter, 'a', 0));
    EXPECT_TRUE(l.filterField->text.empty());
    ASSERT_TRUE(l.quickJumpPanel->visible.get());
    EXPECT_EQ(l.quickJumpPanel->query, "a");
    // Two Escapes in the panel's field close it and give the keys back.
    gui::TextEditor* jump = l.quickJumpPanel->editor();
    ASSERT_NE(jump, nullptr);
    for (int32_t k = 0; k < 2; ++k) {
        jump->lastKey = gui::KeyEscape;
        jump->keyHandled.assign(false);
        jump->keyEvent.notify(jump);
        if (!jump->keyHandled.get()) jump->handleKey(gui::TextEditor::KindEscape);
    }
    ASSERT_FALSE(l.quickJumpPanel->visible.get());

    keysTestSetAction(2);
    // Not with Ctrl, Alt or the secondary flag, nor while a row is expanded.
    for (int32_t flags : {int32_t(gui::ModCtrl), int32_t(gui::ModAlt), 0x80})
        EXPECT_FALSE(l.keyPressed(gui::KeyCharacter, 'a', flags));
    ASSERT_TRUE(l.items[1]->hasProxies());
    gui::Direction direction = gui::Direction::BottomToTop;
    l.interfaceHost->requestPanel(l.items[1]->proxies[0]->hosted, 140.0f, direction);
    EXPECT_FALSE(l.keyPressed(gui::KeyCharacter, 'a', 0));
    l.interfaceHost->releasePanel();
    EXPECT_TRUE(l.filterField->text.empty());
    // Shift is a capital, not a modifier to refuse.
    EXPECT_TRUE(l.keyPressed(gui::KeyCharacter, 'a', gui::ModShift));
    EXPECT_EQ(l.filterField->text, "a");
    EXPECT_EQ(l.filterText, "a");
    l.filterField->label->textEditor()->endEditing();
    keysTestSetAction(int32_t(before));
}

TEST(InstanceListKeys, NoKeyIsTakenWhileTheDisplayZooms) {
    InstanceListFixture f;
    TarnInstanceList& l = f.list();
    f.e().controller->controllerMode.assign(EQSketchController::CompactDisplay);
    for (int32_t ms = 0; ms < 3000 && !l.zoomAnimation; ++ms) f.advance(1);
    ASSERT_NE(l.zoomAnimation, nullptr);
    EXPECT_FALSE(l.keyPressed(gui::KeyEscape, 0, 0));
    f.settle(100);
    EXPECT_TRUE(l.keyPressed(gui::KeyEscape, 0, 0));
    EXPECT_EQ(f.e().controller->controllerMode.get(), EQSketchController::MainEditor);
}

TEST(InstanceListKeys, MagnifyStepsAccumulateWithinOneGesture) {
    InstanceListFixture f;
    TarnInstanceList& l = f.list();
    l.zoomLevel.assign(2);
    // r = 0.35 a step: the third passes 1.
    EXPECT_TRUE(l.zoomGesture(0, gui::Point(), 0, 0.05f));
    EXPECT_TRUE(l.zoomGesture(1, gui::Point(), 0, 0.05f));
    EXPECT_EQ(l.zoomLevel.get(), 2);
    EXPECT_TRUE(l.zoomGesture(1, gui::Point(), 0, 0.05f));
    EXPECT_EQ(l.zoomLevel.get(), 3);
    EXPECT_NEAR(l.zoomGestureRemainder, 0.05f, 1e-6f);
    // A new gesture starts from 0: two steps stay below 1.
    l.zoomGesture(0, gui::Point(), 0, 0.05f);
    EXPECT_NEAR(l.zoomGestureRemainder, 0.35f, 1e-6f);
    l.zoomGesture(1, gui::Point(), 0, 0.05f);
    EXPECT_EQ(l.zoomLevel.get(), 3);
    // Shrinking: |m| x 7 is capped at 1, tiny moves count 0.01.
    l.zoomGesture(0, gui::Point(), 0, -0.5f);
    EXPECT_EQ(l.zoomLevel.get(), 2);
    l.zoomGesture(1, gui::Point(), 0, 0.0001f);
    EXPECT_NEAR(l.zoomGestureRemainder, 0.01f, 1e-6f);
    // The level stays within 0..7 and the gesture is still handled.
    for (int32_t i = 0; i < 12; ++i) EXPECT_TRUE(l.zoomGesture(1, gui::Point(), 0, 1.0f));
    EXPECT_EQ(l.zoomLevel.get(), 7);
    EXPECT_EQ(l.zoomSlider->value.get(), 7);
    for (int32_t i = 0; i < 12; ++i) l.zoomGesture(1, gui::Point(), 0, -1.0f);
    EXPECT_EQ(l.zoomLevel.get(), 0);
}

TEST(InstanceListKeys, SettingsAreWrittenOncePerEditEndAndNeverWhileBuilding) {
    KeysTestSettingsFixture f;
    // A stored level beyond the range (an edited store) opens at 7.
    f.settings->instanceListZoomLevel.value = 9;
    f.settings->instanceListAutoZoom.value = false;
    f.settings->instanceListShowMinimap.value = true;
    f.openEditor();
    TarnInstanceList& l = *f.e().instanceList;
    EXPECT_EQ(l.zoomLevel.get(), 7);
    EXPECT_EQ(f.settings->writes, 0);
    // Opening the list (a rebuild) writes nothing either.
    f.e().controller->controllerMode.assign(EQSketchController::CompactDisplay);
    for (int32_t i = 0; i < 100; ++i) f.advance(16);
    EXPECT_EQ(f.settings->writes, 0);

    // A slider drag changes the level as it moves and writes once at its end.
    const gui::Rect s = l.zoomSlider->local().translated(l.zoomSlider->rootOffset());
    const float y = (s.top + s.bottom) / 2;
    f.press(gui::Point(s.right - 3.0f, y));
    for (float k : {0.8f, 0.6f, 0.4f, 0.2f}) {
        f.advance(16);
        f.move(gui::Point(s.left + s.width() * k, y));
    }
    EXPECT_LT(l.zoomLevel.get(), 7);
    EXPECT_EQ(f.settings->writes, 0);
    f.release(gui::Point(s.left + s.width() * 0.2f, y));
    EXPECT_EQ(f.settings->writes, 1);
    EXPECT_EQ(f.settings->instanceListZoomLevel.get(), l.zoomLevel.get());

    l.autoZoomToggle->on.assign(true);
    EXPECT_EQ(f.settings->writes, 2);
    EXPECT_TRUE(f.settings->instanceListAutoZoom.get());
    l.minimapToggle->on.assign(false);
    EXPECT_EQ(f.settings->writes, 3);
    EXPECT_FALSE(f.settings->instanceListShowMinimap.get());
}

// The host may close the window while the user types into the filter: the
// toolbar must not be laid out again as its controls go.
TEST(InstanceListKeys, ClosingTheEditorWhileTypingIntoTheFilterIsSafe) {
    InstanceListFixture f;
    f.addTarn("Bass", {"Bass", {1}, 0});
    f.open();
    f.list().filterField->startTypingWith('a');
    ASSERT_TRUE(f.list().filterField->isActive());
}
