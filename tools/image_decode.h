// Reading image files held in memory: the size check that comes before any decoding,
// BMP through stb_image (after this file's header checks put the file into a form it
// reads right; bit fields wider than 8 bits here), BMP RLE8, PNG, JPEG, TIFF, PNM and
// WebP through OpenCV (TIFF with alpha through libtiff), then the EXIF orientation.
// Nothing here calls the velmora library, so the fuzz target runs it on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pixel_cap.h"

namespace velmora::tool {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // Image32: B, G, R, A; row 0 at the top of the picture
    // Whether the alpha bytes mean anything. Without alpha they are 255 after reading,
    // and outputs are written without an alpha channel.
    bool hasAlpha = false;
    // Whether the file holds gray samples only (a gray PNG, TIFF, JPEG or PGM, a BMP whose
    // palette is all gray): then B = G = R, and the gray plane is those values as they
    // stand, not the library's weighted conversion.
    bool isGray = false;
};

struct DecodeOptions {
    // Rows and columns as stored, rather than turned by the file's EXIF orientation.
    bool keepOrientation = false;
};

// The packed rows and palette of a BMP file, as the library's row converters take them.
struct DibData {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    std::vector<uint32_t> palette;  // 256 entries: the file's, opaque, then zeros
    std::vector<uint8_t> rows;      // row 0 = top of the picture; 16-bit rows unpadded
};

// The header fields of a BMP file that decoding needs, checked for consistency.
struct BmpHeader {
    uint32_t headerSize = 0;  // 12 (OS/2), 40, 108 (V4) or 124 (V5)
    uint32_t pixelOffset = 0;
    int32_t width = 0;
    int32_t height = 0;  // always positive; topDown tells the row order
    bool topDown = false;
    int bits = 0;
    uint32_t compression = 0;       // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    uint32_t masks[4] = {};         // red, green, blue, alpha (bit fields only)
    std::vector<uint32_t> palette;  // the entries the file holds, as B, G, R, 0
    uint64_t rowBytes = 0;          // bytes per row of uncompressed data, padding included
};

enum class FileKind { Unknown, Bmp, Png, Jpeg, Tiff, Pnm, Webp };
FileKind KindOf(const std::vector<uint8_t> &bytes);

// Whether the file is the library's own kind: what LoadBitmap32 reads and SaveBitmap32
// writes (54-byte headers, 32 bits, no compression, rows bottom-up).
bool IsLibraryBitmap(const std::vector<uint8_t> &bytes);

// Every function below reports a refusal as a reason (without the file name) and false.
// A size of more than maxPixels pixels is refused as soon as the header gives it.
bool ParseBmpHeader(const std::vector<uint8_t> &bytes, int64_t maxPixels, BmpHeader *header,
                    std::string *why);

// The width and height the file's header states (as shown: swapped when the EXIF
// orientation turns the picture, unless options keep it), read without decoding, and
// whether the file is complete where that can be told cheaply (PNG, JPEG, BMP, PNM,
// WebP).
bool ProbeSize(const std::vector<uint8_t> &bytes, int64_t maxPixels, int64_t *width,
               int64_t *height, std::string *why, const DecodeOptions &options = {});

// The refusal for an image of more than maxPixels pixels, or an empty string. It
// suggests --max-pixels only when raising the cap (up to highestCap) would help.
std::string PixelCapProblem(int64_t width, int64_t height, int64_t maxPixels,
                            int64_t highestCap = kHighestMaxPixels);

// A file larger than MaxFileBytes is refused before it is read, with FileSizeProblem as
// the reason: no image within the cap needs more (8 bytes per pixel covers uncompressed
// 16-bit RGBA, plus room for metadata).
uint64_t MaxFileBytes(int64_t maxPixels);
std::string FileSizeProblem(int64_t maxPixels);

// Decodes any supported file into a top-down Image32 as a viewer shows it, refusing
// more than maxPixels pixels before anything is decoded.
bool DecodeImage(const std::vector<uint8_t> &bytes, int64_t maxPixels, Image *image,
                 std::string *why, const DecodeOptions &options = {});

// The formats read, for messages and --help.
std::string ReadableFormats();

// The rows and palette of an uncompressed BMP file, for the library's row converters.
bool ExtractDib(const std::vector<uint8_t> &bytes, int64_t maxPixels, DibData *dib,
                std::string *why);

}  // namespace velmora::tool
