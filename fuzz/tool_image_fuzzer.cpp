// Fuzz target of the tool's image reading: the header checks, the size cap, the BMP
// rewriting for stb_image and the decoders, on any bytes. Beyond the sanitizers' own
// checks it aborts when
//   - an image is accepted past the cap, or with a buffer of another size than
//     width x height x 4 bytes (every byte is read, which AddressSanitizer checks),
//   - an image without alpha has an alpha byte other than 255,
//   - the size stated by the header differs from the decoded one,
//   - the rows for the library's converters do not fill width x height pixels.
// TIFF files of up to kTiffBytes reach the tool's own libtiff reader (tiff_decode),
// which takes the common kinds; the others, and larger files, get the header checks
// only: OpenCV's TIFF decoder sizes its strip buffers from the file's tags (hundreds of
// MiB for a small file), and a throwing allocation that AddressSanitizer cannot serve
// ends the process instead of failing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_decode.h"
#include "tiff_decode.h"

namespace {

constexpr int64_t kCap = int64_t{1} << 20;  // keeps each input fast
constexpr size_t kTiffBytes = size_t{64} << 10;

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "velmora fuzz (tool image reading): %s\n", what);
    std::abort();
}

// The image against the size its header states (w x h).
void CheckImage(const velmora::tool::Image &image, int64_t w, int64_t h) {
    const int64_t pixels = int64_t{image.width} * image.height;
    if (image.width <= 0 || image.height <= 0 || pixels > kCap) Fail("size outside 1..cap");
    if (image.pixels.size() != static_cast<size_t>(pixels) * 4)
        Fail("pixel buffer of the wrong size");
    unsigned sum = 0;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        sum += image.pixels[i];
        if (i % 4 == 3 && !image.hasAlpha && image.pixels[i] != 255)
            Fail("alpha in an image without alpha");
    }
    if (w != image.width || h != image.height)
        Fail("the header's size differs from the decoded size");
    if (sum == 0xFFFFFFFFu) std::fprintf(stderr, "%u\n", sum);  // keeps the reads
}

void CheckDib(const velmora::tool::DibData &dib) {
    if (dib.width <= 0 || dib.height <= 0 || int64_t{dib.width} * dib.height > kCap)
        Fail("DIB size outside 1..cap");
    const uint64_t row = dib.bitsPerPixel == 16
                             ? uint64_t(dib.width) * 2
                             : (uint64_t(dib.width) * dib.bitsPerPixel + 31) / 32 * 4;
    if (dib.rows.size() != row * dib.height) Fail("DIB rows of the wrong size");
    if (dib.palette.size() != 256) Fail("palette not 256 entries");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    velmora::tool::Image image;
    std::string why;
    int64_t w = 0, h = 0;
    if (velmora::tool::KindOf(bytes) == velmora::tool::FileKind::Tiff) {
        // The stored size: the libtiff reader leaves the orientation to its caller.
        if (velmora::tool::ProbeSize(bytes, kCap, &w, &h, &why, {true}) && size <= kTiffBytes) {
            bool handled = false;
            if (velmora::tool::DecodeTiff(bytes, kCap, &image, &handled, &why)) {
                if (handled) CheckImage(image, w, h);
            } else if (why.empty()) {
                Fail("a refusal without a reason");
            }
        }
    } else if (velmora::tool::DecodeImage(bytes, kCap, &image, &why)) {
        if (!velmora::tool::ProbeSize(bytes, kCap, &w, &h, &why))
            Fail("a decoded image whose header is refused");
        CheckImage(image, w, h);
    } else if (why.empty()) {
        Fail("a refusal without a reason");
    }
    velmora::tool::DibData dib;
    if (velmora::tool::ExtractDib(bytes, kCap, &dib, &why)) CheckDib(dib);
    return 0;
}
