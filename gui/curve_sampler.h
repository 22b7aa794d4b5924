// The sliding window of curve samples behind the stroke of a curve plot,
// shared by the software plotter and the accelerated renderer so that both
// give a stroke the same reach. Fixed buffers only: a sampler lives on the
// caller's stack and never allocates.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gui/bitmap.h"
#include "gui/curve.h"

namespace gui {

// The window of curve samples around the current column, with the box
// kernel that turns the neighbouring rises into the stroke's reach.
struct Bitmap::CurveSampler {
    static constexpr int32_t kRing = 128;
    static constexpr int32_t kMaxWindow = 105;
    static constexpr int32_t kNoTracking = -1048576;

    float s = 1, invS = 1;
    const ICurve* curve = nullptr;
    float w1 = 0, w2 = 0;
    float y0 = 0;
    int32_t ox = 0;
    int32_t n = 3, half = 1;
    float Y[kRing] = {};
    float D[kRing] = {};
    int32_t start = 0; // ring index of the oldest live sample
    int32_t count = 0; // live samples
    double leftSum = 0, rightSum = 0;
    float K[kMaxWindow / 2 + 1] = {};
    int32_t counter = 0;
    bool fast = false;

    float sampleAt(int32_t column) const { return curve->valueAt(float(column - ox) * invS) * s + y0; }

    void push(float y) {
        if (start + count >= kRing) {
            std::copy(Y + start, Y + start + count, Y);
            std::copy(D + start, D + start + count, D);
            start = 0;
        }
        const int32_t i = start + count;
        Y[i] = y;
        if (count > 0) D[i - 1] = y - Y[i - 1];
        ++count;
    }

    void begin(float scale, const ICurve* c, float thickness, float feather, int32_t first, int32_t originX,
               float zeroRow) {
        s = scale;
        invS = 1.0f / scale;
        curve = c;
        w2 = thickness;
        w1 = feather;
        ox = originX;
        y0 = zeroRow;
        const float reach = (w1 + w2) * 0.5f + 0.495f;
        const int32_t g = reach > 0.0f ? int32_t(std::min(reach, 1000.0f)) : 0;
        n = std::clamp(2 * g + 3, 3, kMaxWindow);
        half = n / 2;
        start = count = 0;
        // One column more than the window needs on the left, so that the
        // first step slides the running sums like every later one.
        for (int32_t col = first - half - 1; col <= first + half - 1; ++col) push(sampleAt(col));
        fast = n > 10;
        counter = fast && c->isComplex() ? kNoTracking : 0;
        // Sums for the window centred one column before the first: the left
        // sum leaves out the outermost difference, which has its own tap.
        leftSum = rightSum = 0;
        const int32_t c0 = start + half; // centre of that window
        for (int32_t j = 0; j + 1 < half; ++j) leftSum += D[c0 - 1 - j];
        for (int32_t j = 0; j + 1 < half; ++j) rightSum += D[c0 + j];
        const float m = std::max(1.0f, (w1 + w2 + 1.0f) * 0.5f);
        for (int32_t k = 0; k < half; ++k) K[k] = std::clamp(m - float(k), 0.0f, 1.0f) / m;
    }

    // Moves the window to cover x - half .. x + half; up and down are how far
    // the stroke must reach above and below the centre sample.
    void step(int32_t x, float& up, float& down) {
        push(sampleAt(x + half));
        // Drop the surplus oldest sample so that the window holds n samples.
        while (count > n) {
            ++start;
            --count;
        }
        const int32_t c = start + half;
        const float newest = D[start + n - 2];
        if (fast) {
            // The column that left the inner left half and the one that
            // entered the inner right half.
            leftSum += double(D[c - 1]) - double(D[c - half]);
            rightSum += double(D[c + half - 2]) - double(D[c - 1]);
            if (counter > kNoTracking && n >= 3) {
                const float previous = D[start + n - 3];
                if ((newest > 0.0f && previous < 0.0f) || (newest < 0.0f && previous > 0.0f)) counter = n;
            }
        }
        float L, R;
        if (fast && counter <= 0) {
            L = K[0] * float(leftSum) + K[half - 1] * D[c - half];
            R = K[0] * float(rightSum) + K[half - 1] * newest;
            if (counter > kNoTracking && counter > -1000000) --counter;
        } else {
            if (counter > 0) --counter;
            L = K[0] * D[c - 1];
            R = K[0] * D[c];
            for (int32_t j = 1; j < half; ++j) {
                const float tl = K[j] * D[c - 1 - j];
                if ((tl >= 0.0f) == (L >= 0.0f) || std::fabs(tl) > std::fabs(L)) L += tl;
                const float tr = K[j] * D[c + j];
                if ((tr >= 0.0f) == (R >= 0.0f) || std::fabs(tr) > std::fabs(R)) R += tr;
            }
        }
        if (!std::isfinite(L)) L = 0.0f;
        if (!std::isfinite(R)) R = 0.0f;
        if (L > 0.0f) {
            up = L;
            down = 0.0f;
        } else {
            up = 0.0f;
            down = -L;
        }
        if (R > 0.0f)
            down = std::max(down, R);
        else
            up = std::max(up, -R);
    }

    float centre() const { return Y[start + half]; }
};

} // namespace gui
