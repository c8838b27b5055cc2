// Small helpers for building test images and checking what a call wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

// A pixel in memory order (B, G, R, A).
struct Bgra {
    uint8_t b, g, r, a;
};

inline std::vector<uint8_t> Image32Of(const std::vector<Bgra> &pixels) {
    std::vector<uint8_t> bytes;
    bytes.reserve(pixels.size() * 4);
    for (const Bgra &p : pixels) bytes.insert(bytes.end(), {p.b, p.g, p.r, p.a});
    return bytes;
}

// width x height copies of one pixel.
inline std::vector<uint8_t> UniformImage32(Bgra pixel, int width, int height) {
    return Image32Of(std::vector<Bgra>(static_cast<size_t>(width) * height, pixel));
}

// A deterministic, varied Image32 (or Gray8 with channels = 1): a gradient with
// edges and a little pseudo-random texture, so bugs in neighbour handling show.
inline std::vector<uint8_t> PatternImage(int width, int height, int channels = 4,
                                         uint32_t seed = 1) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * channels);
    uint32_t state = seed * 2654435761u + 12345u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                state = state * 1664525u + 1013904223u;
                const int base = (x * 255) / (width > 1 ? width - 1 : 1) + 40 * c +
                                 ((x / 3 + y / 2) % 2 ? 60 : 0);
                bytes[(static_cast<size_t>(y) * width + x) * channels + c] =
                    static_cast<uint8_t>(base + (state >> 28));
            }
    return bytes;
}

// UTF-16 copy of an ASCII or UTF-8-free path, NUL-terminated.
inline std::u16string Utf16(const std::string &ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace velmora::test
