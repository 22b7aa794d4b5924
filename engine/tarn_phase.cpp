#include "engine/tarn_phase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "dsp/chl/layout.h"
#include "engine/tarn_bin_dynamics.h"

namespace {
constexpr int32_t kBaseLinearLengths[5] = {4096, 8192, 16384, 32768, 131072};
constexpr int32_t kBaseFirstFftSize = 1024;
constexpr int32_t kLevelGrowth = 8;
constexpr double kPhaseTwoPi = 6.283185307179586;
// Cost of one linear-phase grid point in transform work units.
constexpr int32_t kPhasePointUnits = 16;
constexpr int32_t kPhaseTermUnits = 2;
constexpr int32_t kPhaseTermUnitsFromMemory = 3;
// Grid points up to which 24 bands' cached powers stay near the processor
// (the grid of High at 48 kHz).
constexpr int32_t kPhaseCacheResidentPoints = 8193;
// Grid points up to which they still fit the last-level cache (the grid of
// Very High at 48 kHz); beyond, they stream from main memory.
constexpr int32_t kPhaseCacheNearPoints = 32769;
constexpr int32_t kPhaseTermUnitsFromMainMemory = 4;
// Resolutions above this one (High) serve no spectral band.
constexpr int32_t kHighestSpectralResolution = 2;

int32_t clampResolution(int32_t resolution) { return std::clamp(resolution, 0, 4); }

// out[k] = (sqrt(max(power[k], 0)), 0): four at a time, the same values as
// std::sqrt(std::max(p, 0.0f)) gives (maxps keeps a NaN or -0 as std::max does,
// and sqrtps rounds as sqrtss).
void storeMagnitudes(const float* power, ComplexF* out, int32_t n) {
    float* pairs = reinterpret_cast<float*>(out);
    const __m128 zero = _mm_setzero_ps();
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128 r = _mm_sqrt_ps(_mm_max_ps(zero, _mm_loadu_ps(power + k)));
        _mm_storeu_ps(pairs + 2 * k, _mm_unpacklo_ps(r, zero));
        _mm_storeu_ps(pairs + 2 * k + 4, _mm_unpackhi_ps(r, zero));
    }
    for (; k < n; ++k) out[k] = ComplexF(std::sqrt(std::max(power[k], 0.0f)), 0.0f);
}
} // namespace

int32_t linearPhaseRateFactor(double sampleRate) {
    // Rates far beyond any hardware's are held so that the sizes stay finite.
    const double x = std::min(sampleRate / 48000.0, 1024.0);
    const int32_t n = std::max<int32_t>(1, int32_t(std::round(x)));
    int32_t r = 1;
    while (r < n) r <<= 1;
    return r;
}

int32_t linearPhaseKernelLength(int32_t resolution, double sampleRate) {
    return linearPhaseRateFactor(sampleRate) * kBaseLinearLengths[clampResolution(resolution)];
}

int32_t linearPhaseFirstFftSize(double sampleRate) { return linearPhaseRateFactor(sampleRate) * kBaseFirstFftSize; }

int32_t linearPhaseKernelDelay(int32_t resolution, double sampleRate) {
    const int32_t k = linearPhaseKernelLength(resolution, sampleRate);
    int32_t d = linearPhaseFirstFftSize(sampleRate);
    while (k >= 32 * d) d *= kLevelGrowth;
    return k / 2 - d / 2;
}

bool naturalPhaseCorrects(AnalogFilterPrototype::Shape shape, float slopeOrder) {
    const bool cut = shape == AnalogFilterPrototype::HighCut || shape == AnalogFilterPrototype::LowCut;
    // Orders above 8.01 are the brickwall slope.
    return !(cut && slopeOrder > 8.01f);
}

// ---- configurations

