// Pixel-run kernels of the point operations. Each runs over `count` pixels (or bytes
// of a Gray8 image) in memory order, in place. The plain versions are in the files of
// their exports and take the literal steps; the SSE2 and AVX2 versions in
// point_sse2.cpp and point_avx2.cpp give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/byte_histogram.h"
#include "frame/cpu.h"

namespace velmora {

// Gray weights after normalisation (each multiplied by 1 / their sum), finite.
struct GrayWeights {
    double red, green, blue;
};

// gray = (G * green + R * red) + B * blue in double, truncated, into R, G and B.
using GrayRun = void (*)(uint8_t *pixels, size_t count, const GrayWeights &weights);
void GrayRunPlain(uint8_t *pixels, size_t count, const GrayWeights &weights);

// Pixels whose (B + G + R) / 3 is below level take belowWord, the others atOrAboveWord
// (colour words with a zero alpha byte); alpha is kept.
using BinarizeRun = void (*)(uint8_t *pixels, size_t count, int32_t level, uint32_t belowWord,
                             uint32_t atOrAboveWord);
void BinarizeRunPlain(uint8_t *pixels, size_t count, int32_t level, uint32_t belowWord,
                      uint32_t atOrAboveWord);

// Bytes below level become below, the others atOrAbove.
using ThresholdRun = void (*)(uint8_t *bytes, size_t count, int32_t level, uint8_t below,
                              uint8_t atOrAbove);
void ThresholdRunPlain(uint8_t *bytes, size_t count, int32_t level, uint8_t below,
                       uint8_t atOrAbove);

// R, G and B each plus its offset, clamped to 0..255.
using OffsetRun = void (*)(uint8_t *pixels, size_t count, int32_t red, int32_t green, int32_t blue);

// An operation without parameters (negative, pseudo-colour, dominant channel).
using PixelRun = void (*)(uint8_t *pixels, size_t count);

// Whether any pixel has alpha exactly 1.
using MarkerScan = bool (*)(const uint8_t *pixels, size_t count);

// Per channel (red, green, blue order): the sum and number of the values at or above
// the channel's level, of marked pixels only in marker mode; added to sums and counts.
struct ChannelTotals {
    uint64_t sums[3] = {0, 0, 0};
    uint64_t counts[3] = {0, 0, 0};
};
using LevelAccumulation = void (*)(const uint8_t *pixels, size_t count, const int32_t levels[3],
                                   bool markerMode, ChannelTotals &totals);
void AccumulateLevelsPlain(const uint8_t *pixels, size_t count, const int32_t levels[3],
                           bool markerMode, ChannelTotals &totals);

// Counts (B + G + R + A) / 4 of every pixel.
using QuarterSumCount = void (*)(const uint8_t *pixels, size_t count, ByteHistogram &histogram);
void CountQuarterSumsPlain(const uint8_t *pixels, size_t count, ByteHistogram &histogram);

#if VELMORA_X86_KERNELS
void GrayRunSse2(uint8_t *pixels, size_t count, const GrayWeights &weights);
void GrayRunAvx2(uint8_t *pixels, size_t count, const GrayWeights &weights);
void BinarizeRunSse2(uint8_t *pixels, size_t count, int32_t level, uint32_t belowWord,
                     uint32_t atOrAboveWord);
void BinarizeRunAvx2(uint8_t *pixels, size_t count, int32_t level, uint32_t belowWord,
                     uint32_t atOrAboveWord);
void ThresholdRunSse2(uint8_t *bytes, size_t count, int32_t level, uint8_t below,
                      uint8_t atOrAbove);
void ThresholdRunAvx2(uint8_t *bytes, size_t count, int32_t level, uint8_t below,
                      uint8_t atOrAbove);
void OffsetRunSse2(uint8_t *pixels, size_t count, int32_t red, int32_t green, int32_t blue);
void OffsetRunAvx2(uint8_t *pixels, size_t count, int32_t red, int32_t green, int32_t blue);
void InvertRunSse2(uint8_t *pixels, size_t count);
void InvertRunAvx2(uint8_t *pixels, size_t count);
void PseudoColorRunSse2(uint8_t *pixels, size_t count);
void PseudoColorRunAvx2(uint8_t *pixels, size_t count);
void DominantChannelRunSse2(uint8_t *pixels, size_t count);
void DominantChannelRunAvx2(uint8_t *pixels, size_t count);
bool MarkerScanSse2(const uint8_t *pixels, size_t count);
bool MarkerScanAvx2(const uint8_t *pixels, size_t count);
void AccumulateLevelsSse2(const uint8_t *pixels, size_t count, const int32_t levels[3],
                          bool markerMode, ChannelTotals &totals);
void AccumulateLevelsAvx2(const uint8_t *pixels, size_t count, const int32_t levels[3],
                          bool markerMode, ChannelTotals &totals);
void CountQuarterSumsAvx2(const uint8_t *pixels, size_t count, ByteHistogram &histogram);
#endif

}  // namespace velmora
