// Byte layout of Image32 pixels and PackedColor values.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace velmora
