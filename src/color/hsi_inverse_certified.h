// The certified HSI -> RGB estimate, one channel in scalar form. The AVX2 row makes
// exactly these float operations lane by lane, so one error analysis covers both.
//
// Write H, S, I for the source bytes, step = H mod 80, and a = cos(h), c = cos(pi/3 - h)
// for the two doubles of the step's cosine table (whatever pi the support library gave),
// rho = a / c in real numbers. With s = S/240 and i = I/240 the double steps compute
// x = (1 - s) i, y = (s rho + 1) i and z = 3i - (y + x) = (1 + s (1 - rho)) i, so the
// value each channel truncates, V = value * 255 + 0.5, is in real numbers
//   V_y = (S rho       + 240) * I * k + 0.5,
//   V_z = (S (1 - rho) + 240) * I * k + 0.5,
//   V_x = (240 - S)           * I * k + 0.5,      k = 255 / 57600 = 17 / 3840.
// The double evaluation is within 1e-11 of these for S, I <= 255 and |rho|, |1 - rho| <=
// 2.01: about twenty roundings (relative 2^-53 each) of values below 4 before the scale
// by 255, and two of values below 900 after it.
//
// The estimate takes r = float(rho) from a table of the 80 steps (rounded once from the
// double quotient), i' = float(I * float(k)), and evaluates in float, with p = S * r,
//   F_y = (p + 240) * i' + 0.5,  F_z = ((S + 240) - p) * i' + 0.5,  F_x = (240 - S) * i' + 0.5.
// With u = 2^-24 (the relative error of one float rounding) and S, I <= 255, R = 2.01:
//   |S r - S rho| <= 2 u S R (table and product)                       <= 1025.2 u
//   the sum with 240, or the difference from S + 240 (the real S (1 - rho) + 240
//   has the same bound, as |1 - rho| <= R): magnitude <= 240 + S R = 752.6  <=  752.6 u
//   |i' - I k| <= 2 u I k, and I k <= 1.1290                           (relative 2 u)
//   the product: 1777.7 u * 1.1290 + 752.6 * 1.1290 * 2 u + 849.7 u    <= 4556   u
//   the addition of 0.5 (magnitude <= 850.2)                           <=  850.2 u
// (the double quotient's own error, below 1e-12 after the scale, is counted with the
// double evaluation's), so |F - V| < 5407 u + 1e-11 < 3.3e-4 for every channel (F_x has the smaller
// terms). Each channel's byte is trunc(V_double) clamped to 0..255, which equals floor(V_double)
// clamped (they differ only in -1 < V < 0, where both clamp to 0). So wherever F lies
// farther than kInverseMargin from every integer, floor(F) is the byte before the clamp;
// a pixel with a channel inside the margin (exact ties such as grays with I = 8 mod 16
// among them) is recomputed with the plain double arithmetic.
// The table is refused, and the whole row runs plain, if a step's rho or 1 - rho lies
// outside [-2.01, 2.01] or is not finite (a support library with another pi).
#pragma once

#include <cmath>
#include <cstdint>

#include "color/hsi_kernels.h"

namespace velmora {

constexpr float kInverseScale = static_cast<float>(17.0 / 3840.0);  // 255 / 240^2
constexpr float kInverseMargin = 4.0e-4f;
constexpr double kInverseRatioBound = 2.01;

struct SectorRatioTable {
    float ratio[kHueSteps];  // float(a / c)
    bool usable;             // every ratio within the bound of the analysis
};

inline SectorRatioTable SectorRatios(const SectorCosineTable &cosines) {
    SectorRatioTable table{};
    table.usable = true;
    for (int32_t step = 0; step < kHueSteps; ++step) {
        const double rho = cosines.ofAngle[step] / cosines.ofComplement[step];
        if (!(std::fabs(rho) <= kInverseRatioBound && std::fabs(1.0 - rho) <= kInverseRatioBound))
            table.usable = false;
        table.ratio[step] = static_cast<float>(rho);
    }
    return table;
}

// The estimates F_y, F_z, F_x of one pixel, given its step's r.
struct InverseEstimate {
    float y, z, x;
};

inline InverseEstimate EstimateInverse(int32_t saturation, int32_t intensity, float ratio) {
    const float scaledIntensity = static_cast<float>(intensity) * kInverseScale;
    const float s = static_cast<float>(saturation);
    const float product = s * ratio;
    return {(product + 240.0f) * scaledIntensity + 0.5f,
            ((s + 240.0f) - product) * scaledIntensity + 0.5f,
            static_cast<float>(240 - saturation) * scaledIntensity + 0.5f};
}

// Whether floor(F) is certainly the byte's floor before the clamp: F's fraction lies
// farther than the margin from 0 and from 1 (tested as |fraction - 0.5|, both steps
// exact in float for F >= 0.5, which covers every integer where a floor changes the byte).
inline bool InverseDecided(float estimate) {
    const float fraction = estimate - std::floor(estimate);
    return std::fabs(fraction - 0.5f) <= 0.5f - kInverseMargin;
}

}  // namespace velmora
