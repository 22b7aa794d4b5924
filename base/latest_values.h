// The latest value of each of a fixed number of slots, handed from one
// thread to another without a lock or an allocation: the writer stores a
// value and marks its slot, the reader takes every marked slot's value.
// Writes to one slot between two takes coalesce into the last one, so the
// table never fills and never loses a slot's final value; the order between
// slots is not kept.
//
// Threading: any number of writers and one reader at a time. A value written
// while the reader takes its slot is either taken now or marked again and
// taken next time.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

class LatestValues {
public:
    explicit LatestValues(int32_t count)
        : slots(count > 0 ? count : 0),
          wordCount((slots + 63) / 64),
          values(std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(slots))),
          marks(std::make_unique<std::atomic<uint64_t>[]>(static_cast<std::size_t>(wordCount))) {
        for (int32_t i = 0; i < wordCount; ++i) marks[static_cast<std::size_t>(i)].store(0);
    }

    int32_t size() const { return slots; }

    // False when `index` is outside the table.
    bool store(int32_t index, float value) {
        if (index < 0 || index >= slots) return false;
        values[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
        marks[static_cast<std::size_t>(index >> 6)].fetch_or(uint64_t(1) << (index & 63), std::memory_order_release);
        any.store(true, std::memory_order_release);
        return true;
    }

    bool pending() const { return any.load(std::memory_order_acquire); }

    // Calls apply(index, value) for every marked slot, in index order.
    template <typename F>
    void take(F&& apply) {
        if (!any.exchange(false, std::memory_order_acq_rel)) return;
        for (int32_t w = 0; w < wordCount; ++w) {
            uint64_t bits = marks[static_cast<std::size_t>(w)].exchange(0, std::memory_order_acquire);
            while (bits) {
                const int32_t index = w * 64 + std::countr_zero(bits);
                bits &= bits - 1;
                apply(index, values[static_cast<std::size_t>(index)].load(std::memory_order_relaxed));
            }
        }
    }

private:
    int32_t slots;
    int32_t wordCount;
    std::unique_ptr<std::atomic<float>[]> values;
    std::unique_ptr<std::atomic<uint64_t>[]> marks;
    std::atomic<bool> any{false};
};