ConvolutionConfiguration::ConvolutionConfiguration(Kind k, int32_t length, int32_t firstSize, double sampleRate)
    : kind(k), kernelLength(length), firstFftSize(firstSize), sampleRate(sampleRate) {
    partition = std::make_unique<Convolver::Partition>(length, firstSize);
    partition->responseFft = sharedFftPlan(length, kKernelDesignWindow, kKernelDesignWindowParameter);
    // Crossfade between kernel versions.
    float ms;
    if (k == NaturalPhase) {
        ms = float((length / 4) * 1000.0 / sampleRate);
    } else {
        const int32_t d = partition->latency;
        ms = d != 0 ? float((d + 0.4) * kKernelDelayMsPerSecond / sampleRate) : 0.0f;
    }
    partition->setValueForAllLevels(ms);
}

ConvolutionConfiguration::~ConvolutionConfiguration() {
    if (partition) partition->deleteChain();
}

PhaseConfigurations::PhaseConfigurations() = default;
PhaseConfigurations::~PhaseConfigurations() = default;

void PhaseConfigurations::rebuild(bool natural, bool linear, int32_t res, double rate, bool keepEqual) {
    sampleRate = rate;
    resolution = clampResolution(res);
    linearKernelDelay = linearPhaseKernelDelay(resolution, rate);
    const bool wanted[2] = {natural, linear};
    for (int32_t k = 0; k < 2; ++k) {
        std::unique_ptr<ConvolutionConfiguration> fresh;
        if (wanted[k]) {
            const int32_t n = k == 0 ? kNaturalPhaseKernelLength : linearPhaseKernelLength(resolution, rate);
            const int32_t first = k == 0 ? kNaturalPhaseFirstFftSize : linearPhaseFirstFftSize(rate);
            const ConvolutionConfiguration* c = current[k].get();
            if (keepEqual && c && c->kernelLength == n && c->firstFftSize == first && c->sampleRate == rate)
                fresh = std::move(current[k]);
            else
                fresh = std::make_unique<ConvolutionConfiguration>(ConvolutionConfiguration::Kind(k), n, first, rate);
            auto& grid = grids[k];
            grid.logarithmic.set(false);
            grid.lower.set(0.0f);
            grid.upper.set(float(rate * 0.5));
            grid.steps.set(n / 2);
            radians[k].resize(n / 2 + 1);
            for (int32_t j = 0; j <= n / 2; ++j) radians[k].data[j] = float(kPhaseTwoPi * grid.frequencyAt(j) / rate);
        } else {
            radians[k].resize(0);
        }
        // The old configuration waits for the chains to let go of it.
        retired[k] = std::move(current[k]);
        current[k] = std::move(fresh);
    }
    int32_t points = 0, length = 0;
    for (const auto& c : current) {
        if (!c) continue;
        points = std::max(points, c->gridPoints());
        length = std::max(length, c->kernelLength);
    }
    // Rounded up for four-at-a-time evaluation.
    productScratch.resize((points + 3) & ~3);
    dynamicScratch.resize(resolution <= kHighestSpectralResolution ? (points + 3) & ~3 : 0);
    spectrumScratch.resize(std::max((length + 3) & ~3, (points + 3) & ~3));
}

void PhaseConfigurations::releaseRetired() {
    for (auto& r : retired) r.reset();
}

// ---- chain response

PhaseChainResponse::PhaseChainResponse(PhaseConfigurations* c, bool lin)
    : DiscreteFrequencyResponseSource(&c->grids[lin ? 1 : 0]), configurations(c), linear(lin), target(mapping) {
    target.targets.reserve(kMaxTerms);
    target.realisations.reserve(kMaxTerms);
}

void PhaseChainResponse::reserveEvaluations() {
    if (linear || evaluations) return;
    target.reserveKeptProducts(kNaturalPhaseKernelLength / 2 + 1);
    evaluations = std::make_unique<Evaluations>(kNaturalPhaseKernelLength / 2 + 1);
    keeping = keepWanted;
}

