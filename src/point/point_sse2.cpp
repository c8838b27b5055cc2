// SSE2 kernels of the point operations, four pixels (or sixteen gray bytes) per
// vector: the ones written over the vector traits (point_simd.h) and those whose steps
// differ from the AVX2 ones. Each lane makes the same operations as the plain kernels
// in the files of the exports, or integer operations proven equal to them (said at
// each kernel), so the bytes are the same. Pixels that do not fill a vector are copied
// into a vector-sized buffer, processed there like the others and copied back.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/pixel.h"
#include "point/point_kernels.h"
#include "point/point_simd.h"

namespace velmora {
namespace {

constexpr size_t kVectorBytes = 16;

__m128i Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
void Store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// Runs group(p) on every whole group of kGroupBytes bytes, then on a copy of the
// remaining bytes padded with zeros, whose processed bytes are copied back.
template <size_t kGroupBytes, class Group>
void ForEachGroup(uint8_t *bytes, size_t total, Group group) {
    size_t done = 0;
    for (; done + kGroupBytes <= total; done += kGroupBytes) group(bytes + done);
    if (done == total) return;
    alignas(16) uint8_t tail[kGroupBytes] = {};
    std::memcpy(tail, bytes + done, total - done);
    group(tail);
    std::memcpy(bytes + done, tail, total - done);
}

__m128i AlphaMask() { return _mm_set1_epi32(static_cast<int32_t>(kAlphaWordMask)); }

// The channel at slot (kBlue, kGreen, kRed) of four pixels as int32 lanes.
__m128i Channel(__m128i pixels, size_t slot) {
    return _mm_and_si128(_mm_srli_epi32(pixels, static_cast<int>(8 * slot)), _mm_set1_epi32(0xFF));
}

// B + G + R of four pixels as int32 lanes.
constexpr auto kChannelSums = [](__m128i pixels) {
    return runs::ChannelSumsByShifts<Simd128>(pixels);
};

__m128i KeepAlpha(__m128i source, __m128i colour) {
    return _mm_or_si128(_mm_and_si128(source, AlphaMask()), colour);
}

// Two lanes of the gray sum: (G * green + R * red) + B * blue, truncated.
__m128i GrayPair(__m128d r, __m128d g, __m128d b, const GrayWeights &w) {
    const __m128d sum = _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(g, _mm_set1_pd(w.green)), _mm_mul_pd(r, _mm_set1_pd(w.red))),
        _mm_mul_pd(b, _mm_set1_pd(w.blue)));
    return _mm_cvttpd_epi32(sum);
}

__m128d HighPair(__m128i lanes) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(lanes, 0xEE)); }

}  // namespace

void GrayRunSse2(uint8_t *pixels, size_t count, const GrayWeights &w) {
    ForEachGroup<kVectorBytes>(pixels, count * kBytesPerPixel, [&w](uint8_t *p) {
        const __m128i px = Load(p);
        const __m128i r = Channel(px, kRed), g = Channel(px, kGreen), b = Channel(px, kBlue);
        const __m128i low = GrayPair(_mm_cvtepi32_pd(r), _mm_cvtepi32_pd(g), _mm_cvtepi32_pd(b), w);
        const __m128i high = GrayPair(HighPair(r), HighPair(g), HighPair(b), w);
        const __m128i gray = _mm_and_si128(_mm_unpacklo_epi64(low, high), _mm_set1_epi32(0xFF));
        const __m128i grayBytes =
            _mm_or_si128(_mm_or_si128(gray, _mm_slli_epi32(gray, 8)), _mm_slli_epi32(gray, 16));
        Store(p, KeepAlpha(px, grayBytes));
    });
}

void BinarizeRunSse2(uint8_t *pixels, size_t count, int32_t level, uint32_t belowWord,
                     uint32_t atOrAboveWord) {
    runs::Binarize<Simd128>(pixels, count, level, belowWord, atOrAboveWord, kChannelSums);
}

void ThresholdRunSse2(uint8_t *bytes, size_t count, int32_t level, uint8_t below,
                      uint8_t atOrAbove) {
    runs::Threshold<Simd128>(bytes, count, level, below, atOrAbove);
}

void OffsetRunSse2(uint8_t *pixels, size_t count, int32_t red, int32_t green, int32_t blue) {
    runs::Offset<Simd128>(pixels, count, red, green, blue);
}

void RampRunSse2(uint8_t *pixels, size_t count, const ChannelRamps &ramps) {
    runs::Ramp<Simd128>(pixels, count, ramps);
}

void ScaledRampRunSse2(uint8_t *pixels, size_t count, const ChannelRamps &ramps,
                       int32_t scaledFromSum) {
    runs::RampWhereScaled<Simd128>(pixels, count, ramps, scaledFromSum, kChannelSums);
}

void InvertRunSse2(uint8_t *pixels, size_t count) { runs::Invert<Simd128>(pixels, count); }

void PseudoColorRunSse2(uint8_t *pixels, size_t count) {
    runs::PseudoColor<Simd128>(pixels, count, kChannelSums);
}

