// Fuzz target of the bitmap reader: the input bytes become a file that LoadBitmap32
// reads. Beyond the sanitizers' own checks it aborts when
//   - a file the reader must reject (signature, pixel offset, bit depth, sizes, or
//     fewer pixel bytes than width x height x 4) is accepted,
//   - an accepted image differs from the file's width, height or pixel bytes,
//   - the out parameters are written in part only,
//   - a buffer handed out is smaller than width x height x 4 bytes (every byte of it
//     is read, which AddressSanitizer checks).
// A buffer handed out on failure belongs to the caller as on success and is freed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "velmora.h"

namespace {

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "velmora fuzz (LoadBitmap32): %s\n", what);
    std::abort();
}

uint32_t Little32(const uint8_t *bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

const std::string &ScratchPath() {
    static const std::string path =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
        "/velmora_fuzz_load_" + std::to_string(getpid()) + ".bmp";
    return path;
}

// Reads every byte of the buffer, so a buffer shorter than it claims is reported.
uint32_t TouchAll(const uint8_t *pixels, uint64_t bytes) {
    uint32_t sum = 0;
    for (uint64_t i = 0; i < bytes; ++i) sum += pixels[i];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *file = std::fopen(ScratchPath().c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    // Recognisable values that the reader must either overwrite together or keep.
    Image32 *const kUnwritten = reinterpret_cast<Image32 *>(uintptr_t{0x5A5A5A5A});
    Image32 *pixels = kUnwritten;
    int32_t width = -7777;
    int32_t height = -7777;
    const std::basic_string<VelmoraPathChar> path(ScratchPath().begin(), ScratchPath().end());
    const Result result = LoadBitmap32(path.c_str(), &pixels, &width, &height);
    if (result != 0 && result != 1) Fail("result is neither 0 nor 1");

    const bool sizesWritten = width != -7777 || height != -7777;
    if (sizesWritten != (pixels != kUnwritten)) Fail("out parameters written in part");
    if (!sizesWritten) {
        if (result == 1) Fail("success without out parameters");
        return 0;
    }
    if (width <= 0 || height <= 0) Fail("non-positive size reported");
    if (size < 54) Fail("sizes reported from a file shorter than its headers");
    if (data[0] != 'B' || data[1] != 'M' || Little32(data + 10) != 54 ||
        (data[28] | data[29] << 8) != 32)
        Fail("header that must be rejected got past the checks");
    if (static_cast<int32_t>(Little32(data + 18)) != width ||
        static_cast<int32_t>(Little32(data + 22)) != height)
        Fail("reported size differs from the header");

    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    if (bytes > UINT32_MAX) {
        // Such a file must be rejected; at most the sizes and a null buffer are stored.
        if (result != 0 || pixels != nullptr) Fail("image of more than 2^32 bytes accepted");
        return 0;
    }
    if (pixels != nullptr) {
        if (result == 1) {
            if (size - 54 < bytes) Fail("accepted a file with too few pixel bytes");
            if (std::memcmp(pixels, data + 54, bytes) != 0) Fail("pixels differ from the file");
        } else if (bytes <= (uint64_t{64} << 20)) {
            volatile uint32_t sum = TouchAll(pixels, bytes);
            (void)sum;
        }
    } else if (result == 1) {
        Fail("success with a null buffer");
    }
    std::free(pixels);
    return 0;
}
