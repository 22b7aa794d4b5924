// A hosted interface has no window, yet its labels, search fields and value
// read-outs need texts: they come from the platform and measure and draw.
#include <gtest/gtest.h>

#include <memory>

#include "gui/bitmap.h"
#include "gui/text.h"
#include "plugin-ui/hosting_fixture.h"

TEST(HostingTextWindows, AHostedInterfaceMakesTextsThatMeasureAndDraw) {
    pluginuitest::HostingObjectKit kit;
    auto& shown = kit.show();
    std::unique_ptr<gui::Text> text(shown.ui->platformDelegate->createText());
    ASSERT_NE(text, nullptr);
    text->size.assign(12.0f);
    text->text.assign("Presets");
    const float wide = text->width();
    EXPECT_GT(wide, 20.0f);
    EXPECT_GT(text->height(), 8.0f);
    text->text.assign("P");
    EXPECT_LT(text->width(), wide);
    gui::Bitmap* drawn = text->render();
    ASSERT_NE(drawn, nullptr);
    EXPECT_GT(drawn->pixelWidth(), 0);
}
