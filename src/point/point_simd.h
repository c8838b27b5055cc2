// The point operations whose SSE2 and AVX2 kernels are the same steps at two widths,
// written once over the traits of frame/simd.h and instantiated in point_sse2.cpp
// (four pixels or sixteen gray bytes a vector) and point_avx2.cpp (eight or
// thirty-two). Each lane makes the same operations as the plain kernels in the files
// of the exports, or integer operations proven equal to them (said at each kernel),
// so the bytes are the same. Pixels that do not fill a vector are copied into a
// vector-sized buffer, processed there like the others and copied back. In an unnamed
// namespace (and its own, `runs`), so each file has its own copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/pixel.h"
#include "frame/simd.h"
#include "point/channel_ramp.h"
#include "point/point_kernels.h"

namespace velmora {
namespace {
namespace runs {

// Runs group(p) on every whole group of kGroupBytes bytes, then on a copy of the
// remaining bytes padded with zeros, whose processed bytes are copied back.
template <class V, size_t kGroupBytes, class Group>
void ForEachGroup(uint8_t *bytes, size_t total, Group group) {
    size_t done = 0;
    for (; done + kGroupBytes <= total; done += kGroupBytes) group(bytes + done);
    if (done == total) return;
    alignas(V::kBytes) uint8_t tail[kGroupBytes] = {};
    std::memcpy(tail, bytes + done, total - done);
    group(tail);
    std::memcpy(bytes + done, tail, total - done);
}

template <class V>
typename V::Ints Select(typename V::Ints mask, typename V::Ints ifSet, typename V::Ints ifClear) {
    return V::Or(V::And(mask, ifSet), V::AndNot(mask, ifClear));
}

template <class V>
typename V::Ints KeepAlpha(typename V::Ints source, typename V::Ints colour) {
    return V::Or(V::And(source, V::SetWords(kAlphaWordMask)), colour);
}

// B + G + R of each pixel as int32 lanes, by shifts and masks.
template <class V>
typename V::Ints ChannelSumsByShifts(typename V::Ints pixels) {
    static_assert(kBlue == 0 && kGreen == 1 && kRed == 2);
    const typename V::Ints byte = V::SetWords(0xFF);
    return V::Add32(
        V::Add32(V::And(pixels, byte), V::And(V::template ShiftRight32<8>(pixels), byte)),
        V::And(V::template ShiftRight32<16>(pixels), byte));
}

// (B + G + R) / 3 < level exactly when B + G + R < 3 * level for a level in 1..256;
// a level of 0 or less is never reached by a mean (0..255) and one above 255 always
// is, which the limits 0 and 768 on the sum give too. `sums` gives B + G + R of each
// pixel of a vector as int32 lanes.
template <class V, class Sums>
void Binarize(uint8_t *pixels, size_t count, int32_t level, uint32_t belowWord,
              uint32_t atOrAboveWord, Sums sums) {
    using I = typename V::Ints;
    const I limit = V::SetWords(static_cast<uint32_t>(std::clamp(level, 0, 256) * 3));
    const I below = V::SetWords(belowWord);
    const I above = V::SetWords(atOrAboveWord);
    ForEachGroup<V, V::kBytes>(pixels, count * kBytesPerPixel, [&](uint8_t *p) {
        const I px = V::Load(p);
        V::Store(p, KeepAlpha<V>(px, Select<V>(V::Greater32(limit, sums(px)), below, above)));
    });
}

// A level outside 1..255 gives every byte the same value; inside it, v < level is
// v <= level - 1, that is min(v, level - 1) == v on unsigned bytes.
template <class V>
void Threshold(uint8_t *bytes, size_t count, int32_t level, uint8_t below, uint8_t atOrAbove) {
    using I = typename V::Ints;
    if (level <= 0 || level > 255) {
        std::memset(bytes, level <= 0 ? atOrAbove : below, count);
        return;
    }
    // A byte below the level is atOrAbove ^ (atOrAbove ^ below), the others atOrAbove:
    // one and and one xor select between the two.
    const I cut = V::SetBytes(static_cast<uint8_t>(level - 1));
    const I high = V::SetBytes(atOrAbove);
    const I flip = V::SetBytes(static_cast<uint8_t>(below ^ atOrAbove));
    ForEachGroup<V, V::kBytes>(bytes, count, [&](uint8_t *p) {
        const I v = V::Load(p);
        V::Store(p, V::Xor(high, V::And(V::Eq8(V::MinU8(v, cut), v), flip)));
    });
}

// The saturating amounts of an offset: clamp(v + offset) to 0..255 is v plus
// min(offset, 255) saturated at 255 for a positive offset, and v minus
// min(-offset, 255) saturated at 0 for a negative one.
template <class V>
void Offset(uint8_t *pixels, size_t count, int32_t red, int32_t green, int32_t blue) {
    using I = typename V::Ints;
    const auto add = [](int32_t offset) {
        return static_cast<uint32_t>(std::clamp(offset, 0, 255));
    };
    const auto subtract = [](int32_t offset) {
        return static_cast<uint32_t>(std::clamp(-int64_t{offset}, int64_t{0}, int64_t{255}));
    };
    const auto word = [](uint32_t r, uint32_t g, uint32_t b) {
        return V::SetWords(ChannelWord(r, kRed) | ChannelWord(g, kGreen) | ChannelWord(b, kBlue));
    };
    const I adds = word(add(red), add(green), add(blue));
    const I subs = word(subtract(red), subtract(green), subtract(blue));
    ForEachGroup<V, V::kBytes>(pixels, count * kBytesPerPixel, [&](uint8_t *p) {
        V::Store(p, V::SubSaturateU8(V::AddSaturateU8(V::Load(p), adds), subs));
    });
}

// 255 - v flips the eight bits of v.
template <class V>
void Invert(uint8_t *pixels, size_t count) {
    const typename V::Ints colour = V::SetWords(kColorWordMask);
    ForEachGroup<V, V::kBytes>(pixels, count * kBytesPerPixel,
                               [&](uint8_t *p) { V::Store(p, V::Xor(V::Load(p), colour)); });
}

// The pseudo-colour of sums R + G + B (16-bit lanes, 0..765) as 16-bit R, G and B
// lanes. m = sum / 3 is (sum * 43691) >> 17, exact for every sum up to 765 (the
// product's error stays below 1/3 of a step). With q = 4m (0..1020) the four segments
// of 64 values, t = 4 * (m mod 64), are clamped lines of q:
//   red   0, 0, t + 2, 255        = min(max(q - 510, 0), 255)
//   blue  255, 254 - t, 0, 0      = min(max(510 - q, 0), 255)
//   green 254 - t, t + 2, 255, 254 - t = min(|q - 254|, 1022 - q, 255)
// (at each segment's ends: red 2 at m = 128, 254 at 191, 258 cut to 255 at 192; blue
// 258 cut at 63, 254 at 64, 2 at 127, 0 from 128; green 2 at 63 and 64, 254 at 127,
// 258 and more cut up to 191, 254 at 192 down to 2 at 255). The saturating
// subtractions give max(., 0), and |q - 254| is the OR of the two, one of them 0.
template <class V>
struct PseudoLanes {
    typename V::Ints r, g, b;
};

template <class V>
PseudoLanes<V> PseudoColorLanes(typename V::Ints sums) {
    using I = typename V::Ints;
    const I m2 = V::template ShiftRight16<1>(V::MulHighU16(sums, V::SetHalves(43691)));
    const I q = V::template ShiftLeft16<2>(m2);
    const I full = V::SetHalves(255);
    const I middle = V::SetHalves(254), split = V::SetHalves(510);
    PseudoLanes<V> c;
    c.r = V::Min16(V::SubSaturateU16(q, split), full);
    c.b = V::Min16(V::SubSaturateU16(split, q), full);
    const I distance = V::Or(V::SubSaturateU16(q, middle), V::SubSaturateU16(middle, q));
    c.g = V::Min16(V::Min16(distance, V::Sub16(V::SetHalves(1022), q)), full);
    return c;
}

// The 32-bit to 16-bit pack and the 16-bit to 32-bit interleaves both work within
// each 128-bit block, so every pixel's colour lands back in its own place.
template <class V, class Sums>
void PseudoColor(uint8_t *pixels, size_t count, Sums sums) {
    using I = typename V::Ints;
    ForEachGroup<V, 2 * V::kBytes>(pixels, count * kBytesPerPixel, [&](uint8_t *p) {
        const I first = V::Load(p), second = V::Load(p + V::kBytes);
        const PseudoLanes<V> c = PseudoColorLanes<V>(V::PackSaturate32(sums(first), sums(second)));
        // B in the low and G in the high byte of each 16-bit lane, then R above them.
        static_assert(kBlue == 0 && kGreen == 1 && kRed == 2);
        const I blueGreen = V::Or(c.b, V::template ShiftLeft16<8>(c.g));
        V::Store(p, KeepAlpha<V>(first, V::InterleaveLow16(blueGreen, c.r)));
        V::Store(p + V::kBytes, KeepAlpha<V>(second, V::InterleaveHigh16(blueGreen, c.r)));
    });
}

// How a ramp kernel forms whole * x: every whole part 1 (x itself), each 0 or 1 (x
// masked by all ones or zeros), or any (a 16-bit multiply).
enum class RampWhole { kOne, kZeroOrOne, kAny };

// The ramps of channel_ramp.h, on every byte of the pixels: alpha takes the identity
// ramp, so its byte comes out as it went in. The parameters sit in the lanes of their
// channels: from, span and base as bytes of each pixel word; whole and fraction as
// 16-bit lanes of the even bytes (blue, red) and of the odd bytes (green, alpha),
// which are widened apart, mapped, and joined again by a shift and an OR. The
// additions of the base cannot carry (RampMatches), so a saturating one is exact.
// Steps that change nothing for the ramps at hand are left out: the cut to from and
// span without kClipped (every from 0 and span 255), the base without kRaised (every
// base 0), and the multiply of the whole part as `kWhole` says.
template <class V, RampWhole kWhole, bool kClipped, bool kRaised>
void RampWith(uint8_t *pixels, size_t count, const ChannelRamps &ramps) {
    using I = typename V::Ints;
    static_assert(kBlue == 0 && kGreen == 1 && kRed == 2 && kAlpha == 3);
    const ChannelRamp &red = ramps[0], &green = ramps[1], &blue = ramps[2];
    const ChannelRamp &alpha = kIdentityRamp;
    const auto bytes = [&](auto field) {
        return V::SetWords(ChannelWord(field(red), kRed) | ChannelWord(field(green), kGreen) |
                           ChannelWord(field(blue), kBlue) | ChannelWord(field(alpha), kAlpha));
    };
    const auto halves = [](uint32_t low, uint32_t high) { return V::SetWords(low | high << 16); };
    const auto wholeLane = [](const ChannelRamp &r) {
        return kWhole == RampWhole::kAny ? uint32_t{r.whole} : (r.whole == 0 ? 0u : 0xFFFFu);
    };
    const I from = bytes([](const ChannelRamp &r) { return uint32_t{r.from}; });
    const I span = bytes([](const ChannelRamp &r) { return uint32_t{r.span}; });
    const I base = bytes([](const ChannelRamp &r) { return uint32_t{r.base}; });
    const I wholeEven = halves(wholeLane(blue), wholeLane(red));
    const I wholeOdd = halves(wholeLane(green), wholeLane(alpha));
    const I fractionEven = halves(blue.fraction, red.fraction);
    const I fractionOdd = halves(green.fraction, alpha.fraction);
    const I lowBytes = V::SetHalves(0x00FF);
    const auto slope = [](I x, I whole, I fraction) {
        I wholes = x;
        if constexpr (kWhole == RampWhole::kZeroOrOne) wholes = V::And(x, whole);
        if constexpr (kWhole == RampWhole::kAny) wholes = V::MulLow16(x, whole);
        return V::Add16(wholes, V::MulHighU16(x, fraction));
    };
    ForEachGroup<V, V::kBytes>(pixels, count * kBytesPerPixel, [&](uint8_t *p) {
        I x = V::Load(p);
        if constexpr (kClipped) x = V::MinU8(V::SubSaturateU8(x, from), span);
        const I even = slope(V::And(x, lowBytes), wholeEven, fractionEven);
        const I odd = slope(V::template ShiftRight16<8>(x), wholeOdd, fractionOdd);
        I out = V::Or(even, V::template ShiftLeft16<8>(odd));
        if constexpr (kRaised) out = V::AddSaturateU8(out, base);
        V::Store(p, out);
    });
}

template <class V, RampWhole kWhole>
void RampWithWhole(uint8_t *pixels, size_t count, const ChannelRamps &ramps) {
    const auto any = [&](auto test) { return test(ramps[0]) || test(ramps[1]) || test(ramps[2]); };
    const bool clipped = any([](const ChannelRamp &r) { return r.from != 0 || r.span != 255; });
    const bool raised = any([](const ChannelRamp &r) { return r.base != 0; });
    if (clipped && raised) return RampWith<V, kWhole, true, true>(pixels, count, ramps);
    if (clipped) return RampWith<V, kWhole, true, false>(pixels, count, ramps);
    if (raised) return RampWith<V, kWhole, false, true>(pixels, count, ramps);
    RampWith<V, kWhole, false, false>(pixels, count, ramps);
}

// Every step of the ramps, for any of them, in the pixels whose B + G + R (int32 lanes
// from `sums`) is at least scaledFromSum; the other pixels are kept. A topped ramp's
// sums are cut to 255 by a signed 16-bit minimum (they stay below 2^15, RampMatches).
template <class V, class Sums>
void RampWhereScaled(uint8_t *pixels, size_t count, const ChannelRamps &ramps,
                     int32_t scaledFromSum, Sums sums) {
    using I = typename V::Ints;
    static_assert(kBlue == 0 && kGreen == 1 && kRed == 2 && kAlpha == 3);
    const ChannelRamp &red = ramps[0], &green = ramps[1], &blue = ramps[2];
    const ChannelRamp &alpha = kIdentityRamp;
    const auto bytes = [&](auto field) {
        return V::SetWords(ChannelWord(field(red), kRed) | ChannelWord(field(green), kGreen) |
                           ChannelWord(field(blue), kBlue) | ChannelWord(field(alpha), kAlpha));
    };
    const auto halves = [](uint32_t low, uint32_t high) { return V::SetWords(low | high << 16); };
    const auto top = [](const ChannelRamp &r) { return r.topped ? 255u : 0x7FFFu; };
    const I from = bytes([](const ChannelRamp &r) { return uint32_t{r.from}; });
    const I span = bytes([](const ChannelRamp &r) { return uint32_t{r.span}; });
    const I base = bytes([](const ChannelRamp &r) { return uint32_t{r.base}; });
    const I wholeEven = halves(blue.whole, red.whole), wholeOdd = halves(green.whole, alpha.whole);
    const I fractionEven = halves(blue.fraction, red.fraction);
    const I fractionOdd = halves(green.fraction, alpha.fraction);
    const I topEven = halves(top(blue), top(red)), topOdd = halves(top(green), top(alpha));
    const I limit = V::SetWords(static_cast<uint32_t>(scaledFromSum));
    const I lowBytes = V::SetHalves(0x00FF);
    const auto slope = [](I x, I whole, I fraction, I cut) {
        return V::Min16(V::Add16(V::MulLow16(x, whole), V::MulHighU16(x, fraction)), cut);
    };
    ForEachGroup<V, V::kBytes>(pixels, count * kBytesPerPixel, [&](uint8_t *p) {
        const I v = V::Load(p);
        const I x = V::MinU8(V::SubSaturateU8(v, from), span);
        const I even = slope(V::And(x, lowBytes), wholeEven, fractionEven, topEven);
        const I odd = slope(V::template ShiftRight16<8>(x), wholeOdd, fractionOdd, topOdd);
        const I out = V::AddSaturateU8(V::Or(even, V::template ShiftLeft16<8>(odd)), base);
        V::Store(p, Select<V>(V::Greater32(limit, sums(v)), v, out));
    });
}

template <class V>
void Ramp(uint8_t *pixels, size_t count, const ChannelRamps &ramps) {
    const auto every = [&](auto test) {
        return test(ramps[0]) && test(ramps[1]) && test(ramps[2]);
    };
    if (!every([](const ChannelRamp &r) { return !r.topped; }))
        RampWhereScaled<V>(pixels, count, ramps, 0, ChannelSumsByShifts<V>);
    else if (every([](const ChannelRamp &r) { return r.whole == 1; }))
        RampWithWhole<V, RampWhole::kOne>(pixels, count, ramps);
    else if (every([](const ChannelRamp &r) { return r.whole <= 1; }))
        RampWithWhole<V, RampWhole::kZeroOrOne>(pixels, count, ramps);
    else
        RampWithWhole<V, RampWhole::kAny>(pixels, count, ramps);
}

}  // namespace runs
}  // namespace
}  // namespace velmora
