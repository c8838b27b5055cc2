// Image files for the tool: BMP through the library's own readers and writers,
// PNG, JPEG and TIFF through OpenCV. Images are held top-down (row 0 at the top of
// the picture), so coordinates that the exports report match what a viewer shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::tool {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // Image32: B, G, R, A
};

struct GrayPlane {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;
};

// The packed rows and palette of a BMP file, as the row converters take them.
struct DibData {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    std::vector<uint32_t> palette;  // 256 entries, unused ones zero
    std::vector<uint8_t> rows;      // row 0 = top of the picture
};

// Reading and writing report problems as a message and return false.
bool ReadImage(const std::string &path, Image *image, std::string *error);
bool ReadDib(const std::string &path, DibData *dib, std::string *error);
bool WriteImage(const std::string &path, const Image &image, std::string *error);
// Writes rows of 24-bit pixels padded to 4 bytes (row 0 at the top) as a 24-bit BMP.
bool WriteBmp24(const std::string &path, const std::vector<uint8_t> &rows, int32_t width,
                int32_t height, std::string *error);
bool WriteText(const std::string &path, const std::string &text, std::string *error);

// Gray plane of an image: ConvertToGray, then the red channel.
bool GrayOf(const Image &image, GrayPlane *gray);
// Gray plane expanded into an opaque Image32 through Convert8To32 and a gray palette.
bool ImageOfGray(const GrayPlane &gray, Image *image);

void FlipRows(std::vector<uint8_t> &bytes, size_t rowBytes, int32_t height);

}  // namespace velmora::tool