PhaseChainResponse::Evaluations::Evaluations(int32_t points)
    : values(size_t(points)),
      writtenBy(size_t(points), 0),
      call(size_t(points), 0),
      length(size_t(points), 0),
      revisions(size_t(points), 0),
      phaseIn(size_t(points)),
      phaseOut(size_t(points)) {}

uint64_t PhaseChainResponse::correctionRevisions() const {
    // Revisions only grow and are unique to one set of values, so equal sums
    // over the same sources mean unchanged values.
    uint64_t sum = 0;
    for (const auto* list : {&target.targets, &target.realisations})
        for (const DiscreteFrequencyResponseSource* s : *list) {
            if (s->valuesRevision == 0) return 0;
            sum += s->valuesRevision;
        }
    return sum;
}

void PhaseChainResponse::keep(int32_t first, const ComplexF* out, int32_t n, std::complex<double> phaseIn,
                              uint64_t revisions) {
    Evaluations& e = *evaluations;
    if (first < 0 || first + n > int32_t(e.values.size())) return;
    const uint64_t id = ++e.calls;
    for (int32_t k = 0; k < n; ++k) {
        e.values[size_t(first + k)] = out[k];
        e.writtenBy[size_t(first + k)] = id;
    }
    e.call[size_t(first)] = id;
    e.length[size_t(first)] = n;
    e.revisions[size_t(first)] = revisions;
    e.phaseIn[size_t(first)] = phaseIn;
    e.phaseOut[size_t(first)] = target.lastValue;
}

bool PhaseChainResponse::readBack(int32_t first, ComplexF* out, int32_t n) {
    const PhaseChainResponse* source = evaluationSource;
    if (!source || !source->keeping || first < 0) return false;
    const Evaluations& e = *source->evaluations;
    if (first + n > int32_t(e.values.size()) || e.length[size_t(first)] != n) return false;
    if (target.targets != source->target.targets || target.realisations != source->target.realisations) return false;
    const uint64_t id = e.call[size_t(first)];
    if (id == 0 || e.phaseIn[size_t(first)] != target.lastValue) return false;
    const uint64_t revisions = correctionRevisions();
    if (revisions == 0 || revisions != e.revisions[size_t(first)]) return false;
    for (int32_t k = 0; k < n; ++k)
        if (e.writtenBy[size_t(first + k)] != id) return false;
    std::copy_n(e.values.begin() + first, n, out);
    target.lastValue = e.phaseOut[size_t(first)];
    pointsReadBack += uint64_t(n);
    return true;
}

bool PhaseChainResponse::sameAsReadBackSource(int32_t first, const ComplexF* values, int32_t n) const {
    const PhaseChainResponse* source = evaluationSource;
    if (!source || !source->keeping || first < 0 || n <= 0) return false;
    const std::vector<ComplexF>& kept = source->evaluations->values;
    if (first + n > int32_t(kept.size())) return false;
    return std::memcmp(values, kept.data() + first, sizeof(ComplexF) * size_t(n)) == 0;
}

void PhaseChainResponse::clearCorrections() {
    target.targets.clear();
    target.realisations.clear();
    target.lastValue = {1.0, 0.0};
}

void PhaseChainResponse::addCorrection(DiscreteFrequencyResponseSource* analog,
                                       DiscreteFrequencyResponseSource* biquad) {
    // Reserved for every band: no allocation here.
    if (int32_t(target.targets.size()) >= kMaxTerms) return;
    target.targets.push_back(analog);
    target.realisations.push_back(biquad);
}

void PhaseChainResponse::addTerm(const Term& term) {
    if (termCount < kMaxTerms) termList[termCount++] = term;
}

void PhaseChainResponse::responses(int32_t first, ComplexF* out, int32_t n) {
    if (n <= 0) return;
    if (!linear) {
        if (target.targets.empty()) {
            for (int32_t k = 0; k < n; ++k) out[k] = ComplexF(1.0f, 0.0f);
            return;
        }
        if (readBack(first, out, n)) return;
        const std::complex<double> phaseIn = target.lastValue;
        target.responses(first, out, n);
        if (keeping) keep(first, out, n, phaseIn, correctionRevisions());
        return;
    }
    linearResponses(first, out, n);
}

