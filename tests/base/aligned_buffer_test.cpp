/*
 * Checks, for float and double alike, that resizing a buffer keeps the leading values, zeroes new
 * elements and places the storage on a 32-byte boundary. The second typed test also counts
 * allocations: resizing to the current size costs none, resizing to another positive size exactly
 * one.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "base/aligned_buffer.h"
#include "support/alloc_counter.h"

template <typename T>
class AlignedBufferTest : public ::testing::Test {};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(AlignedBufferTest, SampleTypes);

namespace {
template <typename T>
bool aligned(const AlignedBuffer<T>& b) {
    // A null pointer would normally pass as well, so the first test asserts the size before it
    // calls this.
    return reinterpret_cast<std::uintptr_t>(b.data) % 32 == 0;
}
} // namespace

TYPED_TEST(AlignedBufferTest, ResizeKeepsZeroesAndAligns) {
    using T = TypeParam;
    AlignedBuffer<T> buffer;
    EXPECT_EQ(buffer.size, 0);
    EXPECT_EQ(buffer.data, nullptr);

    buffer.resize(5);
    ASSERT_EQ(buffer.size, 5);
    ASSERT_TRUE(aligned(buffer));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(buffer.data[i], T(0));
        // Multiples of 0.5 are exact in both types, so the later comparisons need no tolerance.
        buffer.data[i] = T(i + 1) * T(0.5);
    }

    buffer.resize(1000); // grow: old values kept, new ones zero
    ASSERT_EQ(buffer.size, 1000);
    ASSERT_TRUE(aligned(buffer));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(buffer.data[i], T(i + 1) * T(0.5));
    for (int i = 5; i < 1000; ++i) ASSERT_EQ(buffer.data[i], T(0)) << i;
    buffer.data[999] = T(9);

    buffer.resize(3); // shrink: the first n kept
    ASSERT_EQ(buffer.size, 3);
    ASSERT_TRUE(aligned(buffer));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(buffer.data[i], T(i + 1) * T(0.5));

    buffer.resize(6); // what lay beyond the shrink does not come back
    // Indices 3 and 4 held 2.0 and 2.5 before the shrink, so stale contents would show here.
    for (int i = 3; i < 6; ++i) EXPECT_EQ(buffer.data[i], T(0));

    for (int32_t n : {0, -1}) {
        AlignedBuffer<T> other(4);
        // Starting from four elements gives the resize storage to let go of.
        other.resize(n);
        EXPECT_EQ(other.size, 0);
        EXPECT_EQ(other.data, nullptr);
    }
}

TYPED_TEST(AlignedBufferTest, SameSizeKeepsStorageAndEveryPositiveSizeIsAligned) {
    AlignedBuffer<TypeParam> buffer(16);
    TypeParam* before = buffer.data;
    {
        testsupport::AllocationScope allocations;
        buffer.resize(16);
        EXPECT_EQ(allocations.count(), 0u);
    }
    EXPECT_EQ(buffer.data, before);

    for (int32_t n = 1; n <= 70; ++n) {
        // The first step goes from 16 to 1 and each later one adds 1, so the size differs every
        // time and the no-allocation case cannot occur.
        testsupport::AllocationScope allocations;
        buffer.resize(n);
        ASSERT_TRUE(aligned(buffer)) << n;
        EXPECT_EQ(allocations.count(), 1u) << n; // one block, from new[]
        buffer.data[n - 1] = TypeParam(1);       // the whole range is writable (ASan checks)
    }
}
