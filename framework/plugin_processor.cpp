/*
 * Runs one plug-in instance's audio: it turns host blocks into slices, renders a signal graph for
 * each slice and crossfades the result with a delayed dry copy for bypass. Control changes arrive
 * through parameterQueue and are applied at the start of process and again after a MIDI event, so
 * the graph sees them between slices. process cuts the host block at MIDI offsets and at
 * maxBlockSize, and the bypass stage decides per slice whether the graph must run or its tail has
 * ended. The stages share the environment, the latency value and the crossfade. initialize must
 * come before the other calls, and setTransport before the process call it describes.
 */
#include "framework/plugin_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

#include "base/files.h"
#include "base/lock.h"
#include "dsp/chl/layout.h"
#include "framework/plugin_parameter.h"

namespace {

constexpr float kTolerance = 1.1920929e-7f; // 2^-23
// About -140 dB relative to full scale; isSilent counts a sample as sound only above this.
constexpr float kSilence = 1e-7f;
constexpr float kCrossfadeMs = 50.0f;

// Per library: the processors made so far and the shared block counter.
int32_t gProcessorCount = 0; // under processorProcessLock
// Used by blockSequenceCounter for as long as gSharedCounter is null.
std::atomic<int32_t> gPrivateCounter{0};
std::atomic<std::atomic<int32_t>*> gSharedCounter{nullptr};

// The host's floating-point mode for the duration of a call: denormals flushed
// and read as zero, round to nearest, every exception masked. The host's
// mode (with its sticky flags) comes back on return.
class FloatModeScope {
public:
    // 0x8000 flushes denormal results, 0x0040 reads denormal operands as zero and 0x1F80 masks the
    // six exceptions. The rounding bits stay 0, which means nearest.
    FloatModeScope() : saved(_mm_getcsr()) { _mm_setcsr(0x8000u | 0x0040u | 0x1F80u); }
    ~FloatModeScope() { _mm_setcsr(saved); }
    FloatModeScope(const FloatModeScope&) = delete;
    FloatModeScope& operator=(const FloatModeScope&) = delete;

private:
    unsigned int saved;
};

// Sets a new target and glides there from where a running ramp is now,
// rather than from the old target.
void glideTo(FloatParameter& p, float value, float ms) {
    // The ramp's state is read before setTarget, which starts a ramp of its own. A ramp from 0 to
    // 1 over 2000 samples that has run 500 stands at 0.25; a new target of 0 over 2000 samples
    // then starts at 0.25 with a step of -0.000125.
    const bool ramping = p.isRamping();
    const float now = p.rampStart + static_cast<float>(p.rampPos) * p.rampStep;
    const float before = p.target;
    p.setTarget(value, ms);
    // An unchanged target leaves the result of setTarget alone, and a length of 0 would divide by
    // zero below.
    if (ramping && p.target != before && p.rampLength > 0) {
        p.rampStart = now;
        p.rampStep = (p.target - now) / static_cast<float>(p.rampLength);
    }
}

// Writes the low byte first whatever the machine's byte order: 0x0102 becomes 02 01 and six zero
// bytes, and -1 becomes eight FF bytes.
void writeInt64(BinaryDataWriter& writer, int64_t value) {
    unsigned char bytes[8];
    const uint64_t u = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(u >> (8 * i));
    writer.writeBytes(bytes, 8);
}

} // namespace

// ---- Channel

void GenericPluginProcessor::Channel::ConnectedSideChainInput::produce(wave::BasicBlock<float>* block, int32_t n,
                                                                       int32_t kind) {
    // The base call runs in both cases; silence is handed on after it, so it replaces what the
    // base delivered.
    wave::Input::produce(block, n, kind);
    if (!processor->sideChainActive() || !processor->sideChainPresent) handOn(environment->zeroBlock);
}

GenericPluginProcessor::Channel::Channel(GenericPluginProcessor* p)
    : mainInput(p->environment.get()),
      sideChainInput(p->environment.get()),
      connectedSideChainInput(p->environment.get(), p) {}

