// TIFF files with an alpha channel, read through libtiff sample by sample. OpenCV
// reads them through libtiff's RGBA interface, which premultiplies unassociated
// alpha (a colour of 200 under alpha 100 comes back as 78), so these files take this
// path instead: unassociated alpha is kept as stored, associated (premultiplied)
// alpha is divided out again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_decode.h"

namespace velmora::tool {

// Whether this build reads TIFF files through libtiff (the Windows build does not).
bool HaveTiffAlphaReader();

// Reads a TIFF whose first image has gray or RGB samples of 8 or 16 bits with an extra
// sample declared as alpha. *handled is false (and nothing is read) for every other
// TIFF, which OpenCV decodes as before; a refusal sets why and returns false.
bool DecodeTiffWithAlpha(const std::vector<uint8_t> &bytes, Image *image, bool *handled,
                         std::string *why);

}  // namespace velmora::tool
