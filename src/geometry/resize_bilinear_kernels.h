// Kernels of ResizeBilinear: the plain version in resize_bilinear.cpp, the SSE2 and
// AVX2 versions in resize_bilinear_sse2.cpp and resize_bilinear_avx2.cpp. Each
// resamples a whole source into a destination of another size with corners aligned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

namespace velmora {

// Destination index i sits at source position i * (sourceSize - 1) / span with
// span = destinationSize - 1, kept as a whole index and a fraction of span. Advance()
// moves to i + 1 without a division; the fraction carries at most once per step.
class CornerAlignedAxis {
public:
    CornerAlignedAxis(int64_t sourceSize, int64_t destinationSize)
        : span_(destinationSize - 1),
          wholeStep_((sourceSize - 1) / span_),
          fractionStep_((sourceSize - 1) % span_) {}

    int64_t Span() const { return span_; }
    int64_t Index() const { return index_; }
    int64_t Fraction() const { return fraction_; }
    // A zero fraction samples the same column or row twice, so the far neighbour
    // never lies past the last source pixel.
    int64_t FarIndex() const { return fraction_ != 0 ? index_ + 1 : index_; }

    void Advance() {
        index_ += wholeStep_;
        fraction_ += fractionStep_;
        if (fraction_ >= span_) {
            fraction_ -= span_;
            ++index_;
        }
    }

private:
    int64_t span_;
    int64_t wholeStep_;
    int64_t fractionStep_;
    int64_t index_ = 0;
    int64_t fraction_ = 0;
};

// One destination pixel by the bilinear formula in integers: for each of the four bytes,
// (UL * wx0 * wy0 + UR * fx * wy0 + LL * wx0 * fy + LR * fx * fy + half) / D, limited
// to 0..255. The sums are int64, exact for any destination the export accepts.
inline void ResamplePixel(const uint8_t *upper, const uint8_t *lower, size_t left, size_t right,
                          int64_t fx, int64_t wx0, int64_t fy, int64_t wy0, int64_t total,
                          uint8_t *out) {
    const int64_t weightUpperLeft = wx0 * wy0;
    const int64_t weightUpperRight = fx * wy0;
    const int64_t weightLowerLeft = wx0 * fy;
    const int64_t weightLowerRight = fx * fy;
    for (size_t c = 0; c < kBytesPerPixel; ++c) {
        const int64_t sum =
            upper[left + c] * weightUpperLeft + upper[right + c] * weightUpperRight +
            lower[left + c] * weightLowerLeft + lower[right + c] * weightLowerRight + total / 2;
        out[c] = ClampToByte(static_cast<int32_t>(sum / total));
    }
}

// Resamples source (sourceWidth x sourceHeight) into destination (width x height),
// both sides of the destination at least 2.
using ResampleKernel = void (*)(const uint8_t *source, int64_t sourceWidth, int64_t sourceHeight,
                                uint8_t *destination, int64_t width, int64_t height);

void ResampleRowsPlain(const uint8_t *source, int64_t sourceWidth, int64_t sourceHeight,
                       uint8_t *destination, int64_t width, int64_t height);
#if VELMORA_X86_KERNELS
void ResampleRowsSse2(const uint8_t *source, int64_t sourceWidth, int64_t sourceHeight,
                      uint8_t *destination, int64_t width, int64_t height);
void ResampleRowsAvx2(const uint8_t *source, int64_t sourceWidth, int64_t sourceHeight,
                      uint8_t *destination, int64_t width, int64_t height);
#endif

}  // namespace velmora
