// Image files for the tool. Reading: the library's LoadBitmap32 for files of its own
// kind (32-bit BMP with 54-byte headers), image_decode for everything else. Writing:
// SaveBitmap32 for BMP (a header with an alpha mask when the image has alpha), OpenCV
// for PNG, JPEG, TIFF, PNM and WebP, always through a PendingFile so
// that nothing is visible under the output's name until it is complete. Images are
// held top-down (row 0 at the top of the picture), so coordinates that the exports
// report match what a viewer shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image_decode.h"
#include "image_encode.h"
#include "platform.h"

namespace velmora::tool {

struct GrayPlane {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;
};

// Reading returns an exit code (commands.h) and, unless done, a message. With
// fileBytes, a file of the library's kind keeps its fourth bytes as they are rather
// than reading them as padding (made opaque).
int ReadImage(const std::string &path, Image *image, std::string *error, bool fileBytes = false);
// The same in two steps, so that sizes can be checked before anything is decoded: the
// file's bytes and the size it shows (after orientation), then the decoded image.
int ProbeImage(const std::string &path, std::vector<uint8_t> *bytes, int64_t *width,
               int64_t *height, std::string *error);
int DecodeRead(const std::string &path, const std::vector<uint8_t> &bytes, Image *image,
               std::string *error, bool fileBytes = false);
int ReadDib(const std::string &path, DibData *dib, std::string *error);
// Only through LoadBitmap32, bytes as stored: other files are refused with the reason.
int ReadLibraryBitmap(const std::string &path, Image *image, std::string *error);

// The outputs of one run: each is prepared completely first, then all are put in
// place by Commit, so a run that fails leaves none of them.
class Outputs {
public:
    // fileBytes: write the alpha bytes as they are even when the image has no alpha.
    bool AddImage(const std::string &path, const Image &image, std::string *error,
                  bool fileBytes = false);
    // Rows of 24-bit pixels padded to 4 bytes (row 0 at the top), as a 24-bit BMP.
    bool AddBmp24(const std::string &path, const std::vector<uint8_t> &rows, int32_t width,
                  int32_t height, std::string *error);
    bool AddText(const std::string &path, const std::string &text, std::string *error);
    bool Commit(std::string *error);

private:
    bool AddBytes(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error);
    std::vector<std::unique_ptr<PendingFile>> files_;
};

// Why an image of this size cannot be written to path (a BMP file holds fewer than
// 2^26 pixels), or an empty string; known before any work is done.
std::string OutputSizeProblem(const std::string &path, int64_t width, int64_t height);

// One image written on its own.
bool WriteImage(const std::string &path, const Image &image, std::string *error);

// Gray plane of an image: a gray file's own levels, otherwise ConvertToGray, then the
// red channel.
bool GrayOf(const Image &image, GrayPlane *gray);
// Gray plane expanded into an opaque Image32 through Convert8To32 and a gray palette.
bool ImageOfGray(const GrayPlane &gray, Image *image);

void FlipRows(std::vector<uint8_t> &bytes, size_t rowBytes, int32_t height);

}  // namespace velmora::tool