GenericPluginProcessor::Channel::~Channel() = default;

// ---- BypassProcessor

GenericPluginProcessor::BypassProcessor::BypassProcessor(GenericPluginProcessor* p)
    : crossfade(p->environment.get(), 0.0f), processor(p) {
    // A default tail of -2 starts undetermined, so the graph renders even if the input is silent
    // from the first slice. Otherwise the count starts at 0 and silent input skips the graph until
    // sound arrives.
    tailCounter = p->defaultTailLength() == -2 ? -1 : 0;
    updateLatencyDelays();
}

GenericPluginProcessor::BypassProcessor::~BypassProcessor() = default;

// Brings the dry delays in line with the current latency. It runs at the start of each slice, so a
// latency changed between slices is picked up there, and it returns at once while the length is
// unchanged.
void GenericPluginProcessor::BypassProcessor::updateLatencyDelays() {
    GenericPluginProcessor& p = *processor;
    // This kind has no dry signal: delayLength stays 0 and process writes zeros in its place.
    if (p.productKind == 1) return;
    const int32_t wanted = std::max(0, p.latency.load(std::memory_order_relaxed));
    if (wanted == delayLength) return;
    delayLength = wanted;
    if (wanted < 1) return; // the delays stay for a later latency; nothing is freed here
    wave::Environment* env = p.environment.get();
    const int32_t channelsUsed = std::min(p.layoutChannelCount(), kMaxChannels);
    for (int32_t c = 0; c < channelsUsed; ++c) {
        std::unique_ptr<wave::Delay>& d = dryDelays[c];
        // A delay whose ring already holds the new length only starts afresh,
        // so that going back to a smaller latency does not allocate here.
        if (d && d->sizedFor >= wanted)
            d->clear();
        else
            d = std::make_unique<wave::Delay>(env, wanted, true);
        // The ring may be longer than this, so the length in use is set apart from the ring's
        // size.
        d->delay = wanted;
    }
}

// Only makes room: delayLength is not touched, so the latency in use stays the same until
// updateLatencyDelays sees a new one.
void GenericPluginProcessor::BypassProcessor::reserveLatency(int32_t samples) {
    GenericPluginProcessor& p = *processor;
    if (p.productKind == 1 || samples < 1) return;
    wave::Environment* env = p.environment.get();
    const int32_t channelsUsed = std::min(p.layoutChannelCount(), kMaxChannels);
    for (int32_t c = 0; c < channelsUsed; ++c) {
        std::unique_ptr<wave::Delay>& d = dryDelays[c];
        if (!d) {
            d = std::make_unique<wave::Delay>(env, samples, true);
            d->delay = std::min(delayLength, samples);
        } else if (d->sizedFor < samples) {
            // A bigger ring starts empty, as a new latency does.
            const int32_t keep = d->delay;
            d->setMaxDelay(samples);
            d->delay = std::min(keep, samples);
        }
    }
}

void GenericPluginProcessor::BypassProcessor::writeDryDelays(const float* const* in, int32_t channelCount, int32_t n,
                                                             bool skip) {
    GenericPluginProcessor& p = *processor;
    const float* zero = p.environment->zeroBlock->data;
    // A line on a ring shares it with the lines of its channel's graph input,
    // which write it when the graph runs and it did not: it holds its own
    // samples again before a slice gives the ring other samples than its own.
    if (!skip)
        for (size_t c = 0; c < p.channels.size() && c < kMaxChannels; ++c) {
            wave::Delay* d = dryDelays[c].get();
            if (!d || !d->sharedRing) continue;
            const int32_t i = static_cast<int32_t>(c);
            // setChannelBuffers stores a missing input as null while `in` holds the zero block for
            // it, so the zero block is mapped back to null before the two are compared.
            if (i >= channelCount || p.channels[c]->mainInput.data != (in[i] == zero ? nullptr : in[i]))
                d->leaveRingKeepingSamples();
        }
    for (int32_t c = 0; c < channelCount; ++c)
        if (dryDelays[c]) dryDelays[c]->write(in[c], n);
}