void PhaseChainResponse::reserveLeadingProduct(int32_t points) {
    if (!linear) return;
    leading.terms = leading.filled = 0;
    seenTerms = 0;
    quiet.terms = quiet.filled = 0;
    if (points > quiet.capacity) {
        quiet.values.reset(new float[size_t(points)]);
        quiet.capacity = points;
    }
    if (points <= leading.capacity) return;
    leading.values.reset(new float[size_t(points)]);
    leading.capacity = points;
}

int32_t PhaseChainResponse::quietTerms(int32_t at, int32_t n, int32_t points) {
    if (!reuseQuietProduct || at < 0 || at + n > points || points > quiet.capacity) return 0;
    int32_t count = 0, from = 0, to = 0;
    for (; count < termCount; ++count) {
        const Term& term = termList[count];
        SpectralAnalyzer* a = term.analyzer;
        if (!a || !term.dynamicMagnitude || term.dynamicBand || !term.staticMagnitude ||
            term.staticMagnitude->valuesRevision == 0)
            break;
        // What applyToResponse would do first: the same state either way.
        a->update();
        if (!a->keepsOutsideReadPoints(at, n, points)) break;
        if (a->readFrom() < a->readTo()) {
            from = from < to ? std::min(from, a->readFrom()) : a->readFrom();
            to = std::max(to, a->readTo());
        }
        quiet.from[count] = from;
        quiet.to[count] = to;
    }
    return count;
}

bool PhaseChainResponse::quietTermsKept(int32_t count) const {
    if (quiet.terms != count) return false;
    for (int32_t t = 0; t < count; ++t) {
        const Term& term = termList[t];
        if (term.staticMagnitude != quiet.sources[t] || term.staticMagnitude->valuesRevision != quiet.revisions[t] ||
            term.analyzer != quiet.analyzers[t] || term.analyzer->readPointsRevision() != quiet.readRevisions[t])
            return false;
    }
    return true;
}

bool PhaseChainResponse::leadingTermsKept(const LeadingProduct& kept, int32_t count) const {
    if (count > termCount) return false;
    for (int32_t t = 0; t < count; ++t) {
        const Term& term = termList[t];
        if (!steadyTerm(term) || term.staticMagnitude != kept.sources[t] ||
            term.staticMagnitude->valuesRevision != kept.revisions[t])
            return false;
    }
    return true;
}

const PhaseChainResponse::LeadingProduct* PhaseChainResponse::leadersProduct(int32_t at, int32_t n) {
    // A kernel that mirrors its leader evaluates points itself only where
    // the leader's transform has already taken its own (the slice in which
    // both finish sampling): the leader's kept product spares it the leading
    // bands, whose window caches have moved on from those points.
    PhaseChainResponse* root = kernelRoot();
    if (!root || !kernel || !root->kernel || root->kernel->partition != kernel->partition) return nullptr;
    const LeadingProduct& kept = root->leading;
    if (kept.terms <= 0 || at + n > kept.filled || !leadingTermsKept(kept, kept.terms)) return nullptr;
    return &kept;
}

void PhaseChainResponse::beginLinearDesign() {
    int32_t unchanged = 0;
    while (unchanged < termCount && unchanged < seenTerms && steadyTerm(termList[unchanged]) &&
           termList[unchanged].staticMagnitude == seenSources[unchanged] &&
           termList[unchanged].staticMagnitude->valuesRevision == seenRevisions[unchanged])
        ++unchanged;
    seenTerms = termCount;
    for (int32_t t = 0; t < termCount; ++t) {
        seenSources[t] = termList[t].staticMagnitude;
        seenRevisions[t] = termList[t].staticMagnitude ? termList[t].staticMagnitude->valuesRevision : 0;
    }
    const int32_t points = mapping ? mapping->size() : 0;
    if (leading.terms > 0 && leading.filled >= points && leadingTermsKept(leading, leading.terms)) {
        leading.reading = true;
        return;
    }
    // Kept only below a changed term: a design whose terms all stayed the
    // same leaves the room untouched.
    leading.reading = false;
    leading.filled = 0;
    leading.terms = unchanged < termCount && points <= leading.capacity ? unchanged : 0;
    for (int32_t t = 0; t < leading.terms; ++t) {
        leading.sources[t] = termList[t].staticMagnitude;
        leading.revisions[t] = termList[t].staticMagnitude->valuesRevision;
    }
}

