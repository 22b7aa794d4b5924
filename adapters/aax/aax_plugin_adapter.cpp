/*
 * Builds one plug-in instance for the host and keeps its parameters in step with the host's.
 * EffectInit comes first: it picks the layout, creates the plug-in and the processor, mirrors the
 * parameters and publishes the instance. A parameter then exists in the plug-in, in the host
 * mirror and, for the indices it has, in the processor, tied together by its index written as a
 * decimal id. Host changes arrive through UpdateParameterNormalizedValue, and plug-in changes
 * leave through setParameterFromPlugin and updateHostValue. Most entry points test the plugin
 * pointer, since it is empty until EffectInit has got that far.
 */
#include "adapters/aax/aax_plugin_adapter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "adapters/aax/aax_delegates.h"
#include "adapters/aax/aax_layouts.h"
#include "adapters/aax/aax_product.h"
#include "framework/plugin_parameter.h"

namespace {

// The posted sample-rate change.
constexpr int32_t kAsyncSampleRate = 1;

std::string idOf(int32_t index) { return std::to_string(index); }

} // namespace

// The whole string must be a number: "12" gives 12, while "12a" and "MasterBypassID" give -1. That
// is how the master bypass stays apart from the plug-in's own parameters. Callers still have to
// check the result against parameterCount.
int32_t aaxParameterIndex(const char* parameterId) {
    if (!parameterId || !*parameterId) return -1;
    char* end = nullptr;
    const long value = std::strtol(parameterId, &end, 10);
    if (end == parameterId || *end != '\0' || value < 0 || value > 0x7FFFFFFFL) return -1;
    return static_cast<int32_t>(value);
}

IAaxEffectParameters* AaxPluginAdapter::create() { return new AaxPluginAdapter(); }

AaxPluginAdapter::AaxPluginAdapter() = default;

AaxPluginAdapter::~AaxPluginAdapter() {
    // No posted rate change may reach a plug-in that is going.
    if (rateQueue) rateQueue->received.setHandler(new NotifyEvent::HandlerImplFunc([](void*) {}));
    rateQueue.reset();
}

void AaxPluginAdapter::checkNotAudioThread(const char* entryPoint) const {
    // Only equality with the caller's own id matters and no other data depends on the value read,
    // so relaxed order is enough. A match is reported, but the call still goes on.
    if (callbackThread.load(std::memory_order_relaxed) == std::this_thread::get_id())
        threadcheck::report(entryPoint, "host's non-audio threads");
}

