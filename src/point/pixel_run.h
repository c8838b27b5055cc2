// The pixel run of the point operations that do not check their size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/numeric.h"

namespace velmora {

// width * height pixels when both are positive, none otherwise: a size of 0 or less
// visits nothing (two negative sizes must not multiply into a count).
inline size_t PixelsToVisit(int32_t width, int32_t height) {
    return width > 0 && height > 0 ? PixelCount(width, height) : 0;
}

}  // namespace velmora