void PhaseChainResponse::linearResponses(int32_t first, ComplexF* out, int32_t n) {
    if (termCount == 0) {
        for (int32_t k = 0; k < n; ++k) out[k] = ComplexF(1.0f, 0.0f);
        return;
    }
    if (first == 0) beginLinearDesign();
    // The callers (the kernel's granules) never ask for more than one grid.
    float* product = configurations->productScratch.data;
    float* current = configurations->spectrumScratch.data;
    float* dynamic = configurations->dynamicScratch.data;
    const int32_t capacity = std::min(configurations->productScratch.size, configurations->spectrumScratch.size);
    const int32_t points = mapping ? mapping->size() : 0;
    for (int32_t offset = 0; offset < n; offset += capacity) {
        const int32_t m = std::min(capacity, n - offset);
        const int32_t at = first + offset;
        // Checked per call: a band that changes inside a design changes the
        // points evaluated after it, in the kept terms as anywhere else.
        int32_t from = 0, keepAfter = -1;
        if (leading.terms > 0 && leadingTermsKept(leading, leading.terms)) {
            if (leading.reading && at + m <= leading.filled) {
                std::copy_n(leading.values.get() + at, m, product);
                from = leading.terms;
                pointsFromLeadingProduct += uint64_t(m);
            } else if (!leading.reading && at == leading.filled) {
                keepAfter = leading.terms - 1;
            }
        }
        if (from == 0 && keepAfter < 0) {
            leading.terms = 0;
            if (const LeadingProduct* kept = leadersProduct(at, m)) {
                std::copy_n(kept->values.get() + at, m, product);
                from = kept->terms;
                pointsFromLeadersProduct += uint64_t(m);
            }
        }
        // Spectral terms whose analyzers read no bin at a point leave there
        // a product that stays while their static values and bins do.
        int32_t quietCount = 0;
        bool quietReading = false;
        if (from == 0 && keepAfter < 0) quietCount = quietTerms(at, m, points);
        if (quietCount > 0) {
            const bool kept = quietTermsKept(quietCount);
            if (kept && at + m <= quiet.filled) {
                quietReading = true;
                std::copy_n(quiet.values.get() + at, m, product);
                pointsFromQuietProduct += uint64_t(m);
            } else if (at == 0 || (kept && at == quiet.filled)) {
                quiet.terms = quietCount;
                quiet.filled = at;
                for (int32_t t = 0; t < quietCount; ++t) {
                    quiet.sources[t] = termList[t].staticMagnitude;
                    quiet.revisions[t] = termList[t].staticMagnitude->valuesRevision;
                    quiet.analyzers[t] = termList[t].analyzer;
                    quiet.readRevisions[t] = termList[t].analyzer->readPointsRevision();
                }
            } else {
                quietCount = 0;
                quiet.terms = quiet.filled = 0;
            }
        }
        // Stores the points whose product is complete after term t.
        const auto keepQuiet = [&](int32_t t) {
            const bool last = t + 1 == quietCount;
            const int32_t from1 = last ? 0 : quiet.from[t + 1], to1 = last ? points : quiet.to[t + 1];
            const int32_t from0 = quiet.from[t], to0 = quiet.to[t];
            const auto store = [&](int32_t a, int32_t b) {
                a = std::clamp(a - at, 0, m);
                b = std::clamp(b - at, a, m);
                std::copy(product + a, product + b, quiet.values.get() + at + a);
            };
            if (from0 < to0) {
                store(from1, from0);
                store(to0, to1);
            } else {
                store(from1, to1);
            }
        };
        // Factors go into the product two at a time where both stay
        // readable, (p * a) * b in one pass: the same roundings in the same
        // order as one pass per factor.
        const float* pending = nullptr;
        const auto settle = [&] {
            if (!pending) return;
            for (int32_t k = 0; k < m; ++k) product[k] *= pending[k];
            pending = nullptr;
        };
        for (int32_t t = from; t < termCount; ++t) {
            const Term& term = termList[t];
            if (at == 0 && term.dynamicBand) {
                settle();
                term.dynamicBand->refreshForKernel(environment ? int64_t(environment->clock) : 0);
            }
            // Each factor goes straight into the product (the first one
            // replaces it), read in place where the band's cache keeps it.
            const bool multiply = t > 0;
            const float* values = current;
            if (term.staticMagnitude) values = term.staticMagnitude->powersInPlace(at, m);
            if (!values) {
                // The scratch is about to be rewritten.
                if (pending == current) settle();
                values = current;
                term.staticMagnitude->powers(at, current, m);
            } else if (!term.staticMagnitude) {
                if (pending == current) settle();
                for (int32_t k = 0; k < m; ++k) current[k] = 1.0f;
            }
            if (term.analyzer && term.dynamicMagnitude) {
                settle();
                const float* full = term.dynamicMagnitude->powersInPlace(at, m);
                if (!full) {
                    term.dynamicMagnitude->powers(at, dynamic, m);
                    full = dynamic;
                }
                if (quietReading && t < quietCount) {
                    // Outside its hull the kept product holds the term already.
                    const int32_t a = std::clamp(quiet.from[t] - at, 0, m);
                    const int32_t b = std::clamp(quiet.to[t] - at, a, m);
                    if (a < b)
                        term.analyzer->applyToResponse(at + a, values + a, full + a, product + a, b - a, multiply);
                } else {
                    term.analyzer->applyToResponse(at, values, full, product, m, multiply);
                    if (t < quietCount) keepQuiet(t);
                }
            } else if (!multiply) {
                std::copy_n(values, m, product);
            } else if (pending) {
                for (int32_t k = 0; k < m; ++k) product[k] = (product[k] * pending[k]) * values[k];
                pending = nullptr;
            } else {
                pending = values;
            }
            if (t == keepAfter) {
                settle();
                std::copy_n(product, m, leading.values.get() + at);
                leading.filled = at + m;
            }
        }
        settle();
        if (quietCount > 0 && !quietReading) quiet.filled = at + m;
        storeMagnitudes(product, out + offset, m);
    }
}

