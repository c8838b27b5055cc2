// The frame shared by the window filters: every output element whose whole window
// lies inside the image gets its window cut out of an untouched copy of the image
// with one of the region-copy exports, so each output depends only on the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "velmora.h"

namespace velmora {

// CopyRegion32 or CopyRegion8.
using RegionCopy = Result (*)(const uint8_t *source, int32_t sourceWidth, int32_t sourceHeight,
                              uint8_t *destination, int32_t left, int32_t top, int32_t regionWidth,
                              int32_t regionHeight);

// For rows y = halfHeight .. height - halfHeight - 1 and, within each, columns
// x = halfWidth .. width - halfWidth - 1 from left to right, in runs of up to
// laneCount neighbouring windows of one row: the window of (x, y), whose top-left
// corner is (x - halfWidth, y - halfHeight), is cut out of `copy`; the windows of a
// run are cut in order, one after another, into consecutive buffers of windowBytes
// each (window i of a run at windows + i * windowBytes); then
// filter(firstElementIndex, count) runs once for the run, with the element index
// y * width + x of its first window. This lets a filter compute several outputs side
// by side. Nothing happens when the window is wider or taller than the image. False
// if a cut fails (the checks of the callers make that impossible; the result is
// still passed on rather than ignored).
template <class Filter>
bool ForEachInteriorWindowRun(RegionCopy cut, const uint8_t *copy, int32_t width, int32_t height,
                              uint8_t *windows, size_t windowBytes, int32_t windowWidth,
                              int32_t windowHeight, int32_t laneCount, Filter &&filter) {
    const int32_t halfWidth = windowWidth / 2;
    const int32_t halfHeight = windowHeight / 2;
    for (int32_t y = halfHeight; y < height - halfHeight; ++y) {
        const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(width);
        const int32_t end = width - halfWidth;
        int32_t count = 0;
        for (int32_t x = halfWidth; x < end; x += count) {
            count = std::min(laneCount, end - x);  // steps to exactly `end`: no overflow
            for (int32_t lane = 0; lane < count; ++lane)
                if (cut(copy, width, height, windows + static_cast<size_t>(lane) * windowBytes,
                        x + lane - halfWidth, y - halfHeight, windowWidth, windowHeight) == 0)
                    return false;
            filter(rowStart + static_cast<size_t>(x), static_cast<size_t>(count));
        }
    }
    return true;
}

}  // namespace velmora
