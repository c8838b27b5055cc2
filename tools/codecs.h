// The compressed image formats of the tool, behind one interface with one file per
// build: codecs_opencv.cpp (Linux: OpenCV's PNG, JPEG and TIFF coders) and codecs_stb.cpp
// (Windows, whose OpenCV build has no external coders: stb_image and stb_image_write,
// PNG and JPEG). The checks before decoding (size cap, completeness, BMP headers) are
// image_decode's and the same for both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_decode.h"

namespace velmora::tool {

// Decodes a PNG, JPEG, TIFF (where the build has it) or RLE8 BMP file into a top-down
// Image32. 16-bit samples are scaled to 8 bits (rounded v / 257); gray files are
// spread to R, G and B; hasAlpha tells whether the file has an alpha channel.
bool DecodeCompressed(const std::vector<uint8_t> &bytes, Image *image, std::string *why);

// Whether this build writes files with this extension (lower case, with the dot)
// other than ".bmp".
bool CanEncode(const std::string &ext);

// The bytes of an encoded file: with an alpha channel when the image has alpha and the
// format holds one (PNG, TIFF), otherwise without one; JPEG at quality 95.
bool EncodeCompressed(const std::string &ext, const Image &image, std::vector<uint8_t> *bytes,
                      std::string *why);

}  // namespace velmora::tool
