// Biquad cascade node: up to eight sections per channel with coefficients that
// may change per sample (a schedule of runs written by the subclass before each
// call), a dry/wet and enable mix, a topology crossfade, and linked channel
// pairs processed in one pass. Audio thread only; nothing here allocates after
// construction.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/aligned_buffer.h"
#include "base/property.h"
#include "dsp/filters/coefficient_design.h"
#include "dsp/wave/graph.h"

// Runs of one processing call: a length and a coefficient set per run.
class CoefficientSchedule {
public:
    CoefficientSchedule(int32_t stride, int32_t capacity);
    // Identical consecutive sets merge into one run; a full table grows its last run.
    void append(int32_t n, const double* set, int32_t setSize);
    // Keeps the last set in slot 0 and empties the run table.
    void compact();
    const double* set(int32_t run) const { return sets.data + size_t(run) * size_t(stride); }
    const double* lastSet() const { return set(runCount > 0 ? runCount - 1 : 0); }

    int32_t stride;
    int32_t capacity;
    int32_t runCount = 0;
    AlignedBuffer<int32_t> lengths;
    AlignedBuffer<double> sets;
};

// Runs of wet scales.
class WetSchedule {
public:
    explicit WetSchedule(int32_t capacity);
    void append(int32_t n, float wet);
    void compact();
    bool isSingle(float v) const { return runCount == 1 && values.data[0] == v; }

    int32_t capacity;
    int32_t runCount = 0;
    AlignedBuffer<int32_t> lengths;
    AlignedBuffer<float> values;
};

// The schedules of one environment's cascades. A cascade fills its schedules
// just before its processing call and empties them at the call's end, so the
// cascades borrow them for that call instead of each keeping its own: one
// cascade, or one pair processed in one pass, holds them at a time.
class ScheduleLender : public wave::Environment::SharedWork {
public:
    struct Loan {
        CoefficientSchedule* coefficients;
        WetSchedule* wet;
    };
    // The environment's lender, made or grown to lend schedules of this shape;
    // called while the graph is built.
    static ScheduleLender& forCascade(wave::Environment* env, int32_t stride, int32_t capacity);
    // A schedule pair set to this shape, empty. Audio thread; allocates only
    // when more pairs are out at once than the graph's order allows.
    Loan borrow(int32_t stride, int32_t capacity);
    void giveBack(const Loan& loan);
    // Work space of the cascades' crossfade passes (the old sound of one
    // cascade during its pass), made by the first cascade with crossfade
    // buffers while the graph is built. A pass writes what it reads.
    wave::BasicBlock<float>* crossfadeWork(wave::Environment* env);
    // Shown to a cascade that holds no loan: no runs, never written.
    CoefficientSchedule idleCoefficients{1, 1};
    WetSchedule idleWet{1};
    // Work space of the EQ filters' designs, one design at a time; what it
    // keeps between designs (pole angles, matched frequencies) saves work
    // only, never changes a bit.
    AnalogFilterDesign design;
    int32_t lentCount = 0;
    int32_t mostLent = 0;

private:
    struct Pair {
        Pair(int32_t stride, int32_t capacity);
        CoefficientSchedule coefficients;
        WetSchedule wet;
        int32_t maxStride, maxCapacity;
        bool lent = false;
    };
    void fit(int32_t stride, int32_t capacity);
    std::vector<std::unique_ptr<Pair>> pairs;
    int32_t largestStride = 1, largestCapacity = 1;
    std::unique_ptr<wave::BasicBlock<float>> crossfadeBlock;
};

// H(e^jw) of a direct-form set; sections with an exactly zero denominator are skipped.
std::complex<double> coefficientSetResponse(const double* set, int32_t sectionCount, double w);
// The same at z^-1 = z1, e^-jw worked out once for a fixed grid point.
std::complex<double> coefficientSetResponseAt(const double* set, int32_t sectionCount, std::complex<double> z1);

class CascadeProcessor {
public:
    CascadeProcessor(wave::Environment* env, int32_t maxSections, int32_t granularity, bool crossfadeBuffers);
    // A cascade of the same shape as source.
    CascadeProcessor(wave::Environment* env, CascadeProcessor& source);
    ~CascadeProcessor();
    CascadeProcessor(const CascadeProcessor&) = delete;
    CascadeProcessor& operator=(const CascadeProcessor&) = delete;

