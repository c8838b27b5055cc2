// PNG and JPEG through stb_image and stb_image_write, for the Windows build (its OpenCV
// has no external coders; the formats it has, such as BMP RLE8 and PNM, stay with it).
// The results follow the rules of the OpenCV build: the same channels, gray and alpha,
// 16-bit samples rounded alike, so a PNG decodes to the same pixels on both.
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "codecs.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__clang__)
#  pragma clang diagnostic push
#  pragma clang diagnostic ignored "-Weverything"
#elif defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wall"
#  pragma GCC diagnostic ignored "-Wextra"
#  pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__clang__)
#  pragma clang diagnostic pop
#elif defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

namespace velmora::tool {
namespace {

uint32_t Be32(const uint8_t *p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Whether a PNG has an alpha channel as OpenCV reads it: gray with alpha, RGBA, or a
// palette or RGB image with a transparency chunk (gray with one has none).
bool PngHasAlpha(const std::vector<uint8_t> &b) {
    if (b.size() < 33) return false;
    const uint8_t colorType = b[25];
    if (colorType == 4 || colorType == 6) return true;
    if (colorType != 2 && colorType != 3) return false;
    for (size_t at = 8; at + 8 <= b.size();) {
        const uint32_t length = Be32(&b[at]);
        if (std::memcmp(&b[at + 4], "tRNS", 4) == 0) return true;
        if (std::memcmp(&b[at + 4], "IDAT", 4) == 0) return false;
        if (length > b.size() - at - 8) return false;
        at += 12 + static_cast<size_t>(length);
    }
    return false;
}

// stb_image's R, G, B, A samples (8 or 16 bits) into the tool's B, G, R, A bytes.
template <typename Sample>
void StoreBgra(const Sample *rgba, size_t pixels, bool hasAlpha, std::vector<uint8_t> *out) {
    out->resize(pixels * 4);
    auto eight = [](Sample v) {
        if constexpr (sizeof(Sample) == 1)
            return static_cast<uint8_t>(v);
        else
            return static_cast<uint8_t>(std::lround(v / 257.0));
    };
    for (size_t i = 0; i < pixels; ++i) {
        (*out)[i * 4 + 0] = eight(rgba[i * 4 + 2]);
        (*out)[i * 4 + 1] = eight(rgba[i * 4 + 1]);
        (*out)[i * 4 + 2] = eight(rgba[i * 4 + 0]);
        (*out)[i * 4 + 3] = hasAlpha ? eight(rgba[i * 4 + 3]) : 255;
    }
}

bool DecodeWithStb(const std::vector<uint8_t> &b, Image *image, std::string *why) {
    if (b.size() > INT_MAX) return *why = "the file is too large for the decoder", false;
    const int size = static_cast<int>(b.size());
    int width = 0, height = 0, channels = 0;
    const bool sixteen = stbi_is_16_bit_from_memory(b.data(), size) != 0;
    void *decoded = sixteen ? static_cast<void *>(stbi_load_16_from_memory(b.data(), size, &width,
                                                                           &height, &channels, 4))
                            : static_cast<void *>(stbi_load_from_memory(b.data(), size, &width,
                                                                        &height, &channels, 4));
    if (decoded == nullptr) return *why = "corrupt or unsupported image data", false;
    const std::unique_ptr<void, void (*)(void *)> owned(decoded, stbi_image_free);
    const bool png = KindOf(b) == FileKind::Png;
    image->width = width;
    image->height = height;
    image->hasAlpha = png && PngHasAlpha(b);
    image->isGray = channels <= 2;  // gray, or gray with alpha
    const size_t pixels = static_cast<size_t>(width) * height;
    if (sixteen)
        StoreBgra(static_cast<const uint16_t *>(decoded), pixels, image->hasAlpha, &image->pixels);
    else
        StoreBgra(static_cast<const uint8_t *>(decoded), pixels, image->hasAlpha, &image->pixels);
    return true;
}

void Append(void *context, void *data, int size) {
    auto *bytes = static_cast<std::vector<uint8_t> *>(context);
    const auto *from = static_cast<const uint8_t *>(data);
    bytes->insert(bytes->end(), from, from + size);
}

}  // namespace

bool DecodeWithOwnCoder(const std::vector<uint8_t> &b, Image *image, bool *handled,
                        std::string *why) {
    *handled = KindOf(b) == FileKind::Png || KindOf(b) == FileKind::Jpeg;
    return !*handled || DecodeWithStb(b, image, why);
}

bool OwnCoderWrites(const std::string &ext) {
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

bool EncodeWithOwnCoder(const std::string &ext, const Image &image, const EncodeSettings &settings,
                        std::vector<uint8_t> *bytes, std::string *why) {
    const bool jpeg = ext == ".jpg" || ext == ".jpeg";
    const int channels = !jpeg && image.hasAlpha ? 4 : 3;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    std::vector<uint8_t> samples(pixels * channels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t *bgra = &image.pixels[i * 4];
        uint8_t *out = &samples[i * channels];
        out[0] = bgra[2];
        out[1] = bgra[1];
        out[2] = bgra[0];
        if (channels == 4) out[3] = bgra[3];
    }
    bytes->clear();
    const int quality = settings.quality > 0 ? settings.quality : 95;
    int ok = 0;
    if (jpeg) {
        ok = stbi_write_jpg_to_func(Append, bytes, image.width, image.height, 3, samples.data(),
                                    quality);
    } else if (settings.compression < 0) {
        ok = stbi_write_png_to_func(Append, bytes, image.width, image.height, channels,
                                    samples.data(), image.width * channels);
    } else {
        // stb_image_write takes the zlib level from a global: set and reset under a lock.
        static std::mutex levelLock;
        const std::lock_guard<std::mutex> hold(levelLock);
        stbi_write_png_compression_level = settings.compression;
        ok = stbi_write_png_to_func(Append, bytes, image.width, image.height, channels,
                                    samples.data(), image.width * channels);
        stbi_write_png_compression_level = 8;
    }
    if (ok) return true;
    *why = "the encoder refused the image";
    return false;
}

}  // namespace velmora::tool
