// Encoding images into file bytes, apart from the library's own BMP writer: OpenCV's
// encoders (PNG, JPEG, TIFF, PNM, PAM, WebP) and the BMP with alpha. Nothing here
// calls the velmora library, so the Python package's imwrite shares it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_decode.h"

namespace velmora::tool {

struct EncodeSettings {
    int quality = -1;      // JPEG and WebP 1..100; -1: JPEG 95, WebP lossless
    int compression = -1;  // PNG zlib level 0..9; -1: OpenCV's default
};

// Whether the extension (lower case, with its dot) names a format this build writes,
// and the list of them for messages and --help.
bool CanWrite(const std::string &ext);
std::string WritableFormats();

// The bytes of the image in the format of ext (lower case, with its dot), encoded by
// OpenCV: without an alpha channel unless the image has alpha and the format holds
// it; PGM only for an image whose pixels are all gray.
bool Encode(const std::string &ext, const Image &image, const EncodeSettings &settings,
            std::vector<uint8_t> *bytes, std::string *why);

// A 32-bit BMP file whose header declares the alpha mask (V4, bit fields), so that
// readers keep the alpha; rows bottom-up.
std::vector<uint8_t> BmpWithAlpha(const Image &image);

}  // namespace velmora::tool
