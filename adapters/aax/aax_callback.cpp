// The real-time callback: runs on the host's audio thread, takes no lock and
// allocates nothing (fixed-size pointer arrays, pre-allocated queues).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "adapters/aax/aax_layouts.h"
#include "adapters/aax/aax_plugin_adapter.h"
#include "dsp/chl/layout.h"
#include "framework/plugin_parameter.h"

// Entry point for the host, which passes an array of context pointers running from first up to but
// not including end. One call can serve several plug-in instances, so the adapter is looked up
// anew for each context and no state is carried from one to the next.
void AaxPluginAdapter::algorithmProcess(AaxAlgorithmContext* const* first, const void* end) {
    for (AaxAlgorithmContext* const* it = first; static_cast<const void*>(it) < end; ++it) {
        AaxAlgorithmContext* context = *it;
        if (!context || !context->fields[kAaxFieldInstance]) continue;
        AaxPluginAdapter* adapter = nullptr;
        // The instance field points at storage that holds the adapter's address, not at the
        // adapter itself. Copying the bytes out avoids assuming anything about that storage's type
        // or alignment.
        std::memcpy(&adapter, context->fields[kAaxFieldInstance], sizeof adapter);
        if (!adapter || !adapter->processor) continue;
        // Marks this thread as inside the callback while processContext runs. Afterwards the
        // default id is stored, which matches no running thread.
        adapter->callbackThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        adapter->processContext(*context);
        adapter->callbackThread.store(std::thread::id(), std::memory_order_relaxed);
    }
}

namespace {

// The cast is unchecked, so the caller must name the type that belongs to the index. A field can
// be null, and the callers test for that before they read.
template <typename T>
T* field(AaxAlgorithmContext& context, int32_t index) {
    return static_cast<T*>(context.fields[index]);
}

} // namespace

