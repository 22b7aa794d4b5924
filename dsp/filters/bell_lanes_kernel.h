// The lane form of a second-order bell's matched design (bell_lanes.h), for
// the AVX and AVX-512 files to instantiate. Every step is the scalar
// design's operation in its order (secondOrderBell, then the setup and
// solve of MatchedBiquadDesign for a bell's single section); std::min(a, b)
// is b < a ? b : a and std::max(a, b) is a < b ? b : a, which the selects
// keep for NaN and signed zeros. Compile without contraction.
#pragma once

#include <cstdint>

#include "dsp/filters/bell_lanes.h"

namespace belllanes {

// D: a vector of N doubles (GCC's vector extension), F: N floats; root:
// the correctly rounded square root of each lane.
template <class D, class F, int N, class Root>
uint32_t designLanes(const Shared& s, const float* gains, int32_t count, double (*sets)[5],
                     AnalogFilterDesign::HalfTangents& tangents, Root root) {
    using M = decltype(D{} < D{});
    const auto splat = [](double v) {
        D r;
        for (int i = 0; i < N; ++i) r[i] = v;
        return r;
    };
    const auto fabsv = [&](D v) { return v < 0.0 ? -v : v; };
    const double pi = analog::pi;
    const D zero = splat(0.0), one = splat(1.0), half = splat(0.5);

    D g = one;
    for (int i = 0; i < count; ++i) g[i] = double(gains[i]);

    // secondOrderBell: the record's pole and zero, each taken to band-pass.
    const D bb = fabsv(g - 1.0) > double(analog::epsilon) ? root(g) : g;
    const D minusSn = splat(-s.sn), minusX = splat(-s.x);
    // Roots of s^2 + b s + 1 (b real) as solveQuadratic and bandpassPair give them.
    const auto bandpass = [&](D r, D& x1, D& x0) {
        const D b = r * minusX;
        const D disc = b * b - 4.0;
        const M real = disc >= 0.0;
        const D sq = root(real ? disc : -disc);
        const D rRe = real ? sq : zero, rIm = real ? zero : sq;
        const D re0 = (-b + rRe) * half, re1 = (-b - rRe) * half;
        const D im0 = (zero + rIm) * half;
        const M pair = fabsv(im0) > double(analog::epsilon);
        const D aIm = pair ? im0 : zero;
        const D bRe = pair ? re0 : re1, bIm = pair ? -im0 : zero;
        x1 = -(re0 + bRe);
        x0 = re0 * bRe - aIm * bIm;
    };
    D b1, b0, a1, a0;
    bandpass(minusSn / bb, a1, a0);
    bandpass(minusSn * bb, b1, b0);

    // Power coefficients (b2 = a2 = 1, so pA = pD = 1).
    const D w = splat(s.w), W = w * w;
    const D pB = (b1 * b1 - 2.0 * b0) * W;
    const D pC = (b0 * W) * (b0 * W);
    const D pE = (a1 * a1 - 2.0 * a0) * W;
    const D pF = (a0 * W) * (a0 * W);
    const auto power = [&](D x) {
        const D y = x * x;
        const D p = ((one * y) * y + pB * y + pC) / ((one * y) * y + pE * y + pF);
        return zero < p ? p : zero;
    };
    const D P0 = pC / pF;

    // extremumFrequencies: one positive root only.
    const D d = one * pE - pB * one;
    const D k = pF * one - pC * one;
    const D c = pF * pB - pC * pE;
    const D disc = 4.0 * k * k - 4.0 * d * c;
    const D r = root(disc);
    const D ys0 = (-2.0 * k + r) / (2.0 * d), ys1 = (-2.0 * k - r) / (2.0 * d);
    const M up0 = ys0 > 0.0, up1 = ys1 > 0.0;
    M ok = (d != 0.0) & ~(disc < 0.0) & (up0 ^ up1);
    const D found = root(up0 ? ys0 : ys1);
    const D foundPower = power(found);
    // refine(1e-6, pi, ...) against Pinf = 1 keeps the peak.
    const D t = 1e-6 * foundPower;
    ok &= (fabsv(foundPower - P0) > t) & (fabsv(foundPower - 1.0) > t);
    D w1 = pi < found ? splat(pi) : found;

    // The bell's rules with its rho (in floats) and beta.
    D wide = w1 / pi - 0.8;
    wide = wide < 0.0 ? zero : wide;
    wide = 0.2 < wide ? splat(0.2) : wide;
    const F xf = __builtin_convertvector(wide, F);
    const D rho = __builtin_convertvector(25.0f * xf * xf, D);
    D beta = 0.25 * rho * rho + s.delta;
    beta = beta < 0.1 ? splat(0.1) : beta;
    beta = 0.8 < beta ? splat(0.8) : beta;
    const D near = 1.2 * w1;
    D wN = near >= 0.9 * pi ? (pi < near ? splat(pi) : near) : splat(0.9 * pi);
    D w2 = (1.0 - beta) * w1;
    D w3 = (1.0 - 0.05 * beta) * w1;
    const double L1 = 0.98 * pi, L2 = 0.9 * pi, L3 = 0.98 * pi * 0.995;
    w1 = L1 < w1 ? splat(L1) : w1;
    w2 = L2 < w2 ? splat(L2) : w2;
    w3 = L3 < w3 ? splat(L3) : w3;

    // solve: the tangents from the prototype's memory, lane by lane in the
    // order the designs one after another would ask for them.
    D u = one, v2 = one, B = one;
    for (int i = 0; i < count; ++i) {
        if (!ok[i]) continue;
        u[i] = tangents.at(w1[i]);
        v2[i] = tangents.at(w2[i]);
        B[i] = tangents.at(w3[i]);
    }
    const D wt = v2;
    wN = wN == 0.0 ? splat(pi) : wN;
    const D P1 = power(w1), P2 = power(w2), P3 = power(w3), PN = power(wN);
    const D tol = s.tolerance * P1;
    ok &= ~((fabsv(P0 - P1) <= tol) & (fabsv(PN - P1) <= tol) & (fabsv(P2 - P1) <= tol) & (fabsv(P3 - P1) <= tol));

    const D tt = root(P0);
    D v = root(PN);
    const D F1 = ((P2 - P3) * (P0 - P1) * wt - (P1 - P3) * (P0 - P2) * u) * B + (P0 - P3) * (P1 - P2) * u * wt;
    const D G = u - wt;
    ok &= F1 != 0.0;
    const D I =
        (((wt - B) * PN + G * P2 + (B - u) * P3) * P1 + (((B - u) * P2 + G * P3) * PN + (wt - B) * P3 * P2)) / F1;
    const D J = 0.0025 / (root(B) * root(wt));
    const M low = I < J;
    const D E = root(wt) * root(u) * root(B) * root(low ? J : I);
    D vLow = ((u * P3 - u * P2 + wt * P2 - B * P3) * P1 + (P3 * P2 * (B - wt) + J * F1)) /
             ((wt - B) * P1 + G * P3 + (B - u) * P2);
    vLow = zero < vLow ? vLow : zero;
    v = low ? root(vLow) : v;
    const D X = u * v - E * tt, Y = wt * v - E * tt, Z = (P1 - P2) * u * wt;
    const D dd = (X * X * wt * P2 - (G * P2 * (u * wt - E * E) + Y * Y * u) * P1) / Z;
    const D D1 = Z != 0.0 ? (dd > 0.0 ? dd : zero) : zero;
    const D uP1 = u * P1;
    const D cc = (D1 * u - (u - E) * (u - E) * P1 + X * X) / uP1;
    const D C = uP1 != 0.0 ? (cc > 0.0 ? cc : zero) : zero;
    // Finite: x - x is zero for finite x only.
    const auto finite = [](D x) { return (x - x) == 0.0; };
    ok &= (E > 0.0) & (C > 0.0) & finite(E) & finite(C) & finite(D1) & finite(v);

    const D sC = root(C), sD = root(D1);
    const D n = 1.0 / (E + 1.0 + sC);
    const D tE = tt * E;
    const D c0 = (tE + v + sD) * n, c1 = -2.0 * (v - tE) * n, c2 = (tE + v - sD) * n;
    const D c3 = -2.0 * (1.0 - E) * n, c4 = (E + 1.0 - sC) * n;
    uint32_t mask = 0;
    for (int i = 0; i < count; ++i) {
        if (!ok[i]) continue;
        mask |= 1u << i;
        sets[i][0] = c0[i];
        sets[i][1] = c1[i];
        sets[i][2] = c2[i];
        sets[i][3] = c3[i];
        sets[i][4] = c4[i];
    }
    return mask;
}

} // namespace belllanes
