// AVX2 kernels of the point operations, eight pixels (or thirty-two gray bytes) per
// vector: the ones written over the vector traits (point_simd.h) and those whose steps
// differ from the SSE2 ones, with the lane operations of the SSE2 kernels in
// point_sse2.cpp (which say why they give the plain kernels' bytes). Pixels that do not fill a
// vector are copied into a vector-sized buffer, processed there like the others and copied back.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/pixel.h"
#include "point/channel_planes_avx2.h"
#include "point/gray_estimate_avx2.h"
#include "point/point_kernels.h"
#include "point/point_simd.h"

namespace velmora {
namespace {

constexpr size_t kVectorBytes = 32;

__m256i Load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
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

// B + G + R of eight pixels as int32 lanes: byte pairs weighted 1, 1, 1, 0 and added
// into 16-bit lanes (B + G and R), then the pairs added into 32-bit lanes (fewer steps
// than the shifts and masks that SSE2 has to take).
constexpr auto kChannelSums = [](__m256i pixels) {
    static_assert(kBlue == 0 && kGreen == 1 && kRed == 2 && kAlpha == 3);
    const __m256i weights = _mm256_set1_epi32(0x00010101);
    return _mm256_madd_epi16(_mm256_maddubs_epi16(pixels, weights), _mm256_set1_epi16(1));
};

__m256i KeepAlpha(__m256i source, __m256i colour) {
    return _mm256_or_si256(_mm256_and_si256(source, AlphaMask()), colour);
}

// Four lanes of the gray sum: (G * green + R * red) + B * blue, truncated.
__m128i GrayQuad(__m128i r, __m128i g, __m128i b, const GrayWeights &w) {
    const __m256d sum =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(g), _mm256_set1_pd(w.green)),
                                    _mm256_mul_pd(_mm256_cvtepi32_pd(r), _mm256_set1_pd(w.red))),
                      _mm256_mul_pd(_mm256_cvtepi32_pd(b), _mm256_set1_pd(w.blue)));
    return _mm256_cvttpd_epi32(sum);
}

__m128i Low(__m256i v) { return _mm256_castsi256_si128(v); }
__m128i High(__m256i v) { return _mm256_extracti128_si256(v, 1); }

}  // namespace

IntegerGrayWeights IntegerWeightsOf(const GrayWeights &w) {
    return IntegerGrayWeightsOf(w.red, w.green, w.blue);
}

// The gray of eight pixels, in the top byte of each 32-bit lane.
__m256i GrayOfGroup(__m256i px, const GrayWeights &w, const IntegerGrayWeights &estimate) {
    __m256i gray;
    if (!EstimateGray(px, estimate, gray)) {
        const __m256i r = ChannelLanes<kRed>(px), g = ChannelLanes<kGreen>(px),
                      b = ChannelLanes<kBlue>(px);
        const __m128i low = GrayQuad(Low(r), Low(g), Low(b), w);
        const __m128i high = GrayQuad(High(r), High(g), High(b), w);
        gray = _mm256_slli_epi32(_mm256_set_m128i(high, low), 8 * kGrayByte);
    }
    return gray;
}

void GrayRunAvx2(uint8_t *pixels, size_t count, const GrayWeights &w) {
    const IntegerGrayWeights estimate = IntegerWeightsOf(w);
    ForEachGroup<kVectorBytes>(pixels, count * kBytesPerPixel, [&w, &estimate](uint8_t *p) {
        const __m256i px = Load(p);
        // The gray byte of each lane into its pixel's B, G and R; alpha from the pixel.
        constexpr char g = kGrayByte;
        const __m256i spread =
            _mm256_setr_epi8(g, g, g, -1, g + 4, g + 4, g + 4, -1, g + 8, g + 8, g + 8, -1, g + 12,
                             g + 12, g + 12, -1, g, g, g, -1, g + 4, g + 4, g + 4, -1, g + 8, g + 8,
                             g + 8, -1, g + 12, g + 12, g + 12, -1);
        const __m256i grayBytes = _mm256_shuffle_epi8(GrayOfGroup(px, w, estimate), spread);
        Store(p, _mm256_blendv_epi8(grayBytes, px, AlphaMask()));
    });
}

