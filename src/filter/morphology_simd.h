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

// Rows y .. y + count - 1 at once, rewritten in place: neighbouring output rows share
// their input rows, so two rows take twelve loads and comparisons for two output
// vectors instead of sixteen, and four rows eighteen for four instead of thirty-two,
// and the centre bytes loaded for the comparisons are the old values the blend keeps.
// A vector's new bytes are stored only after the next vector's inputs are loaded, and
// those loads reach `stride` bytes back into the previous vector's outputs and no
// further (every position is a multiple of stride, and so is the vector size). The
// input of the last row is copied into `save` as it is loaded, the bytes outside
// [begin, end) as well.
template <class V, bool erode, size_t count>
void MorphRowVectorsInPlace(const uint8_t *above, uint8_t *const rows[count], const uint8_t *below,
                            uint8_t *save, size_t begin, size_t end, size_t rowBytes, size_t stride,
                            const MorphLanes &lanes) {
    using I = typename V::Ints;
    const LaneVectors<V> l(lanes);
    const auto join = kJoin<V, erode>;
    const auto equal = [&](const uint8_t *p) { return V::Eq8(V::Load(p), l.key); };
    // old[r] the input bytes of row r, made[r] its new bytes.
    const auto vector = [&](size_t i, I *old, I *made) {
        const auto sides = [&](const uint8_t *row) {
            return join(equal(row + i - stride), equal(row + i + stride));
        };
        // side[r + 1] the left and right tests of input row r (-1 above, count below),
        // whole[r + 1] those with the centre.
        I side[count + 2], whole[count + 2];
        for (size_t r = 0; r < count; ++r) {
            old[r] = V::Load(rows[r] + i);
            side[r + 1] = sides(rows[r]);
            whole[r + 1] = join(side[r + 1], V::Eq8(old[r], l.key));
        }
        V::Store(save + i, old[count - 1]);
        whole[0] = join(sides(above), equal(above + i));
        whole[count + 1] = join(sides(below), equal(below + i));
        for (size_t r = 0; r < count; ++r)
            made[r] = Changed<V, erode>(join(join(whole[r], side[r + 1]), whole[r + 2]), old[r], l);
    };
    I old[count], pending[count];
    vector(begin, old, pending);
    size_t pendingAt = begin;
    while (pendingAt + V::kBytes < end) {
        const size_t at =
            pendingAt + 2 * V::kBytes <= end ? pendingAt + V::kBytes : end - V::kBytes;
        I next[count];
        vector(at, old, next);
        for (size_t r = 0; r < count; ++r) {
            V::Store(rows[r] + pendingAt, pending[r]);
            pending[r] = next[r];
        }
        pendingAt = at;
    }
    for (size_t r = 0; r < count; ++r) V::Store(rows[r] + pendingAt, pending[r]);
    std::memcpy(save, rows[count - 1], begin);
    std::memcpy(save + end, rows[count - 1] + end, rowBytes - end);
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
    else if (uint8_t *const rows[2] = {row0, row1}; lanes.erode)
        MorphRowVectorsInPlace<V, true, 2>(above, rows, below, save, begin, end, rowBytes, stride,
                                           lanes);
    else
        MorphRowVectorsInPlace<V, false, 2>(above, rows, below, save, begin, end, rowBytes, stride,
                                            lanes);
}

template <class V>
void MorphFourRowsInPlace(uint8_t *above, uint8_t *const rows[4], const uint8_t *below,
                          uint8_t *save, uint8_t *scratch, size_t begin, size_t end,
                          size_t rowBytes, size_t stride, const MorphLanes &lanes,
                          MorphFourRowsInPlaceKernel narrower) {
    if (end - begin < V::kBytes)
        narrower(above, rows, below, save, scratch, begin, end, rowBytes, stride, lanes);
    else if (lanes.erode)
        MorphRowVectorsInPlace<V, true, 4>(above, rows, below, save, begin, end, rowBytes, stride,
                                           lanes);
    else
        MorphRowVectorsInPlace<V, false, 4>(above, rows, below, save, begin, end, rowBytes, stride,
                                            lanes);
}

}  // namespace
}  // namespace velmora
