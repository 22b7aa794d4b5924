// Pull-model processing graph: blocks, the environment and its producers.
//
// Threading: the graph is built and connected on the owner's thread before
// processing starts. tick, pull, advance, reset and every produce run on the
// audio thread; properties and ramp targets change there too, between slices.
// Nothing here locks or allocates once the graph is built.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/aligned_buffer.h"
#include "base/notify_event.h"

namespace wave {

class Environment;

// Base of every graph object: the environment it belongs to.
class Component {
public:
    explicit Component(Environment* env = nullptr) : environment(env) {}
    Environment* environment;
};

class DynamicMaxBlockSizeListener {
public:
    virtual void maxBlockSizeChanged() = 0;
    virtual ~DynamicMaxBlockSizeListener() = default;
};

// A block of samples (32-byte aligned) with a flag telling that every sample
// equals the first. A block built for an environment has the environment's
// maximum block size; a private block (no environment) is sized by its owner.
template <typename T>
class BasicBlock : public DynamicMaxBlockSizeListener, public AlignedBuffer<T> {
public:
    BasicBlock() = default;
    explicit BasicBlock(Environment* env);
    ~BasicBlock() override;
    BasicBlock(const BasicBlock&) = delete;
    BasicBlock& operator=(const BasicBlock&) = delete;

    void maxBlockSizeChanged() override;

    using AlignedBuffer<T>::size;
    using AlignedBuffer<T>::data;
    Environment* environment = nullptr;
    bool constant = false;
};

// A block whose samples all equal `value`.
class ConstValueBlock : public BasicBlock<float> {
public:
    ConstValueBlock(Environment* env, float v);
    void maxBlockSizeChanged() override;
    void fill();

    float value;
};

class Producer;

class Environment {
public:
    Environment();
    virtual ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    virtual int32_t maxBlockSize() const { return maxBlockSizeValue; }
    virtual void addBlockListener(DynamicMaxBlockSizeListener*) {}
    virtual void removeBlockListener(DynamicMaxBlockSizeListener*) {}

    // Flags of advance.
    enum AdvanceFlags : int32_t { SkipScheduled = 1 };
    // Kinds of reset.
    enum ResetKind : int32_t { ResetActive = 0, ResetAll = 1, ResetMarksOnly = 2, ResetActiveWithoutForwarding = 3 };

    // Start of a slice: every producer may run once more.
    void tick() {
        ++tickCount;
        tickRevision = controlRevision;
    }
    // End of a slice: runs scheduled producers (unless SkipScheduled) and
    // moves the clock on by n samples.
    void advance(int32_t n, int32_t flags = 0);
    bool isSettled() const;
    // A ResetKind: active producers, all producers, the reset marks only, or
    // active producers without forwarding.
    void reset(int32_t kind);
    void reserveProducer();
    void beginShutdown() { shuttingDown = true; }
    void setSampleRate(float rate);
    void schedule(Producer* producer, int32_t position);
    void unschedule(Producer* producer);