// Blue wins when B >= R and B >= G, otherwise green when G >= R, otherwise red; a
// pixel with R = G = B becomes black. The channels are 0..255 in int32 lanes, so the
// signed compares are exact.
void DominantChannelRunSse2(uint8_t *pixels, size_t count) {
    const __m128i all = _mm_set1_epi32(-1);
    ForEachGroup<kVectorBytes>(pixels, count * kBytesPerPixel, [&](uint8_t *p) {
        const __m128i px = Load(p);
        const __m128i r = Channel(px, kRed), g = Channel(px, kGreen), b = Channel(px, kBlue);
        const __m128i blueWins =
            _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi32(r, b), _mm_cmpgt_epi32(g, b)), all);
        const __m128i greenWins =
            _mm_andnot_si128(_mm_or_si128(blueWins, _mm_cmpgt_epi32(r, g)), all);
        const __m128i redWins = _mm_andnot_si128(_mm_or_si128(blueWins, greenWins), all);
        const __m128i gray = _mm_and_si128(_mm_cmpeq_epi32(r, g), _mm_cmpeq_epi32(g, b));
        const __m128i colour = _mm_or_si128(
            _mm_or_si128(
                _mm_and_si128(blueWins,
                              _mm_set1_epi32(static_cast<int32_t>(ChannelWord(255, kBlue)))),
                _mm_and_si128(greenWins,
                              _mm_set1_epi32(static_cast<int32_t>(ChannelWord(255, kGreen))))),
            _mm_and_si128(redWins, _mm_set1_epi32(static_cast<int32_t>(ChannelWord(255, kRed)))));
        Store(p, KeepAlpha(px, _mm_andnot_si128(gray, colour)));
    });
}

// Four pixels per vector, on whole bytes. A value v is at or above level L when
// max(v, L) == v; a level of 0 or less takes every value, and a level above 255
// takes none, so that channel is left out of the taken mask. The taken values and
// ones go into 16-bit lanes (blue and red in the even and odd lanes of one vector,
// green in the even lanes of another), which are emptied into the 64-bit totals
// every kRunVectors vectors, before 255 * kRunVectors can exceed 65535. The pixels
// that do not fill a vector take the plain kernel. The marked pixels are spotted with
// one comparison of the alpha bytes a vector.
bool AccumulateLevelsSse2(const uint8_t *pixels, size_t count, const int32_t levels[3],
                          bool markerMode, ChannelTotals &totals) {
    constexpr size_t kRunVectors = 256;
    constexpr size_t kSlots[3] = {kRed, kGreen, kBlue};
    uint32_t levelWord = 0;
    uint32_t enabledWord = 0;
    for (size_t c = 0; c < 3; ++c) {
        if (levels[c] > 255) continue;
        levelWord |= ChannelWord(static_cast<uint32_t>(std::max(levels[c], 0)), kSlots[c]);
        enabledWord |= ChannelWord(0xFF, kSlots[c]);
    }
    const __m128i level = _mm_set1_epi32(static_cast<int32_t>(levelWord));
    const __m128i enabled = _mm_set1_epi32(static_cast<int32_t>(enabledWord));
    const __m128i marker = _mm_set1_epi32(static_cast<int32_t>(ChannelWord(1, kAlpha)));
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i ones = _mm_set1_epi16(1);
    __m128i seen = _mm_setzero_si128();
    const size_t vectors = count / 4;
    for (size_t start = 0; start < vectors; start += kRunVectors) {
        const size_t end = std::min(vectors, start + kRunVectors);
        __m128i blueRed = _mm_setzero_si128(), green = _mm_setzero_si128();
        __m128i blueRedCount = _mm_setzero_si128(), greenCount = _mm_setzero_si128();
        for (size_t v = start; v < end; ++v) {
            const __m128i px = Load(pixels + v * kVectorBytes);
            __m128i taken = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(px, level), px), enabled);
            const __m128i marked = _mm_cmpeq_epi32(_mm_and_si128(px, AlphaMask()), marker);
            seen = _mm_or_si128(seen, marked);
            if (markerMode) taken = _mm_and_si128(taken, marked);
            const __m128i values = _mm_and_si128(px, taken);
            blueRed = _mm_add_epi16(blueRed, _mm_and_si128(values, lowBytes));
            green = _mm_add_epi16(green, _mm_srli_epi16(values, 8));
            blueRedCount = _mm_add_epi16(blueRedCount, _mm_and_si128(taken, ones));
            greenCount = _mm_add_epi16(greenCount, _mm_srli_epi16(taken, 15));
        }
        alignas(16) uint16_t lanes[4][8];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes[0]), blueRed);
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes[1]), green);
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes[2]), blueRedCount);
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes[3]), greenCount);
        // Totals are in red, green, blue order; blue is in the even lanes.
        static_assert(kBlue == 0 && kGreen == 1 && kRed == 2);
        for (size_t lane = 0; lane < 8; lane += 2) {
            totals.sums[0] += lanes[0][lane + 1];
            totals.sums[1] += lanes[1][lane];
            totals.sums[2] += lanes[0][lane];
            totals.counts[0] += lanes[2][lane + 1];
            totals.counts[1] += lanes[3][lane];
            totals.counts[2] += lanes[2][lane];
        }
    }
    const size_t done = vectors * 4;
    const bool seenInTail = AccumulateLevelsPlain(pixels + done * kBytesPerPixel, count - done,
                                                  levels, markerMode, totals);
    return seenInTail || _mm_movemask_epi8(seen) != 0;
}

}  // namespace velmora