bool PhaseChainResponse::sameStaticTermsAs(const PhaseChainResponse& other) const {
    if (!linear || !other.linear || termCount != other.termCount) return false;
    for (int32_t t = 0; t < termCount; ++t) {
        const Term& a = termList[t];
        const Term& b = other.termList[t];
        if (a.staticMagnitude != b.staticMagnitude || a.dynamicMagnitude || a.analyzer || a.dynamicBand ||
            b.dynamicMagnitude || b.analyzer || b.dynamicBand)
            return false;
    }
    return true;
}

bool PhaseChainResponse::sameSpectralTermsAs(const PhaseChainResponse& other) const {
    if (!linear || !other.linear || termCount != other.termCount) return false;
    for (int32_t t = 0; t < termCount; ++t) {
        const Term& a = termList[t];
        const Term& b = other.termList[t];
        if (a.staticMagnitude != b.staticMagnitude || a.dynamicMagnitude != b.dynamicMagnitude ||
            a.analyzer != b.analyzer || a.dynamicBand || b.dynamicBand)
            return false;
    }
    return true;
}

int32_t PhaseChainResponse::evaluationUnits() const {
    if (!linear) return 0;
    // Measured against the design's transforms: a point costs about as much
    // as 16 of their units, plus 2 per band read from its cache, or 3 once
    // the bands' caches outgrow the processor's caches (the transforms of
    // those kernel lengths outgrow them too, so the ratio stays lower than
    // the caches alone suggest), or 4 once they stream from main memory; as
    // much again for a spectral band's analyzer.
    const int32_t points = mapping ? mapping->size() : 0;
    const int32_t perTerm = points > kPhaseCacheNearPoints       ? kPhaseTermUnitsFromMainMemory
                            : points > kPhaseCacheResidentPoints ? kPhaseTermUnitsFromMemory
                                                                 : kPhaseTermUnits;
    int32_t units = kPhasePointUnits;
    for (int32_t t = 0; t < termCount; ++t) units += termList[t].analyzer ? 2 * perTerm : perTerm;
    return units;
}

