// Pixel-run kernels of the point operations. Each runs over `count` pixels (or bytes
// of a Gray8 image) in memory order, in place. The plain versions are in the files of
// their exports and take the literal steps; the SSE2 and AVX2 versions in
// point_sse2.cpp and point_avx2.cpp give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// Gray weights after normalisation (each multiplied by 1 / their sum), finite.
struct GrayWeights {
    double red, green, blue;
};

// The weights as ConvertToGrayWeighted takes them: negative ones as 0, each
// multiplied by 1 / their sum. False when they sum to 0 or less (or NaN) or do not
// normalise to finite values.
bool NormalisedGrayWeights(double red, double green, double blue, GrayWeights &weights);

// gray = (G * green + R * red) + B * blue in double, truncated, into R, G and B.
using GrayRun = void (*)(uint8_t *pixels, size_t count, const GrayWeights &weights);
void GrayRunPlain(uint8_t *pixels, size_t count, const GrayWeights &weights);

// The same grays into a plane of count bytes; the pixels are only read.
using GrayPlaneRun = void (*)(const uint8_t *pixels, size_t count, const GrayWeights &weights,
                              uint8_t *plane);
void GrayPlaneRunPlain(const uint8_t *pixels, size_t count, const GrayWeights &weights,
                       uint8_t *plane);

// Pixels whose plane byte is below level take belowWord, the others atOrAboveWord;
// alpha is kept.
using BinarizePlaneRun = void (*)(uint8_t *pixels, const uint8_t *plane, size_t count,
                                  int32_t level, uint32_t belowWord, uint32_t atOrAboveWord);
void BinarizePlaneRunPlain(uint8_t *pixels, const uint8_t *plane, size_t count, int32_t level,
                           uint32_t belowWord, uint32_t atOrAboveWord);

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

// R, G and B each through its ramp (channel_ramp.h), in red, green, blue order.
struct ChannelRamp;
using RampRun = void (*)(uint8_t *pixels, size_t count, const ChannelRamp (&ramps)[3]);
// The same in the pixels whose R + G + B is at least scaledFromSum; the others are kept.
using ScaledRampRun = void (*)(uint8_t *pixels, size_t count, const ChannelRamp (&ramps)[3],
                               int32_t scaledFromSum);

// An operation without parameters (negative, pseudo-colour, dominant channel).
using PixelRun = void (*)(uint8_t *pixels, size_t count);

// Per channel (red, green, blue order): the sum and number of the values at or above
// the channel's level, of marked pixels only in marker mode; added to sums and counts.
// Returns whether any pixel is marked (alpha exactly 1), so that a pass outside marker
// mode also tells whether marker mode was due.
struct ChannelTotals {
    uint64_t sums[3] = {0, 0, 0};
    uint64_t counts[3] = {0, 0, 0};
};
using LevelAccumulation = bool (*)(const uint8_t *pixels, size_t count, const int32_t levels[3],
                                   bool markerMode, ChannelTotals &totals);
bool AccumulateLevelsPlain(const uint8_t *pixels, size_t count, const int32_t levels[3],
                           bool markerMode, ChannelTotals &totals);

#if VELMORA_X86_KERNELS
void GrayRunSse2(uint8_t *pixels, size_t count, const GrayWeights &weights);
void GrayRunAvx2(uint8_t *pixels, size_t count, const GrayWeights &weights);
void GrayPlaneRunAvx2(const uint8_t *pixels, size_t count, const GrayWeights &weights,
                      uint8_t *plane);
void BinarizePlaneRunAvx2(uint8_t *pixels, const uint8_t *plane, size_t count, int32_t level,
                          uint32_t belowWord, uint32_t atOrAboveWord);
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
void RampRunSse2(uint8_t *pixels, size_t count, const ChannelRamp (&ramps)[3]);
void RampRunAvx2(uint8_t *pixels, size_t count, const ChannelRamp (&ramps)[3]);
void ScaledRampRunSse2(uint8_t *pixels, size_t count, const ChannelRamp (&ramps)[3],
                       int32_t scaledFromSum);
void ScaledRampRunAvx2(uint8_t *pixels, size_t count, const ChannelRamp (&ramps)[3],
                       int32_t scaledFromSum);
void InvertRunSse2(uint8_t *pixels, size_t count);
void InvertRunAvx2(uint8_t *pixels, size_t count);
void PseudoColorRunSse2(uint8_t *pixels, size_t count);
void PseudoColorRunAvx2(uint8_t *pixels, size_t count);
void DominantChannelRunSse2(uint8_t *pixels, size_t count);
void DominantChannelRunAvx2(uint8_t *pixels, size_t count);
bool AccumulateLevelsSse2(const uint8_t *pixels, size_t count, const int32_t levels[3],
                          bool markerMode, ChannelTotals &totals);
bool AccumulateLevelsAvx2(const uint8_t *pixels, size_t count, const int32_t levels[3],
                          bool markerMode, ChannelTotals &totals);
#endif

}  // namespace velmora
