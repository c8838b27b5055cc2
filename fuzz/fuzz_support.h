// Pieces shared by the fuzz targets: a decoder that turns the fuzzer's bytes into
// sizes and parameters (boundary values included), and buffers with guard bytes on
// both sides, so a write or read past the size a caller must provide shows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define VELMORA_FUZZ_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define VELMORA_FUZZ_ASAN 1
#endif
#if defined(VELMORA_FUZZ_ASAN)
#  include <sanitizer/asan_interface.h>
#endif

namespace velmora::fuzz {

// Limits that keep one input fast: the bytes the harness allocates for the caller's
// buffers and a rough count of the operations a call may do.
constexpr uint64_t kMaxBufferBytes = uint64_t{4} << 20;
constexpr uint64_t kMaxWork = uint64_t{1} << 24;

// Thrown when the decoded call would be too large to run; the input is then skipped.
struct SkipInput {};

[[noreturn]] inline void Fail(const char *what, int ordinal) {
    std::fprintf(stderr, "velmora fuzz: %s (export %d)\n", what, ordinal);
    std::abort();
}

// A 64-bit value clamped into int32.
inline int32_t Narrow(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Reads the fuzzer's bytes front to back; past the end every read gives zeros, so
// any input decodes to some call.
class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t U32() { return uint32_t{U16()} | (uint32_t{U16()} << 16); }
    uint64_t U64() { return uint64_t{U32()} | (uint64_t{U32()} << 32); }
    bool OneIn(int n) { return Byte() % n == 0; }

    // A width or height: mostly small, often a boundary (0, negative, 1, 2, the
    // extremes of int32) and sometimes a power of two up to 2^20.
    int32_t Size() {
        const uint8_t selector = Byte();
        switch (selector % 16) {
            case 0: return 0;
            case 1: return -1 - Byte();
            case 2: return std::numeric_limits<int32_t>::min();
            case 3: return std::numeric_limits<int32_t>::max();
            case 4: return 1;
            case 5: return 2;
            case 6: return 3;
            case 7: return int32_t{1} << (Byte() % 21);
            case 8: return 2 * (1 + Byte() % 24) + 1;
            default: return 1 + Byte() % 40;
        }
    }

    // A signed level or offset.
    int32_t Level() {
        switch (Byte() % 8) {
            case 0: return 0;
            case 1: return std::numeric_limits<int32_t>::min();
            case 2: return std::numeric_limits<int32_t>::max();
            case 3: return static_cast<int32_t>(U32());
            case 4: return -1;
            default: return static_cast<int16_t>(U16()) % 320;
        }
    }

    // A coordinate near a range of `extent` elements: inside, on either edge, just
    // outside, or an extreme.
    int32_t Coordinate(int32_t extent) {
        switch (Byte() % 10) {
            case 0: return -1;
            case 1: return std::numeric_limits<int32_t>::min();
            case 2: return std::numeric_limits<int32_t>::max();
            case 3: return extent;
            case 4: return Narrow(int64_t{extent} - 1);
            case 5: return Narrow(int64_t{extent} + 1);
            default: {
                const int64_t span = extent > 0 ? int64_t{extent} + 2 : 3;
                return static_cast<int32_t>(int64_t{U16()} % span) - 1;
            }
        }
    }

    // A double: special values (NaN, infinities, signed zeros, extremes, a denormal)
    // or a small value in steps of 1/16.
    double Double() {
        switch (Byte() % 16) {
            case 0: return std::numeric_limits<double>::quiet_NaN();
            case 1: return std::numeric_limits<double>::infinity();
            case 2: return -std::numeric_limits<double>::infinity();
            case 3: return 0.0;
            case 4: return -0.0;
            case 5: return 1.0;
            case 6: return -1.0;
            case 7: return 1e300;
            case 8: return -1e300;
            case 9: return std::numeric_limits<double>::denorm_min();
            case 10: {
                const uint64_t bits = U64();
                double value;
                std::memcpy(&value, &bits, sizeof value);
                return value;
            }
            default: return static_cast<int16_t>(U16()) / 16.0;
        }
    }

    // Fills a buffer with the next input bytes, repeated when they run out.
    void Fill(uint8_t *out, size_t count) {
        const size_t available = size_ - offset_;
        if (available == 0) {
            for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(i * 37 + 11);
            return;
        }
        const size_t taken = available < 64 ? available : 64;
        for (size_t i = 0; i < count; ++i) out[i] = data_[offset_ + i % taken];
        offset_ += taken;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t offset_ = 0;
};

// A caller buffer of exactly `bytes` bytes between two guard zones. Under
// AddressSanitizer the guards are poisoned, so any touch is reported where it
// happens; in every build their pattern is checked after the call.
class GuardedBuffer {
public:
    static constexpr size_t kGuard = 64;

    GuardedBuffer(size_t bytes, FuzzInput &input)
        : bytes_(bytes), storage_(new uint8_t[bytes + 2 * kGuard]) {
        for (size_t i = 0; i < kGuard; ++i) {
            storage_[i] = GuardByte(i);
            storage_[kGuard + bytes_ + i] = GuardByte(i + 1);
        }
        input.Fill(data(), bytes_);
        Poison(true);
    }
    ~GuardedBuffer() {
        Poison(false);
        delete[] storage_;
    }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    uint8_t *data() { return storage_ + kGuard; }
    const uint8_t *data() const { return storage_ + kGuard; }
    size_t size() const { return bytes_; }
    template <class T>
    T *as() {
        return reinterpret_cast<T *>(data());
    }

    bool GuardsIntact() {
        Poison(false);
        bool intact = true;
        for (size_t i = 0; i < kGuard; ++i)
            intact = intact && storage_[i] == GuardByte(i) &&
                     storage_[kGuard + bytes_ + i] == GuardByte(i + 1);
        Poison(true);
        return intact;
    }

private:
    static uint8_t GuardByte(size_t i) { return static_cast<uint8_t>(0xA5 ^ (i * 29)); }

    void Poison([[maybe_unused]] bool on) {
#if defined(VELMORA_FUZZ_ASAN)
        if (on) {
            ASAN_POISON_MEMORY_REGION(storage_, kGuard);
            ASAN_POISON_MEMORY_REGION(storage_ + kGuard + bytes_, kGuard);
        } else {
            ASAN_UNPOISON_MEMORY_REGION(storage_, bytes_ + 2 * kGuard);
        }
#endif
    }

    size_t bytes_;
    uint8_t *storage_;
};

}  // namespace velmora::fuzz