// Handles one slice in a fixed order: advance the crossfade, decide whether the graph can be
// skipped, feed the dry delays, render, update the tail count, then write the output. `offset`
// applies to the host's buffers only; processedOutputs point at the start of the slice.
void GenericPluginProcessor::BypassProcessor::process(const float* const* inputs, float* const* outputs,
                                                      int32_t channelCount, int32_t offset, int32_t n, int32_t& flags) {
    GenericPluginProcessor& p = *processor;
    wave::Environment& env = *p.environment;
    updateLatencyDelays();
    env.tick();

    // Set by reset. A pending return from bypass is completed at once, and finishRamp ends a
    // running fade, so the slice starts at the final level.
    if (restart) {
        restart = false;
        tailCounter = p.defaultTailLength() == -2 ? -1 : 0;
        if (rampPending) {
            crossfade.setTarget(0.0f, 0.0f);
            rampPending = false;
        }
        crossfade.finishRamp();
    } else if (rampPending) {
        // Counts down the latency after bypass is switched off. With 1000 samples and slices of
        // 256 the count goes 744, 488, 232, -24, and the fade starts with the fifth slice.
        if (waitSamples > 0) {
            waitSamples -= n;
        } else {
            glideTo(crossfade, 0.0f, kCrossfadeMs);
            rampPending = false;
        }
    }
    const wave::BasicBlock<float>* ramp = crossfade.renderRamp(n);

    const float* zero = env.zeroBlock->data;
    const float* in[kMaxChannels];
    for (int32_t c = 0; c < channelCount; ++c) in[c] = (c < inputCount && inputs[c]) ? inputs[c] + offset : zero;

    const bool atOne = wave::isConstantAt(ramp, 1.0f);
    const bool atZero = wave::isConstantAt(ramp, 0.0f);
    const bool inputSilent = (flags & InputSilent) != 0;
    // A fully dry slice does not need the graph. While a return is pending it must run though
    // nobody hears it yet, so that the processed signal has come through the latency when the fade
    // begins.
    bool skip = atOne && !rampPending;
    if (!skip) {
        if (inputSilent) {
            // The first silent slice after sound fixes how long to go on rendering. A tail of 4800
            // with a latency of 200 gives 5000 samples. With a negative tail only the latency is
            // counted, and without latency the count stays undetermined.
            if (tailCounter == -1) {
                const int32_t tail = p.tailLength();
                const int32_t lat = p.latency.load(std::memory_order_relaxed);
                if (tail >= 0)
                    tailCounter = tail + lat;
                else if (lat > 0)
                    tailCounter = lat;
            }
            // The tail has ended. The silent input stands in for the graph's output, so the code
            // below still has valid pointers to copy or mix.
            if (tailCounter == 0) {
                for (int32_t c = 0; c < channelCount; ++c) processedOutputs[c] = in[c];
                skip = true;
            }
        } else {
            // Sound on the input discards the count; the next silent slice works it out afresh.
            tailCounter = -1;
        }
    }
    // Comes before the first output sample is written, so a host buffer that serves as both input
    // and output still holds the input here.
    if (delayLength > 0) writeDryDelays(in, channelCount, n, skip);
    if (!skip) {
        p.renderBlock(processedOutputs, channelCount, n);
        if (tailCounter >= 0) {
            // After a finite tail the environment must also have settled; until then the count is
            // put back to 1, which gives one more slice and another check. With a negative tail it
            // becomes -2 instead of -1, so the latency is not counted a second time.
            tailCounter = std::max(0, tailCounter - n);
            if (tailCounter == 0) {
                if (p.tailLength() < 0)
                    tailCounter = -2;
                else if (!env.isSettled())
                    tailCounter = 1;
            }
            flags &= ~OutputSilent;
        } else if (inputSilent && p.tailLength() == -1 && env.isSettled() &&
                   p.isSilent(processedOutputs, channelCount, n)) {
            // With a tail of -1 the end is found by listening: the environment has settled and the
            // rendered slice is silent. OutputSilent is kept for this slice, and the next silent
            // one skips the graph.
            tailCounter = 0;
        } else {
            flags &= ~OutputSilent;
        }
    }
    // tick and advance enclose each slice, skipped ones too; the second argument tells the
    // environment which it was.
    env.advance(n, skip ? 1 : 0);

    // Processed signal only. memmove is needed because after a finished tail the source can be the
    // host's input buffer, which may be the output buffer as well.
    if (atZero) {
        for (int32_t c = 0; c < channelCount; ++c) {
            const float* src = processedOutputs[c] ? processedOutputs[c] : zero;
            std::memmove(outputs[c] + offset, src, static_cast<size_t>(n) * sizeof(float));
        }
        return;
    }
    // The dry signal goes into the output first and is then blended in place with the processed
    // one.
    for (int32_t c = 0; c < channelCount; ++c) {
        float* out = outputs[c] + offset;
        if (p.productKind == 1)
            std::fill(out, out + n, 0.0f);
        else if (delayLength > 0 && dryDelays[c])
            dryDelays[c]->read(delayLength, out, n);
        else
            std::memmove(out, in[c], static_cast<size_t>(n) * sizeof(float));
    }
    if (!atOne) {
        const float* r = ramp->data;
        for (int32_t c = 0; c < channelCount; ++c) {
            float* out = outputs[c] + offset;
            const float* wet = processedOutputs[c] ? processedOutputs[c] : zero;
            // At r = 0.25 a wet sample of 0.8 and a dry one of 0.4 give 0.8 + 0.25 * (0.4 - 0.8) =
            // 0.7.
            for (int32_t i = 0; i < n; ++i) out[i] = wet[i] + r[i] * (out[i] - wet[i]);
        }
    } else if (delayLength > 0) {
        // Fully bypassed with latency, the delays can still give out sound after the input has
        // gone silent, so the samples written decide about OutputSilent.
        for (int32_t c = 0; c < channelCount; ++c) {
            const float* out = outputs[c] + offset;
            for (int32_t i = 0; i < n; ++i)
                if (std::fabs(out[i]) > kTolerance) {
                    flags &= ~OutputSilent;
                    break;
                }
        }
    }
}

