// SSE2 row kernel of the binary morphology: sixteen bytes at a time. All eight
// neighbours are compared with the keys of their lanes with no early exit, which
// gives the portable kernel's answer for every byte. The last vector of a row ends at
// the row's end and may overlap the one before: its bytes are computed again from the
// same unchanged rows, so they come out the same. Rows shorter than a vector take the
// portable kernel.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "filter/morphology_kernels.h"

namespace velmora {
namespace {

inline __m128i Load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Erosion: all ones where some neighbour differs from the key. Dilation: where some
// neighbour equals it.
template <bool erode>
inline __m128i Hits(const uint8_t *above, const uint8_t *row, const uint8_t *below, size_t i,
                    size_t stride, __m128i key) {
    const auto equal = [&](const uint8_t *p) { return _mm_cmpeq_epi8(Load(p), key); };
    const auto join = [](__m128i a, __m128i b) {
        return erode ? _mm_and_si128(a, b) : _mm_or_si128(a, b);
    };
    const __m128i upper =
        join(join(equal(above + i - stride), equal(above + i)), equal(above + i + stride));
    const __m128i lower =
        join(join(equal(below + i - stride), equal(below + i)), equal(below + i + stride));
    const __m128i sides = join(equal(row + i - stride), equal(row + i + stride));
    const __m128i all = join(join(upper, lower), sides);
    return erode ? _mm_xor_si128(all, _mm_set1_epi8(-1)) : all;
}

template <bool erode>
size_t MorphVectors(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                    size_t begin, size_t end, size_t stride, const MorphLanes &lanes) {
    constexpr size_t kVector = 16;
    const __m128i key = Load(lanes.key);
    const __m128i target = Load(lanes.target);
    const __m128i active = Load(lanes.active);
    const auto vector = [&](size_t i) {
        const __m128i hit = _mm_and_si128(Hits<erode>(above, row, below, i, stride, key), active);
        const __m128i old = Load(out + i);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_or_si128(_mm_and_si128(hit, target), _mm_andnot_si128(hit, old)));
    };
    if (end - begin < kVector) return begin;
    for (size_t i = begin; i + kVector <= end; i += kVector) vector(i);
    // The pattern repeats every 4 bytes and end is a multiple of 4 when stride is 4.
    vector(end - kVector);
    return end;
}

}  // namespace

void MorphRowSse2(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                  size_t begin, size_t end, size_t stride, const MorphLanes &lanes) {
    const size_t done =
        lanes.erode ? MorphVectors<true>(out, above, row, below, begin, end, stride, lanes)
                    : MorphVectors<false>(out, above, row, below, begin, end, stride, lanes);
    MorphRowPortable(out, above, row, below, done, end, stride, lanes);
}

void MorphTwoRowsSse2(uint8_t *out0, uint8_t *out1, const uint8_t *const rows[4], size_t begin,
                      size_t end, size_t stride, const MorphLanes &lanes) {
    MorphRowSse2(out0, rows[0], rows[1], rows[2], begin, end, stride, lanes);
    MorphRowSse2(out1, rows[1], rows[2], rows[3], begin, end, stride, lanes);
}

}  // namespace velmora
