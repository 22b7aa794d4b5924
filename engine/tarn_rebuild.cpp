/*
 * Takes graph rebuilds off the audio thread. A change inside a block that needs one only leaves
 * its parameter index, and once that block is over process lends the whole graph to a polling
 * thread, which applies the change again. Blocks that start meanwhile never touch the graph: they
 * play the input from delay lines at the old latency. The first block to find the builder finished
 * takes the graph back, so ownership changes hands between blocks and not within one.
 */
#include "engine/tarn_rebuild.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/tarn_processor.h"

namespace {
// How often an idle builder looks for work: well below the time a rebuild
// takes, and rare enough that dozens of idle instances cost next to nothing.
// (Waking it from the audio thread could take a lock.)
constexpr auto kPollInterval = std::chrono::milliseconds(20);
} // namespace

// ---- dry lines

DryDelayLines::DryDelayLines(wave::Environment* env, int32_t channels, int32_t capacityIn)
    : capacity(std::max(capacityIn, 0)),
      blockSize(env->maxBlockSize()),
      zeros(blockSize),
      outputs(channels * blockSize) {
    for (int32_t c = 0; c < channels; ++c)
        lines.push_back(std::make_unique<wave::Delay>(env, std::max(capacity, 1), true));
}

// A null input counts as silence, so the line keeps moving in time. n must not exceed blockSize,
// the length of zeros.
void DryDelayLines::write(int32_t channel, const float* input, int32_t n) {
    lines[static_cast<size_t>(channel)]->write(input ? input : zeros.data, n);
}

// Each channel has its own slice of outputs, so the pointer stays valid until the same channel is
// read again.
const float* DryDelayLines::read(int32_t channel, int32_t latency, int32_t n) {
    float* out = outputs.data + channel * blockSize;
    lines[static_cast<size_t>(channel)]->read(latency, out, n);
    return out;
}

void DryDelayLines::clear() {
    for (auto& line : lines) line->clear();
}

// ---- builder thread

GraphRebuilder::GraphRebuilder(std::function<void()> jobIn) : job(std::move(jobIn)) {
    thread = std::thread([this] { run(); });
}

GraphRebuilder::~GraphRebuilder() { stop(); }

// A job already running is completed before the join returns, while a hand-off not yet picked up
// is dropped. A second call finds nothing to join.
void GraphRebuilder::stop() {
    if (!thread.joinable()) return;
    {
        // Without the lock the notification could fall between the waiter's test and its sleep,
        // and go unheard until the poll interval ends.
        std::lock_guard<std::mutex> hold(sleepMutex);
        stopping.store(true);
    }
    sleeper.notify_one();
    thread.join();
}

void GraphRebuilder::run() {
    while (!stopping.load()) {
        const uint32_t wanted = handed.load(std::memory_order_acquire);
        if (wanted != done.load(std::memory_order_relaxed)) {
            job();
            // Stores the value read before the job, so a hand-off made during it still differs and
            // gets its own pass.
            done.store(wanted, std::memory_order_release);
            continue;
        }
        std::unique_lock<std::mutex> hold(sleepMutex);
        sleeper.wait_for(hold, kPollInterval, [this] { return stopping.load(); });
    }
}

