// Row kernels of the mean scan on AVX2 vectors (see MeanBoxRows in
// median_mean_kernels.h); the quotient is the one of mean_box_sse2.cpp, exact for the
// same reason, eight lanes at a time.
#include <immintrin.h>

#include "filter/mean_box_rows.h"
#include "filter/median_mean_kernels.h"

namespace velmora {
namespace {

constexpr size_t kBytes = 32;

__m128i LoadEight(const uint8_t *p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}
__m256i LoadWords(const uint32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
void StoreWords(uint32_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

void Accumulate(uint32_t *columns, uint32_t *prefix, const uint8_t *added, const uint8_t *removed,
                size_t rowBytes, size_t lanes) {
    size_t i = 0;
    for (; i + 8 <= rowBytes; i += 8) {
        __m256i change = _mm256_cvtepu8_epi32(LoadEight(added + i));
        if (removed != nullptr)
            change = _mm256_sub_epi32(change, _mm256_cvtepu8_epi32(LoadEight(removed + i)));
        StoreWords(columns + i, _mm256_add_epi32(LoadWords(columns + i), change));
    }
    AccumulateColumns(columns, added, removed, i, rowBytes);
    if (lanes != 4) {
        for (size_t c = 0; c < lanes; ++c) prefix[c] = 0;
        RunningSums(columns, prefix, 0, rowBytes, lanes);
        return;
    }
    // One pixel of four lanes per step.
    __m128i sum = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(prefix), sum);
    for (size_t at = 0; at < rowBytes; at += 4) {
        sum = _mm_add_epi32(sum, _mm_loadu_si128(reinterpret_cast<const __m128i *>(columns + at)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prefix + at + 4), sum);
    }
}

__m256i MeanWords(const uint32_t *prefix, size_t lanes, size_t halfWidth, __m256 count, size_t at) {
    const __m256i sum = _mm256_sub_epi32(LoadWords(prefix + at + (halfWidth + 1) * lanes),
                                         LoadWords(prefix + at - halfWidth * lanes));
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(sum), count));
}

void Quotients(const uint32_t *prefix, size_t lanes, size_t halfWidth, size_t rowBytes,
               uint32_t count, uint8_t *out) {
    const size_t begin = halfWidth * lanes;
    const size_t end = rowBytes - halfWidth * lanes;
    if (end - begin < kBytes) {
        for (size_t at = begin; at < end; ++at)
            out[at] = MeanAt(prefix, lanes, halfWidth, count, at);
        return;
    }
    const __m256 divisor = _mm256_set1_ps(static_cast<float>(count));
    // The packs work within 128-bit halves: groups of four bytes come out in the order
    // 0 2 4 6 1 3 5 7 of the eight groups wanted, and the permutation puts them back.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const auto thirtyTwo = [&](size_t at) {
        const __m256i a = _mm256_packs_epi32(MeanWords(prefix, lanes, halfWidth, divisor, at),
                                             MeanWords(prefix, lanes, halfWidth, divisor, at + 8));
        const __m256i b = _mm256_packs_epi32(MeanWords(prefix, lanes, halfWidth, divisor, at + 16),
                                             MeanWords(prefix, lanes, halfWidth, divisor, at + 24));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + at), bytes);
    };
    size_t at = begin;
    for (; at + kBytes <= end; at += kBytes) thirtyTwo(at);
    // The last vector overlaps the one before; the sums it reads are not written here.
    if (at < end) thirtyTwo(end - kBytes);
}

}  // namespace

MeanBoxRows MeanBoxRowsAvx2() { return {&Accumulate, &Quotients}; }

}  // namespace velmora