// ---- GenericPluginProcessor

GenericPluginProcessor::GenericPluginProcessor(int32_t layout) : GenericPluginBase(&parameters, layout) {
    // -1 marks a free slot; setTransport looks for it.
    for (auto& s : positionStamps) s.store(-1, std::memory_order_relaxed);
}

GenericPluginProcessor::~GenericPluginProcessor() {
    // Everything that lives in the environment goes before it.
    if (environment) environment->beginShutdown();
    // Explicit because members are destroyed in reverse order of declaration, and environment is
    // declared after channels and bypassProcessor: it would go before the objects that use it.
    channels.clear();
    bypassProcessor.reset();
    midiDecoder.reset();
    eventReceiver.reset();
    environment.reset();
}

std::atomic<int32_t>& GenericPluginProcessor::blockSequenceCounter() {
    std::atomic<int32_t>* shared = gSharedCounter.load(std::memory_order_acquire);
    return shared ? *shared : gPrivateCounter;
}

int32_t GenericPluginProcessor::layoutChannelCount() const {
    return chl::channelCount(static_cast<chl::Layout>(channelLayout));
}

void GenericPluginProcessor::initialize() {
    ScopedLock guard(processorProcessLock());
    // The count only grows, so this block runs once per loaded library, for the first processor.
    if (gProcessorCount++ == 0) {
        if (!gSharedCounter.load()) {
            // 32 bytes, the first int32 the counter; never unmapped.
            void* block = createProcessSharedMemory("MarrowickProcess2", 32);
            if (block) gSharedCounter.store(reinterpret_cast<std::atomic<int32_t>*>(block), std::memory_order_release);
        }
        initializeProcessWide();
    }
    // Must exist before the bypass processor, whose crossfade and delays are built on it.
    environment = std::make_unique<wave::Environment>();
    environment->sampleRateChanged.addHandler(
        new NotifyEvent::HandlerImpl<GenericPluginProcessor>(this, &GenericPluginProcessor::sampleRateHandler));
    controllerMapping = std::make_unique<ControllerMapping>();
    // Made before the decoder, which is given a plain pointer to it; the destructor drops them in
    // the opposite order.
    eventReceiver = createEventReceiver();
    midiDecoder = std::make_unique<MidiDecoder>(eventReceiver.get());
    bypassProcessor = std::make_unique<BypassProcessor>(this);
    audioSources.resize(static_cast<size_t>(std::max(0, audioSourceCount)), nullptr);
    // Two channels with two sources each and one global source make 5 slots. Slots start null, and
    // writeDisplayData writes placeholder values for those still null.
    levelSources.resize(
        static_cast<size_t>(std::max(0, layoutChannelCount() * levelSourcesPerChannel + globalLevelSourceCount)),
        nullptr);
    spectrumSources.resize(static_cast<size_t>(std::max(0, spectrumSourceCount)), nullptr);
    if (flags & MidiToEditor) midiOutQueue = std::make_unique<MidiOutQueue>();
}