// The same grays, eight bytes a group, into a plane; the pixels are not written.
void GrayPlaneRunAvx2(const uint8_t *pixels, size_t count, const GrayWeights &w, uint8_t *plane) {
    const IntegerGrayWeights estimate = IntegerWeightsOf(w);
    size_t done = 0;
    for (; done + 8 <= count; done += 8) {
        const __m256i gray = GrayOfGroup(Load(pixels + done * kBytesPerPixel), w, estimate);
        // The gray byte of each lane, four per half, then the two halves' words joined.
        constexpr char g = kGrayByte;
        const __m256i lowBytes = _mm256_setr_epi8(g, g + 4, g + 8, g + 12, -1, -1, -1, -1, -1, -1,
                                                  -1, -1, -1, -1, -1, -1, g, g + 4, g + 8, g + 12,
                                                  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m256i joined = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(gray, lowBytes), _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(plane + done), Low(joined));
    }
    GrayPlaneRunPlain(pixels + done * kBytesPerPixel, count - done, w, plane + done);
}

// Pixels whose plane byte is below level take belowWord, the others atOrAboveWord;
// alpha is kept. Eight pixels a group; the plane bytes widen to int32 lanes.
void BinarizePlaneRunAvx2(uint8_t *pixels, const uint8_t *plane, size_t count, int32_t level,
                          uint32_t belowWord, uint32_t atOrAboveWord) {
    const __m256i levels = _mm256_set1_epi32(level);
    const __m256i below = _mm256_set1_epi32(static_cast<int32_t>(belowWord));
    const __m256i atOrAbove = _mm256_set1_epi32(static_cast<int32_t>(atOrAboveWord));
    size_t done = 0;
    for (; done + 8 <= count; done += 8) {
        const __m256i values =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(plane + done)));
        uint8_t *p = pixels + done * kBytesPerPixel;
        const __m256i colour =
            _mm256_blendv_epi8(atOrAbove, below, _mm256_cmpgt_epi32(levels, values));
        Store(p, KeepAlpha(Load(p), colour));
    }
    BinarizePlaneRunPlain(pixels + done * kBytesPerPixel, plane + done, count - done, level,
                          belowWord, atOrAboveWord);
}

void BinarizeRunAvx2(uint8_t *pixels, size_t count, int32_t level, uint32_t belowWord,
                     uint32_t atOrAboveWord) {
    runs::Binarize<Simd256>(pixels, count, level, belowWord, atOrAboveWord, kChannelSums);
}

void ThresholdRunAvx2(uint8_t *bytes, size_t count, int32_t level, uint8_t below,
                      uint8_t atOrAbove) {
    runs::Threshold<Simd256>(bytes, count, level, below, atOrAbove);
}

void OffsetRunAvx2(uint8_t *pixels, size_t count, int32_t red, int32_t green, int32_t blue) {
    runs::Offset<Simd256>(pixels, count, red, green, blue);
}

void RampRunAvx2(uint8_t *pixels, size_t count, const ChannelRamps &ramps) {
    runs::Ramp<Simd256>(pixels, count, ramps);
}

void ScaledRampRunAvx2(uint8_t *pixels, size_t count, const ChannelRamps &ramps,
                       int32_t scaledFromSum) {
    runs::RampWhereScaled<Simd256>(pixels, count, ramps, scaledFromSum, kChannelSums);
}

void InvertRunAvx2(uint8_t *pixels, size_t count) { runs::Invert<Simd256>(pixels, count); }

void PseudoColorRunAvx2(uint8_t *pixels, size_t count) {
    runs::PseudoColor<Simd256>(pixels, count, kChannelSums);
}

