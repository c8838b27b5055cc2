// ResizeBilinear: corner-aligned bilinear resampling of an Image32 in exact integer
// arithmetic, all four bytes interpolated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

using namespace velmora;

namespace {

// The weights of one destination pixel sum to D = (W - 1) * (H - 1), so a weighted
// sum is at most 255 * D + D / 2. The sums are formed in int64, which keeps them exact
// up to this D (a destination far beyond any real buffer); 32-bit sums would already
// overflow past D = 8,405,024.
constexpr int64_t kMaxWeightTotal = std::numeric_limits<int64_t>::max() / 256;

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

void ResampleRows(const uint8_t *source, int64_t sourceWidth, int64_t sourceHeight,
                  uint8_t *destination, int64_t width, int64_t height) {
    const size_t sourceRowBytes = static_cast<size_t>(sourceWidth) * kBytesPerPixel;
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    CornerAlignedAxis rows(sourceHeight, height);
    CornerAlignedAxis firstColumn(sourceWidth, width);
    const int64_t total = rows.Span() * firstColumn.Span();
    const int64_t half = total / 2;

    for (int64_t y = 0; y < height; ++y, rows.Advance()) {
        const uint8_t *upper = source + static_cast<size_t>(rows.Index()) * sourceRowBytes;
        const uint8_t *lower = source + static_cast<size_t>(rows.FarIndex()) * sourceRowBytes;
        const int64_t fy = rows.Fraction();
        const int64_t wy0 = rows.Span() - fy;
        uint8_t *out = destination + static_cast<size_t>(y) * rowBytes;

        CornerAlignedAxis columns = firstColumn;
        for (int64_t x = 0; x < width; ++x, columns.Advance(), out += kBytesPerPixel) {
            const size_t left = static_cast<size_t>(columns.Index()) * kBytesPerPixel;
            const size_t right = static_cast<size_t>(columns.FarIndex()) * kBytesPerPixel;
            const int64_t fx = columns.Fraction();
            const int64_t wx0 = columns.Span() - fx;
            const int64_t weightUpperLeft = wx0 * wy0;
            const int64_t weightUpperRight = fx * wy0;
            const int64_t weightLowerLeft = wx0 * fy;
            const int64_t weightLowerRight = fx * fy;
            for (size_t c = 0; c < kBytesPerPixel; ++c) {
                const int64_t sum = upper[left + c] * weightUpperLeft +
                                    upper[right + c] * weightUpperRight +
                                    lower[left + c] * weightLowerLeft +
                                    lower[right + c] * weightLowerRight + half;
                out[c] = ClampToByte(static_cast<int32_t>(sum / total));
            }
        }
    }
}

}  // namespace

extern "C" VELMORA_API Result ResizeBilinear(const Image32 *source, int32_t sourceWidth,
                                             int32_t sourceHeight, Image32 *destination,
                                             int32_t destinationWidth,
                                             int32_t destinationHeight) {
    return Guarded([&]() -> Result {
        if (source == nullptr || destination == nullptr) return 0;
        if (sourceWidth < 1 || sourceHeight < 1) return 0;
        if (destinationWidth < 1 || destinationHeight < 1) return 0;
        // One pixel has no span to align corners over: a side of 1 becomes 2.
        const int32_t width = destinationWidth == 1 ? 2 : destinationWidth;
        const int32_t height = destinationHeight == 1 ? 2 : destinationHeight;
        if (width == sourceWidth && height == sourceHeight) {
            std::memcpy(destination, source, PixelCount(width, height) * kBytesPerPixel);
            return 1;
        }
        if (int64_t{width - 1} * int64_t{height - 1} > kMaxWeightTotal) return 0;
        ResampleRows(source, sourceWidth, sourceHeight, destination, width, height);
        return 1;
    });
}
