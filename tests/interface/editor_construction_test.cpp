#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "eq-display/product/tarn_controller.h"
#include "instance-list/tarn_instance_list.h"

using namespace editortest;

TEST(EditorConstruction, BuildsOnAStereoInstanceAndTearsDown) {
    EditorFixture f;
    TarnInterface& e = f.e();
    EXPECT_EQ(e.frameOptions, 7);
    ASSERT_NE(e.controller, nullptr);
    ASSERT_NE(e.instanceList, nullptr);
}
