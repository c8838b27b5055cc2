// The vector row kernels of the binary morphology, written once over the traits of
// frame/simd.h and instantiated in morphology_sse2.cpp and morphology_avx2.cpp. All
// eight neighbours are compared with the keys of their lanes with no early exit,
// which gives the portable kernel's answer for every byte. The last vector of a row
// ends at the row's end and may overlap the one before: its bytes are computed again
// from the same unchanged rows, so they come out the same. The pattern repeats every
// 4 bytes, and end is a multiple of 4 when stride is 4. In an unnamed namespace, so
// each file has its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/morphology_kernels.h"
#include "frame/simd.h"

namespace velmora {
namespace {

// Erosion joins the comparisons with and (all equal the key), dilation with or.
template <class V, bool erode>
constexpr auto kJoin =
    [](typename V::Ints a, typename V::Ints b) { return erode ? V::And(a, b) : V::Or(a, b); };

// The target where `found` (the joined comparisons) changes the byte, else `old`.
// The lanes' keys, targets and active masks as vectors.
template <class V>
struct LaneVectors {
    typename V::Ints key, target, active;
    explicit LaneVectors(const MorphLanes &lanes)
        : key(V::Load(lanes.key)), target(V::Load(lanes.target)), active(V::Load(lanes.active)) {}
};

template <class V, bool erode>
void StoreChanged(uint8_t *out, typename V::Ints found, typename V::Ints old,
                  const LaneVectors<V> &l) {
    using I = typename V::Ints;
    // Erosion changes a byte where some neighbour differs from the key, dilation
    // where some neighbour equals it.
    const I hit = V::And(erode ? V::Xor(found, V::SetBytes(0xFF)) : found, l.active);
    V::Store(out, V::Or(V::And(hit, l.target), V::AndNot(hit, old)));
}

// Bytes [begin, end) of one row, for end - begin at least one vector.
template <class V, bool erode>
void MorphVectors(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                  size_t begin, size_t end, size_t stride, const MorphLanes &lanes) {
    using I = typename V::Ints;
    const LaneVectors<V> l(lanes);
    const auto vector = [&](size_t i) {
        const auto equal = [&](const uint8_t *p) { return V::Eq8(V::Load(p), l.key); };
        const auto join = kJoin<V, erode>;
        const I upper =
            join(join(equal(above + i - stride), equal(above + i)), equal(above + i + stride));
        const I lower =
            join(join(equal(below + i - stride), equal(below + i)), equal(below + i + stride));
        const I sides = join(equal(row + i - stride), equal(row + i + stride));
        StoreChanged<V, erode>(out + i, join(join(upper, lower), sides), V::Load(out + i), l);
    };
    for (size_t i = begin; i + V::kBytes <= end; i += V::kBytes) vector(i);
    vector(end - V::kBytes);
}

// Rows y and y + 1 at once: their neighbourhoods share rows y and y + 1, so twelve
// loads and comparisons serve two output vectors instead of sixteen, and the centre
// bytes loaded for the comparisons are the old values the blend keeps.
template <class V, bool erode>
void MorphTwoRowVectors(uint8_t *out0, uint8_t *out1, const uint8_t *const rows[4], size_t begin,
                        size_t end, size_t stride, const MorphLanes &lanes) {
    using I = typename V::Ints;
    const LaneVectors<V> l(lanes);
    const auto vector = [&](size_t i) {
        const auto join = kJoin<V, erode>;
        const auto equal = [&](const uint8_t *p) { return V::Eq8(V::Load(p), l.key); };
        const auto sides = [&](const uint8_t *row) {
            return join(equal(row + i - stride), equal(row + i + stride));
        };
        const I old0 = V::Load(rows[1] + i);
        const I old1 = V::Load(rows[2] + i);
        const I sides1 = sides(rows[1]);
        const I sides2 = sides(rows[2]);
        const I whole0 = join(sides(rows[0]), equal(rows[0] + i));
        const I whole1 = join(sides1, V::Eq8(old0, l.key));
        const I whole2 = join(sides2, V::Eq8(old1, l.key));
        const I whole3 = join(sides(rows[3]), equal(rows[3] + i));
        StoreChanged<V, erode>(out0 + i, join(join(whole0, sides1), whole2), old0, l);
        StoreChanged<V, erode>(out1 + i, join(join(whole1, sides2), whole3), old1, l);
    };
    for (size_t i = begin; i + V::kBytes <= end; i += V::kBytes) vector(i);
    vector(end - V::kBytes);
}

// The row kernel; rows shorter than a vector take `narrower`.
template <class V>
void MorphRow(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
              size_t begin, size_t end, size_t stride, const MorphLanes &lanes,
              MorphRowKernel narrower) {
    if (end - begin < V::kBytes)
        narrower(out, above, row, below, begin, end, stride, lanes);
    else if (lanes.erode)
        MorphVectors<V, true>(out, above, row, below, begin, end, stride, lanes);
    else
        MorphVectors<V, false>(out, above, row, below, begin, end, stride, lanes);
}

template <class V>
void MorphTwoRows(uint8_t *out0, uint8_t *out1, const uint8_t *const rows[4], size_t begin,
                  size_t end, size_t stride, const MorphLanes &lanes, MorphTwoRowsKernel narrower) {
    if (end - begin < V::kBytes)
        narrower(out0, out1, rows, begin, end, stride, lanes);
    else if (lanes.erode)
        MorphTwoRowVectors<V, true>(out0, out1, rows, begin, end, stride, lanes);
    else
        MorphTwoRowVectors<V, false>(out0, out1, rows, begin, end, stride, lanes);
}

}  // namespace
}  // namespace velmora
