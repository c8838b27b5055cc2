// Byte layout of Image32 pixels and PackedColor values.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "velmora.h"

namespace velmora {

constexpr size_t kBlue = 0;
constexpr size_t kGreen = 1;
constexpr size_t kRed = 2;
constexpr size_t kAlpha = 3;
constexpr size_t kBytesPerPixel = 4;

// PackedColor: red bits 0-7, green 8-15, blue 16-23. Alpha is left as it was.
inline void StorePackedColor(uint8_t *pixel, PackedColor color) {
    pixel[kRed] = static_cast<uint8_t>(color & 0xFF);
    pixel[kGreen] = static_cast<uint8_t>((color >> 8) & 0xFF);
    pixel[kBlue] = static_cast<uint8_t>((color >> 16) & 0xFF);
}

// Whole pixels as 32-bit words, for loops that move or mask all four bytes at once.
// Blue is the low byte only on a little-endian machine, which the masks and shifts
// of those loops assume.
static_assert(std::endian::native == std::endian::little);

inline uint32_t LoadWord(const uint8_t *bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

inline void StoreWord(uint8_t *bytes, uint32_t word) { std::memcpy(bytes, &word, sizeof word); }

// The pixel word that StorePackedColor would leave over a pixel of four zero bytes.
inline uint32_t PackedColorWord(PackedColor color) {
    uint8_t pixel[kBytesPerPixel] = {};
    StorePackedColor(pixel, color);
    return LoadWord(pixel);
}

// The bits of the alpha byte in a pixel word.
constexpr uint32_t kAlphaWordMask = uint32_t{0xFF} << (8 * kAlpha);

// The bits of red, green and blue in a pixel word.
constexpr uint32_t kColorWordMask = ~kAlphaWordMask;

// The byte at slot (kBlue, kGreen, kRed or kAlpha) of a pixel word, and a byte value
// placed at that slot.
inline uint32_t WordChannel(uint32_t word, size_t slot) { return (word >> (8 * slot)) & 0xFFu; }
inline uint32_t ChannelWord(uint32_t value, size_t slot) { return value << (8 * slot); }

// R + G + B of a pixel word, 0..765.
inline uint32_t ChannelSum(uint32_t word) {
    return WordChannel(word, kRed) + WordChannel(word, kGreen) + WordChannel(word, kBlue);
}

}  // namespace velmora