AaxResult AaxPluginAdapter::EffectInit() {
    if (!mainThread.isCurrent()) threadcheck::report("EffectInit", "main thread");
    // A second initialisation would replace the processor under the audio
    // thread.
    if (plugin) return kAaxErrorInvalidInternalData;
    if (!controller) return kAaxErrorNullObject;
    // Starting from the marker means that a getter which leaves its argument alone ends in the
    // unsupported-format error below, not in a random layout.
    uint32_t inputFormat = kAaxNoStemFormat, outputFormat = kAaxNoStemFormat;
    controller->getInputStemFormat(inputFormat);
    controller->getOutputStemFormat(outputFormat);
    const int32_t layout = aaxLayoutFromStemFormat(outputFormat);
    // Neither the plug-in nor the processor can be built for a layout the
    // table does not have.
    if (layout < 0) return kAaxErrorUnsupportedStemFormat;
    layoutIndex = layout;

    const AaxProduct& product = aaxProduct();
    plugin = product.createPlugin(layout);
    // Set before the processor is made from the plug-in and before initialize(), so the plug-in
    // can already reach its adapter during both.
    plugin->adapter = this;
    processor = product.createProcessor(*plugin, layout);
    UnifiedPluginAdapter::initialize();

    float rate = 0.0f;
    // Without a usable rate from the host, both objects keep the one they were built with.
    if (controller->getSampleRate(rate) == kAaxSuccess && rate > 0.0f) {
        plugin->setSampleRate(rate);
        processor->setSampleRate(rate);
    }

    rateQueue.reset(AsyncEventQueue::create());
    if (rateQueue) {
        AsyncEventQueue* queue = rateQueue.get();
        // The handler holds bare pointers to this adapter and to the queue, which is why the
        // destructor swaps it for an empty one before releasing the queue.
        queue->received.setHandler(new NotifyEvent::HandlerImplFunc([this, queue](void*) {
            if (queue->code == kAsyncSampleRate) applyPostedSampleRate();
        }));
    }

    // Requested only now that the plug-in exists, because NotificationReceived drops whatever
    // comes before that.
    for (const char* type : {"AXtn", "AXtp", "AXip", "AXsp"}) {
        const char text[5] = {type[0], type[1], type[2], type[3], '\0'};
        controller->requestNotification(aaxFourCC(text), this);
    }

    auto bypass = std::make_unique<AaxParameter<bool>>(kMasterBypassId, "Master Bypass", false,
                                                       new AaxBinaryTaperDelegate<bool>(),
                                                       new AaxBinaryDisplayDelegate<bool>("bypass", "on"), true);
    bypass->numberOfSteps = 2;
    bypass->type = kAaxParameterDiscrete;
    addParameter(std::move(bypass));
    // Ties the bypass parameter to its own context field, which is how its value reaches the
    // processing callback.
    registerPacket(kMasterBypassId, kAaxFieldBypass);

    for (int32_t i = 0; i < plugin->parameterCount(); ++i) {
        AbstractPluginParameter* p = plugin->parameter(i);
        const float low = p->minimum(), high = p->maximum();
        std::unique_ptr<AaxParameterBase> mirror;
        if (p->kind == AbstractPluginParameter::Stepped) {
            // The host mirror of a stepped parameter counts from 0, whatever the plug-in's minimum
            // is. For a range of 1 to 5 at value 3, top is 4, the starting state is 2 and the
            // number of steps is 5.
            const auto top = static_cast<int32_t>(std::trunc(high - low));
            auto q = std::make_unique<AaxParameter<int32_t>>(
                idOf(i), p->name, static_cast<int32_t>(std::trunc(p->value() - low)),
                new AaxStateTaperDelegate<int32_t>(0, top), new ParamDisplayDelegate<int32_t>(p), p->automatable != 0);
            q->numberOfSteps = static_cast<int32_t>(std::trunc(high + 1.0f - low));
            q->type = kAaxParameterDiscrete;
            mirror = std::move(q);
        } else {
            auto q =
                std::make_unique<AaxParameter<float>>(idOf(i), p->name, p->value(), new ParamTaperDelegate<float>(p),
                                                      new ParamDisplayDelegate<float>(p), p->automatable != 0);
            q->numberOfSteps = 720;
            q->type = kAaxParameterContinuous;
            mirror = std::move(q);
        }
        addParameter(std::move(mirror));
    }

    AaxPluginAdapter* self = this;
    // The payload is the adapter's address itself, not a copy of the object, so the field is good
    // only while this instance lives.
    controller->postPacket(kAaxFieldInstance, &self, sizeof self);
    // Sent after the sample rate has been set, so a latency that depends on the rate is already up
    // to date.
    controller->setSignalLatency(plugin->latency);
    transport = hostTransport;
    return kAaxSuccess;
}

void AaxPluginAdapter::applyPostedSampleRate() {
    // The queue event only signals a change; the rate travels in the atomic. If several changes
    // are posted before the handler runs, each run applies the latest rate. Zero is the initial
    // value and means nothing has been posted. Only the plug-in object is set here, not the
    // processor.
    const float rate = postedSampleRate.load();
    if (!plugin || rate <= 0.0f) return;
    ScopedLock guard(lock.get());
    plugin->setSampleRate(rate);
}

// ---- host to plug-in

AaxResult AaxPluginAdapter::UpdateParameterNormalizedValue(const char* parameterId, double value, int32_t source) {
    checkNotAudioThread("UpdateParameterNormalizedValue");
    const int32_t i = aaxParameterIndex(parameterId);
    if (plugin && i >= 0 && i < plugin->parameterCount()) {
        const float v = static_cast<float>(value);
        AbstractPluginParameter* p = plugin->parameter(i);
        // A continuous value that differs by no more than the tolerance is left alone, so the
        // plug-in's exact value survives a round trip through the host. With 0.50001 held, an
        // incoming 0.5 changes nothing, while 0.5001 is written. Other kinds are always set.
        const bool set = p->kind != AbstractPluginParameter::Continuous ||
                         std::abs(p->normalizedFromValue(p->value()) - v) > kHostValueTolerance;
        if (set) p->setValue(p->valueFromNormalized(v), 1);
        // The processor may have fewer parameters than the plug-in. It takes the host's value
        // without the tolerance test.
        if (i < processor->parameterCount()) {
            AbstractPluginParameter* q = processor->parameter(i);
            q->setValue(q->valueFromNormalized(v), 1);
        }
    }
    // Reached for every id, including the master bypass, which the block above skips because its
    // index is -1.
    return AaxEffectParametersBase::UpdateParameterNormalizedValue(parameterId, value, source);
}

