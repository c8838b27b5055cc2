// Numeric conventions shared by all exports: truncation, rounding, byte stores,
// clamps, and size arithmetic that cannot overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace velmora {

// A floating value converted to an integer is truncated toward zero.
inline int32_t TruncToInt(double value) { return static_cast<int32_t>(value); }

// "Rounded" means: add 0.5, then truncate toward zero.
inline int32_t RoundToInt(double value) { return static_cast<int32_t>(value + 0.5); }

// A store into a byte without a stated clamp keeps the low 8 bits.
inline uint8_t LowByte(int64_t value) { return static_cast<uint8_t>(value & 0xFF); }

inline uint8_t ClampToByte(int32_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

inline int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// width * height for sizes already known to be >= 1 (never overflows size_t).
inline size_t PixelCount(int32_t width, int32_t height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// width * height as an int32 when it fits; false when it does not, so the export
// can fail before writing rather than pass a wrapped count on.
inline bool PixelCountAsInt32(int32_t width, int32_t height, int32_t *count) {
    const int64_t product = int64_t{width} * int64_t{height};
    if (product > std::numeric_limits<int32_t>::max()) return false;
    *count = static_cast<int32_t>(product);
    return true;
}

// count * elementSize in size_t, false when it would overflow.
inline bool CheckedBytes(size_t count, size_t elementSize, size_t *bytes) {
    if (elementSize != 0 && count > std::numeric_limits<size_t>::max() / elementSize) return false;
    *bytes = count * elementSize;
    return true;
}

}  // namespace velmora