void GraphRebuilder::waitFinished() const {
    while (!finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---- the processor's side

void TarnProcessor::hostAttached() {
    if (rebuilder) return;
    // The lines come first because deferRebuild accepts work as soon as rebuilder is set.
    dryLines = std::make_unique<DryDelayLines>(environment.get(), channelCount, reservedLatency);
    rebuilder = std::make_unique<GraphRebuilder>([this] { runLentRebuild(); });
}

bool TarnProcessor::deferRebuild(int32_t index) {
    if (!inProcess || !rebuilder || graphLent()) return false;
    deferredIndex = index;
    lentLatency = alignedLatency;
    rebuildAsked = true;
    // The audio keeps the graph's latency until the new graph plays, and the
    // bypass stage's delays must not grow for a latency not reserved yet.
    latency.store(alignedLatency);
    return true;
}

void TarnProcessor::runLentRebuild() {
    // The lines retired at the last take-back are no longer read.
    retiredDryLines.reset();
    // lent is still set here, so deferRebuild refuses and the rebuild runs in place on this
    // thread.
    parameterApplied(deferredIndex);
    // The audio thread is still using dryLines, so larger ones wait aside until takeGraphBack
    // swaps them in.
    if (!dryLines->holds(reservedLatency))
        nextDryLines = std::make_unique<DryDelayLines>(environment.get(), channelCount, reservedLatency);
}

bool TarnProcessor::takeGraphBack() {
    if (!rebuilder->finished()) return false;
    lent = false;
    if (nextDryLines) {
        retiredDryLines = std::move(dryLines); // empty before: the builder freed the last ones
        dryLines = std::move(nextDryLines);
    }
    // The graph's nodes still hold the signal of before the hand-off.
    environment->reset(0);
    latency.store(currentLatency());
    return true;
}

void TarnProcessor::reclaimGraph() {
    if (!lent) return;
    rebuilder->waitFinished();
    takeGraphBack();
}

void TarnProcessor::setChannelBuffers(const float* const* inputs, int32_t inputCount, int32_t sampleCount) {
    GenericPluginProcessor::setChannelBuffers(inputs, inputCount, sampleCount);
    hostInputs = inputs;
    hostInputCount = inputs ? inputCount : 0;
    blockClock = environment->clock;
    dryWritten = 0;
}

// upTo is a position in the block, not a count, so repeated calls write only what is missing. With
// 300 samples written, upTo 1200 and a blockSize of 512, the slices are 512 and 388.
void TarnProcessor::keepDryInput(int32_t upTo) {
    // Slices the bypass stage skips still reach the lines.
    while (dryWritten < upTo) {
        const int32_t n = std::min(dryLines->blockSize, upTo - dryWritten);
        for (int32_t c = 0; c < channelCount; ++c)
            dryLines->write(c, c < hostInputCount && hostInputs[c] ? hostInputs[c] + dryWritten : nullptr, n);
        dryWritten += n;
    }
}

void TarnProcessor::playDry(const float** outputs, int32_t count, int32_t n) {
    for (int32_t i = 0; i < count; ++i)
        outputs[i] = i < channelCount ? dryLines->read(i, lentLatency, n) : environment->zeroBlock->data;
}

void TarnProcessor::process(const float* const* inputs, int32_t inputCount, float* const* outputs, int32_t outputCount,
                            int32_t sampleCount, int32_t* flags) {
    if (lent && !takeGraphBack()) {
        playLentBlock(inputs, inputCount, outputs, outputCount, sampleCount, flags);
        return;
    }
    inProcess = true;
    GenericPluginProcessor::process(inputs, inputCount, outputs, outputCount, sampleCount, flags);
    inProcess = false;
    // Written even while nothing is lent, so that the lines already hold the past input when a
    // rebuild starts.
    if (dryLines) keepDryInput(sampleCount);
    if (rebuildAsked) {
        rebuildAsked = false;
        // Set before the hand-off, after which the builder may read it and change the graph at any
        // moment.
        lent = true;
        rebuilder->handOff();
    }
}

void TarnProcessor::playLentBlock(const float* const* inputs, int32_t inputCount, float* const* outputs,
                                  int32_t outputCount, int32_t sampleCount, int32_t* flags) {
    sampleCount = std::max(0, sampleCount);
    samplesSinceTransport += sampleCount;
    // At least 1, or a block size of zero would keep the loop from advancing.
    const int32_t limit = std::max(1, dryLines->blockSize);
    for (int32_t at = 0; at < sampleCount; at += limit) {
        const int32_t n = std::min(limit, sampleCount - at);
        for (int32_t c = 0; c < channelCount; ++c) {
            const float* in = (inputs && c < inputCount && inputs[c]) ? inputs[c] + at : nullptr;
            // Written before the output is, so a channel processed in place keeps its input, and
            // written even when the channel has no output buffer.
            dryLines->write(c, in, n);
            if (c < outputCount && outputs[c])
                std::memcpy(outputs[c] + at, dryLines->read(c, lentLatency, n), static_cast<size_t>(n) * sizeof(float));
        }
        for (int32_t c = channelCount; c < outputCount; ++c)
            if (outputs[c]) std::memset(outputs[c] + at, 0, static_cast<size_t>(n) * sizeof(float));
    }
    if (flags) *flags = 0;
}