int GenericPluginProcessor::sampleRateHandler(void*, int, int) {
    sampleRateChanged();
    return 0;
}

void GenericPluginProcessor::sampleRateChanged() {
    for (auto& c : channels) c->sampleRateChanged();
}

std::unique_ptr<AbstractMusicEventReceiver> GenericPluginProcessor::createEventReceiver() {
    auto receiver = std::make_unique<DefaultEventReceiver>(this);
    receiver->setReceiver(std::make_unique<DefaultChannelEventReceiver>(this));
    return receiver;
}

void GenericPluginProcessor::setParameter(int index, float value, int flagsIn) {
    // Runs before the push, so the hook sees the change before the audio thread can apply it.
    parameterChanging(index, value, flagsIn);
    parameterQueue.pushParameterChange(index, value); // a full queue drops the change
    // Bit 0 of the flags keeps the change from being reported to the adapter.
    if ((flagsIn & 1) == 0 && processorAdapter) processorAdapter->processorParameterChanged(index);
}

void GenericPluginProcessor::setTransport(float newTempo, double hostBeat, int64_t, int32_t transportFlags) {
    if (std::fabs(newTempo) <= kTolerance) newTempo = 120.0f;
    const bool nowPlaying = (transportFlags & 1) != 0;
    // The host's position is taken while it plays or when it has moved. Otherwise the beat runs on
    // by itself from the samples processed since the last call.
    if (std::fabs(hostBeat - static_cast<double>(lastHostBeatPosition)) > kTolerance || nowPlaying) {
        beatPosition = hostBeat;
        // Called on the change from stopped to playing only. beatPosition is already the new one,
        // but tempo and playing still hold their earlier values.
        if (nowPlaying && !playing) playbackStarted();
    } else {
        const double rate = environment ? environment->sampleRate : 44100.0;
        // 22050 samples at 120 beats per minute and 44100 Hz add one beat.
        beatPosition += static_cast<double>(samplesSinceTransport) * newTempo / (60.0 * rate);
        const double turns = beatPosition / 256.0;
        // Keeps the position from 0 up to 256: 257.5 becomes 1.5, and through floor -1 becomes
        // 255.
        beatPosition = (turns - std::floor(turns)) * 256.0;
    }
    // fetch_add returns the old value, so 1 is added to get the number of this block.
    const int32_t sequence = blockSequenceCounter().fetch_add(1) + 1;
    if (nowPlaying) {
        // The block number fills the upper half: number 5 gives 0x00000005FFFFFFFE. The lower half
        // ends in E, so a stamp can never equal the -1 of a free slot. The unsigned casts keep a
        // negative number from spreading its sign.
        const int64_t stamp =
            static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(sequence)) << 32) | 0xFFFFFFFEull);
        // Takes the first free slot; if none is free the stamp is not stored.
        for (auto& s : positionStamps)
            if (s.load(std::memory_order_relaxed) == -1) {
                s.store(stamp, std::memory_order_relaxed);
                break;
            }
    } else {
        for (auto& s : positionStamps) s.store(-1, std::memory_order_relaxed);
    }
    tempo.store(newTempo, std::memory_order_relaxed);
    lastHostBeatPosition = static_cast<float>(hostBeat);
    playing = nowPlaying;
    transportChanged_ = true;
    samplesSinceTransport = 0;
}

