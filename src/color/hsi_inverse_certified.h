// The certified HSI -> RGB estimate, one pixel in scalar form. The AVX2 row makes
// exactly these float operations lane by lane, so one error analysis covers both.
//
// Write H, S, I for the source bytes, step = H mod 80, and a = cos(h), c = cos(pi/3 - h)
// for the two doubles of the step's cosine table (whatever pi the support library gave),
// rho = a / c in real numbers. With s = S/240 and i = I/240 the double steps compute
// x = (1 - s) i, y = (s rho + 1) i and z = 3i - (y + x) = (1 + s (1 - rho)) i, so the
// value each channel truncates, V = value * 255 + 0.5, is in real numbers, with
// k = 255 / 57600 = 17 / 3840 and A = I * 17/16 + 0.5 (= 240 I k + 0.5),
//   V_y = A + S I rho k,   V_z = A + S I k - S I rho k,   V_x = A - S I k.
// The double evaluation is within 1e-11 of these for S, I <= 255 and |rho|, |1 - rho| <=
// 2.01: about twenty roundings (relative 2^-53 each) of values below 4 before the scale
// by 255, and two of values below 900 after it.
//
// The estimate takes c_rho = float(double(rho) * (17.0 / 3840.0)) from a table of the 80
// steps and evaluates in float, with SI = S * I and A exact (integers below 2^17, and
// I * 1.0625 + 0.5 has at most 14 significant bits),
//   T = SI * c_rho,  B = SI * float(k),  F_y = A + T,  F_z = A + (B - T),  F_x = A - B.
// With u = 2^-24 (the relative error of one float rounding), S, I <= 255, R = 2.01, so
// that SI k <= 287.87, |SI rho k| <= 578.62 and A <= 271.44:
//   |T - SI rho k| <= 578.62 * 2 u (table entry and product)        <= 1157.3 u
//   |B - SI k|     <= 287.87 * 2 u                                  <=  575.8 u
//   F_y: T's error and the rounding of A + T (<= 850.1)             <= 2007.4 u
//   F_z: both errors, the rounding of B - T (<= 578.7), of A + it    <= 3162.0 u
//   F_x: B's error and the rounding of A - B (<= 271.5)             <=  847.3 u
// (the double quotient's and product's own errors, below 1e-12 in these units, are
// counted with the double evaluation's), so |F - V| < 3162 u + 1e-11 < 1.89e-4.
// Each channel's byte is trunc(V_double) clamped to 0..255, which equals floor(V_double)
// clamped (they differ only in -1 < V < 0, where both clamp to 0). So wherever F lies
// farther than kInverseMargin from every integer, floor(F) is the byte before the clamp;
// a pixel with a channel inside the margin (exact ties such as grays with I = 8 mod 16,
// and the near-ties of the steps whose ratio is nearly rational) is recomputed with the
// plain double arithmetic.
// The table is refused, and the whole row runs plain, if a step's rho or 1 - rho lies
// outside [-2.01, 2.01] or is not finite (a support library with another pi).
#pragma once

#include <cmath>
#include <cstdint>

#include "color/hsi_kernels.h"

namespace velmora {

constexpr double kInverseScaleDouble = 17.0 / 3840.0;  // 255 / 240^2
constexpr float kInverseScale = static_cast<float>(kInverseScaleDouble);
constexpr float kInverseIntensityStep = 1.0625f;  // 17 / 16, exact
constexpr float kInverseErrorBound = 1.89e-4f;
constexpr float kInverseMargin = 2.0e-4f;
constexpr double kInverseRatioBound = 2.01;

struct SectorRatioTable {
    float scaledRatio[kHueSteps];  // float(rho * k)
    bool usable;                   // every ratio within the bound of the analysis
};

inline SectorRatioTable SectorRatios(const SectorCosineTable &cosines) {
    SectorRatioTable table{};
    table.usable = true;
    for (int32_t step = 0; step < kHueSteps; ++step) {
        const double rho = cosines.ofAngle[step] / cosines.ofComplement[step];
        if (!(std::fabs(rho) <= kInverseRatioBound && std::fabs(1.0 - rho) <= kInverseRatioBound))
            table.usable = false;
        table.scaledRatio[step] = static_cast<float>(rho * kInverseScaleDouble);
    }
    return table;
}

// The estimates F_y, F_z, F_x of one pixel, given its step's c_rho.
struct InverseEstimate {
    float y, z, x;
};

inline InverseEstimate EstimateInverse(int32_t saturation, int32_t intensity, float scaledRatio) {
    const float i = static_cast<float>(intensity);
    const float si = static_cast<float>(saturation) * i;
    const float a = i * kInverseIntensityStep + 0.5f;
    const float t = si * scaledRatio;
    const float b = si * kInverseScale;
    return {a + t, a + (b - t), a - b};
}

// Whether floor(F) is certainly the byte's floor before the clamp: F's fraction lies
// farther than the margin from 0 and from 1 (tested as |fraction - 0.5|, both steps
// exact in float for F >= 0.5, which covers every integer where a floor changes the byte).
inline bool InverseDecided(float estimate) {
    const float fraction = estimate - std::floor(estimate);
    return std::fabs(fraction - 0.5f) <= 0.5f - kInverseMargin;
}

}  // namespace velmora
