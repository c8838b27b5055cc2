// Shared frame of the two exports that work through OpenCV images: the byte count of a
// caller's image as OpenCV can hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "frame/numeric.h"
#include "frame/pixel.h"

namespace velmora {

// Byte count width * height * 4 of a 4-channel 8-bit image. OpenCV keeps row and
// plane sizes in int, and the luma equalisation divides by the int32 pixel count,
// so an image whose byte count does not fit an int32 is refused.
inline bool OpenCvImageBytes(int32_t width, int32_t height, size_t *bytes) {
    int32_t pixels = 0;
    if (!PixelCountAsInt32(width, height, &pixels)) return false;
    if (pixels > std::numeric_limits<int32_t>::max() / static_cast<int32_t>(kBytesPerPixel))
        return false;
    *bytes = static_cast<size_t>(pixels) * kBytesPerPixel;
    return true;
}

}  // namespace velmora