void GenericPluginProcessor::setBypass(bool on, int32_t source) {
    // The two sources are kept apart and combined by "or": switching one off changes nothing while
    // the other is on.
    if (source < 0 || source > 1 || bypassRequests[source] == on) return;
    bypassRequests[source] = on;
    const bool combined = bypassRequests[0] || bypassRequests[1];
    BypassProcessor& b = *bypassProcessor;
    if (combined == b.bypassed) return;
    const int32_t lat = latency.load(std::memory_order_relaxed);
    b.waitSamples = lat;
    // Until the wait ends the crossfade stays where it is, so the dry signal covers the gap.
    // BypassProcessor::process starts the fade.
    if (!combined && lat > 0) {
        // The processed signal arrives `latency` samples late: wait for it.
        b.rampPending = true;
        b.bypassed = false;
    } else {
        b.bypassed = combined;
        b.rampPending = false;
        // Switching back in the middle of a fade turns round at the current level, without a jump.
        glideTo(b.crossfade, combined ? 1.0f : 0.0f, kCrossfadeMs);
    }
    // The graph does not run while fully bypassed, so what it holds may date from before the
    // bypass.
    if (!combined && !graphLent()) environment->reset(0);
}

void GenericPluginProcessor::applyQueuedChanges() {
    UpdatedObject::UpdateLock hold(forwarders);
    // The queue never holds more than its maximum: this pops all that was
    // there, and cannot be kept here by threads that push without pause.
    ParameterChange change;
    // graphLent is asked before pop, so a change that must wait stays in the queue and keeps its
    // place.
    for (int32_t i = 0; i < parameterQueue.maximumNodes() && !graphLent() && parameterQueue.pop(change); ++i) {
        // Negative indices are commands: -1 comes from markAllChanged and -2 from markReset. A
        // parameter index beyond the count is popped and dropped.
        if (change.index >= 0) {
            if (change.index >= parameterCount()) continue;
            parameter(change.index)->notifyListeners(change.value);
            parameterApplied(change.index);
        } else if (environment && change.index == -1) {
            environment->reset(2);
        } else if (environment && change.index == -2) {
            environment->reset(0);
        }
    }
}

void GenericPluginProcessor::parameterApplied(int32_t index) {
    for (auto& c : channels) c->parameterApplied(index);
    if (midiStateParameter && index == midiStateParameter->index) {
        midiState = static_cast<int32_t>(midiStateParameter->value());
        if (midiState == MidiDisabled) noteOff(0, 1.0f);
    }
    // Goes in as source 1, so the parameter cannot cancel the host's own bypass. The pointer is
    // null until initialize has made the stage.
    if (bypassParameter && index == bypassParameter->index && bypassProcessor)
        setBypass(static_cast<int32_t>(bypassParameter->value()) != 0, 1);
}

void GenericPluginProcessor::reset() {
    environment->reset(0);
    // Only a request: the next slice finishes the fade and restarts the tail count.
    bypassProcessor->restart = true;
    bypassProcessor->updateLatencyDelays();
    beatPosition = 0.0;
    samplesSinceTransport = 0;
    if (changeNesting.load() == 0) applyQueuedChanges();
}

