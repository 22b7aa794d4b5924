#include <gtest/gtest.h>

#include "hosting_proxy_fixture.h"
#include "support/alloc_counter.h"

using namespace pluginuitest;

TEST(HostingProxySixteen, FramesAndDrawingAllocateNothingAndRefreshOnlyMovedInstances) {
    HostedInstancesScene scene;
    scene.frameAndDraw();
    for (const auto& plugin : scene.shown) {
        // The completion step and the first frame (a change count not seen yet).
        EXPECT_EQ(plugin->log->parameterChanges, (std::vector<int32_t>{-1, -1}));
        plugin->log->parameterChanges.clear();
    }
    // Every proxy drew its content where it lies: the panel colour at the
    // middle of the last proxy (row 3, column 3).
    gui::Canvas& reader = *scene.target.canvas;
    reader.origin.assign({0, 0});
    reader.clip.assign({0, 0, 400, 300});
    EXPECT_EQ(reader.readPixel({360, 270}), HostingContentControl::kPanelFill);
    EXPECT_EQ(reader.readPixel({320, 245}), HostingContentControl::kKnobFill);
    EXPECT_EQ(reader.readPixel({398, 270}), gui::Color()) << "nothing between the proxies";

    std::size_t allocations = 1;
    {
        testsupport::AllocationScope scope;
        for (int i = 0; i < 10; ++i) scene.frameAndDraw();
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
    for (const auto& plugin : scene.shown) EXPECT_TRUE(plugin->log->parameterChanges.empty());

    scene.shown[3]->setParameter(0, 0.75f, 0);
    scene.shown[12]->setParameter(0, 0.25f, 0);
    scene.frameAndDraw();
    scene.frameAndDraw();
    for (int32_t i = 0; i < HostedInstancesScene::kCount; ++i) {
        const std::vector<int32_t> expected = (i == 3 || i == 12) ? std::vector<int32_t>{-1} : std::vector<int32_t>{};
        EXPECT_EQ(scene.shown[i]->log->parameterChanges, expected) << i;
    }
}