    void append(int32_t n, const double* set, float wet);
    void setForm(int32_t newForm, const double* set);
    void requestReset(bool withPreload);
    // A topology change: crossfade when buffers exist, else a reset.
    void requestTopologyChange(bool withPreload);
    void reset();
    void applyEnabled(bool on);
    // Brings the enable ramp up to the clock before a call of n samples.
    void catchUpRamp(int32_t n);
    bool isWet() const { return currentGain != 0.0f || rampRemaining > 0; }
    // After the schedule of a call was run by someone else (fully wet at gain
    // 1, no reset or crossfade): what process() does after its main pass,
    // but for cleaning non-finite sections, left to the caller: it knows
    // which sections it ran, and nothing else can have turned non-finite.
    void finishOutsidePass();
    bool hasCrossfadeBuffers() const { return crossfadeCoefficients != nullptr; }

    // One processing call over `count` samples of inputs[]/outputs[].
    void process(int32_t n);
    int32_t stride() const { return scheduleStride; }
    int32_t maxSections() const { return stride() / biquad::valuesPerSection; }

    wave::Environment* environment;
    int32_t scheduleStride;
    int32_t scheduleCapacity;
    ScheduleLender* lender;
    // Borrowed from the lender between the first append and the end of the
    // processing call; the lender's idle schedules otherwise.
    CoefficientSchedule* coefficientSchedule;
    const float* dryGain = nullptr;
    float targetGain = 1.0f;
    int32_t rampRemaining = 0;
    float rampStep = 0.0f;
    float currentGain = 1.0f;
    int32_t form = biquad::directForm;
    wave::BasicBlock<float>* input = nullptr;
    int32_t offset = 0;
    wave::BasicBlock<float>* crossfadeOut = nullptr; // the lender's crossfade work space, not owned
    wave::BasicBlock<double>* crossfadeCoefficients = nullptr;
    int32_t crossfadePosition = -1;
    int32_t lastSectionCount = 0;
    int32_t crossfadeSectionCount = 0;
    int32_t crossfadeMode = 2;
    wave::BasicBlock<double>* crossfadeState = nullptr;
    bool borrowed = false;
    bool enabled = true;
    bool preload = false;
    int32_t resetPending = 2;
    int32_t count = 0;
    WetSchedule* wetSchedule;
    int32_t sectionCount = 1;
    wave::BasicBlock<float>* output = nullptr;
    int32_t linkMode = 0;
    CascadeProcessor* partner = nullptr;
    wave::BasicBlock<float>* lastOutput = nullptr;
    uint64_t stamp = 0;
    wave::BasicBlock<double> state;
    // True when the last call handed the input block on instead of writing output.
    bool passedThrough = false;
    uint32_t offsetTick = 0;

private:
    void giveBackSchedules();
    void allocateCrossfade();
    void resetState(const float* in);
    void mainPass(int32_t n, bool useSavedSet);
    void mix(int32_t n);
    void crossfadePass(int32_t n);
    void abortCrossfade() {
        crossfadePosition = -1;
        crossfadeMode = hasCrossfadeBuffers() ? 0 : 2;
    }
    void startCrossfade();
    void saveCurrentSet();
    // One non-finite input sample would stay in a section's state for ever;
    // such a section starts again from zeros (checked once per call).
    void resetNonFiniteSections();
};

class BiquadFilter : public wave::Filter, public PropertyOwner {
public:
    // flags bit 0: one schedule run per sample (else per 4); bit 1: crossfade buffers.
    BiquadFilter(wave::Environment* env, int32_t maxSections, int32_t flags);
    // Reads the source's schedules.
    explicit BiquadFilter(BiquadFilter& source);
    ~BiquadFilter() override = default;

    void reset() override;
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) override;
    virtual void updateCoefficients(int32_t n, CascadeProcessor& cascade) = 0;
    // Pulls what updateCoefficients pulls, in the same order, so that a pair
    // processed in one pass runs its upstream nodes before either cascade
    // fills its schedules.
    virtual void pullControls(int32_t) {}
    virtual void linkTo(int32_t mode);
    // Sets the partner first; mode 1 shares this filter's coefficients.
    void linkTo(BiquadFilter* other, int32_t mode = 1);
    virtual void unlink();
    void propertyChanged(AbstractProperty* property) override;

    Property<bool> enabled;
    BiquadFilter* partner = nullptr;
    wave::BasicBlock<float>* partnerInput = nullptr;
    CascadeProcessor cascade;
    uint64_t lastClock = 0;
    // Set when updateCoefficients already ran for the coming call (a caller
    // that looked at the schedule before leaving the call to this node).
    bool coefficientsUpdated = false;

private:
    wave::BasicBlock<float>* pullPartnerInput(int32_t n);
    void checkContinuity(int32_t n);
};
