// The certified RGB -> HSI estimate, one pixel in scalar form. The SSE2 and AVX2 rows
// make exactly these float and integer operations lane by lane, so one error analysis
// covers all of them.
//
// Write R, G, B for the source bytes, sum = R + G + B, m = min(R, G, B), k = sum - 3m.
// In real numbers the double steps compute
//   intensity  I* = (sum / 765) * 240 + 0.5        = (32 sum + 51) / 102
//   saturation S* = (1 - 3m / sum) * 240 + 0.5     = (480 k + sum) / (2 sum)
//   hue        H* = theta' * 120 / pi + 0.5,  theta = acos((2R - G - B) / (2 d)),
//              d = sqrt(R^2 + G^2 + B^2 - RG - RB - GB) / 255,
//              theta' = theta, or 2 pi - theta when B > G,
// and truncate. The double evaluation of each is within 1e-11 of the real value
// (a dozen roundings of values below 4, amplified at most by 1 / sin(theta) < 300 in the
// hue; the measured worst case over all 2^24 colours, glibc's acos, is 4e-12 for the
// hue and 3e-14 for the others). So the byte equals the floor of the real value
// wherever that lies farther than 1e-11 from an integer:
//   - I*: the numerator is odd and the denominator even, so I* is never an integer
//     and lies at least 1/102 from one. The float product below is within 3e-5 of I*.
//     Intensity is therefore always exact.
//   - S*: a quotient of integers below 2^24 with denominator 2 sum <= 1530. When it is
//     not an integer it lies at least 1/1530 from one, and the correctly rounded float
//     quotient (error below 241 * 2^-24 = 1.5e-5) has the same floor and is not an
//     integer itself. When it is an integer the float quotient is exactly it, and the
//     double result may fall on either side: that tie is recomputed in double.
//   - H*: theta = atan2(sqrt(3) |G - B|, 2R - G - B), and the estimate evaluates that
//     angle in float with a polynomial arctangent. Its inputs are the two integers
//     2R - G - B and G - B, so the estimate has at most 511 x 1021 distinct inputs;
//     against a long-double reference over all of them its error in hue units is at
//     most kHueEstimateError (the internal test re-measures it). A hue whose estimate
//     lies within kHueMargin (> kHueEstimateError + 1e-11, with a reserve) of an
//     integer is recomputed in double; any other has the estimate's floor as its byte.
// Pixels with R = G = B take the degenerate branches: hue 0, saturation 0 and the
// intensity above (0 for black). Every other pixel passes all three zero tests, since
// sum >= 1/255, s >= 1/765 and d >= 1/(255 sqrt 2) there, when the support library's
// tolerance is below those (CertifiedHsiAllowed asks it once per call).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace velmora {

// atan(t) ~ t * P(t^2) on 0 <= t <= 1, a near-minimax fit (error 3.1e-7 radians).
constexpr float kAtanCoefficients[] = {9.999973805e-01f,  -3.332058263e-01f, 1.983205878e-01f,
                                       -1.331320940e-01f, 8.091670088e-02f,  -3.461599528e-02f,
                                       7.117720453e-03f};
constexpr float kSqrt3 = 1.7320508075688772f;
constexpr float kHueUnitsPerRadian = static_cast<float>(120.0 / 3.14159265358979323846);
constexpr float kOneOver102 = 1.0f / 102.0f;

// Bound of |estimate - H*| in hue units, and the margin the filter keeps from each
// integer: the estimate's bound, the double error and a reserve of twice both.
constexpr float kHueEstimateError = 3.0e-5f;  // measured: 2.6e-5
constexpr float kHueMargin = 1.0e-4f;

struct HsiEstimate {
    int32_t hue;
    int32_t saturation;
    int32_t intensity;
    bool hueNearBoundary;  // recompute the hue (the whole pixel) in double
    bool saturationTie;    // recompute the saturation in double
};

inline int32_t IntensityEstimate(int32_t sum) {
    return static_cast<int32_t>(static_cast<float>(32 * sum + 51) * kOneOver102);
}

// P(u) in Estrin's form, (c0 + c1 u) + (c2 + c3 u) u^2 + ((c4 + c5 u) + c6 u^2) u^4: a
// shorter chain of dependent operations than Horner's, which the single-pixel export
// (one pixel at a time, nothing to overlap) feels most.
inline float AtanPolynomial(float u) {
    const float *c = kAtanCoefficients;
    const float u2 = u * u;
    const float u4 = u2 * u2;
    const float low = (c[0] + c[1] * u) + (c[2] + c[3] * u) * u2;
    const float high = (c[4] + c[5] * u) + c[6] * u2;
    return low + high * u4;
}

// The hue before truncation, in hue units plus 0.5, for a pixel that is not gray.
inline float HueEstimate(int32_t red, int32_t green, int32_t blue) {
    const int32_t across = 2 * red - green - blue;  // 2R - G - B
    const int32_t greenOverBlue = green - blue;
    const float ax = static_cast<float>(std::abs(across));
    const float ay = static_cast<float>(std::abs(greenOverBlue)) * kSqrt3;
    const float t = std::min(ax, ay) / std::max(ax, ay);
    const float p = AtanPolynomial(t * t);
    float units = (t * p) * kHueUnitsPerRadian;  // the octant angle, 0..30
    if (ay > ax) units = 60.0f - units;
    if (across < 0) units = 120.0f - units;
    if (greenOverBlue < 0) units = 240.0f - units;
    return units + 0.5f;
}

inline HsiEstimate EstimateHsi(int32_t red, int32_t green, int32_t blue) {
    const int32_t sum = red + green + blue;
    HsiEstimate e{0, 0, IntensityEstimate(sum), false, false};
    if (red == green && green == blue) return e;
    const int32_t k = sum - 3 * std::min(red, std::min(green, blue));
    const float q = static_cast<float>(480 * k + sum) / static_cast<float>(2 * sum);
    e.saturation = static_cast<int32_t>(q);
    e.saturationTie = static_cast<float>(e.saturation) == q;
    const float v = HueEstimate(red, green, blue);
    e.hue = static_cast<int32_t>(v);
    const float fraction = v - static_cast<float>(e.hue);
    e.hueNearBoundary = fraction < kHueMargin || fraction > 1.0f - kHueMargin;
    e.hue = std::min(e.hue, 240);
    return e;
}

}  // namespace velmora
