// ExtractChannel: one byte lane of an Image32 copied into a Gray8 plane.
#include <cstddef>
#include <cstdint>

#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

// Byte offset within a pixel for each channel type: 0 red, 1 green, 2 blue, 3 alpha.
constexpr size_t kChannelOffset[] = {kRed, kGreen, kBlue, kAlpha};

void CopyLane(const uint8_t *source, size_t count, size_t offset, uint8_t *destination) {
    const uint8_t *in = source + offset;
    for (size_t i = 0; i < count; ++i, in += kBytesPerPixel) destination[i] = *in;
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ExtractChannel(const Image32 *source, int32_t width, int32_t height,
                                             int32_t channelType, Gray8 *destination) {
    return Guarded([&]() -> Result {
        if (source == nullptr || width <= 0 || height <= 0 || destination == nullptr) return 0;
        if (channelType < 0 || channelType > 3) return 0;
        CopyLane(source, PixelCount(width, height), kChannelOffset[channelType], destination);
        return 1;
    });
}
