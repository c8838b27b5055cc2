// AVX2 kernels of the hysteresis stage: the largest magnitude, 32 values per step in
// four running maxima (the maximum of integers is the same in any order), and the
// classification of the candidates, 32 bytes per step.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "analysis/canny_stages.h"
#include "analysis/hysteresis_kernels.h"

namespace velmora {

int32_t LargestValueAvx2(const int32_t *values, size_t count) {
    constexpr size_t kStep = 32;
    if (count < kStep) return LargestValuePortable(values, count);
    const auto load = [values](size_t i) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + i));
    };
    __m256i m0 = load(0), m1 = load(8), m2 = load(16), m3 = load(24);
    size_t i = kStep;
    for (; i + kStep <= count; i += kStep) {
        m0 = _mm256_max_epi32(m0, load(i));
        m1 = _mm256_max_epi32(m1, load(i + 8));
        m2 = _mm256_max_epi32(m2, load(i + 16));
        m3 = _mm256_max_epi32(m3, load(i + 24));
    }
    const __m256i m = _mm256_max_epi32(_mm256_max_epi32(m0, m1), _mm256_max_epi32(m2, m3));
    const __m128i half = _mm_max_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    const __m128i quarter = _mm_max_epi32(half, _mm_shuffle_epi32(half, 0x4E));
    const __m128i lane = _mm_max_epi32(quarter, _mm_shuffle_epi32(quarter, 0xB1));
    int32_t largest = _mm_cvtsi128_si32(lane);
    for (; i < count; ++i) largest = std::max(largest, values[i]);
    return largest;
}

// As ClassifyCandidatesSse2: each byte that is 128 takes the bits of the thresholds its
// magnitude reaches. The packs work within 128-bit halves, so the 32 bytes come out
// in the order 0-3 8-11 16-19 24-27 4-7 12-15 20-23 28-31 (in groups of four
// magnitudes), which one permutation of 32-bit groups puts back in order.
void ClassifyCandidatesAvx2(uint8_t *image, const int32_t *magnitude, size_t count, int32_t high,
                            int32_t low) {
    const auto load = [](const void *p) {
        return _mm256_loadu_si256(static_cast<const __m256i *>(p));
    };
    const __m256i candidate = _mm256_set1_epi8(static_cast<char>(kCannyCandidate));
    const __m256i highBit = _mm256_set1_epi8(static_cast<char>(kCannyAtLeastHigh));
    const __m256i lowBit = _mm256_set1_epi8(static_cast<char>(kCannyAtLeastLow));
    const __m256i highs = _mm256_set1_epi32(high);
    const __m256i lows = _mm256_set1_epi32(low);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Bytes of all ones where threshold > magnitude, for the 32 magnitudes at m.
    const auto below = [&](__m256i threshold, const int32_t *m) {
        const __m256i first = _mm256_packs_epi32(_mm256_cmpgt_epi32(threshold, load(m)),
                                                 _mm256_cmpgt_epi32(threshold, load(m + 8)));
        const __m256i second = _mm256_packs_epi32(_mm256_cmpgt_epi32(threshold, load(m + 16)),
                                                  _mm256_cmpgt_epi32(threshold, load(m + 24)));
        return _mm256_permutevar8x32_epi32(_mm256_packs_epi16(first, second), order);
    };
    size_t k = 0;
    for (; k + 32 <= count; k += 32) {
        const __m256i candidates = _mm256_cmpeq_epi8(load(image + k), candidate);
        const __m256i classes =
            _mm256_or_si256(_mm256_andnot_si256(below(highs, magnitude + k), highBit),
                            _mm256_andnot_si256(below(lows, magnitude + k), lowBit));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(image + k),
                            _mm256_and_si256(candidates, classes));
    }
    ClassifyCandidatesSse2(image + k, magnitude + k, count - k, high, low);
}