AaxResult AaxPluginAdapter::GetParameterValueInfo(const char* parameterId, int32_t selector, int32_t& value) {
    checkNotAudioThread("GetParameterValueInfo");
    const int32_t i = aaxParameterIndex(parameterId);
    if (!plugin || i < 0 || i >= plugin->parameterCount()) return kAaxErrorInvalidParameterId;
    const int32_t code = plugin->parameter(i)->hostValueInfoCode();
    // Selector 0 answers codes 1 to 6 through this table, so code 3 gives 4. Selector 1 answers
    // codes 7 to 9 as 0 to 2, so code 8 gives 1. A code that belongs to the other selector ends as
    // unimplemented, with value untouched.
    static const int32_t shapes[6] = {2, 1, 4, 3, 0, 5};
    if (selector == 0 && code >= 1 && code <= 6) {
        value = shapes[code - 1];
        return kAaxSuccess;
    }
    if (selector == 1 && code >= 7 && code <= 9) {
        value = code - 7;
        return kAaxSuccess;
    }
    return kAaxErrorUnimplemented;
}

AaxResult AaxPluginAdapter::NotificationReceived(uint32_t type, const void* data, uint32_t size) {
    checkNotAudioThread("NotificationReceived");
    if (!plugin) return kAaxSuccess;
    // Stops at the first zero byte or at size, so the payload need not be terminated; null data
    // gives an empty string.
    const auto text = [&]() -> std::string {
        if (!data) return std::string();
        const char* bytes = static_cast<const char*>(data);
        size_t n = 0;
        while (n < size && bytes[n] != '\0') ++n;
        return std::string(bytes, n);
    };
    // Integer notifications need all four bytes.
    const auto integer = [&](int32_t& out) {
        if (!data || size < sizeof(int32_t)) return false;
        std::memcpy(&out, data, sizeof out);
        return true;
    };
    int32_t number = 0;
    if (type == aaxFourCC("AXtn")) {
        trackContext.nameText = text();
    } else if (type == aaxFourCC("AXtp")) {
        if (!integer(number)) return kAaxSuccess;
        if (trackContext.path.size() < 1) trackContext.path.resize(1);
        trackContext.path[0] = number;
    } else if (type == aaxFourCC("AXip")) {
        if (!integer(number)) return kAaxSuccess;
        // The path only ever grows, so the two path notifications may come in either order. If
        // this one is first, entry 0 keeps its default until AXtp fills it.
        if (trackContext.path.size() < 2) trackContext.path.resize(2);
        trackContext.path[1] = number;
        trackContext.trackPosition = 0;
    } else if (type == aaxFourCC("AXsp")) {
        trackContext.projectNameText = text();
    } else if (type == aaxFourCC("ASPv")) {
        // This is not part of the track context, so it returns before setTrackContext. A missing
        // PreviewID parameter is ignored.
        if (integer(number))
            if (AaxParameterBase* preview = findParameter("PreviewID")) preview->setValueWithBool(number != 0);
        return kAaxSuccess;
    } else {
        return kAaxSuccess;
    }
    // The plug-in receives the whole accumulated context each time, though a single notification
    // changes only part of it.
    plugin->setTrackContext(trackContext);
    return kAaxSuccess;
}

AaxResult AaxPluginAdapter::ResetFieldData(int32_t field, void* data, uint32_t size) {
    // Other fields, or a reset field of another size, keep their bytes as they were and still
    // report success.
    if (field == kAaxFieldReset && size == sizeof(int32_t) && data) {
        const int32_t request = 1;
        std::memcpy(data, &request, sizeof request);
    }
    return kAaxSuccess;
}

