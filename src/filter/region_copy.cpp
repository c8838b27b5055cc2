// CopyRegion32, CopyRegion8: a rectangle of an image copied into a packed buffer.
// The neighbourhood filters cut every window with these, so their checks are exact:
// a region that would leave the source fails and copies nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter/region_copy_kernels.h"
#include "frame/export.h"
#include "frame/pixel.h"
#include "frame/streaming.h"

namespace velmora {
namespace {

// The checks of both region copies, in their order. The right and bottom ends are
// computed in 64 bits so that a huge region cannot wrap around into range.
bool RegionIsValid(const uint8_t *source, int32_t sourceWidth, int32_t sourceHeight,
                   const uint8_t *destination, int32_t left, int32_t top, int32_t regionWidth,
                   int32_t regionHeight) {
    if (source == nullptr || sourceWidth < 1 || sourceHeight < 1) return false;
    if (destination == nullptr) return false;
    if (left < 0 || top < 0 || regionWidth < 1 || regionHeight < 1) return false;
    if (int64_t{left} + regionWidth > sourceWidth) return false;
    if (int64_t{top} + regionHeight > sourceHeight) return false;
    return true;
}

// memcpy(to, from, bytes) for buffers that do not overlap. Rows of up to 16 bytes (the
// windows of the small neighbourhood filters, cut once per output element) take two
// fixed-size moves, which may overlap in the middle, instead of a library call.
void CopyRow(uint8_t *to, const uint8_t *from, size_t bytes) {
    const auto moveTwo = [&](auto word) {
        decltype(word) head;
        decltype(word) tail;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + bytes - sizeof tail, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + bytes - sizeof tail, &tail, sizeof tail);
    };
    if (bytes > 16)
        std::memcpy(to, from, bytes);
    else if (bytes >= 8)
        moveTwo(uint64_t{});
    else if (bytes >= 4)
        moveTwo(uint32_t{});
    else if (bytes >= 2)
        moveTwo(uint16_t{});
    else if (bytes == 1)
        *to = *from;
}

// Blocks too large for the caches take the streaming row copy where there is one.
const KernelTable<RegionRowsKernel> kStreamingRegionRows = {
    .plain = CopyRegionRowsPlain,
    .sse2 = VELMORA_SSE2_KERNEL(CopyRegionRowsStreamingSse2),
};

// Checks the region, then copies regionHeight rows of regionWidth elements of
// elementBytes bytes each.
Result CopyRegion(const uint8_t *source, int32_t sourceWidth, int32_t sourceHeight,
                  uint8_t *destination, int32_t left, int32_t top, int32_t regionWidth,
                  int32_t regionHeight, size_t elementBytes) {
    if (!RegionIsValid(source, sourceWidth, sourceHeight, destination, left, top, regionWidth,
                       regionHeight))
        return 0;
    const size_t sourceRowBytes = static_cast<size_t>(sourceWidth) * elementBytes;
    const size_t regionRowBytes = static_cast<size_t>(regionWidth) * elementBytes;
    const auto rows = static_cast<size_t>(regionHeight);
    const uint8_t *from = source + static_cast<size_t>(top) * sourceRowBytes +
                          static_cast<size_t>(left) * elementBytes;
    const RegionRowsKernel copyRows = regionRowBytes * rows >= kStreamingStoreBytes
                                          ? SelectKernel(kStreamingRegionRows)
                                          : CopyRegionRowsPlain;
    copyRows(destination, from, regionRowBytes, rows, sourceRowBytes);
    return 1;
}

}  // namespace

void CopyRegionRowsPlain(uint8_t *to, const uint8_t *from, size_t rowBytes, size_t rows,
                         size_t sourceStride) {
    for (size_t row = 0; row < rows; ++row, to += rowBytes, from += sourceStride)
        CopyRow(to, from, rowBytes);
}

}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result CopyRegion32(const Image32 *source, int32_t sourceWidth,
                                           int32_t sourceHeight, Image32 *destination, int32_t left,
                                           int32_t top, int32_t regionWidth, int32_t regionHeight) {
    return Guarded([&]() -> Result {
        return CopyRegion(source, sourceWidth, sourceHeight, destination, left, top, regionWidth,
                          regionHeight, kBytesPerPixel);
    });
}

extern "C" VELMORA_API Result CopyRegion8(const Gray8 *source, int32_t sourceWidth,
                                          int32_t sourceHeight, Gray8 *destination, int32_t left,
                                          int32_t top, int32_t regionWidth, int32_t regionHeight) {
    return Guarded([&]() -> Result {
        return CopyRegion(source, sourceWidth, sourceHeight, destination, left, top, regionWidth,
                          regionHeight, 1);
    });
}
