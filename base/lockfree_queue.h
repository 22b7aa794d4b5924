// Multi-producer, multi-consumer FIFO of small plain-data items.
//
// Threading: push and pop may run on any number of threads at once and take
// no lock and allocate nothing while the pool has a free node. Head, tail and
// every node link are 32-bit words (16-bit node index, 16-bit tag); each
// replacement goes through a compare-and-swap that bumps the tag, so a word
// that was changed and changed back does not compare equal. When the free
// list runs dry, the thread that finds it empty grows the pool under
// `growLock` (allocating), up to the maximum; a push that then still finds no
// node fails and the caller drops the item. Queues that the audio thread
// pushes to are sized so that it never grows them.
//
// Nodes live in fixed chunks that never move once made, so other threads
// may read any node while the pool grows.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/lock.h"

// Plain items of the system's queues.
struct QueueMessage {
    int32_t a;
    int32_t b;
};

struct MidiEvent {
    uint8_t data[4]; // status, data 1, data 2, unused
    int32_t offset;  // sample offset within the block
};

struct ParameterChange {
    int32_t index; // -1 and -2 are reset requests
    float value;
};

namespace lockfree {

inline constexpr uint32_t indexOf(uint32_t word) { return word & 0xFFFFu; }
inline constexpr uint32_t tagOf(uint32_t word) { return word >> 16; }
// A word that replaces `old`: its tag moves on by one.
inline constexpr uint32_t successor(uint32_t old, uint32_t index) {
    return (((tagOf(old) + 1u) & 0xFFFFu) << 16) | (index & 0xFFFFu);
}

} // namespace lockfree

template <typename T>
class LockFreeNodePool {
    static_assert(std::is_trivially_copyable_v<T>, "queue items are plain data");

public:
    static constexpr int32_t kLargestPool = 65536;

    // Items are kept as 32-bit atomic words: a consumer may copy a node that
    // a producer is refilling (its CAS then fails and it retries), and atomic
    // words keep that benign race defined.
    static constexpr std::size_t kItemWords = (sizeof(T) + 3) / 4;
    struct Node {
        std::atomic<uint32_t> link;
        std::atomic<uint32_t> item[kItemWords];
    };

    // maxNodes between 1 and 65,535 is taken as given (at least 2: the anchor
    // and the queue's dummy); 0 or more than 65,535 means 65,536.
    explicit LockFreeNodePool(int32_t maximum)
        : maxNodes(maximum <= 0 || maximum > 65535 ? kLargestPool : std::max<int32_t>(maximum, 2)),
          chunkShift(std::countr_zero(std::min<uint32_t>(1024u, std::bit_ceil(static_cast<uint32_t>(maxNodes))))),
          chunkCount(((maxNodes - 1) >> chunkShift) + 1),
          chunks(new std::atomic<Node*>[static_cast<std::size_t>(chunkCount)]()),
          growLock(createCriticalSection()) {}

    ~LockFreeNodePool() {
        delete growLock;
        for (int32_t c = 0; c < chunkCount; ++c) delete[] chunks[c].load(std::memory_order_relaxed);
        delete[] chunks;
    }

    LockFreeNodePool(const LockFreeNodePool&) = delete;
    LockFreeNodePool& operator=(const LockFreeNodePool&) = delete;

    Node& node(uint32_t index) {
        Node* chunk = chunks[index >> chunkShift].load(std::memory_order_acquire);
        return chunk[index & ((1u << chunkShift) - 1u)];
    }

    // A free node's word (its index in the low half), or 0 when none can be had.
    uint32_t allocate() {
        uint32_t word;
        if (takeFree(word)) return word;
        return grow(0);
    }

    // As allocate, but never grows the pool: no lock and no allocation.
    uint32_t allocateExisting() {
        uint32_t word;
        return takeFree(word) ? word : 0;
    }

    // Returns node `index` to the free list.
    void free(uint32_t index) {
        std::atomic<uint32_t>& anchor = *freeListAnchor;
        Node& n = node(index);
        uint32_t head = anchor.load();
        for (;;) {
            n.link.store(head);
            if (anchor.compare_exchange_strong(head, lockfree::successor(head, index))) return;
        }
    }

    // Adds nodes up to `requested` (0 doubles, up to the maximum). Returns the
    // word of a node handed straight to the caller, or 0 (also on the first
    // growth, which makes node 0 the anchor and frees all the others).
    uint32_t grow(int32_t requested) {
        if (count.load() >= maxNodes) return 0;
        ScopedLock guard(growLock);
        const int32_t n = count.load();
        if (n > 0) {
            // Another thread may have freed or added nodes meanwhile.
            uint32_t word;
            if (takeFree(word)) return word;
        }
        if (n >= maxNodes) return 0;
        int32_t target = requested > 0 ? std::min(requested, maxNodes) : std::min(2 * n, maxNodes);
        if (target <= n) return 0;
        for (int32_t c = n >> chunkShift; c <= ((target - 1) >> chunkShift); ++c) {
            if (chunks[c].load(std::memory_order_relaxed)) continue;
            // Out of memory counts as an exhausted pool: the push fails.
            Node* chunk = new (std::nothrow) Node[static_cast<std::size_t>(1) << chunkShift]();
            if (!chunk) return 0;
            chunks[c].store(chunk, std::memory_order_release);
        }
        node(static_cast<uint32_t>(n)).link.store(0);
        if (n == 0) freeListAnchor = &node(0).link;
        for (int32_t i = n + 1; i < target; ++i) free(static_cast<uint32_t>(i));
        // Counted only now: a thread that finds the free list empty meanwhile
        // must wait for the lock rather than take the pool for full.
        count.store(target);
        return static_cast<uint32_t>(n); // tag 0
    }

