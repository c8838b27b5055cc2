// TIFF files read through libtiff sample by sample, rows and columns as stored.
// OpenCV reads them through libtiff's RGBA interface, which premultiplies
// unassociated alpha (a colour of 200 under alpha 100 comes back as 78) and turns the
// picture by its Orientation tag on its own, so the common kinds take this path
// instead: unassociated alpha is kept as stored, associated (premultiplied) alpha is
// divided out again, and the orientation is applied by the tool like every format's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_decode.h"

namespace velmora::tool {

// Whether this build reads TIFF files through libtiff (the Windows build does not).
bool HaveTiffReader();

// Reads a TIFF whose first image has gray or RGB samples of 8 or 16 bits in strips,
// with or without alpha. *handled is false (and nothing is read) for every other TIFF
// (tiled, palette, YCbCr, CMYK, 1-bit, float), which OpenCV decodes, already turned by
// its orientation; a refusal sets why and returns false. The size libtiff reads is held
// to maxPixels before anything is allocated, whatever the header check found.
bool DecodeTiff(const std::vector<uint8_t> &bytes, int64_t maxPixels, Image *image, bool *handled,
                std::string *why);

}  // namespace velmora::tool
