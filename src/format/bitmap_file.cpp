// SaveBitmap32, LoadBitmap32: one Image32 as an uncompressed 32-bit BMP file (a
// 14-byte file header, a 40-byte information header, then the pixel bytes in memory
// order; rows are never flipped).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "format/utf16_path.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr uint32_t kPixelDataOffset = kFileHeaderBytes + kInfoHeaderBytes;  // 54
constexpr uint16_t kSignature = 0x4D42;                                     // "BM"
constexpr uint16_t kBitsPerPixel = 32;

// Field offsets from the start of the file.
constexpr size_t kOffsetFileSize = 2;
constexpr size_t kOffsetPixelOffset = 10;
constexpr size_t kOffsetInfoSize = 14;
constexpr size_t kOffsetWidth = 18;
constexpr size_t kOffsetHeight = 22;
constexpr size_t kOffsetPlanes = 26;
constexpr size_t kOffsetBitCount = 28;

// Images of this many pixels or more would overflow width * height * 32 in int32,
// the arithmetic that sizes the pixel data of the header.
constexpr int64_t kMaxSavedPixels = int64_t{1} << 26;

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenFile(const VelmoraPathChar *path, bool forWriting) {
    return File(OpenUtf16File(path, forWriting));
}

void Put16(uint8_t *at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t *at, uint32_t value) {
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

uint32_t Get16(const uint8_t *at) { return uint32_t{at[0]} | (uint32_t{at[1]} << 8); }

uint32_t Get32(const uint8_t *at) { return Get16(at) | (Get16(at + 2) << 16); }

// Both headers as SaveBitmap32 writes them; every field not set here is 0.
void BuildHeaders(int32_t width, int32_t height, uint32_t pixelBytes,
                  uint8_t (&headers)[kPixelDataOffset]) {
    for (uint8_t &byte : headers) byte = 0;
    Put16(headers, kSignature);
    Put32(headers + kOffsetFileSize, kPixelDataOffset + pixelBytes);
    Put32(headers + kOffsetPixelOffset, kPixelDataOffset);
    Put32(headers + kOffsetInfoSize, kInfoHeaderBytes);
    Put32(headers + kOffsetWidth, static_cast<uint32_t>(width));
    Put32(headers + kOffsetHeight, static_cast<uint32_t>(height));
    Put16(headers + kOffsetPlanes, 1);
    Put16(headers + kOffsetBitCount, kBitsPerPixel);
}

// Width and height of a header that LoadBitmap32 accepts: signature "BM", pixel
// offset 54, 32 bits per pixel, both sizes positive and width * height * 4 within a
// 32-bit byte count. Nothing else of the headers matters.
bool ReadHeaders(std::FILE *file, int32_t *width, int32_t *height) {
    uint8_t headers[kPixelDataOffset];
    if (std::fread(headers, 1, kFileHeaderBytes, file) != kFileHeaderBytes) return false;
    if (Get16(headers) != kSignature || Get32(headers + kOffsetPixelOffset) != kPixelDataOffset)
        return false;
    if (std::fread(headers + kFileHeaderBytes, 1, kInfoHeaderBytes, file) != kInfoHeaderBytes)
        return false;
    if (Get16(headers + kOffsetBitCount) != kBitsPerPixel) return false;
    const auto h = static_cast<int32_t>(Get32(headers + kOffsetHeight));
    const auto w = static_cast<int32_t>(Get32(headers + kOffsetWidth));
    if (h <= 0 || w <= 0) return false;
    // A larger image could not be described by the 32-bit byte count that sizes the
    // buffer: reject it rather than hand out a buffer smaller than the sizes say.
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * kBytesPerPixel > UINT32_MAX)
        return false;
    *width = w;
    *height = h;
    return true;
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result SaveBitmap32(const VelmoraPathChar *path, const Image32 *pixels,
                                           int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        // Refused before any file is created: nothing to write from, or a pixel data
        // size that the header's signed 32-bit arithmetic cannot hold.
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        if (int64_t{width} * int64_t{height} >= kMaxSavedPixels) return 0;
        const auto pixelBytes = static_cast<uint32_t>(width * height * 32 / 8);
        uint8_t headers[kPixelDataOffset];
        BuildHeaders(width, height, pixelBytes, headers);

        File file = OpenFile(path, true);
        if (!file) return 0;
        const bool written =
            std::fwrite(headers, 1, kFileHeaderBytes, file.get()) == kFileHeaderBytes &&
            std::fwrite(headers + kFileHeaderBytes, 1, kInfoHeaderBytes, file.get()) ==
                kInfoHeaderBytes &&
            std::fwrite(pixels, 1, pixelBytes, file.get()) == pixelBytes;
        // A full disk often shows only when the buffered bytes are flushed at close.
        const bool closed = std::fclose(file.release()) == 0;
        return written && closed ? 1 : 0;
    });
}

extern "C" VELMORA_API Result LoadBitmap32(const VelmoraPathChar *path, Image32 **pixels,
                                           int32_t *width, int32_t *height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width == nullptr || height == nullptr) return 0;
        File file = OpenFile(path, false);
        if (!file) return 0;
        int32_t w = 0;
        int32_t h = 0;
        if (!ReadHeaders(file.get(), &w, &h)) return 0;
        *width = w;
        *height = h;
        const size_t size = PixelCount(w, h) * kBytesPerPixel;
        // Handed to the caller, who releases it with free().
        auto *buffer = static_cast<uint8_t *>(std::malloc(size));
        *pixels = buffer;
        if (buffer == nullptr) return 0;
        // On a short read the buffer stays the caller's, as on success.
        return std::fread(buffer, 1, size, file.get()) == size ? 1 : 0;
    });
}