    // Fired with this environment when the sample rate really changes.
    NotifyEvent sampleRateChanged;
    int32_t sliceLength = 256;
    std::vector<Producer*> processingList;
    bool shuttingDown = false;
    int32_t maxBlockSizeValue = 256;
    int32_t producerCount = 0;
    int32_t frontCount = 0;
    uint64_t resetMark = 0;
    std::vector<Producer*> resettables;
    uint64_t producerResetMark = 0;
    uint64_t clock = 0;
    // Moves on whenever a ramped parameter gets a new target or range, or a
    // mixer is rewired: a block marked heldByControls stays as it is until then.
    uint64_t controlRevision = 0;
    // controlRevision when this tick began: blocks pulled after a later
    // change may still be the tick's older ones.
    uint64_t tickRevision = 0;
    float sampleRate = 44100.0f;
    // Work space for one produce call; contents do not survive to the next node.
    BasicBlock<float>* scratchBlocks[2] = {nullptr, nullptr};
    uint32_t tickCount = 0;
    // Every producer's initial output and the shared block for silence.
    ConstValueBlock* zeroBlock = nullptr;
    // Work space the biquad cascades of this environment share; made by the
    // first cascade, while the graph is built.
    class SharedWork {
    public:
        virtual ~SharedWork() = default;
    };
    std::unique_ptr<SharedWork> cascadeWork;

private:
    // Own the blocks linked above; the raw links are what the graph reads.
    std::unique_ptr<ConstValueBlock> zeroBlockStorage;
    std::unique_ptr<BasicBlock<float>> scratchStorage[2];
};

// Why a producer runs.
enum ProduceKind : int32_t {
    kPulled = 0,    // a consumer pulled it
    kScheduled = 1, // advance ran it because nobody pulled it
    kFront = 2      // advance ran it as a member of the front group
};

// The controls a held producer follows, listed once so that a reader can
// tell whether any changed and move them on as keepHeld does, without walking
// the producer.
struct HeldControls {
    static constexpr int32_t kCapacity = 12;
    // A control's clock, which keepHeld sets, and its revision of last change.
    bool add(uint64_t* clock, const uint64_t* changedAt) {
        if (clockCount == kCapacity || !addChange(changedAt)) return false;
        clocks[clockCount++] = clock;
        return true;
    }
    // A revision of last change with no clock (a mixer's wiring).
    bool addChange(const uint64_t* changedAt) {
        if (changeCount == kCapacity) return false;
        changes[changeCount++] = changedAt;
        return true;
    }
    // What controlsUnchangedSince(revision) of the listed producers gives.
    bool unchangedSince(uint64_t revision) const {
        for (int32_t i = 0; i < changeCount; ++i)
            if (*changes[i] > revision) return false;
        return true;
    }
    // What keepHeld(until) of the listed producers does.
    void keepHeld(uint64_t until) const {
        for (int32_t i = 0; i < clockCount; ++i) *clocks[i] = until;
    }
    uint64_t* clocks[kCapacity] = {};
    const uint64_t* changes[kCapacity] = {};
    int32_t clockCount = 0, changeCount = 0;
};

class Producer : public Component {
public:
    // Flag bit 0: no own block (the producer always hands on other blocks).
    enum { kNoOwnBlock = 1 };

    explicit Producer(Environment* env, int32_t flags = 0);
    virtual ~Producer();
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    virtual float currentValue() const { return current ? current->data[0] : 0.0f; }
    virtual bool isSettled() const { return true; }
    virtual void setActive(bool a);
    virtual void process(BasicBlock<float>* block, int32_t n, int32_t kind) { produce(block, n, kind); }
    virtual void produce(BasicBlock<float>* block, int32_t n, int32_t kind) = 0;
    virtual void reset() {}
    // While heldByControls: moves the controls it reads on to the clock
    // `until` as pulling it up to there would, without producing.
    virtual void keepHeld(uint64_t) {}
    // While heldByControls: whether no control its block follows changed
    // after the environment's controlRevision was `revision`. Producers that
    // cannot tell say no.
    virtual bool controlsUnchangedSince(uint64_t) const { return false; }
    // controlsUnchangedSince(revision), and when so keepHeld(until), in one
    // walk. A no may leave some unchanged controls moved on already, as
    // pulling them up to `until` would.
    virtual bool keepHeldIfUnchangedSince(uint64_t revision, uint64_t until) {
        if (!controlsUnchangedSince(revision)) return false;
        keepHeld(until);
        return true;
    }
    // While heldByControls: adds the controls keepHeld and
    // controlsUnchangedSince would walk now; they stay its controls while
    // none of them changes. False when it cannot tell or the list is full.
    virtual bool listHeldControls(HeldControls&) { return false; }

    void registerResettable();
    void setPosition(int32_t p);
    void resetIfActive() {
        if (active) reset();
    }

    // The producer's output for this tick; runs produce at most once per tick
    // (twice when its scheduled run left the block owed).
    BasicBlock<float>* pull(int32_t n) { return pullInto(ownBlock, n); }

    // pull(n), producing into `place` instead of the own block when it must
    // produce: for producers that write whatever block they are given.
    BasicBlock<float>* pullInto(BasicBlock<float>* place, int32_t n) {
        if (producedTick != environment->tickCount || blockOwed) {
            blockOwed = false;
            current = place;
            produce(place, n, kPulled);
            producedTick = environment->tickCount;
        }
        return current;
    }

    // Hands on a block it does not own (an input's block or the zero block).
    void handOn(BasicBlock<float>* block) {
        current = block;
        producedTick = environment->tickCount;
    }

