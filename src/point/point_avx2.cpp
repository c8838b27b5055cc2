// AVX2 kernels of the point operations, eight pixels (or thirty-two gray bytes) per
// vector, with the lane operations of the SSE2 kernels in point_sse2.cpp (which say
// why they give the plain kernels' bytes). Pixels that do not fill a vector are copied
// into a vector-sized buffer, processed there like the others and copied back.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/pixel.h"
#include "point/point_kernels.h"

namespace velmora {
namespace {

constexpr size_t kVectorBytes = 32;

__m256i Load(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
void Store(uint8_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

template <size_t kGroupBytes, class Group>
void ForEachGroup(uint8_t *bytes, size_t total, Group group) {
    size_t done = 0;
    for (; done + kGroupBytes <= total; done += kGroupBytes) group(bytes + done);
    if (done == total) return;
    alignas(32) uint8_t tail[kGroupBytes] = {};
    std::memcpy(tail, bytes + done, total - done);
    group(tail);
    std::memcpy(bytes + done, tail, total - done);
}

__m256i AlphaMask() { return _mm256_set1_epi32(static_cast<int32_t>(kAlphaWordMask)); }

__m256i Channel(__m256i pixels, size_t slot) {
    return _mm256_and_si256(_mm256_srli_epi32(pixels, static_cast<int>(8 * slot)),
                            _mm256_set1_epi32(0xFF));
}

__m256i Select(__m256i mask, __m256i ifSet, __m256i ifClear) {
    return _mm256_or_si256(_mm256_and_si256(mask, ifSet), _mm256_andnot_si256(mask, ifClear));
}

__m256i KeepAlpha(__m256i source, __m256i colour) {
    return _mm256_or_si256(_mm256_and_si256(source, AlphaMask()), colour);
}

// Four lanes of the gray sum: (G * green + R * red) + B * blue, truncated.
__m128i GrayQuad(__m128i r, __m128i g, __m128i b, const GrayWeights &w) {
    const __m256d sum = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(g), _mm256_set1_pd(w.green)),
                      _mm256_mul_pd(_mm256_cvtepi32_pd(r), _mm256_set1_pd(w.red))),
        _mm256_mul_pd(_mm256_cvtepi32_pd(b), _mm256_set1_pd(w.blue)));
    return _mm256_cvttpd_epi32(sum);
}

__m128i Low(__m256i v) { return _mm256_castsi256_si128(v); }
__m128i High(__m256i v) { return _mm256_extracti128_si256(v, 1); }

}  // namespace

void GrayRunAvx2(uint8_t *pixels, size_t count, const GrayWeights &w) {
    ForEachGroup<kVectorBytes>(pixels, count * kBytesPerPixel, [&w](uint8_t *p) {
        const __m256i px = Load(p);
        const __m256i r = Channel(px, kRed), g = Channel(px, kGreen), b = Channel(px, kBlue);
        const __m128i low = GrayQuad(Low(r), Low(g), Low(b), w);
        const __m128i high = GrayQuad(High(r), High(g), High(b), w);
        const __m256i gray = _mm256_and_si256(_mm256_set_m128i(high, low), _mm256_set1_epi32(0xFF));
        const __m256i grayBytes = _mm256_or_si256(
            _mm256_or_si256(gray, _mm256_slli_epi32(gray, 8)), _mm256_slli_epi32(gray, 16));
        Store(p, KeepAlpha(px, grayBytes));
    });
}

void BinarizeRunAvx2(uint8_t *pixels, size_t count, int32_t level, uint32_t belowWord,
                     uint32_t atOrAboveWord) {
    const __m256i limit = _mm256_set1_epi32(std::clamp(level, 0, 256) * 3);
    const __m256i below = _mm256_set1_epi32(static_cast<int32_t>(belowWord));
    const __m256i above = _mm256_set1_epi32(static_cast<int32_t>(atOrAboveWord));
    ForEachGroup<kVectorBytes>(pixels, count * kBytesPerPixel, [&](uint8_t *p) {
        const __m256i px = Load(p);
        const __m256i sums = _mm256_add_epi32(
            _mm256_add_epi32(Channel(px, kBlue), Channel(px, kGreen)), Channel(px, kRed));
        Store(p, KeepAlpha(px, Select(_mm256_cmpgt_epi32(limit, sums), below, above)));
    });
}

