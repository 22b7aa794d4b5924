/*
 * Checks Text's default properties, that `changed` fires once for each real change, and that
 * assign() folds several changes into one notification.
 */
#include <gtest/gtest.h>

#include "gui/text.h"

namespace {

// Supplies empty rendering and measuring, so the results depend on the properties alone.
class LayoutText : public gui::Text {
public:
    gui::Bitmap* render() override { return nullptr; }
    float height() override { return 0; }
    float width() override { return 0; }
};

// The handler keeps this object's address, so a counter must stay where it was built and outlive
// the last change to its text.
struct TextCounter {
    explicit TextCounter(gui::Text& t) {
        t.changed.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++count; }));
    }
    int count = 0;
};

TEST(Text, Defaults) {
    LayoutText t;
    EXPECT_FLOAT_EQ(t.size.value, 8.0f);
    EXPECT_EQ(t.color.value, gui::Color(0, 0, 0, 255));
    EXPECT_TRUE(t.text.value.empty());
    EXPECT_TRUE(t.font.value.empty());
    EXPECT_FLOAT_EQ(t.maxWidth.value, 0.0f);
    EXPECT_EQ(t.lineStyle.value, gui::Text::Cut);
    EXPECT_FALSE(t.bold.value || t.italic.value || t.underline.value);
    EXPECT_FLOAT_EQ(t.verticalOffset(), 0.0f);
}

TEST(Text, EachChangeUpdatesOnce) {
    LayoutText t;
    TextCounter c(t);
    t.text.assign("abc");
    t.text.assign("abc");
    t.size.assign(9.0f);
    t.lineStyle.assign(gui::Text::Wrap);
    // The second "abc" equals the current value and is not counted, leaving the text, the size and
    // the line style.
    EXPECT_EQ(c.count, 3);
}

TEST(Text, AssignFiresOnceAndOnlyOnChange) {
    LayoutText model;
    model.bold.assign(true);
    model.color.assign(gui::Color(1, 2, 3, 4));
    model.maxWidth.assign(120.0f);
    model.font.assign("Face");

    LayoutText t;
    // The font already matches the model, so assign() meets both equal and differing values: bold,
    // color, maxWidth and text change, yet the count rises by one.
    t.font.assign("Face");
    TextCounter c(t);
    t.assign(model, "hello");
    EXPECT_EQ(c.count, 1);
    EXPECT_TRUE(t.bold.value);
    EXPECT_EQ(t.color.value, gui::Color(1, 2, 3, 4));
    EXPECT_FLOAT_EQ(t.maxWidth.value, 120.0f);
    EXPECT_EQ(t.text.value, "hello");

    t.assign(model, "hello");
    EXPECT_EQ(c.count, 1);
    t.assign(model, "other");
    EXPECT_EQ(c.count, 2);
}

} // namespace
