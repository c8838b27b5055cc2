// Row kernels of the HSI conversions. The plain rows (hsi.cpp) take every pixel through
// the double arithmetic of RgbToHsiPixelPlain and HsiToRgbPixelPlain. The fast rows
// give the same bytes:
//   - RGB -> HSI is a certified filter (hsi_certified.h): intensity and saturation
//     are exact integer quotients wherever that is provably the double result, and the
//     hue is estimated in float with a proven error bound; a saturation that lies on a
//     rounding tie and a hue whose estimate lies within the bound of a truncation step
//     are recomputed with the plain double arithmetic, acos and support-library calls;
//   - HSI -> RGB makes the plain double operations in the same order, several pixels
//     per instruction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// Converts `count` pixels in place.
using HsiRowKernel = void (*)(uint8_t *pixels, size_t count);

// One pixel RGB -> HSI, the literal double steps. Reads every source byte before it
// writes, so source and destination may be the same pixel.
void RgbToHsiPixelPlain(const uint8_t *source, uint8_t *destination);

// The saturation byte of a pixel whose channels are not all equal, computed with the
// plain double arithmetic (the degenerate tests cannot select for such a pixel when
// CertifiedHsiAllowed() holds).
int32_t SaturationPlain(uint8_t red, uint8_t green, uint8_t blue);

// Whether the support library's zero test answers as the fast kernels assume: zero for
// exactly 0.0 and nonzero for no value the three tests see in a pixel whose channels
// are not all equal. Asked once per call.
bool CertifiedHsiAllowed();

// The scalar certified conversion of `count` pixels in place, for a call in which
// CertifiedHsiAllowed() holds.
void RgbToHsiCertifiedPixels(uint8_t *pixels, size_t count);

// After a SIMD group is stored: recomputes with the plain double arithmetic the whole
// pixel of every lane set in hueMask and the saturation of every lane set in tieMask.
// `original` holds the group's source pixels, `converted` the stored result.
void RecomputeUndecided(const uint8_t *original, uint8_t *converted, unsigned hueMask,
                        unsigned tieMask);

void RgbToHsiRowPlain(uint8_t *pixels, size_t count);
void RgbToHsiRowCertified(uint8_t *pixels, size_t count);
void HsiToRgbRowPlain(uint8_t *pixels, size_t count);
#if VELMORA_X86_KERNELS
void RgbToHsiRowSse2(uint8_t *pixels, size_t count);
void RgbToHsiRowAvx2(uint8_t *pixels, size_t count);
void HsiToRgbRowSse2(uint8_t *pixels, size_t count);
void HsiToRgbRowAvx2(uint8_t *pixels, size_t count);
#endif

// The cosines of the 80 hue steps of one sector, cos(h) and cos(pi / 3 - h) with
// h = (step / 240.0) * twice pi, as HSI -> RGB takes them.
constexpr int32_t kHueSteps = 80;
struct SectorCosineTable {
    double ofAngle[kHueSteps];
    double ofComplement[kHueSteps];
};
SectorCosineTable SectorCosines();

// One HSI pixel to RGB in place with the plain double arithmetic, given its cosines.
void HsiToRgbPixelPlain(uint8_t *pixel, const SectorCosineTable &cosines);

}  // namespace velmora
