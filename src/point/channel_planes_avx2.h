// Sorting the bytes of thirty-two pixels (four AVX2 vectors) into one vector per
// channel and back, for kernels that work on whole channel bytes. Included by AVX2
// files only.
#pragma once

#include <immintrin.h>

namespace velmora {

// 4 x 4 transpose of the 32-bit lanes of four vectors, in each 128-bit half; applied
// twice it gives the vectors back.
inline void Transpose(__m256i &a, __m256i &b, __m256i &c, __m256i &d) {
    const __m256i t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpacklo_epi32(c, d);
    const __m256i t2 = _mm256_unpackhi_epi32(a, b), t3 = _mm256_unpackhi_epi32(c, d);
    a = _mm256_unpacklo_epi64(t0, t1);
    b = _mm256_unpackhi_epi64(t0, t1);
    c = _mm256_unpacklo_epi64(t2, t3);
    d = _mm256_unpackhi_epi64(t2, t3);
}

// Gathers the bytes of four pixels by channel ([B0..B3][G0..G3][R0..R3][A0..A3]) in
// each 128-bit half; the permutation is a transpose of bytes, so it undoes itself.
inline __m256i GroupByChannel(__m256i v) {
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0,
                                           4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(v, order);
}

}  // namespace velmora