void GenericPluginProcessor::setChannelBuffers(const float* const* inputs, int32_t inputCount, int32_t n) {
    if (productKind == 1) return;
    const int32_t layoutChannels = layoutChannelCount();
    const bool sideChain = sideChainActive();
    for (size_t i = 0; i < channels.size(); ++i) {
        Channel* ch = channels[i].get();
        const int32_t c = static_cast<int32_t>(i);
        const float* main = (c < inputCount && inputs) ? inputs[c] : nullptr;
        // Side-chain inputs follow the main ones: with two layout channels, channel 0 reads input
        // 2 and channel 1 input 3. Without a side chain the index is the channel's own, so
        // sideChainInput gets the main signal while connectedSideChainInput still delivers
        // silence.
        const int32_t s = sideChain ? layoutChannels + c : c;
        const float* side = (s < inputCount && inputs) ? inputs[s] : nullptr;
        ch->mainInput.data = main;
        ch->sideChainInput.data = side;
        ch->connectedSideChainInput.data = side;
        // Counts the whole host block; the slices use it up between them.
        ch->mainInput.remaining = ch->sideChainInput.remaining = ch->connectedSideChainInput.remaining = n;
    }
}

bool GenericPluginProcessor::isSilent(const float* const* buffers, int32_t channelCount, int32_t n) {
    for (int32_t c = 0; c < channelCount; ++c) {
        const float* b = buffers[c];
        // A null buffer counts as silent, as it does when the output is written.
        if (!b) continue;
        for (int32_t i = 0; i < n; ++i)
            if (std::fabs(b[i]) > kSilence) return false;
    }
    return true;
}

// Hands out pointers to the graph's blocks and copies nothing. Null means silence, for a channel
// without an output; a channel beyond those the product made gets the zero block.
void GenericPluginProcessor::renderBlock(const float** outputs, int32_t channelCount, int32_t n) {
    for (int32_t c = 0; c < channelCount; ++c) {
        if (c < static_cast<int32_t>(channels.size())) {
            wave::Producer* out = channels[static_cast<size_t>(c)]->output;
            outputs[c] = out ? out->pull(n)->data : nullptr;
        } else {
            outputs[c] = environment->zeroBlock->data;
        }
    }
}

void GenericPluginProcessor::process(const float* const* inputs, int32_t inputCount, float* const* outputs,
                                     int32_t channelCount, int32_t sampleCount, int32_t* flags) {
    FloatModeScope floatMode;
    sampleCount = std::max(0, sampleCount);
    // Collected for the next setTransport, which moves the beat on by this amount when the host's
    // position stands still.
    samplesSinceTransport += sampleCount;
    lastController = -1;
    if (changeNesting.load() == 0) applyQueuedChanges();
    // The hook runs once per setTransport, after the queued changes and before the first slice.
    if (transportChanged_) {
        transportChanged(tempo.load(std::memory_order_relaxed), beatPosition);
        transportChanged_ = false;
    }
    // Output channels beyond this count are not written.
    channelCount = std::min({channelCount, static_cast<int32_t>(channels.size()), kMaxChannels});
    int32_t limit = maxBlockSize();
    setChannelBuffers(inputs, inputCount, sampleCount);
    // Slices only ever clear OutputSilent, so it survives if no slice made sound. If the input is
    // not marked silent it is not set at all.
    int32_t sliceFlags = (flags && (*flags & InputSilent)) ? (InputSilent | OutputSilent) : 0;
    bypassProcessor->inputCount = inputs ? inputCount : 0;

    LockFreeQueue<MidiEvent>* queue = midiInputQueue(&midiInputQueue_);
    bool midiHandled = false;
    const auto decode = [&](const MidiEvent& e) {
        // The editor's copy was queued by whoever delivered the message.
        midiDecoder->receive(e.data[0], e.data[1], e.data[2]);
        midiHandled = true;
    };
    MidiEvent event;
    bool pending = false;
    int32_t position = 0;
    while (position < sampleCount) {
        if (!pending && queue) pending = queue->pop(event);
        // Late events take effect at the current position, later ones at the end of the block.
        // With 512 samples, a limit of 256 and events at 100, 90 and 600, the slices are 0-100,
        // 100-356 and 356-512; the second event is decoded at 100 without a slice of its own.
        const int32_t end = pending ? std::clamp(event.offset, position, sampleCount) : sampleCount;
        while (position < end) {
            // A limit below 1 is raised to 1, so the loop always moves on.
            const int32_t n = std::min(std::max(limit, 1), end - position);
            bypassProcessor->process(inputs, outputs, channelCount, position, n, sliceFlags);
            position += n;
        }
        if (pending) {
            pending = false;
            decode(event);
            // A controller may have moved parameters.
            if (changeNesting.load() == 0) applyQueuedChanges();
            // Asked again because the event or the changes just applied may have altered it.
            limit = maxBlockSize();
        }
    }
    // Messages still queued, as in a call with 0 samples, are decoded next. Parameter changes they
    // cause wait in the queue for a later call.
    if (flags) *flags = sliceFlags;
    while (queue && queue->pop(event)) decode(event);
    // At most one report per call, however many messages were decoded.
    if (midiHandled && processorAdapter) processorAdapter->midiControllerReceived(lastController);
}