void ThresholdRunAvx2(uint8_t *bytes, size_t count, int32_t level, uint8_t below,
                      uint8_t atOrAbove) {
    if (level <= 0 || level > 255) {
        std::memset(bytes, level <= 0 ? atOrAbove : below, count);
        return;
    }
    const __m256i cut = _mm256_set1_epi8(static_cast<char>(level - 1));
    const __m256i low = _mm256_set1_epi8(static_cast<char>(below));
    const __m256i high = _mm256_set1_epi8(static_cast<char>(atOrAbove));
    ForEachGroup<kVectorBytes>(bytes, count, [&](uint8_t *p) {
        const __m256i v = Load(p);
        Store(p, Select(_mm256_cmpeq_epi8(_mm256_min_epu8(v, cut), v), low, high));
    });
}

void OffsetRunAvx2(uint8_t *pixels, size_t count, int32_t red, int32_t green, int32_t blue) {
    const auto add = [](int32_t offset) {
        return static_cast<uint32_t>(std::clamp(offset, 0, 255));
    };
    const auto subtract = [](int32_t offset) {
        return static_cast<uint32_t>(std::clamp(-int64_t{offset}, int64_t{0}, int64_t{255}));
    };
    const auto word = [](uint32_t r, uint32_t g, uint32_t b) {
        return _mm256_set1_epi32(static_cast<int32_t>(
            ChannelWord(r, kRed) | ChannelWord(g, kGreen) | ChannelWord(b, kBlue)));
    };
    const __m256i adds = word(add(red), add(green), add(blue));
    const __m256i subs = word(subtract(red), subtract(green), subtract(blue));
    ForEachGroup<kVectorBytes>(pixels, count * kBytesPerPixel, [&](uint8_t *p) {
        Store(p, _mm256_subs_epu8(_mm256_adds_epu8(Load(p), adds), subs));
    });
}

void InvertRunAvx2(uint8_t *pixels, size_t count) {
    const __m256i colour = _mm256_set1_epi32(static_cast<int32_t>(kColorWordMask));
    ForEachGroup<kVectorBytes>(pixels, count * kBytesPerPixel,
                               [&](uint8_t *p) { Store(p, _mm256_xor_si256(Load(p), colour)); });
}

// A 256-entry byte table applied to every byte with byte shuffles: the table is cut
// into sixteen rows of sixteen entries, and row i is looked up with the low nibble of
// the bytes whose high nibble is i. The shuffle gives 0 for an index byte with its top
// bit set, so row i is asked with index (v - 16 i mod 256) + 0x70, saturated: that
// lies in 0x70..0x7F (top bit clear, low nibble that of v) exactly when v is in row
// i; for every other v the wrapping difference is 16 or more, and the index 0x80 or
// above. Each byte takes its entry from its own row and zeros from the others, so
// the rows are ORed together. Alpha is put back after.
void TableRunAvx2(uint8_t *pixels, size_t count, const ChannelTable &table) {
    __m256i rows[16];
    for (size_t i = 0; i < 16; ++i)
        rows[i] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(table.data() + 16 * i)));
    const __m256i step = _mm256_set1_epi8(16);
    const __m256i bias = _mm256_set1_epi8(0x70);
    ForEachGroup<kVectorBytes>(pixels, count * kBytesPerPixel, [&](uint8_t *p) {
        const __m256i px = Load(p);
        __m256i index = px;
        __m256i mapped = _mm256_setzero_si256();
        for (size_t i = 0; i < 16; ++i) {
            mapped = _mm256_or_si256(mapped,
                                     _mm256_shuffle_epi8(rows[i], _mm256_adds_epu8(index, bias)));
            index = _mm256_sub_epi8(index, step);
        }
        Store(p, KeepAlpha(px, _mm256_andnot_si256(AlphaMask(), mapped)));
    });
}

}  // namespace velmora