    int32_t nodeCount() const { return count.load(); }
    int32_t maximumNodes() const { return maxNodes; }

private:
    bool takeFree(uint32_t& result) {
        if (!freeListAnchor) return false;
        std::atomic<uint32_t>& anchor = *freeListAnchor;
        for (;;) {
            uint32_t head = anchor.load();
            const uint32_t index = lockfree::indexOf(head);
            if (index == 0) return false;
            Node& n = node(index);
            const uint32_t next = n.link.load();
            if (anchor.compare_exchange_strong(head, lockfree::successor(head, lockfree::indexOf(next)))) {
                n.link.store(n.link.load() & 0xFFFF0000u); // clear the index, keep the tag
                result = head;
                return true;
            }
        }
    }

    std::atomic<uint32_t>* freeListAnchor = nullptr;
    const int32_t maxNodes;
    std::atomic<int32_t> count{0};
    const int chunkShift;
    const int32_t chunkCount;
    std::atomic<Node*>* chunks; // chunkCount chunks of 1 << chunkShift nodes, made on demand
    CriticalSection* growLock;
};

template <typename T>
class LockFreeQueue {
public:
    using Node = typename LockFreeNodePool<T>::Node;

    LockFreeQueue() : LockFreeQueue(1024, 65536) {}

    LockFreeQueue(int32_t initialNodes, int32_t maxNodes) : pool(maxNodes) {
        // Room for the anchor and the dummy at least, and never past the maximum.
        pool.grow(std::clamp<int32_t>(initialNodes, 2, pool.maximumNodes()));
        const uint32_t dummy = pool.allocate();
        if (lockfree::indexOf(dummy) == 0) throw std::bad_alloc();
        head.store(dummy);
        tail.store(dummy);
    }

    LockFreeQueue(const LockFreeQueue&) = delete;
    LockFreeQueue& operator=(const LockFreeQueue&) = delete;

    // False when no node could be had: the item is not queued.
    bool push(const T& item) { return pushNode(pool.allocate(), item); }
    // Only into nodes the pool already has: never locks or allocates, and
    // false once those are in use.
    bool pushWithoutGrowing(const T& item) { return pushNode(pool.allocateExisting(), item); }

    // False when the queue is empty; otherwise the oldest item.
    bool pop(T& item) {
        uint32_t copy[LockFreeNodePool<T>::kItemWords];
        uint32_t h;
        for (;;) {
            h = head.load();
            uint32_t t = tail.load();
            const uint32_t next = pool.node(lockfree::indexOf(h)).link.load();
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (head.load() != h) continue;
            if (lockfree::indexOf(h) != lockfree::indexOf(t)) {
                // A consistent read always finds a successor here; never take
                // the anchor for an item.
                if (lockfree::indexOf(next) == 0) continue;
                loadItem(pool.node(lockfree::indexOf(next)), copy);
                if (head.compare_exchange_strong(h, lockfree::successor(h, lockfree::indexOf(next)))) break;
                continue;
            }
            if (lockfree::indexOf(next) != 0) {
                tail.compare_exchange_strong(t, lockfree::successor(t, lockfree::indexOf(next)));
                continue;
            }
            return false;
        }
        pool.free(lockfree::indexOf(h));
        std::memcpy(&item, copy, sizeof(T));
        return true;
    }

    bool pushMessage(int32_t a, int32_t b) requires std::is_same_v<T, QueueMessage> { return push(QueueMessage{a, b}); }

    bool pushMidiEvent(const uint8_t data[4], int32_t offset) requires std::is_same_v<T, MidiEvent> {
        MidiEvent e;
        std::memcpy(e.data, data, 4);
        e.offset = offset;
        return push(e);
    }

    bool pushMidiEvent(const MidiEvent& event) requires std::is_same_v<T, MidiEvent> { return push(event); }

    bool pushParameterChange(int32_t index, float value) requires std::is_same_v<T, ParameterChange> {
        return push(ParameterChange{index, value});
    }

    bool pushInt(int32_t value) requires std::is_same_v<T, int32_t> { return push(value); }

    int32_t nodeCount() const { return pool.nodeCount(); }
    int32_t maximumNodes() const { return pool.maximumNodes(); }

private:
    // Links the node of word `fresh` (0: none) holding `item` at the tail.
    bool pushNode(uint32_t fresh, const T& item) {
        if (lockfree::indexOf(fresh) == 0) return false;
        const uint32_t index = lockfree::indexOf(fresh);
        storeItem(pool.node(index), item);
        for (;;) {
            uint32_t t = tail.load();
            uint32_t next = pool.node(lockfree::indexOf(t)).link.load();
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (tail.load() != t) continue;
            if (lockfree::indexOf(next) != 0) {
                // The tail lags behind: help it on.
                tail.compare_exchange_strong(t, lockfree::successor(t, lockfree::indexOf(next)));
                continue;
            }
            if (pool.node(lockfree::indexOf(t)).link.compare_exchange_strong(next, lockfree::successor(next, index))) {
                tail.compare_exchange_strong(t, lockfree::successor(t, index));
                return true;
            }
        }
    }

    static void storeItem(Node& n, const T& item) {
        uint32_t words[LockFreeNodePool<T>::kItemWords] = {};
        std::memcpy(words, &item, sizeof(T));
        for (std::size_t i = 0; i < LockFreeNodePool<T>::kItemWords; ++i)
            n.item[i].store(words[i], std::memory_order_relaxed);
    }

    static void loadItem(Node& n, uint32_t* words) {
        for (std::size_t i = 0; i < LockFreeNodePool<T>::kItemWords; ++i)
            words[i] = n.item[i].load(std::memory_order_relaxed);
    }

    std::atomic<uint32_t> head{0};
    LockFreeNodePool<T> pool;
    std::atomic<uint32_t> tail{0};
};
