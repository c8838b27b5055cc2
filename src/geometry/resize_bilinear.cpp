// ResizeBilinear: corner-aligned bilinear resampling of an Image32 in exact integer
// arithmetic, all four bytes interpolated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "geometry/resize_bilinear_kernels.h"

using namespace velmora;

namespace {

// The weights of one destination pixel sum to D = (W - 1) * (H - 1), so a weighted
// sum is at most 255 * D + D / 2. The sums are formed in int64, which keeps them exact
// up to this D (a destination far beyond any real buffer); 32-bit sums would already
// overflow past D = 8,405,024.
constexpr int64_t kMaxWeightTotal = std::numeric_limits<int64_t>::max() / 256;

}  // namespace

namespace velmora {

// The literal steps: ResamplePixel at every destination pixel, row by row and column
// by column, with the positions carried as running sums.
void ResampleRowsPlain(const uint8_t *source, int64_t sourceWidth, int64_t sourceHeight,
                       uint8_t *destination, int64_t width, int64_t height) {
    const size_t sourceRowBytes = static_cast<size_t>(sourceWidth) * kBytesPerPixel;
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    CornerAlignedAxis rows(sourceHeight, height);
    const CornerAlignedAxis firstColumn(sourceWidth, width);
    const int64_t total = rows.Span() * firstColumn.Span();
    for (int64_t y = 0; y < height; ++y, rows.Advance()) {
        const uint8_t *upper = source + static_cast<size_t>(rows.Index()) * sourceRowBytes;
        const uint8_t *lower = source + static_cast<size_t>(rows.FarIndex()) * sourceRowBytes;
        uint8_t *out = destination + static_cast<size_t>(y) * rowBytes;
        CornerAlignedAxis columns = firstColumn;
        for (int64_t x = 0; x < width; ++x, columns.Advance(), out += kBytesPerPixel)
            ResamplePixel(upper, lower, static_cast<size_t>(columns.Index()) * kBytesPerPixel,
                          static_cast<size_t>(columns.FarIndex()) * kBytesPerPixel,
                          columns.Fraction(), columns.Span() - columns.Fraction(), rows.Fraction(),
                          rows.Span() - rows.Fraction(), total, out);
    }
}

namespace {

const KernelTable<ResampleKernel> kResampleRows = {
    .plain = ResampleRowsPlain,
    .sse2 = VELMORA_SSE2_KERNEL(ResampleRowsSse2),
    .avx2 = VELMORA_AVX2_KERNEL(ResampleRowsAvx2),
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ResizeBilinear(const Image32 *source, int32_t sourceWidth,
                                             int32_t sourceHeight, Image32 *destination,
                                             int32_t destinationWidth, int32_t destinationHeight) {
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
        SelectKernel(kResampleRows)(source, sourceWidth, sourceHeight, destination, width, height);
        return 1;
    });
}
