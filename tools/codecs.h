// The coders a build adds to OpenCV's, one file per build: codecs_stb.cpp on Windows,
// whose OpenCV is built without external coders (stb_image and stb_image_write for PNG
// and JPEG), and codecs_opencv.cpp elsewhere, where OpenCV has them all and nothing is
// added. What comes before decoding (size cap, completeness, BMP headers) and after it
// (orientation) is image_decode's and the same for every build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_decode.h"
#include "image_encode.h"

namespace velmora::tool {

// Decodes the file into a top-down Image32, as stored (not turned by its orientation),
// when the build's own coder reads its kind; *handled tells whether it did. The rules
// are OpenCV's: 16-bit samples rounded to v / 257, gray spread to R, G and B, alpha
// where the file has an alpha channel.
bool DecodeWithOwnCoder(const std::vector<uint8_t> &bytes, Image *image, bool *handled,
                        std::string *why);

// Whether the build's own coder writes files of this extension (lower case, with its dot).
bool OwnCoderWrites(const std::string &ext);

// The bytes of the image in that format: with an alpha channel when the image has alpha
// and the format holds one; JPEG at the settings' quality, or 95.
bool EncodeWithOwnCoder(const std::string &ext, const Image &image, const EncodeSettings &settings,
                        std::vector<uint8_t> *bytes, std::string *why);

}  // namespace velmora::tool
