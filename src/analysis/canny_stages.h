// The two stages of DetectEdgesCanny after the Sobel planes: non-maximum suppression
// and hysteresis tracing. Internal to the library; they may throw std::bad_alloc,
// which the export's guard turns into 0.
#pragma once

#include <cstdint>

#include "velmora.h"

namespace velmora {

// Candidate map byte values while the edge map is built.
constexpr uint8_t kCannyNotCandidate = 0;
constexpr uint8_t kCannyCandidate = 128;
constexpr uint8_t kCannyEdge = 255;

// Width of the border that suppression always clears; images narrower or lower than
// two borders plus one pixel come back all 0.
constexpr int32_t kCannyFrame = 5;

// Writes every byte of `image` (width x height) with 128 where the magnitude is a
// local maximum along the gradient direction (ties kept), 0 elsewhere and in the
// five-pixel frame. Reads only the three planes. Returns 1.
Result SuppressNonMaxima(const IntPlane *magnitude, const IntPlane *dx, const IntPlane *dy,
                         Gray8 *image, int32_t width, int32_t height);

struct HysteresisThresholds {
    int32_t high;
    int32_t low;
};

// The thresholds chosen from the histogram of the magnitudes of the nonzero bytes of
// `image`: high is the smallest magnitude at which the share highRatio of them is
// reached (never above the largest, never below highFloor), low = high * lowRatio
// rounded. Magnitudes must be >= 0; width and height >= 1.
HysteresisThresholds ChooseHysteresisThresholds(const IntPlane *magnitude, const Gray8 *image,
                                                int32_t width, int32_t height, int32_t highFloor,
                                                double lowRatio, double highRatio);

// Turns the candidate map in `image` into the edge map (255 edge, 0 elsewhere):
// strong candidates seed traces in raster order, each trace follows a strong chain
// and ends with one weak search from its last point. Returns 0 without touching the
// image when width or height is below 1, else 1.
Result TraceEdgesHysteresis(const IntPlane *magnitude, Gray8 *image, int32_t width, int32_t height,
                            int32_t highFloor, double lowRatio, double highRatio);

// TraceEdgesHysteresis with its counting done: mmax is the largest magnitude of the
// plane (>= 0) and counts[v], for v in 0..mmax, the number of nonzero bytes of the
// image whose magnitude is v.
Result TraceEdgesHysteresisCounted(const IntPlane *magnitude, Gray8 *image, int32_t width,
                                   int32_t height, int32_t highFloor, double lowRatio,
                                   double highRatio, int32_t mmax, const int32_t *counts);

// TraceEdgesHysteresisCounted from the candidates' magnitudes alone: kept holds, for
// every pixel, its magnitude if its byte is a candidate and 0 if not (a candidate's
// magnitude is never 0); the image's bytes are not read, only written.
Result TraceEdgesHysteresisKept(const uint16_t *kept, Gray8 *image, int32_t width, int32_t height,
                                int32_t highFloor, double lowRatio, double highRatio, int32_t mmax,
                                const int32_t *counts);

// TraceEdgesHysteresisKept from the candidate map in the image and the candidates'
// magnitudes listed in raster order in `packed` (one per candidate, room for 16
// values more).
Result TraceEdgesHysteresisPacked(const uint16_t *packed, Gray8 *image, int32_t width,
                                  int32_t height, int32_t highFloor, double lowRatio,
                                  double highRatio, int32_t mmax, const int32_t *counts);

}  // namespace velmora
