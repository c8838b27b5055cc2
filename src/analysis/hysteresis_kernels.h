// Kernels of Canny's hysteresis stage, the largest magnitude and the seed search: the
// portable versions in hysteresis.cpp, the others in hysteresis_sse2.cpp and
// hysteresis_avx2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// Class bits of a candidate, written over its byte before the tracing so that the
// tracer reads the map alone: magnitude at least high, magnitude at least low. A
// candidate with neither bit acts in the tracing as a non-candidate does and becomes
// 0; no class byte is 255 (an edge).
constexpr uint8_t kCannyAtLeastHigh = 0x40;
constexpr uint8_t kCannyAtLeastLow = 0x20;
// The mark the class tracer leaves on a byte it reaches: no class bit, so that a
// byte's class bit alone says whether it is still to be reached; neither 128 nor
// 255, so that the final pass tells it from the plain tracer's bytes.
constexpr uint8_t kCannyTraced = 0x90;

// For k < count: image[k] (0 or 128) becomes, where it is 128, the class bits of
// magnitude[k]; 0 stays 0.
using ClassifyCandidatesKernel = void (*)(uint8_t *image, const int32_t *magnitude, size_t count,
                                          int32_t high, int32_t low);

// For k < count: image[k] becomes the class bits of kept[k] where kept[k] is nonzero
// (a candidate's magnitude), and 0 where it is 0 (no candidate); the image is only
// written.
using ClassifyKeptKernel = void (*)(uint8_t *image, const uint16_t *kept, size_t count,
                                    int32_t high, int32_t low);

// For k < count: image[k] (0 or 128) becomes, where it is 128, the class bits of the
// next magnitude of `packed`, which lists the candidates' magnitudes in order (one
// per byte of 128); 0 stays 0. `packed` may be read up to 16 values past its last.
using ClassifyPackedKernel = void (*)(uint8_t *image, const uint16_t *packed, size_t count,
                                      int32_t high, int32_t low);

// The largest of count >= 1 values.
using LargestValueKernel = int32_t (*)(const int32_t *values, size_t count);

int32_t LargestValuePortable(const int32_t *values, size_t count);
void ClassifyCandidatesPortable(uint8_t *image, const int32_t *magnitude, size_t count,
                                int32_t high, int32_t low);
void ClassifyKeptPortable(uint8_t *image, const uint16_t *kept, size_t count, int32_t high,
                          int32_t low);
void ClassifyPackedPortable(uint8_t *image, const uint16_t *packed, size_t count, int32_t high,
                            int32_t low);
#if VELMORA_X86_KERNELS
void ClassifyPackedAvx2(uint8_t *image, const uint16_t *packed, size_t count, int32_t high,
                        int32_t low);
void ClassifyKeptAvx2(uint8_t *image, const uint16_t *kept, size_t count, int32_t high,
                      int32_t low);
int32_t LargestValueAvx2(const int32_t *values, size_t count);
void ClassifyCandidatesSse2(uint8_t *image, const int32_t *magnitude, size_t count, int32_t high,
                            int32_t low);
void ClassifyCandidatesAvx2(uint8_t *image, const int32_t *magnitude, size_t count, int32_t high,
                            int32_t low);
#endif

}  // namespace velmora
