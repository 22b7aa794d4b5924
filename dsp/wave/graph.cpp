/*
 * Runs a pull-driven sample graph. A slice opens with a tick, consumers then pull blocks from
 * producers, which keep their result for the rest of that tick, and advance finally runs the
 * scheduled producers and moves the clock. The environment holds the run list, the list of
 * producers to reset, and shared blocks for silence and work space; producers enter and leave
 * those lists themselves. They reach into the environment while being destroyed, so it must
 * outlive them, and the shutdown flag makes them leave its lists alone.
 */
#include "dsp/wave/graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace wave {

// ---- ConstValueBlock ----

ConstValueBlock::ConstValueBlock(Environment* env, float v) : BasicBlock<float>(env), value(v) {
    constant = true;
    fill();
}

void ConstValueBlock::fill() { std::fill(data, data + size, value); }

void ConstValueBlock::maxBlockSizeChanged() {
    // The base call resizes the storage, so the value has to be written again over the new length.
    BasicBlock<float>::maxBlockSizeChanged();
    fill();
}

// ---- Environment ----

Environment::Environment() {
    // Must exist before any producer is built, because the Producer constructor takes this block
    // as its first output.
    zeroBlockStorage = std::make_unique<ConstValueBlock>(this, 0.0f);
    zeroBlock = zeroBlockStorage.get();
    scratchStorage[0] = std::make_unique<BasicBlock<float>>(this);
    scratchStorage[1] = std::make_unique<BasicBlock<float>>(this);
    scratchBlocks[0] = scratchStorage[0].get();
    scratchBlocks[1] = scratchStorage[1].get();
}

Environment::~Environment() {
    // Scratch blocks first, the zero block last, each link cleared with its block.
    scratchStorage[0].reset();
    scratchBlocks[0] = nullptr;
    scratchStorage[1].reset();
    scratchBlocks[1] = nullptr;
    zeroBlockStorage.reset();
    zeroBlock = nullptr;
}

void Environment::advance(int32_t n, int32_t flags) {
    if ((flags & SkipScheduled) == 0) {
        // Index loop: produce must not change the list, but stay safe if it does.
        for (size_t i = 0; i < processingList.size(); ++i) {
            Producer* p = processingList[i];
            const bool front = p->position == 0;
            // A pull earlier in this tick already moved the producer on, and a second run would
            // advance its state twice. Members of the front group run regardless.
            if (!front && p->producedTick == tickCount) continue;
            // Set before produce, so that a handOn inside it can still replace the block.
            p->current = p->ownBlock;
            p->produce(p->ownBlock, n, front ? kFront : kScheduled);
            p->producedTick = tickCount;
        }
    }
    // Time moves on even when the scheduled producers were skipped.
    clock += static_cast<uint64_t>(n);
}

bool Environment::isSettled() const {
    // Asks only producers that registered for reset; with none registered the graph counts as
    // settled.
    for (const Producer* p : resettables)
        if (!p->isSettled()) return false;
    return true;
}

void Environment::reset(int32_t kind) {
    // This mark moves for every kind of reset, the producer mark only when producers are reset
    // too.
    resetMark = clock;
    if (kind == ResetMarksOnly) return;
    producerResetMark = clock;
    if (kind == ResetAll) {
        for (Producer* p : resettables) p->reset();
    } else {
        for (Producer* p : resettables) p->resetIfActive();
    }
}

void Environment::reserveProducer() {
    ++producerCount;
    const size_t want = static_cast<size_t>(producerCount);
    // Reserving room for every producer at construction keeps later list insertions from
    // allocating. With capacity 4, the fifth producer asks for max(5, 8) = 8 places.
    if (processingList.capacity() < want) processingList.reserve(std::max(want, processingList.capacity() * 2));
    if (resettables.capacity() < want) resettables.reserve(std::max(want, resettables.capacity() * 2));
}

void Environment::setSampleRate(float rate) {
    const float old = sampleRate;
    sampleRate = rate;
    // Near 44100 neighbouring floats lie about 0.004 apart, so at such rates only an identical
    // value counts as unchanged.
    if (std::fabs(rate - old) <= kUnchangedTolerance) return;
    resetMark = producerResetMark = clock;
    // Producers are reset before listeners hear of the new rate.
    for (Producer* p : resettables) p->reset();
    sampleRateChanged.notify(this);
}

// Keeps the list as a front group of frontCount entries followed by the rest. Position 0 goes to
// the very head, so the latest one runs first; position 1 goes right behind the group. With
// frontCount 2 it lands at index 2, ahead of the former third entry.
void Environment::schedule(Producer* producer, int32_t position) {
    if (position == 0) {
        processingList.insert(processingList.begin(), producer);
        ++frontCount;
    } else if (position == 1) {
        processingList.insert(processingList.begin() + frontCount, producer);
    } else {
        processingList.push_back(producer);
    }
}

void Environment::unschedule(Producer* producer) {
    auto it = std::find(processingList.begin(), processingList.end(), producer);
    if (it == processingList.end()) return;
    processingList.erase(it);
    // Reads the position the producer was inserted with, so that field must not change while it is
    // listed.
    if (producer->position == 0) --frontCount;
}

// ---- Producer ----

Producer::Producer(Environment* env, int32_t flags) : Component(env), current(env->zeroBlock) {
    // Without an own block, pull passes null to produce, which must then hand on some other block.
    if ((flags & kNoOwnBlock) == 0) {
        ownBlockStorage = std::make_unique<BasicBlock<float>>(env);
        ownBlock = ownBlockStorage.get();
    }
    env->reserveProducer();
}