AaxResult AaxPluginAdapter::GetCurveData(uint32_t curveType, const float* values, uint32_t count, float* out) {
    checkNotAudioThread("GetCurveData");
    // Stays -1 for unknown curve types. The host gets the same unimplemented answer for those as
    // when the plug-in itself declines the curve.
    int32_t kind = -1;
    if (curveType == aaxFourCC("AXeq"))
        kind = 0;
    else if (curveType == aaxFourCC("AXdy"))
        kind = 3;
    if (kind < 0 || !plugin || !values || !out) return kAaxErrorUnimplemented;
    return plugin->getCurveData(kind, values, out, static_cast<int32_t>(count)) ? kAaxSuccess : kAaxErrorUnimplemented;
}

AaxResult AaxPluginAdapter::GetCurveDataDisplayRange(uint32_t curveType, float& xMinimum, float& xMaximum,
                                                     float& yMinimum, float& yMaximum) {
    // Covers the same two curve types as GetCurveData. The ranges are constants, so they can be
    // given even before EffectInit.
    if (curveType == aaxFourCC("AXeq")) {
        xMinimum = 10.0f, xMaximum = 20000.0f, yMinimum = -30.0f, yMaximum = 30.0f;
        return kAaxSuccess;
    }
    if (curveType == aaxFourCC("AXdy")) {
        xMinimum = -60.0f, xMaximum = 0.0f, yMinimum = -60.0f, yMaximum = 0.0f;
        return kAaxSuccess;
    }
    return kAaxErrorUnimplemented;
}

AaxResult AaxPluginAdapter::GetCustomData(uint32_t block, uint32_t size, void* data, uint32_t& written) {
    checkNotAudioThread("GetCustomData");
    GenericPlugin* address = plugin.get();
    // What is handed out is the plug-in object's address, so the caller must ask for exactly 8
    // bytes and the build must have 8-byte pointers. The adapter keeps ownership, and the address
    // must not be used after the instance is gone.
    if (!address || block != 0 || size != 8 || !data || sizeof address != 8) return kAaxErrorUnimplemented;
    std::memcpy(data, &address, 8);
    written = 8;
    return kAaxSuccess;
}

// ---- plug-in to host

void AaxPluginAdapter::setParameterFromPlugin(int32_t index, float value) {
    if (!plugin || index < 0 || index >= plugin->parameterCount()) return;
    AbstractPluginParameter* p = plugin->parameter(index);
    // The plug-in's parameter takes the plain value, while the host is sent the normalized one.
    // The processor is not set here; UpdateParameterNormalizedValue does that when the host calls
    // it with the new value.
    p->setValue(value, 1);
    SetParameterNormalizedValue(idOf(index).c_str(), static_cast<double>(p->normalizedFromValue(value)));
}

// Opens a gesture on the host parameter that endEdit must close with the same index.
void AaxPluginAdapter::beginEdit(int32_t index) { touchParameter(idOf(index).c_str()); }

void AaxPluginAdapter::endEdit(int32_t index) { releaseParameter(idOf(index).c_str()); }

void AaxPluginAdapter::updateHostValue(int32_t index, float value) {
    if (!plugin || index < 0 || index >= plugin->parameterCount()) return;
    const float normalized = plugin->parameter(index)->normalizedFromValue(value);
    const std::string id = idOf(index);
    double host = 0.0;
    // The host's double is narrowed to float before comparing, so rounding alone doesn't count as
    // a change and an equal value isn't sent again. If the host value can't be read, the new one
    // is sent anyway. Unlike setParameterFromPlugin, this leaves the plug-in's parameter alone.
    if (GetParameterNormalizedValue(id.c_str(), host) != kAaxSuccess ||
        std::abs(static_cast<float>(host) - normalized) > kHostEchoTolerance)
        SetParameterNormalizedValue(id.c_str(), static_cast<double>(normalized));
}

void AaxPluginAdapter::latencyChanged() {
    // EffectInit reports the first latency itself; this passes on later changes.
    if (controller && plugin) controller->setSignalLatency(plugin->latency);
}

// The kind is ignored: any change moves the counter, which an AAX host polls to learn that the
// plug-in's state may differ from the saved one.
void AaxPluginAdapter::stateChanged(int32_t) { incrementChangeCounter(); }
