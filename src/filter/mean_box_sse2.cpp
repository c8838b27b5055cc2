// Row kernels of the mean scan on SSE2 vectors (see MeanBoxRows in
// median_mean_kernels.h).
//
// The quotient: for a window sum s < 2^24 and a count n <= 65536, s and n are exact
// floats, and the correctly rounded float quotient truncates to floor(s / n): if
// s / n = q exactly, it is q; otherwise q < s / n <= q + 1 - 1 / n with q + 1 <= 256,
// and 1 / n >= 2^-16 is more than the half unit in the last place of any float below
// 256 (at most 2^-17), so rounding can reach neither q + 1 nor fall below q.
#include <emmintrin.h>

#include "filter/mean_box_rows.h"
#include "filter/median_mean_kernels.h"

namespace velmora {
namespace {

constexpr size_t kBytes = 16;

__m128i LoadBytes(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
__m128i LoadWords(const uint32_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
void StoreWords(uint32_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

void Accumulate(uint32_t *columns, uint32_t *prefix, const uint8_t *added, const uint8_t *removed,
                size_t rowBytes, size_t lanes) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + kBytes <= rowBytes; i += kBytes) {
        // 16 bytes as four vectors of 32-bit lanes; added - removed per byte in 16 bits.
        const __m128i in = LoadBytes(added + i);
        __m128i low = _mm_unpacklo_epi8(in, zero), high = _mm_unpackhi_epi8(in, zero);
        if (removed != nullptr) {
            const __m128i out = LoadBytes(removed + i);
            low = _mm_sub_epi16(low, _mm_unpacklo_epi8(out, zero));
            high = _mm_sub_epi16(high, _mm_unpackhi_epi8(out, zero));
        }
        const __m128i words[4] = {_mm_srai_epi32(_mm_unpacklo_epi16(low, low), 16),
                                  _mm_srai_epi32(_mm_unpackhi_epi16(low, low), 16),
                                  _mm_srai_epi32(_mm_unpacklo_epi16(high, high), 16),
                                  _mm_srai_epi32(_mm_unpackhi_epi16(high, high), 16)};
        for (size_t k = 0; k < 4; ++k)
            StoreWords(columns + i + 4 * k,
                       _mm_add_epi32(LoadWords(columns + i + 4 * k), words[k]));
    }
    AccumulateColumns(columns, added, removed, i, rowBytes);
    if (lanes != 4) {
        for (size_t c = 0; c < lanes; ++c) prefix[c] = 0;
        RunningSums(columns, prefix, 0, rowBytes, lanes);
        return;
    }
    // One pixel of four lanes per step.
    __m128i sum = _mm_setzero_si128();
    StoreWords(prefix, sum);
    for (size_t at = 0; at < rowBytes; at += 4) {
        sum = _mm_add_epi32(sum, LoadWords(columns + at));
        StoreWords(prefix + at + 4, sum);
    }
}

__m128i MeanWords(const uint32_t *prefix, size_t lanes, size_t halfWidth, __m128 count, size_t at) {
    const __m128i sum = _mm_sub_epi32(LoadWords(prefix + at + (halfWidth + 1) * lanes),
                                      LoadWords(prefix + at - halfWidth * lanes));
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum), count));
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
    const __m128 divisor = _mm_set1_ps(static_cast<float>(count));
    // Means are at most 255: the saturating packs keep them as they are.
    const auto sixteen = [&](size_t at) {
        const __m128i low = _mm_packs_epi32(MeanWords(prefix, lanes, halfWidth, divisor, at),
                                            MeanWords(prefix, lanes, halfWidth, divisor, at + 4));
        const __m128i high = _mm_packs_epi32(MeanWords(prefix, lanes, halfWidth, divisor, at + 8),
                                             MeanWords(prefix, lanes, halfWidth, divisor, at + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at), _mm_packus_epi16(low, high));
    };
    size_t at = begin;
    for (; at + kBytes <= end; at += kBytes) sixteen(at);
    // The last vector overlaps the one before; the sums it reads are not written here.
    if (at < end) sixteen(end - kBytes);
}

}  // namespace

MeanBoxRows MeanBoxRowsSse2() { return {&Accumulate, &Quotients}; }

}  // namespace velmora