Producer::~Producer() {
    if (!environment->shuttingDown) {
        if (resettable) {
            auto& r = environment->resettables;
            r.erase(std::remove(r.begin(), r.end(), this), r.end());
        }
        // Active and scheduled together are the condition for being in the run list.
        if (active && scheduled) environment->unschedule(this);
    }
    ownBlockStorage.reset();
    ownBlock = nullptr;
}

void Producer::registerResettable() {
    if (resettable) return;
    environment->resettables.push_back(this);
    resettable = true;
}

void Producer::setActive(bool a) {
    if (a == active) return;
    // Leaves the list while the old state still holds; the new state then decides about joining
    // again.
    if (active && scheduled && !environment->shuttingDown) environment->unschedule(this);
    active = a;
    if (a) {
        if (scheduled) environment->schedule(this, position);
        // A registered producer starts afresh on activation instead of resuming from stale state.
        if (resettable) reset();
    }
}

// An inactive producer only records its place here; setActive inserts it later.
void Producer::setPosition(int32_t p) {
    if (active) {
        if (scheduled && !environment->shuttingDown) environment->unschedule(this);
        // The front count must see the new position when it is inserted.
        position = p;
        environment->schedule(this, p);
    }
    position = p;
    scheduled = true;
}

// ---- Filter ----

void Filter::produce(BasicBlock<float>* block, int32_t n, int32_t kind) {
    // An unconnected input reads as silence.
    BasicBlock<float>* in = input ? input->pull(n) : environment->zeroBlock;
    filter(in, block, n, kind);
}

// ---- MultiProducer ----

MultiProducer::Output::Output(MultiProducer* owner, int32_t i)
    : Producer(owner->environment, kNoOwnBlock), index(i), parent(owner) {}

// Whichever output is pulled first renders all of them. The siblings are stamped with the same
// tick, so their own pulls return at once.
void MultiProducer::Output::produce(BasicBlock<float>*, int32_t n, int32_t kind) {
    MultiProducer* m = parent;
    // Undoes replacements produceAll made in an earlier tick, which would otherwise be handed out
    // again.
    std::copy(m->ownBlocks.begin(), m->ownBlocks.end(), m->currentBlocks.begin());
    m->produceAll(m->ownBlocks.data(), n, kind);
    const uint32_t t = environment->tickCount;
    for (int32_t i = 0; i < m->outputCount; ++i) {
        Output* o = m->outputs[static_cast<size_t>(i)];
        o->current = m->currentBlocks[static_cast<size_t>(i)];
        o->producedTick = t;
    }
}

MultiProducer::MultiProducer(Environment* env, int32_t count) : Component(env), outputCount(count) {
    ownBlocks.reserve(static_cast<size_t>(count));
    outputs.reserve(static_cast<size_t>(count));
    ownBlockStorage.reserve(static_cast<size_t>(count));
    outputStorage.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        ownBlockStorage.push_back(std::make_unique<BasicBlock<float>>(env));
        ownBlocks.push_back(ownBlockStorage.back().get());
        outputStorage.push_back(std::make_unique<Output>(this, i));
        outputs.push_back(outputStorage.back().get());
    }
    currentBlocks = ownBlocks;
}

MultiProducer::~MultiProducer() {
    // Every output first (they may hand out the blocks), then the blocks;
    // each in the order it was built.
    for (auto& o : outputStorage) o.reset();
    for (auto& b : ownBlockStorage) b.reset();
}

float MultiProducer::valueOf(int32_t output) const {
    const BasicBlock<float>* b = currentBlocks[static_cast<size_t>(output)];
    return b ? b->data[0] : 0.0f;
}

// ---- MultiFilter ----

MultiFilter::MultiFilter(Environment* env, int32_t count)
    : MultiProducer(env, count),
      inputBlocks(static_cast<size_t>(count), nullptr),
      inputs(static_cast<size_t>(count), nullptr) {}

void MultiFilter::produceAll(BasicBlock<float>** blocks, int32_t n, int32_t kind) {
    for (int32_t i = 0; i < outputCount; ++i) {
        Producer* p = inputs[static_cast<size_t>(i)];
        inputBlocks[static_cast<size_t>(i)] = p ? p->pull(n) : environment->zeroBlock;
    }
    process(inputBlocks.data(), blocks, n, kind);
}

// ---- Input, InputForwarder ----

void Input::produce(BasicBlock<float>* block, int32_t n, int32_t) {
    if (data) {
        std::memcpy(block->data, data, static_cast<size_t>(n) * sizeof(float));
        // Moving the pointer lets several slices eat through one host buffer: two slices of 256
        // consume 512 samples.
        data += n;
    } else {
        std::memset(block->data, 0, static_cast<size_t>(n) * sizeof(float));
    }
    block->constant = false;
    remaining -= n;
}

void InputForwarder::produce(BasicBlock<float>*, int32_t n, int32_t) {
    // The slot is read at each run, so a newly placed producer is followed without rewiring.
    Producer* p = sourceSlot ? *sourceSlot : nullptr;
    handOn(p ? p->pull(n) : environment->zeroBlock);
}

// ---- process-wide table ----

namespace {
struct ProcessWideTable {
    ProcessWideTable() { buffer.resize(512); }
    AlignedBuffer<float> buffer;
};
ProcessWideTable gProcessWideTable;
} // namespace

const AlignedBuffer<float>& processWideTable() { return gProcessWideTable.buffer; }

const AlignedBuffer<float>& fillProcessWideTable(void (*fill)(float* table, int32_t size)) {
    static std::once_flag once;
    // Threads arriving during the first call wait for it to finish; the function passed by later
    // callers is not run.
    std::call_once(once, [fill] { fill(gProcessWideTable.buffer.data, gProcessWideTable.buffer.size); });
    return gProcessWideTable.buffer;
}

} // namespace wave