    BasicBlock<float>* ownBlock = nullptr;
    int32_t position = 0;
    bool active = true;
    bool scheduled = false;
    bool resettable = false;
    // The last block produced is constant and changes only with the
    // environment's controlRevision (parameters and mixers of them).
    bool heldByControls = false;
    // Set by a scheduled run that moved its state on but left its block
    // unwritten, since nobody had pulled it: a pull later in the tick
    // produces the block after all.
    bool blockOwed = false;
    uint32_t producedTick = 0;
    BasicBlock<float>* current;

private:
    // Owns ownBlock (null with kNoOwnBlock).
    std::unique_ptr<BasicBlock<float>> ownBlockStorage;
};

class Consumer {
public:
    Producer* input = nullptr;
};

class FilterBase : public Producer, public Consumer {
public:
    using Producer::Producer;
};

// A producer with one input that it pulls before filtering.
class Filter : public FilterBase {
public:
    using FilterBase::FilterBase;
    virtual void filter(BasicBlock<float>* in, BasicBlock<float>* out, int32_t n, int32_t kind) = 0;
    void produce(BasicBlock<float>* block, int32_t n, int32_t kind) override;
};

class Source : public Producer {
public:
    using Producer::Producer;
};

// A node with several outputs that are produced together.
class MultiProducer : public Component {
public:
    class Output : public Producer {
    public:
        Output(MultiProducer* owner, int32_t i);
        float currentValue() const override { return parent->valueOf(index); }
        void reset() override { parent->reset(); }
        void produce(BasicBlock<float>* block, int32_t n, int32_t kind) override;

        int32_t index;
        MultiProducer* parent;
    };

    MultiProducer(Environment* env, int32_t outputs = 2);
    virtual ~MultiProducer();
    MultiProducer(const MultiProducer&) = delete;
    MultiProducer& operator=(const MultiProducer&) = delete;

    virtual float valueOf(int32_t output) const;
    virtual void produceAll(BasicBlock<float>** blocks, int32_t n, int32_t kind) = 0;
    virtual void reset() {}

    Output* output(int32_t i) const { return outputs[static_cast<size_t>(i)]; }

    int32_t outputCount;
    std::vector<BasicBlock<float>*> ownBlocks;
    std::vector<Output*> outputs;
    // The block each output hands out in this tick; produceAll may replace
    // entries to pass other blocks on.
    std::vector<BasicBlock<float>*> currentBlocks;

private:
    // Own what ownBlocks and outputs link to.
    std::vector<std::unique_ptr<BasicBlock<float>>> ownBlockStorage;
    std::vector<std::unique_ptr<Output>> outputStorage;
};

class MultiFilter : public MultiProducer {
public:
    MultiFilter(Environment* env, int32_t outputs = 2);
    virtual void process(BasicBlock<float>** inputBlocks, BasicBlock<float>** outputBlocks, int32_t n,
                         int32_t kind) = 0;
    void produceAll(BasicBlock<float>** blocks, int32_t n, int32_t kind) override;

    std::vector<BasicBlock<float>*> inputBlocks;
    std::vector<Producer*> inputs;
};

// Delivers a host buffer; the owner points `data` at it before each block.
class Input : public Producer {
public:
    explicit Input(Environment* env) : Producer(env) {}
    void produce(BasicBlock<float>* block, int32_t n, int32_t kind) override;

    const float* data = nullptr;
    int32_t remaining = 0;
};

// Follows whichever producer the slot currently holds.
class InputForwarder : public Producer {
public:
    InputForwarder(Environment* env, Producer** slot) : Producer(env, kNoOwnBlock), sourceSlot(slot) {}
    void produce(BasicBlock<float>* block, int32_t n, int32_t kind) override;

    Producer** sourceSlot;
};

// Samples compared with this tolerance count as equal (gain 0, gain 1, unchanged).
constexpr float kUnchangedTolerance = 1.1920929e-7f;

inline bool isConstantAt(const BasicBlock<float>* b, float v) {
    if (!b->constant) return false;
    float d = b->data[0] - v;
    return d <= kUnchangedTolerance && d >= -kUnchangedTolerance;
}

// Process-wide table of 512 samples, zero at load. The product's processors
// share it (the auto-gain weighting): whichever processor starts first fills
// it through fillProcessWideTable, which runs `fill` exactly once per process
// even when processors start on several threads at once, and returns only
// after the table is complete. Read-only afterwards.
const AlignedBuffer<float>& processWideTable();
const AlignedBuffer<float>& fillProcessWideTable(void (*fill)(float* table, int32_t size));

// ---- template definitions ----

template <typename T>
BasicBlock<T>::BasicBlock(Environment* env) : environment(env) {
    this->resize(env->maxBlockSize());
    env->addBlockListener(this);
}

template <typename T>
BasicBlock<T>::~BasicBlock() {
    if (environment) environment->removeBlockListener(this);
}

template <typename T>
void BasicBlock<T>::maxBlockSizeChanged() {
    if (environment) this->resize(environment->maxBlockSize());
}

} // namespace wave
