// What most suites need: the size matrix, images with structure, destinations
// pre-filled with a sentinel between guard zones, and a check that a call changed the
// bytes it should and nothing else.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace velmora::test {

// ---- sizes ----

struct Size {
    int32_t width;
    int32_t height;
};

inline std::string SizeName(Size s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

inline size_t ByteCount(Size s, size_t bytesPerElement) {
    return static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * bytesPerElement;
}

// 1 x 1, a single row and a single column, widths around the 16-, 32- and 64-byte vector
// widths, and an odd size off a larger one (W + 9 x H - 9).
inline const std::vector<Size> &SizeMatrix() {
    static const std::vector<Size> sizes = {{1, 1},  {1, 9},  {23, 1}, {15, 5}, {16, 4},
                                            {17, 3}, {31, 3}, {32, 2}, {33, 4}, {63, 2},
                                            {64, 3}, {65, 2}, {73, 23}};
    return sizes;
}

// Sizes at and just past the limits where the code changes how it computes, so that
// both sides of each switch are run.
struct Limits {
    // The mean filter's vector scan counts windows of up to 65535 elements (255 x 257);
    // 257 x 257 takes the wider sums.
    static constexpr Size kMeanWindowAtScanLimit = {255, 257};
    static constexpr Size kMeanWindowPastScanLimit = {257, 257};
    // Bilinear resampling to 32768 columns (a span of 32767) is the widest that keeps
    // 16-bit column weights; one column more takes 64-bit sums.
    static constexpr int32_t kBilinearWidthAtWeightLimit = 32768;
    static constexpr int32_t kBilinearWidthPastWeightLimit = 32769;
};

// The size matrix followed by sizes a suite needs besides (its own thresholds or
// shapes), so one loop covers both.
inline std::vector<Size> SizeMatrixWith(std::initializer_list<Size> extra) {
    std::vector<Size> sizes = SizeMatrix();
    sizes.insert(sizes.end(), extra.begin(), extra.end());
    return sizes;
}

// Sizes without a pixel: a side of 0 or below, with the other side 1 or 2, two negative
// sides (whose product is positive) and INT32_MIN. A call given one must not touch the
// image, whether it refuses the size or does no work.
inline const std::vector<Size> &EmptySizes() {
    static const std::vector<Size> sizes = {
        {0, 1},   {1, 0},         {0, 2},         {2, 0},        {0, 0},  {-1, 1},
        {1, -1},  {-1, 2},        {2, -1},        {-3, 5},       {5, -3}, {-1, -1},
        {-2, -1}, {INT32_MIN, 1}, {INT32_MIN, 2}, {1, INT32_MIN}};
    return sizes;
}

// ---- images ----

// Pseudo-random bytes of any value, the same for the same seed.
inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1u;
    for (uint8_t &b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// Images with structure: random noise, a ramp along rows and columns, 8 x 8 blocks of 0
// and 255 only, and one flat value per channel.
enum class Pattern { kRandom, kRamp, kBlocks, kFlat };
inline constexpr Pattern kPatterns[] = {Pattern::kRandom, Pattern::kRamp, Pattern::kBlocks,
                                        Pattern::kFlat};

inline const char *PatternName(Pattern p) {
    switch (p) {
        case Pattern::kRandom: return "random";
        case Pattern::kRamp: return "ramp";
        case Pattern::kBlocks: return "blocks";
        case Pattern::kFlat: return "flat";
    }
    return "";
}

// width x height elements of `channels` bytes.
inline std::vector<uint8_t> PatternBytes(Size s, size_t channels, Pattern pattern,
                                         uint32_t seed = 7) {
    if (pattern == Pattern::kRandom) return RandomBytes(ByteCount(s, channels), seed);
    std::vector<uint8_t> bytes(ByteCount(s, channels));
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x)
            for (size_t c = 0; c < channels; ++c) {
                uint8_t v = 0;
                if (pattern == Pattern::kRamp) v = static_cast<uint8_t>(x * 7 + y * 3 + c * 50);
                if (pattern == Pattern::kBlocks) v = ((x / 8 + y / 8) % 2) ? 255 : 0;
                if (pattern == Pattern::kFlat) v = static_cast<uint8_t>(131 + c);
                bytes[(static_cast<size_t>(y) * s.width + x) * channels + c] = v;
            }
    return bytes;
}

// ---- destinations between guard zones ----

inline constexpr size_t kGuardBytes = 64;  // guard elements on each side
inline constexpr uint8_t kGuardByte = 0xE7;

// `count` elements the call may write, filled with `fill` (or a copy of `initial`), with
// kGuardBytes elements before and after whose every byte is kGuardByte. Elements are any
// trivially copyable type (bytes, int32 planes, point and line records) and are compared
// by their bytes, so a type needs no operator==.
template <typename T>
class GuardedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GuardedArray(size_t count, T fill) : storage_(count + 2 * kGuardBytes, fill), count_(count) {
        FillGuards();
    }
    explicit GuardedArray(const std::vector<T> &initial)
        : storage_(initial.size() + 2 * kGuardBytes), count_(initial.size()) {
        FillGuards();
        std::copy(initial.begin(), initial.end(), data());
    }

    T *data() { return storage_.data() + kGuardBytes; }
    const T *data() const { return storage_.data() + kGuardBytes; }
    size_t size() const { return count_; }
    T &operator[](size_t i) { return data()[i]; }
    const T &operator[](size_t i) const { return data()[i]; }
    T *begin() { return data(); }
    T *end() { return data() + count_; }
    const T *begin() const { return data(); }
    const T *end() const { return data() + count_; }
    std::vector<T> values() const { return {begin(), end()}; }
    // The guard zones and the elements between them, as the call left them.
    const std::vector<T> &withGuards() const { return storage_; }

    // Whether both guard zones still hold kGuardByte only.
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (!IsGuard(storage_[i]) || !IsGuard(storage_[kGuardBytes + count_ + i])) return false;
        return true;
    }

    // Whether nothing was written: every element still has the bytes of `fill`, and the
    // guards are intact (for element types without padding bytes).
    bool Holds(T fill) const {
        for (size_t i = 0; i < count_; ++i)
            if (std::memcmp(&data()[i], &fill, sizeof(T)) != 0) return false;
        return GuardsIntact();
    }

private:
    // Guard elements are set and checked byte by byte, so that padding inside a struct
    // element is part of the guard too and no copy of a guard value can lose it.
    static bool IsGuard(const T &value) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
        for (size_t i = 0; i < sizeof(T); ++i)
            if (bytes[i] != kGuardByte) return false;
        return true;
    }
    void FillGuards() {
        std::memset(static_cast<void *>(storage_.data()), kGuardByte, kGuardBytes * sizeof(T));
        std::memset(static_cast<void *>(storage_.data() + kGuardBytes + count_), kGuardByte,
                    kGuardBytes * sizeof(T));
    }

    std::vector<T> storage_;
    size_t count_;
};

// The byte destination most exports write.
class GuardedBuffer : public GuardedArray<uint8_t> {
public:
    using GuardedArray<uint8_t>::GuardedArray;
    std::vector<uint8_t> bytes() const { return values(); }
};

// Asserts that `after` differs from `before` at most where `mayChange(offset)` holds and
// differs nowhere else; reports the first stray offset.
inline void ExpectOnlyChanged(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
                              const std::function<bool(size_t offset)> &mayChange) {
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i] && !mayChange(i)) {
            ADD_FAILURE() << "byte " << i << " changed from " << int{before[i]} << " to "
                          << int{after[i]} << ", outside what the call may write";
            return;
        }
}

}  // namespace velmora::test