void GenericPluginProcessor::writeDisplayData(BinaryDataWriter& writer) {
    // The locks are held from before the first byte until the last, so the counts written for a
    // source match the data that follows them.
    for (IAudioSource* s : audioSources)
        if (s) s->lock();
    for (SpectrumSource* s : spectrumSources)
        if (s) s->lock();
    for (IAudioSource* s : audioSources) {
        // Three zeros are the header of an empty source, so the reader keeps its place.
        if (!s) {
            for (int i = 0; i < 3; ++i) writer.writeInt32(0);
            continue;
        }
        const int32_t channelsIn = s->channelCount();
        const int32_t blocks = s->blockCount();
        const int32_t length = s->blockLength();
        writer.writeInt32(channelsIn);
        writer.writeInt32(blocks);
        writer.writeInt32(length);
        for (int32_t b = 0; b < blocks; ++b)
            for (int32_t c = 0; c < channelsIn; ++c) {
                // A missing block is written as zeros, because its length has already been
                // announced.
                const float* data = s->block(b, c);
                for (int32_t i = 0; i < length; ++i) writer.writeFloat(data ? data[i] : 0.0f);
            }
    }
    for (ILevelSource* s : levelSources) {
        // Each slot takes five floats and one integer, with or without a source, so its size is
        // fixed.
        for (int32_t info = 0; info < 5; ++info) writer.writeFloat(s ? s->level(info) : -180.0f);
        writer.writeInt32(s ? static_cast<int32_t>(s->detection()) : ILevelSource::Highest);
    }
    for (SpectrumSource* s : spectrumSources) {
        writer.writeInt32(s ? s->counter() : 0);
        // A source without data announces length 0 and no values follow.
        const int32_t n = s && s->data() ? s->size() : 0;
        writer.writeInt32(n);
        for (int32_t i = 0; i < n; ++i) writer.writeFloat(s->data()[i]);
    }
    writer.writeFloat(tempo.load(std::memory_order_relaxed));
    for (auto& stamp : positionStamps) writeInt64(writer, stamp.load(std::memory_order_relaxed));
    if (midiOutQueue) {
        MidiEvent e;
        // Each message is a 1 followed by its three bytes, and a single 0 ends the list: two
        // messages take 9 bytes. Without a queue not even the 0 is written, so the reader must
        // know whether this section exists.
        while (midiOutQueue->pop(e)) {
            const unsigned char bytes[4] = {1, e.data[0], e.data[1], e.data[2]};
            writer.writeBytes(bytes, 4);
        }
        const unsigned char end = 0;
        writer.writeBytes(&end, 1);
    }
    for (SpectrumSource* s : spectrumSources)
        if (s) s->unlock();
    for (IAudioSource* s : audioSources)
        if (s) s->unlock();
}