// Thirty-two pixels per group, their bytes sorted into one vector per channel: blue
// wins where B >= R and B >= G (max(x, y) == x on unsigned bytes), green where blue
// does not and G >= R, red elsewhere; gray pixels (R = G = B) take none. A winning
// byte is all ones, 255.
void DominantChannelRunAvx2(uint8_t *pixels, size_t count) {
    ForEachGroup<4 * kVectorBytes>(pixels, count * kBytesPerPixel, [](uint8_t *p) {
        __m256i b = GroupByChannel(Load(p)), g = GroupByChannel(Load(p + kVectorBytes));
        __m256i r = GroupByChannel(Load(p + 2 * kVectorBytes)),
                a = GroupByChannel(Load(p + 3 * kVectorBytes));
        Transpose(b, g, r, a);
        static_assert(kBlue == 0 && kGreen == 1 && kRed == 2 && kAlpha == 3);
        const auto atLeast = [](__m256i x, __m256i y) {
            return _mm256_cmpeq_epi8(_mm256_max_epu8(x, y), x);
        };
        const __m256i gray = _mm256_and_si256(_mm256_cmpeq_epi8(r, g), _mm256_cmpeq_epi8(g, b));
        const __m256i blueWins = _mm256_and_si256(atLeast(b, r), atLeast(b, g));
        const __m256i greenWins = _mm256_andnot_si256(blueWins, atLeast(g, r));
        const __m256i redWins =
            _mm256_andnot_si256(_mm256_or_si256(blueWins, greenWins), _mm256_set1_epi8(-1));
        __m256i newB = _mm256_andnot_si256(gray, blueWins),
                newG = _mm256_andnot_si256(gray, greenWins);
        __m256i newR = _mm256_andnot_si256(gray, redWins);
        Transpose(newB, newG, newR, a);
        Store(p, GroupByChannel(newB));
        Store(p + kVectorBytes, GroupByChannel(newG));
        Store(p + 2 * kVectorBytes, GroupByChannel(newR));
        Store(p + 3 * kVectorBytes, GroupByChannel(a));
    });
}

// The taken mask of AccumulateLevelsSse2, eight pixels per vector. The counts are
// kept per byte (a taken byte is 0xFF, that is -1, and is subtracted) and the sums in
// 16-bit lanes, both emptied into the totals every 255 vectors, before a byte count
// passes 255 or a 16-bit sum 255 * 255.
//
// On an image larger than the caches one sequential read waits on memory; the pixels
// are then cut into kStreams equal parts read side by side, one vector of each a step,
// into the same lanes (sums and counts are exact in any order). At 3840 x 2160 four
// streams read about 1.5 times as fast as one, images the caches hold a little faster
// (eight streams need more registers than there are, and were slower there).
namespace {

constexpr size_t kStreams = 4;

// The run loop of AccumulateLevelsAvx2, over `vectors` steps of kParts vectors: vector
// v of part s lies at pixels + s * partBytes + v * 32. Without kMasked every channel is
// enabled and the alpha byte's level is 0: alpha is then always taken, and its sums and counts
// land in lanes that the totals never read (the odd byte of a pixel's second 16-bit
// lane and its fourth count byte), so the mask is left out.
//
// With kAllLevelsAtMostOne (no mask, no marker mode, every level 0 or 1) a byte below
// its level is 0 and adds nothing to its sum, so the sums take the bytes unmasked.
// Outside marker mode the markers are spotted byte by byte (a byte equal to 1) and
// only the alpha bytes of that test are returned.
template <bool kMasked, bool kMarkerMode, size_t kParts, bool kAllLevelsAtMostOne = false>
__m256i AccumulateRuns(const uint8_t *pixels, size_t vectors, size_t partBytes, __m256i level,
                       __m256i enabled, ChannelTotals &totals) {
    static_assert(!kAllLevelsAtMostOne || (!kMasked && !kMarkerMode));
    constexpr size_t kRunSteps = 255 / kParts;
    const __m256i marker = _mm256_set1_epi32(static_cast<int32_t>(ChannelWord(1, kAlpha)));
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    const __m256i ones = _mm256_set1_epi8(1);
    __m256i seen = _mm256_setzero_si256();
    for (size_t start = 0; start < vectors; start += kRunSteps) {
        const size_t end = std::min(vectors, start + kRunSteps);
        __m256i evenSums = _mm256_setzero_si256(), oddSums = _mm256_setzero_si256();
        __m256i counts = _mm256_setzero_si256();
        for (size_t v = start; v < end; ++v)
            for (size_t part = 0; part < kParts; ++part) {
                const __m256i px = Load(pixels + part * partBytes + v * kVectorBytes);
                __m256i taken = _mm256_cmpeq_epi8(_mm256_max_epu8(px, level), px);
                if constexpr (kMasked) taken = _mm256_and_si256(taken, enabled);
                if constexpr (kMarkerMode) {
                    const __m256i marked =
                        _mm256_cmpeq_epi32(_mm256_and_si256(px, AlphaMask()), marker);
                    seen = _mm256_or_si256(seen, marked);
                    taken = _mm256_and_si256(taken, marked);
                } else {
                    seen = _mm256_or_si256(seen, _mm256_cmpeq_epi8(px, ones));
                }
                const __m256i values = kAllLevelsAtMostOne ? px : _mm256_and_si256(px, taken);
                evenSums = _mm256_add_epi16(evenSums, _mm256_and_si256(values, lowBytes));
                oddSums = _mm256_add_epi16(oddSums, _mm256_srli_epi16(values, 8));
                counts = _mm256_sub_epi8(counts, taken);
            }
        alignas(32) uint16_t even[16], odd[16];
        alignas(32) uint8_t bytes[32];
        _mm256_store_si256(reinterpret_cast<__m256i *>(even), evenSums);
        _mm256_store_si256(reinterpret_cast<__m256i *>(odd), oddSums);
        _mm256_store_si256(reinterpret_cast<__m256i *>(bytes), counts);
        // Totals are in red, green, blue order; a pixel's blue and red are the even
        // bytes of its 16-bit lanes, green the odd byte of the first.
        static_assert(kBlue == 0 && kGreen == 1 && kRed == 2);
        for (size_t lane = 0; lane < 16; lane += 2) {
            totals.sums[0] += even[lane + 1];
            totals.sums[1] += odd[lane];
            totals.sums[2] += even[lane];
        }
        for (size_t b = 0; b < 32; b += 4) {
            totals.counts[0] += bytes[b + kRed];
            totals.counts[1] += bytes[b + kGreen];
            totals.counts[2] += bytes[b + kBlue];
        }
    }
    return kMarkerMode ? seen : _mm256_and_si256(seen, AlphaMask());
}

// The whole vectors of the pixels: kStreams equal parts side by side, then the
// vectors left over after them as one stream.
template <bool kMasked, bool kMarkerMode, bool kAllLevelsAtMostOne = false>
__m256i AccumulateVectors(const uint8_t *pixels, size_t vectors, __m256i level, __m256i enabled,
                          ChannelTotals &totals) {
    const size_t partVectors = vectors / kStreams;
    const size_t partBytes = partVectors * kVectorBytes;
    const __m256i seenInParts = AccumulateRuns<kMasked, kMarkerMode, kStreams, kAllLevelsAtMostOne>(
        pixels, partVectors, partBytes, level, enabled, totals);
    const __m256i seenAfter = AccumulateRuns<kMasked, kMarkerMode, 1, kAllLevelsAtMostOne>(
        pixels + kStreams * partBytes, vectors - kStreams * partVectors, 0, level, enabled, totals);
    return _mm256_or_si256(seenInParts, seenAfter);
}

}  // namespace