float PhaseChainResponse::powerAt(int32_t index) {
    ComplexF v;
    responses(index, &v, 1);
    return std::norm(v);
}

void PhaseChainResponse::powers(int32_t first, float* out, int32_t n) {
    for (int32_t k = 0; k < n; ++k) out[k] = powerAt(first + k);
}

// ---- kernel and convolver

void PhaseChainKernel::tick(int32_t n) {
    if (continuous && environment->tickCount != lastTick) updateRequested = true;
    FrequencyResponseKernel<double>::tick(n);
}

PhaseChainResponse* PhaseChainResponse::kernelRoot() {
    PhaseChainResponse* first = kernelLeader;
    // Leaders come from earlier channels, so the line ends; the bound only
    // guards against a loop.
    for (int32_t i = 0; first && first->kernelLeader && i < chl::kMaxChannels; ++i) first = first->kernelLeader;
    return first == this ? nullptr : first;
}

PhaseChainResponse* PhaseChainResponse::mirrorRoot() {
    if (!linear) return evaluationSource != this ? evaluationSource : nullptr;
    return kernelRoot();
}

Convolver::Kernel<double>* PhaseChainKernel::mirrorPartner() {
    PhaseChainResponse* first = response ? response->mirrorRoot() : nullptr;
    PhaseChainKernel* other = first ? first->kernel : nullptr;
    if (!other || other == this || other->partition != partition || other->environment != environment ||
        other->response != first)
        return nullptr;
    return other;
}

Convolver::Kernel<double>* PhaseChainKernel::mirrorSource() {
    Convolver::Kernel<double>* other = mirrorPartner();
    if (!other) return nullptr;
    // Continuous kernels of spectral bands read analyzers that all channels
    // share: the first to sample a slice updates them, the others read the
    // same amounts in that slice.
    const PhaseChainKernel* k = static_cast<PhaseChainKernel*>(other);
    if (!response->linear)
        return !continuous && !k->continuous && response->sameCorrectionsAs(*k->response) ? other : nullptr;
    const bool same = continuous || k->continuous
                          ? continuous && k->continuous && response->sameSpectralTermsAs(*k->response)
                          : response->sameStaticTermsAs(*k->response);
    return same ? other : nullptr;
}

PhaseChainConvolver::PhaseChainConvolver(wave::Environment* env, ConvolutionConfiguration* c,
                                         PhaseChainResponse* response)
    : configuration(c) {
    response->reserveEvaluations();
    response->reserveLeadingProduct(c->gridPoints());
    kernel = std::make_unique<PhaseChainKernel>(env, c);
    kernel->source = response;
    kernel->response = response;
    response->kernel = kernel.get();
    kernel->updateRequested = true;
    response->setClock(env);
    convolver = std::make_unique<Convolver>(env, kernel.get());
}

PhaseChainConvolver::~PhaseChainConvolver() {
    // The convolver reads the kernel until it goes.
    convolver.reset();
    if (kernel->response && kernel->response->kernel == kernel.get()) kernel->response->kernel = nullptr;
    kernel.reset();
}