// As ClassifyKeptPortable, 32 magnitudes a step in 16-bit lanes. The kept magnitudes
// lie in 0 .. 1442, so comparing them with a threshold clamped to the 16-bit range
// gives the same answers as with the threshold itself. The pack works within 128-bit
// halves (bytes 0-7 16-23 | 8-15 24-31), which one permutation of 64-bit groups puts
// back in order.
void ClassifyKeptAvx2(uint8_t *image, const uint16_t *kept, size_t count, int32_t high,
                      int32_t low) {
    const auto clamped = [](int32_t threshold) {
        return static_cast<int16_t>(std::clamp<int32_t>(threshold, INT16_MIN, INT16_MAX));
    };
    const __m256i highs = _mm256_set1_epi16(clamped(high));
    const __m256i lows = _mm256_set1_epi16(clamped(low));
    const __m256i highBit = _mm256_set1_epi16(kCannyAtLeastHigh);
    const __m256i lowBit = _mm256_set1_epi16(kCannyAtLeastLow);
    const __m256i zero = _mm256_setzero_si256();
    // The class of sixteen magnitudes in 16-bit lanes: 0 for a magnitude of 0.
    const auto classes = [&](const uint16_t *m) {
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(m));
        const __m256i bits =
            _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpgt_epi16(highs, values), highBit),
                            _mm256_andnot_si256(_mm256_cmpgt_epi16(lows, values), lowBit));
        return _mm256_andnot_si256(_mm256_cmpeq_epi16(values, zero), bits);
    };
    size_t k = 0;
    for (; k + 32 <= count; k += 32) {
        const __m256i bytes = _mm256_packus_epi16(classes(kept + k), classes(kept + k + 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(image + k),
                            _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    ClassifyKeptPortable(image + k, kept + k, count - k, high, low);
}

namespace {

// For each pattern of eight candidate bytes, the pshufb indices that spread the
// first classes of a vector over the candidates' places (0x80, a zero, elsewhere);
// the upper eight indices are 0x80.
constexpr auto kSpreadPatterns = [] {
    struct Table {
        uint8_t index[256][16];
    } table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        uint8_t next = 0;
        for (unsigned j = 0; j < 16; ++j)
            table.index[mask][j] = j < 8 && ((mask >> j) & 1) != 0 ? next++ : 0x80;
    }
    return table;
}();

}  // namespace

// Sixteen map bytes a step: the classes of the next sixteen listed magnitudes (as
// ClassifyKeptAvx2 makes them, in 16-bit lanes) packed to bytes, then spread over
// the candidates of each eight bytes by one byte shuffle, the second eight starting
// after the first eight's candidates (indices 0x80 + n keep their top bit).
void ClassifyPackedAvx2(uint8_t *image, const uint16_t *packed, size_t count, int32_t high,
                        int32_t low) {
    const auto clamped = [](int32_t threshold) {
        return static_cast<int16_t>(std::clamp<int32_t>(threshold, INT16_MIN, INT16_MAX));
    };
    const __m256i highs = _mm256_set1_epi16(clamped(high));
    const __m256i lows = _mm256_set1_epi16(clamped(low));
    const __m256i highBit = _mm256_set1_epi16(kCannyAtLeastHigh);
    const __m256i lowBit = _mm256_set1_epi16(kCannyAtLeastLow);
    const __m128i candidate = _mm_set1_epi8(static_cast<char>(kCannyCandidate));
    size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(image + k));
        const auto mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, candidate)));
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(packed));
        const __m256i bits =
            _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpgt_epi16(highs, values), highBit),
                            _mm256_andnot_si256(_mm256_cmpgt_epi16(lows, values), lowBit));
        const __m128i classes =
            _mm_packus_epi16(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1));
        const auto first = static_cast<unsigned>(std::popcount(mask & 0xFFu));
        const __m128i spreadFirst =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSpreadPatterns.index[mask & 0xFFu]));
        const __m128i spreadSecond = _mm_add_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSpreadPatterns.index[mask >> 8])),
            _mm_set1_epi8(static_cast<char>(first)));
        const __m128i out = _mm_unpacklo_epi64(_mm_shuffle_epi8(classes, spreadFirst),
                                               _mm_shuffle_epi8(classes, spreadSecond));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(image + k), out);
        packed += std::popcount(mask);
    }
    ClassifyPackedPortable(image + k, packed, count - k, high, low);
}

}  // namespace velmora
