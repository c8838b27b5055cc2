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
// product's error stays below 1/3 of a step); t = 4 * (m mod 64).
template <class V>
struct PseudoLanes {
    typename V::Ints r, g, b;
};

template <class V>
PseudoLanes<V> PseudoColorLanes(typename V::Ints sums) {
    using I = typename V::Ints;
    const I m = V::template ShiftRight16<1>(V::MulHighU16(sums, V::SetHalves(43691)));
    const I t = V::template ShiftLeft16<2>(V::And(m, V::SetHalves(63)));
    const I segment = V::template ShiftRight16<6>(m);
    const I s0 = V::Eq16(segment, V::Zero());
    const I s1 = V::Eq16(segment, V::SetHalves(1));
    const I s2 = V::Eq16(segment, V::SetHalves(2));
    const I s3 = V::Eq16(segment, V::SetHalves(3));
    const I up = V::Add16(t, V::SetHalves(2));
    const I down = V::Sub16(V::SetHalves(254), t);
    const I full = V::SetHalves(255);
    PseudoLanes<V> c;
    c.r = V::Or(V::And(s2, up), V::And(s3, full));
    c.g = V::Or(V::Or(V::And(V::Or(s0, s3), down), V::And(s1, up)), V::And(s2, full));
    c.b = V::Or(V::And(s0, full), V::And(s1, down));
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

}  // namespace runs
}  // namespace
}  // namespace velmora
