// Static saturation curves. `shape` is the reference law; the vectorised
// classes override `process` with four-sample kernels of the same law.
#pragma once
#include <cstdint>

// Kernel signature shared by every vector class; each kernel reads only the
// arguments its law needs (knee may be null, power and asymmetry may be 1).
using ShaperKernel = void (*)(const float* in, const float* knee, float* out, int32_t n, float power, float asymmetry);

class WaveShaper {
public:
    class LinearLevelOscillator;

    WaveShaper(int32_t type, float power, float asymmetry);
    virtual float shape(float x, float knee) const;
    // knee: per-sample knee levels, or null for none.
    virtual void process(const float* input, const float* knee, float* output, int32_t n) const;
    virtual ~WaveShaper() = default;

    // A new shaper owned by the caller; picks a kernel class for the common cases.
    static WaveShaper* create(int32_t type, float power, float asymmetry, bool kneeSignal);

    int32_t shapeType;
    float power;
    float asymmetry;
};

// Curve constants of a type: S's scale below and above the knee.
struct WaveShaperCurveScale {
    double k1, k2;
};
WaveShaperCurveScale waveShaperCurveScale(int32_t type);

// p = a = 1, no knee.
template <ShaperKernel F>
class WaveShaperVec : public WaveShaper {
public:
    explicit WaveShaperVec(int32_t type) : WaveShaper(type, 1.0f, 1.0f) {}
    void process(const float* in, const float* knee, float* out, int32_t n) const override {
        F(in, nullptr, out, n, 1.0f, 1.0f);
    }
};

// p = 1 with an asymmetry.
template <ShaperKernel F>
class WaveShaperVecB : public WaveShaper {
public:
    WaveShaperVecB(int32_t type, float a) : WaveShaper(type, 1.0f, a) {}
    void process(const float* in, const float* knee, float* out, int32_t n) const override {
        F(in, nullptr, out, n, 1.0f, asymmetry);
    }
};

// Any power and asymmetry, no knee.
template <ShaperKernel F>
class WaveShaperVecPB : public WaveShaper {
public:
    WaveShaperVecPB(int32_t type, float p, float a) : WaveShaper(type, p, a) {}
    void process(const float* in, const float* knee, float* out, int32_t n) const override {
        F(in, nullptr, out, n, power, asymmetry);
    }
};

// tanh with the per-sample knee, p = a = 1.
template <ShaperKernel F>
class WaveShaperVecLL : public WaveShaper {
public:
    WaveShaperVecLL() : WaveShaper(4, 1.0f, 1.0f) {}
    void process(const float* in, const float* knee, float* out, int32_t n) const override {
        F(in, knee, out, n, 1.0f, 1.0f);
    }
};

// tanh with the knee and any power and asymmetry.
template <ShaperKernel F>
class WaveShaperVecLLPB : public WaveShaper {
public:
    WaveShaperVecLLPB(float p, float a) : WaveShaper(4, p, a) {}
    void process(const float* in, const float* knee, float* out, int32_t n) const override {
        F(in, knee, out, n, power, asymmetry);
    }
};

// A plain scalar function; knee, power and asymmetry are ignored.
template <float (*F)(float)>
class WaveShaperScalar : public WaveShaper {
public:
    explicit WaveShaperScalar(int32_t type) : WaveShaper(type, 1.0f, 1.0f) {}
    float shape(float x, float) const override { return F(x); }
};

float scalarTanh(float x);

void vectorClipArcTanFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipArcTanBFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipArcTanPBFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipDivAbsFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipDivAbsBFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipDivAbsPBFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipSineFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipPolynomeOrder2Fast(const float*, const float*, float*, int32_t, float, float);
void vectorClipPolynomeOrder3Fast(const float*, const float*, float*, int32_t, float, float);
void vectorClipPolynomeOrder3PBFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipTubeFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipTubePBFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipTriodeFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipTriodePBFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipRectifyFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipTanHyperbolicLLFast(const float*, const float*, float*, int32_t, float, float);
void vectorClipTanHyperbolicLLPBFast(const float*, const float*, float*, int32_t, float, float);
