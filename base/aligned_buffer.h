// A resizable sample array whose first element lies on a 32-byte boundary,
// so 256-bit vector loads need no penalty; new elements are zero. Resized
// only when a block size or channel count changes, never per block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

template <typename T>
class AlignedBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "AlignedBuffer holds plain samples");

public:
    static constexpr std::size_t alignment = 32;

    AlignedBuffer() = default;
    explicit AlignedBuffer(int32_t n) { resize(n); }
    ~AlignedBuffer() { release(data); }

    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    AlignedBuffer(AlignedBuffer&& other) noexcept : size(other.size), data(other.data) {
        other.size = 0;
        other.data = nullptr;
    }
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
        if (this != &other) {
            release(data);
            size = std::exchange(other.size, 0);
            data = std::exchange(other.data, nullptr);
        }
        return *this;
    }

    // Keeps the first min(size, n) elements and zeroes the rest; n <= 0 frees
    // the storage. A failed allocation throws and leaves the buffer as it was.
    void resize(int32_t n) {
        if (n == size) return;
        if (n <= 0) {
            release(data);
            data = nullptr;
            size = 0;
            return;
        }
        T* fresh = allocate(static_cast<std::size_t>(n));
        const int32_t kept = std::min(size, n);
        if (kept > 0) std::memcpy(fresh, data, static_cast<std::size_t>(kept) * sizeof(T));
        release(data);
        data = fresh;
        size = n;
    }

    int32_t size = 0;
    T* data = nullptr;

private:
    // One zeroed block: the elements, up to 31 bytes of slack and the block's
    // own address stored just before the first element, which is what is freed.
    static T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T) + (alignment - 1) + sizeof(unsigned char*);
        unsigned char* block = new unsigned char[bytes]();
        const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(block) + sizeof(unsigned char*);
        const std::uintptr_t aligned = (first + (alignment - 1)) & ~static_cast<std::uintptr_t>(alignment - 1);
        unsigned char* start = block + (aligned - reinterpret_cast<std::uintptr_t>(block));
        std::memcpy(start - sizeof(unsigned char*), &block, sizeof(unsigned char*));
        return reinterpret_cast<T*>(start);
    }

    static void release(T* p) {
        if (!p) return;
        unsigned char* block;
        std::memcpy(&block, reinterpret_cast<unsigned char*>(p) - sizeof(unsigned char*), sizeof(unsigned char*));
        delete[] block;
    }
};
