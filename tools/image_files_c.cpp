// The tool's image decoding and encoding as a small C library, libvelmora_imageio, so
// that the Python package's imread and imwrite read and write files by the very same
// rules as the tool (orientation, gray files, TIFF and BMP alpha, the size cap). It
// holds no state; each call is independent.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "image_decode.h"
#include "image_encode.h"

#define VELMORA_IMAGEIO_API extern "C" __attribute__((visibility("default")))

namespace {

void Reason(const std::string &text, char *why, size_t whyBytes) {
    if (why == nullptr || whyBytes == 0) return;
    const size_t n = text.size() < whyBytes - 1 ? text.size() : whyBytes - 1;
    std::memcpy(why, text.data(), n);
    why[n] = '\0';
}

// A malloc'd copy the caller releases with VelmoraImageFree.
uint8_t *Copy(const std::vector<uint8_t> &bytes) {
    auto *out = static_cast<uint8_t *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (out != nullptr && !bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return out;
}

}  // namespace

// Flags of a decoded image.
enum { kHasAlpha = 1, kIsGray = 2 };

// Decodes a file held in memory into B, G, R, A bytes, rows top-down, as the tool
// reads it. Returns 1 and a buffer to release with VelmoraImageFree, or 0 and a reason.
VELMORA_IMAGEIO_API int VelmoraImageDecode(const uint8_t *bytes, size_t size, int64_t maxPixels,
                                           int keepOrientation, uint8_t **pixels, int32_t *width,
                                           int32_t *height, int32_t *flags, char *why,
                                           size_t whyBytes) {
    try {
        const std::vector<uint8_t> file(bytes, bytes + size);
        velmora::tool::Image image;
        std::string reason;
        velmora::tool::DecodeOptions options;
        options.keepOrientation = keepOrientation != 0;
        if (!velmora::tool::DecodeImage(file, maxPixels, &image, &reason, options)) {
            Reason(reason, why, whyBytes);
            return 0;
        }
        *pixels = Copy(image.pixels);
        if (*pixels == nullptr) throw std::bad_alloc();
        *width = image.width;
        *height = image.height;
        *flags = (image.hasAlpha ? kHasAlpha : 0) | (image.isGray ? kIsGray : 0);
        return 1;
    } catch (const std::exception &) {
        Reason("out of memory", why, whyBytes);
        return 0;
    }
}

// Encodes B, G, R, A pixels (rows top-down) in the format of extension (".png", ...;
// ".bmp" only with alpha: the opaque BMP is the library's SaveBitmap32 file). Returns 1
// and a buffer to release with VelmoraImageFree, or 0 and a reason.
VELMORA_IMAGEIO_API int VelmoraImageEncode(const char *extension, const uint8_t *pixels,
                                           int32_t width, int32_t height, int hasAlpha, int quality,
                                           int compression, uint8_t **bytes, size_t *size,
                                           char *why, size_t whyBytes) {
    try {
        velmora::tool::Image image;
        image.width = width;
        image.height = height;
        image.hasAlpha = hasAlpha != 0;
        image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
        const std::string ext = extension;
        std::vector<uint8_t> encoded;
        std::string reason;
        if (ext == ".bmp") {
            if (!image.hasAlpha) {
                Reason("an opaque BMP is written by SaveBitmap32", why, whyBytes);
                return 0;
            }
            encoded = velmora::tool::BmpWithAlpha(image);
        } else if (!velmora::tool::Encode(ext, image, {quality, compression}, &encoded, &reason)) {
            Reason(reason, why, whyBytes);
            return 0;
        }
        *bytes = Copy(encoded);
        if (*bytes == nullptr) throw std::bad_alloc();
        *size = encoded.size();
        return 1;
    } catch (const std::exception &) {
        Reason("out of memory", why, whyBytes);
        return 0;
    }
}

VELMORA_IMAGEIO_API void VelmoraImageFree(void *buffer) { std::free(buffer); }