// Bypass, sample rate, MIDI, transport and reset go to the processor before anything is rendered,
// so the block in step 7 already runs with them. The early returns in steps 6 and 7 skip rendering
// and meters, but the control data has been passed on by then.
void AaxPluginAdapter::processContext(AaxAlgorithmContext& context) {
    GenericPluginProcessor& p = *processor;
    wave::Environment* environment = p.environment.get();

    // 1. Master bypass.
    const int32_t* bypass = field<int32_t>(context, kAaxFieldBypass);
    // A missing bypass field counts as not bypassed.
    p.setBypass(bypass && *bypass != 0, 0);

    // 2. Sample rate: the processor's half here, the plug-in's half (display
    // rings that readers use) on the plug-in's own thread.
    if (const float* rate = field<float>(context, kAaxFieldSampleRate); rate && environment) {
        // The tolerance is float epsilon. Near 44100 neighbouring floats lie about 0.004 apart, so
        // a real change of rate passes this test and an equal rate does not repeat the work.
        if (std::abs(*rate - environment->sampleRate) > 1.1920929e-7f) {
            p.setSampleRate(*rate);
            // The rate is stored before the message is posted, so whoever handles the message can
            // already read the new value.
            postedSampleRate.store(*rate);
            if (rateQueue) rateQueue->post(1, 0);
        }
    }

    // 3. MIDI.
    if (auto* node = field<IAaxMidiNode>(context, kAaxFieldMidiInput)) {
        if (const AaxMidiStream* stream = node->nodeBuffer(); stream && stream->packets) {
            const AbstractPluginParameter* state = p.midiStateParameter;
            // Events reach the processor's input queue when there is no MIDI state parameter or
            // its value rounds to 0. The output queue below gets them in either case.
            const bool receive = !state || std::round(state->value()) == 0.0f;
            for (uint32_t k = 0; k < stream->packetCount; ++k) {
                const AaxMidiPacket& packet = stream->packets[k];
                if (packet.length == 0) continue;
                // An event holds three bytes: a shorter packet is filled up with zeros, and bytes
                // after the third are not copied.
                MidiEvent event{};
                event.data[0] = packet.data[0];
                event.data[1] = packet.length >= 2 ? packet.data[1] : 0;
                event.data[2] = packet.length >= 3 ? packet.data[2] : 0;
                event.offset = static_cast<int32_t>(packet.timestamp);
                if (receive) p.midiInputQueue_.pushMidiEvent(event);
                if (p.midiOutQueue) p.midiOutQueue->pushMidiEvent(event);
            }
        }
    }

    // 4. Transport.
    IAaxTransport* hostTransport = nullptr;
    if (auto* node = field<IAaxMidiNode>(context, kAaxFieldTransport)) hostTransport = node->transport();
    // The transport from the context's own node is preferred; the adapter's stored one is the
    // fallback.
    if (!hostTransport) hostTransport = transport;
    // These values reach the processor as they stand when no transport is found: 120 for the
    // tempo, position 0 and stopped.
    double tempo = 120.0;
    float position = 0.0f;
    int64_t location = 0;
    bool playing = false;
    if (hostTransport) {
        hostTransport->getCurrentNativeSampleLocation(location);
        hostTransport->getCurrentTempo(tempo);
        int32_t numerator = 4, denominator = 4;
        hostTransport->getCurrentMeter(numerator, denominator);
        int32_t bars = 1, beats = 1;
        int64_t ticks = 0;
        hostTransport->getBarBeatPosition(bars, beats, ticks, location);
        uint32_t perQuarter = 0, perBeat = 0;
        hostTransport->getTicksPerQuarter(perQuarter);
        hostTransport->getCurrentTicksPerBeat(perBeat);
        hostTransport->isTransportPlaying(playing);
        // All three are divisors below, so a meter or tick count the host did not fill in leaves
        // the position at 0.
        if (denominator >= 1 && perQuarter != 0 && perBeat != 0) {
            const float t1 = static_cast<float>(perQuarter), t2 = static_cast<float>(perBeat);
            // Bars and beats count from 1. The inner sum is in quarter notes, and the last factor
            // turns it into the host's beats. Bar 2, beat 4, tick 0 in 6/8 gives (1 * 6 + 3) * 0.5
            // = 4.5 quarters; with half as many ticks per beat as per quarter, the position
            // becomes 9.
            position = ((static_cast<float>(bars - 1) * static_cast<float>(numerator) + static_cast<float>(beats - 1)) *
                            (4.0f / static_cast<float>(denominator)) +
                        static_cast<float>(ticks) / t1) *
                       (t1 / t2);
        }
    }
    p.setTransport(static_cast<float>(tempo), position, location, playing ? 1 : 0);

    // 5. Reset request.
    if (int32_t* reset = field<int32_t>(context, kAaxFieldReset); reset && *reset != 0) {
        // The flag is cleared after the reset, so one request from the host causes one reset.
        p.reset();
        *reset = 0;
    }

    // 6. Channel mapping.
    const int32_t* lengthField = field<int32_t>(context, kAaxFieldBufferLength);
    float* const* inputs = field<float* const>(context, kAaxFieldInputs);
    float* const* outputs = field<float* const>(context, kAaxFieldOutputs);
    const int32_t length = lengthField ? *lengthField : 0;
    const int32_t layout = p.channelLayout;
    // Limited to kMaxChannels because the pointer arrays below have a fixed size. The input array
    // is twice as long to hold the main channels followed by the side chain.
    const int32_t channels = std::min(aaxLayoutChannels(layout), static_cast<int32_t>(chl::kMaxChannels));
    if (length <= 0 || channels == 0 || !outputs) return;

    uint32_t inputFormat = kAaxNoStemFormat;
    if (controller) controller->getInputStemFormat(inputFormat);
    const int32_t hostLayout = aaxLayoutFromStemFormat(inputFormat);
    // Without input buffers the count is 0, which makes the clamp further down yield -1 and sends
    // each channel to silence.
    const int32_t hostChannels = inputs ? aaxLayoutChannels(hostLayout) : 0;
    const bool instrument = p.productKind == 1;
    const int32_t maxBlock = environment ? environment->maxBlockSize() : 256;
    // Channels the host does not supply read silence.
    const float* silence = environment && environment->zeroBlock ? environment->zeroBlock->data : nullptr;

    const float* in[2 * chl::kMaxChannels] = {};
    float* out[chl::kMaxChannels] = {};
    bool fromHost[2 * chl::kMaxChannels] = {};
    // An instrument has no main inputs, so its side-chain channels start at index 0 of the input
    // array.
    int32_t inputCount = instrument ? 0 : channels;
    bool readsSilence = false;
    const int32_t* order = kAaxLayouts[layout].hostOrder;
    for (int32_t j = 0; j < channels; ++j) {
        out[j] = outputs[order[j]];
        if (instrument) continue;
        int32_t i = -1;
        if (hostLayout >= 0)
            i = hostLayout == layout ? order[j]
                                     : chl::mapChannel(hostLayout, layout, j, kAaxLayouts[hostLayout].hostOrder);
        // A mapped index beyond the host's last channel falls back to that last channel: with one
        // host channel, index 1 becomes 0. With no host channels the result is -1, meaning
        // silence.
        i = std::min(i, hostChannels - 1);
        if (i >= 0) {
            in[j] = inputs[i];
            fromHost[j] = true;
        } else {
            in[j] = silence;
            readsSilence = true;
        }
    }
    if ((p.flags & GenericPluginInfo::SideChainInput) && p.sideChainEnabled) {
        const int32_t* sideChain = field<int32_t>(context, kAaxFieldSideChain);
        const int32_t s = sideChain ? *sideChain : -1;
        p.sideChainPresent = instrument || s >= channels;
        const bool usable = inputs && s >= 0;
        for (int32_t j = 0; j < channels; ++j) {
            // The side chain is a single host channel, so the same pointer is handed to each of
            // the side-chain inputs.
            in[inputCount + j] = usable ? inputs[s] : silence;
            fromHost[inputCount + j] = usable;
            readsSilence = readsSilence || !usable;
        }
        inputCount += channels;
    }

    // The silence block holds one maximum block; so does every piece that
    // reads it.
    int32_t piece = length;
    if (hostChannels < channels || readsSilence) piece = std::min(length, maxBlock);
    if (readsSilence && !silence) return;

    // 7. Render.
    for (int32_t remaining = length; remaining > 0; remaining -= piece) {
        // The last piece may be shorter: 600 samples with a piece of 256 render as 256, 256 and
        // 88.
        const int32_t n = std::min(piece, remaining);
        p.process(in, inputCount, out, channels, n, nullptr);
        // Only pointers into host buffers move on. The silence pointer stays at the start of its
        // block, so each piece reads the same zeros again.
        for (int32_t k = 0; k < inputCount; ++k)
            if (fromHost[k]) in[k] += piece;
        for (int32_t j = 0; j < channels; ++j) out[j] += piece;
    }

    // 8. Meters.
    float* const* meters = field<float* const>(context, kAaxFieldMeters);
    int32_t m = 0;
    // Kinds without a source are skipped and m does not advance, so the meters in use are packed:
    // if kind 0 is unset, kind 1 is written to the first host meter.
    for (int32_t kind = 0; kind < 3; ++kind) {
        int32_t s = p.hostMeters[kind];
        if (s < 0) continue;
        const auto sourceLevel = [&](int32_t index) {
            ILevelSource* source = index >= 0 && index < static_cast<int32_t>(p.levelSources.size())
                                       ? p.levelSources[static_cast<size_t>(index)]
                                       : nullptr;
            return source ? source->level(ILevelSource::Level) : -200.0f;
        };
        float level = sourceLevel(s);
        // Sources from globalLevelSourceCount onwards repeat per channel at a fixed stride. With 2
        // global sources, 3 per channel and s = 3, a stereo layout combines sources 3 and 6. Kind
        // 0 keeps the lowest level, the other kinds the highest.
        if (s >= p.globalLevelSourceCount) {
            for (int32_t c = 1; c < channels; ++c) {
                s += p.levelSourcesPerChannel;
                const float other = sourceLevel(s);
                level = kind == 0 ? std::min(level, other) : std::max(level, other);
            }
        }
        // The factor is ln(10) / 20, so this equals 10^(level / 20): -20 gives 0.1. Kind 0 is
        // written inverted, as 0.9 in that case.
        const auto linear = static_cast<float>(std::exp(static_cast<double>(level) * 0.1151292546497023));
        if (meters && meters[m]) *meters[m] = kind == 0 ? 1.0f - linear : linear;
        ++m;
    }
}
