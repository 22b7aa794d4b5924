/*
 * Runs the tests with broken thread rules reported as failures.
 */
#include <gtest/gtest.h>

#include "thread_rules.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::installFailingThreadRuleHandler();
    return RUN_ALL_TESTS();
}
