// AVX2 row kernel of the binary morphology: thirty-two bytes at a time. All eight
// neighbours are compared with the keys of their lanes with no early exit, which
// gives the portable kernel's answer for every byte. The last vector of a row ends at
// the row's end and may overlap the one before: its bytes are computed again from the
// same unchanged rows, so they come out the same. Rows shorter than a vector take the
// SSE2 kernel.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "filter/morphology_kernels.h"

namespace velmora {
namespace {

inline __m256i Load(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// Erosion: all ones where some neighbour differs from the key. Dilation: where some
// neighbour equals it.
template <bool erode>
inline __m256i Hits(const uint8_t *above, const uint8_t *row, const uint8_t *below, size_t i,
                    size_t stride, __m256i key) {
    const auto equal = [&](const uint8_t *p) { return _mm256_cmpeq_epi8(Load(p), key); };
    const auto join = [](__m256i a, __m256i b) {
        return erode ? _mm256_and_si256(a, b) : _mm256_or_si256(a, b);
    };
    const __m256i upper =
        join(join(equal(above + i - stride), equal(above + i)), equal(above + i + stride));
    const __m256i lower =
        join(join(equal(below + i - stride), equal(below + i)), equal(below + i + stride));
    const __m256i sides = join(equal(row + i - stride), equal(row + i + stride));
    const __m256i all = join(join(upper, lower), sides);
    return erode ? _mm256_xor_si256(all, _mm256_set1_epi8(-1)) : all;
}

template <bool erode>
size_t MorphVectors(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                    size_t begin, size_t end, size_t stride, const MorphLanes &lanes) {
    constexpr size_t kVector = 32;
    const __m256i key = Load(lanes.key);
    const __m256i target = Load(lanes.target);
    const __m256i active = Load(lanes.active);
    const auto vector = [&](size_t i) {
        const __m256i hit =
            _mm256_and_si256(Hits<erode>(above, row, below, i, stride, key), active);
        const __m256i old = Load(out + i);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(out + i),
            _mm256_or_si256(_mm256_and_si256(hit, target), _mm256_andnot_si256(hit, old)));
    };
    if (end - begin < kVector) return begin;
    for (size_t i = begin; i + kVector <= end; i += kVector) vector(i);
    // The pattern repeats every 4 bytes and end is a multiple of 4 when stride is 4.
    vector(end - kVector);
    return end;
}

// Rows y and y + 1 at once: their neighbourhoods share rows y and y + 1, so twelve
// loads and comparisons serve two output vectors instead of sixteen, and the centre
// bytes loaded for the comparisons are the old values the blend keeps.
template <bool erode>
size_t MorphTwoRowVectors(uint8_t *out0, uint8_t *out1, const uint8_t *const rows[4], size_t begin,
                          size_t end, size_t stride, const MorphLanes &lanes) {
    constexpr size_t kVector = 32;
    const __m256i key = Load(lanes.key);
    const __m256i target = Load(lanes.target);
    const __m256i active = Load(lanes.active);
    const auto join = [](__m256i a, __m256i b) {
        return erode ? _mm256_and_si256(a, b) : _mm256_or_si256(a, b);
    };
    const auto vector = [&](size_t i) {
        const auto equal = [&](const uint8_t *p) { return _mm256_cmpeq_epi8(Load(p), key); };
        const auto sides = [&](const uint8_t *row) {
            return join(equal(row + i - stride), equal(row + i + stride));
        };
        const __m256i old0 = Load(rows[1] + i);
        const __m256i old1 = Load(rows[2] + i);
        const __m256i sides1 = sides(rows[1]);
        const __m256i sides2 = sides(rows[2]);
        const __m256i whole0 = join(sides(rows[0]), equal(rows[0] + i));
        const __m256i whole1 = join(sides1, _mm256_cmpeq_epi8(old0, key));
        const __m256i whole2 = join(sides2, _mm256_cmpeq_epi8(old1, key));
        const __m256i whole3 = join(sides(rows[3]), equal(rows[3] + i));
        const __m256i found0 = join(join(whole0, sides1), whole2);
        const __m256i found1 = join(join(whole1, sides2), whole3);
        const auto store = [&](uint8_t *out, __m256i found, __m256i old) {
            const __m256i hit = _mm256_and_si256(
                erode ? _mm256_xor_si256(found, _mm256_set1_epi8(-1)) : found, active);
            _mm256_storeu_si256(
                reinterpret_cast<__m256i *>(out + i),
                _mm256_or_si256(_mm256_and_si256(hit, target), _mm256_andnot_si256(hit, old)));
        };
        store(out0, found0, old0);
        store(out1, found1, old1);
    };
    if (end - begin < kVector) return begin;
    for (size_t i = begin; i + kVector <= end; i += kVector) vector(i);
    vector(end - kVector);
    return end;
}

}  // namespace

void MorphTwoRowsAvx2(uint8_t *out0, uint8_t *out1, const uint8_t *const rows[4], size_t begin,
                      size_t end, size_t stride, const MorphLanes &lanes) {
    if (end - begin < 32) {
        MorphTwoRowsSse2(out0, out1, rows, begin, end, stride, lanes);
        return;
    }
    if (lanes.erode)
        MorphTwoRowVectors<true>(out0, out1, rows, begin, end, stride, lanes);
    else
        MorphTwoRowVectors<false>(out0, out1, rows, begin, end, stride, lanes);
}

void MorphRowAvx2(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                  size_t begin, size_t end, size_t stride, const MorphLanes &lanes) {
    if (end - begin < 32) {
        MorphRowSse2(out, above, row, below, begin, end, stride, lanes);
        return;
    }
    if (lanes.erode)
        MorphVectors<true>(out, above, row, below, begin, end, stride, lanes);
    else
        MorphVectors<false>(out, above, row, below, begin, end, stride, lanes);
}

}  // namespace velmora
