/*
 * Compiles stb_image's implementation into this source and wraps its in-memory loader, copying the
 * decoded pixels into the caller's vector.
 */
#include "stb_bmp.h"

#include <climits>
#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#if defined(__clang__)
#  pragma clang diagnostic push
#  pragma clang diagnostic ignored "-Weverything"
#elif defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wall"
#  pragma GCC diagnostic ignored "-Wextra"
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#  pragma clang diagnostic pop
#elif defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

namespace velmora::tool {

// On failure, sets *why and leaves *rgba untouched; on success, *why is left as it was.
bool StbDecodeBmp(const std::vector<uint8_t> &file, std::vector<uint8_t> *rgba, std::string *why) {
    // stb_image takes the length as an int, so a larger size would not survive the cast below.
    if (file.size() > INT_MAX) {
        *why = "BMP file too large";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    // The final 4 forces four channels whatever the file stores; channels receives the file's own
    // count.
    stbi_uc *pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width,
                                            &height, &channels, 4);
    if (pixels == nullptr) {
        *why = std::string("BMP decoder: ") + stbi_failure_reason();
        return false;
    }
    // Frees the buffer even if assign throws.
    const std::unique_ptr<stbi_uc, void (*)(void *)> owned(pixels, stbi_image_free);
    // Widening first keeps the product out of int; 2 by 3 pixels give 24 bytes.
    rgba->assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    return true;
}

}  // namespace velmora::tool
