// EXIF orientation: how a file's stored rows are meant to be shown. A phone held
// upright stores its picture sideways with orientation 6; viewers (and OpenCV's
// imread) turn it, and so does the tool when it reads a file, unless asked to keep
// the stored order.
#pragma once

#include <cstdint>
#include <vector>

#include "image_decode.h"

namespace velmora::tool {

// The orientation (1..8) of a JPEG's or WebP's EXIF block, a PNG's eXIf chunk or a
// TIFF's first directory; 1 (as stored) when the file has none or it is unreadable.
int StoredOrientation(const std::vector<uint8_t> &bytes);

// Whether showing the picture in this orientation swaps its width and height.
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The orientation that undoes this one: turns of 90 degrees swap, the others are
// their own inverses.
inline int InverseOrientation(int orientation) {
    return orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
}

// Turns and mirrors the image into the orientation a viewer shows.
void ApplyOrientation(int orientation, Image *image);

}  // namespace velmora::tool
