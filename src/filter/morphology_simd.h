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
#include <cstring>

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
typename V::Ints Changed(typename V::Ints found, typename V::Ints old, const LaneVectors<V> &l) {
    // Erosion changes a byte where some neighbour differs from the key (not all
    // equal it), dilation where some neighbour equals it.
    const typename V::Ints hit = erode ? V::AndNot(found, l.active) : V::And(found, l.active);
    return V::SelectBytes(hit, l.target, old);
}

template <class V, bool erode>
void StoreChanged(uint8_t *out, typename V::Ints found, typename V::Ints old,
                  const LaneVectors<V> &l) {
    V::Store(out, Changed<V, erode>(found, old, l));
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

// Rows y and y + 1 at once, rewritten in place: their neighbourhoods share rows y
// and y + 1, so twelve loads and comparisons serve two output vectors instead of
// sixteen, and the centre bytes loaded for the comparisons are the old values the
// blend keeps. A vector's new bytes are stored only after the next vector's inputs
// are loaded, and those loads reach `stride` bytes back into the previous vector's
// outputs and no further (every position is a multiple of stride, and so is the
// vector size). The input of row y + 1 is copied into `save` as it is loaded, the
// bytes outside [begin, end) as well.
template <class V, bool erode>
void MorphTwoRowVectorsInPlace(const uint8_t *above, uint8_t *row0, uint8_t *row1,
                               const uint8_t *below, uint8_t *save, size_t begin, size_t end,
                               size_t rowBytes, size_t stride, const MorphLanes &lanes) {
    using I = typename V::Ints;
    const LaneVectors<V> l(lanes);
    const auto join = kJoin<V, erode>;
    const auto equal = [&](const uint8_t *p) { return V::Eq8(V::Load(p), l.key); };
    const auto vector = [&](size_t i, I *new0, I *new1) {
        const auto sides = [&](const uint8_t *row) {
            return join(equal(row + i - stride), equal(row + i + stride));
        };
        const I old0 = V::Load(row0 + i);
        const I old1 = V::Load(row1 + i);
        V::Store(save + i, old1);
        const I sides1 = sides(row0);
        const I sides2 = sides(row1);
        const I whole0 = join(sides(above), equal(above + i));
        const I whole1 = join(sides1, V::Eq8(old0, l.key));
        const I whole2 = join(sides2, V::Eq8(old1, l.key));
        const I whole3 = join(sides(below), equal(below + i));
        *new0 = Changed<V, erode>(join(join(whole0, sides1), whole2), old0, l);
        *new1 = Changed<V, erode>(join(join(whole1, sides2), whole3), old1, l);
    };
    I pending0, pending1;
    vector(begin, &pending0, &pending1);
    size_t pendingAt = begin;
    while (pendingAt + V::kBytes < end) {
        const size_t at =
            pendingAt + 2 * V::kBytes <= end ? pendingAt + V::kBytes : end - V::kBytes;
        I next0, next1;
        vector(at, &next0, &next1);
        V::Store(row0 + pendingAt, pending0);
        V::Store(row1 + pendingAt, pending1);
        pending0 = next0;
        pending1 = next1;
        pendingAt = at;
    }
    V::Store(row0 + pendingAt, pending0);
    V::Store(row1 + pendingAt, pending1);
    std::memcpy(save, row1, begin);
    std::memcpy(save + end, row1 + end, rowBytes - end);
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
void MorphTwoRowsInPlace(const uint8_t *above, uint8_t *row0, uint8_t *row1, const uint8_t *below,
                         uint8_t *save, uint8_t *scratch, size_t begin, size_t end, size_t rowBytes,
                         size_t stride, const MorphLanes &lanes,
                         MorphTwoRowsInPlaceKernel narrower) {
    if (end - begin < V::kBytes)
        narrower(above, row0, row1, below, save, scratch, begin, end, rowBytes, stride, lanes);
    else if (lanes.erode)
        MorphTwoRowVectorsInPlace<V, true>(above, row0, row1, below, save, begin, end, rowBytes,
                                           stride, lanes);
    else
        MorphTwoRowVectorsInPlace<V, false>(above, row0, row1, below, save, begin, end, rowBytes,
                                            stride, lanes);
}

}  // namespace
}  // namespace velmora