bool AccumulateLevelsAvx2(const uint8_t *pixels, size_t count, const int32_t levels[3],
                          bool markerMode, ChannelTotals &totals) {
    constexpr size_t kSlots[3] = {kRed, kGreen, kBlue};
    uint32_t levelWord = 0;
    uint32_t enabledWord = 0;
    for (size_t c = 0; c < 3; ++c) {
        if (levels[c] > 255) continue;
        levelWord |= ChannelWord(static_cast<uint32_t>(std::max(levels[c], 0)), kSlots[c]);
        enabledWord |= ChannelWord(0xFF, kSlots[c]);
    }
    const __m256i level = _mm256_set1_epi32(static_cast<int32_t>(levelWord));
    const __m256i enabled = _mm256_set1_epi32(static_cast<int32_t>(enabledWord));
    const bool masked = enabledWord != kColorWordMask;
    const bool atMostOne =
        (levelWord & ~ChannelWord(1, kRed) & ~ChannelWord(1, kGreen) & ~ChannelWord(1, kBlue)) == 0;
    const size_t vectors = count / 8;
    const __m256i seen =
        masked
            ? (markerMode ? AccumulateVectors<true, true>(pixels, vectors, level, enabled, totals)
                          : AccumulateVectors<true, false>(pixels, vectors, level, enabled, totals))
            : (markerMode ? AccumulateVectors<false, true>(pixels, vectors, level, enabled, totals)
                          : (atMostOne ? AccumulateVectors<false, false, true>(
                                             pixels, vectors, level, enabled, totals)
                                       : AccumulateVectors<false, false>(pixels, vectors, level,
                                                                         enabled, totals)));
    const size_t done = vectors * 8;
    const bool seenInTail = AccumulateLevelsPlain(pixels + done * kBytesPerPixel, count - done,
                                                  levels, markerMode, totals);
    return seenInTail || _mm256_movemask_epi8(seen) != 0;
}

}  // namespace velmora
