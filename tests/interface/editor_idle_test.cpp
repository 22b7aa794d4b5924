#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "gui/root_control.h"
#include "support/alloc_counter.h"

using namespace editortest;

namespace {

// One frame of the editor's animator (15 per second).
constexpr uint32_t kIdleFrameMs = 67;

} // namespace

TEST(EditorIdle, ASettledEditorRepaintsAndAllocatesNothing) {
    EditorFixture f;
    // Opening fades and the first analyzer frames run out.
    for (int32_t i = 0; i < 60; ++i) f.advance(kIdleFrameMs);
    f.root->takeDirtyRect();

    testsupport::AllocationScope scope;
    for (int32_t i = 0; i < 100; ++i) f.advance(kIdleFrameMs);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_TRUE(f.root->takeDirtyRect().isEmpty());
}
