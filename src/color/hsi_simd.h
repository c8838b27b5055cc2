// RGB -> HSI rows written once over the traits of frame/simd.h and instantiated in
// hsi_sse2.cpp (four pixels a vector) and hsi_avx2.cpp (eight): the certified
// estimate of hsi_certified.h, each lane with the same float and integer operations
// as the scalar EstimateHsi, so its error analysis holds for any number of lanes;
// the undecided lanes are recomputed in double. In an unnamed namespace, so each
// file has its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "color/hsi_certified.h"
#include "color/hsi_kernels.h"
#include "frame/pixel.h"
#include "frame/simd.h"

namespace velmora {
namespace {

// AtanPolynomial of hsi_certified.h, lane by lane.
template <class V>
typename V::Floats AtanPolynomial(typename V::Floats u) {
    using F = typename V::Floats;
    const auto c = [](int n) { return V::SetFloats(kAtanCoefficients[n]); };
    const F u2 = V::Mul(u, u);
    const F u4 = V::Mul(u2, u2);
    const F low = V::Add(V::Add(c(0), V::Mul(c(1), u)), V::Mul(V::Add(c(2), V::Mul(c(3), u)), u2));
    const F high = V::Add(V::Add(c(4), V::Mul(c(5), u)), V::Mul(c(6), u2));
    return V::Add(low, V::Mul(high, u4));
}

// The estimate's hue before truncation, as HueEstimate.
template <class V>
typename V::Floats HueLanes(typename V::Ints across, typename V::Ints greenOverBlue) {
    using F = typename V::Floats;
    const F ax = V::Abs(V::ToFloats(across));
    const F ay = V::Mul(V::Abs(V::ToFloats(greenOverBlue)), V::SetFloats(kSqrt3));
    const F t = V::Div(V::Min(ax, ay), V::Max(ax, ay));
    const F p = AtanPolynomial<V>(V::Mul(t, t));
    F units = V::Mul(V::Mul(t, p), V::SetFloats(kHueUnitsPerRadian));
    units = V::Select(V::Greater(ay, ax), V::Sub(V::SetFloats(60.0F), units), units);
    units = V::Select(V::Greater32(V::Zero(), across), V::Sub(V::SetFloats(120.0F), units), units);
    units = V::Select(V::Greater32(V::Zero(), greenOverBlue), V::Sub(V::SetFloats(240.0F), units),
                      units);
    return V::Add(units, V::SetFloats(0.5F));
}

// V::kWords pixels in place.
template <class V>
void RgbToHsiGroup(uint8_t *p) {
    using F = typename V::Floats;
    using I = typename V::Ints;
    const I byte = V::SetWords(0xFF);
    const I source = V::Load(p);
    const I red = V::And(V::template ShiftRight32<16>(source), byte);
    const I green = V::And(V::template ShiftRight32<8>(source), byte);
    const I blue = V::And(source, byte);
    const I sum = V::Add32(V::Add32(red, green), blue);
    const I minimum = V::MinSmall32(V::MinSmall32(red, green), blue);
    const I k = V::Sub32(sum, V::Add32(V::Add32(minimum, minimum), minimum));
    const I across = V::Sub32(V::Sub32(V::Add32(red, red), green), blue);
    const I greenOverBlue = V::Sub32(green, blue);
    const I gray = V::And(V::Eq32(across, V::Zero()), V::Eq32(greenOverBlue, V::Zero()));

    const F sumF = V::ToFloats(sum);
    const I intensity = V::Truncate(V::Mul(
        V::Add(V::Mul(sumF, V::SetFloats(32.0F)), V::SetFloats(51.0F)), V::SetFloats(kOneOver102)));

    const F q = V::Div(V::Add(V::Mul(V::ToFloats(k), V::SetFloats(480.0F)), sumF),
                       V::Mul(sumF, V::SetFloats(2.0F)));
    const I saturationAny = V::Truncate(q);
    const I tie = V::Equal(V::ToFloats(saturationAny), q);

    const F v = HueLanes<V>(across, greenOverBlue);
    const I hueAny = V::Truncate(v);
    const F fraction = V::Sub(v, V::ToFloats(hueAny));
    const I near = V::Or(V::Less(fraction, V::SetFloats(kHueMargin)),
                         V::Greater(fraction, V::SetFloats(1.0F - kHueMargin)));

    // Gray lanes (0/0 above) take hue 0 and saturation 0 and are always decided.
    const I hue = V::AndNot(gray, V::MinSmall32(hueAny, V::SetWords(240)));
    const I saturation = V::AndNot(gray, saturationAny);
    const I alpha = V::And(source, V::SetWords(kAlphaWordMask));
    V::Store(p, V::Or(V::Or(alpha, V::template ShiftLeft32<16>(hue)),
                      V::Or(V::template ShiftLeft32<8>(intensity), saturation)));

    const unsigned hueMask = V::MaskBits32(V::AndNot(gray, near));
    const unsigned tieMask = V::MaskBits32(V::AndNot(gray, tie));
    if ((hueMask | tieMask) != 0) {
        uint8_t original[V::kBytes];
        V::Store(original, source);
        RecomputeUndecided(original, p, hueMask, tieMask);
    }
}

template <class V>
void RgbToHsiVectors(uint8_t *pixels, size_t count) {
    if (!CertifiedHsiAllowed()) return RgbToHsiRowPlain(pixels, count);
    size_t n = 0;
    for (; n + V::kWords <= count; n += V::kWords) RgbToHsiGroup<V>(pixels + n * kBytesPerPixel);
    RgbToHsiCertifiedPixels(pixels + n * kBytesPerPixel, count - n);
}

}  // namespace
}  // namespace velmora
