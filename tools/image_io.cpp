/*
 * Moves images between files and memory, using the velmora library for the bitmaps it handles and
 * the tool's own decoders and encoders for the rest. Reading takes in the whole file under a size
 * limit, then DecodeRead sends the library's own kind of BMP to LoadBitmap32 and other bytes to
 * DecodeImage. Writing has two stages: the Add methods of Outputs fill pending files kept in
 * files_, and Commit puts them in place, so a failure during preparation leaves the targets alone.
 * The file readers return an exit code and the writers a bool, with the reason in error.
 */
#include "image_io.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <opencv2/imgcodecs.hpp>

#include "commands.h"
#include "file_options.h"
#include "image_encode.h"
#include "library.h"
#include "pixel_cap.h"

namespace velmora::tool {
namespace {

// Lower-cases the extension so that "Photo.PNG" gives ".png", the form CanWrite and Encode compare
// with. The lambda takes unsigned char because std::tolower is undefined for negative values,
// which bytes above 127 would be where char is signed.
std::string Extension(const std::string &path) {
    std::string ext = NameOf(PathOf(path).extension());
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// The limit and its message both follow from the current pixel cap. A failure of any kind becomes
// kExitUsage.
int ReadBytes(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
    return ReadWholeFile(path, MaxFileBytes(MaxPixels()), FileSizeProblem(MaxPixels()), bytes,
                         error)
               ? kExitDone
               : kExitUsage;
}

// LoadBitmap32 for a file whose headers this tool has checked already: the file's
// bytes, flipped to top-down.
int LoadLibraryBitmap(const std::string &path, const BmpHeader &header, Image *image,
                      std::string *error, bool fileBytes) {
    // The library opens the path a second time, so the file may differ from the one whose header
    // was parsed. Comparing both sizes with that header catches a change of dimensions before the
    // pixels are used.
    Image32 *pixels = nullptr;
    int32_t width = 0, height = 0;
    const auto wide = PathOf(path).string<VelmoraPathChar>();
    const Result ok = Velmora().LoadBitmap32(wide.c_str(), &pixels, &width, &height);
    if (ok && width == header.width && height == header.height)
        image->pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    // The buffer belongs to this function once LoadBitmap32 returns. It is released before the
    // error check so that a size mismatch does not leak it; freeing null is harmless.
    std::free(pixels);
    if (!ok || width != header.width || height != header.height) {
        *error = "LoadBitmap32 returned 0 for '" + path + "' (the file changed while it was read?)";
        return kExitLibraryFailed;
    }
    image->width = width;
    image->height = height;
    image->hasAlpha = false;  // the fourth byte of a BI_RGB pixel is padding
    FlipRows(image->pixels, static_cast<size_t>(width) * 4, height);
    // With fileBytes the fourth byte of each pixel stays as the file has it. Otherwise it becomes
    // 255, which Image promises for pictures without alpha.
    if (!fileBytes)
        for (size_t i = 3; i < image->pixels.size(); i += 4) image->pixels[i] = 255;
    return kExitDone;
}

}  // namespace

// Swaps rows in place from the outside inwards: with height 3, rows 0 and 2 change places and row
// 1 stays. Heights of 0 and 1 do nothing. Flipping twice restores the order, so reading and
// writing can share it.
void FlipRows(std::vector<uint8_t> &bytes, size_t rowBytes, int32_t height) {
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(bytes.begin() + top * rowBytes, bytes.begin() + (top + 1) * rowBytes,
                         bytes.begin() + bottom * rowBytes);
}

// Leaves the whole file in bytes, so that a caller can check the size first and then pass the same
// bytes to DecodeRead.
int ProbeImage(const std::string &path, std::vector<uint8_t> *bytes, int64_t *width,
               int64_t *height, std::string *error) {
    if (const int code = ReadBytes(path, bytes, error); code != kExitDone) return code;
    std::string why;
    const DecodeOptions options{CurrentFileOptions().keepOrientation};
    if (ProbeSize(*bytes, MaxPixels(), width, height, &why, options)) return kExitDone;
    *error = "cannot read '" + path + "': " + why;
    return kExitUsage;
}

// For a library bitmap the bytes serve only to check the headers, and the pixels are loaded from
// path again, so path must still name the same file. Other formats are decoded from bytes alone,
// and path appears only in messages.
int DecodeRead(const std::string &path, const std::vector<uint8_t> &bytes, Image *image,
               std::string *error, bool fileBytes) {
    std::string why;
    if (IsLibraryBitmap(bytes)) {
        BmpHeader header;
        // Parsing first applies the pixel cap before LoadBitmap32 gets to allocate anything.
        if (ParseBmpHeader(bytes, MaxPixels(), &header, &why))
            return LoadLibraryBitmap(path, header, image, error, fileBytes);
    } else if (DecodeImage(bytes, MaxPixels(), image, &why,
                           DecodeOptions{CurrentFileOptions().keepOrientation})) {
        return kExitDone;
    }
    *error = "cannot read '" + path + "': " + why;
    return kExitUsage;
}

int ReadImage(const std::string &path, Image *image, std::string *error, bool fileBytes) {
    std::vector<uint8_t> bytes;
    if (const int code = ReadBytes(path, &bytes, error); code != kExitDone) return code;
    return DecodeRead(path, bytes, image, error, fileBytes);
}

int ReadLibraryBitmap(const std::string &path, Image *image, std::string *error) {
    std::vector<uint8_t> bytes;
    if (const int code = ReadBytes(path, &bytes, error); code != kExitDone) return code;
    if (!IsLibraryBitmap(bytes)) {
        *error =
            "cannot read '" + path +
            "' with LoadBitmap32: it reads 32-bit BMP files with 54-byte "
            "headers, no compression and rows bottom-up only (other files: any other operation)";
        return kExitUsage;
    }
    // Reads the file again, this time with fileBytes set, so the caller sees the fourth bytes as
    // LoadBitmap32 delivers them.
    return ReadImage(path, image, error, true);
}

int ReadDib(const std::string &path, DibData *dib, std::string *error) {
    std::vector<uint8_t> bytes;
    if (const int code = ReadBytes(path, &bytes, error); code != kExitDone) return code;
    std::string why;
    if (ExtractDib(bytes, MaxPixels(), dib, &why)) return kExitDone;
    *error = "cannot read '" + path + "': " + why;
    return kExitUsage;
}

// The file joins files_ only once all its bytes are written. On failure the unique_ptr drops it
// uncommitted, and files added earlier stay pending.
bool Outputs::AddBytes(const std::string &path, const std::vector<uint8_t> &bytes,
                       std::string *error) {
    auto file = std::make_unique<PendingFile>();
    if (!file->Open(path, error) || !file->Write(bytes.data(), bytes.size(), error)) return false;
    files_.push_back(std::move(file));
    return true;
}

// Takes one of three routes: Encode for other formats, BmpWithAlpha for a BMP with alpha, and
// SaveBitmap32 for the remaining BMPs. With fileBytes even an image with alpha goes to
// SaveBitmap32, its fourth bytes unchanged. The format and size checks come first, so no encoding
// is done for an output that would be refused.
bool Outputs::AddImage(const std::string &path, const Image &image, std::string *error,
                       bool fileBytes) {
    const std::string ext = Extension(path);
    const bool bmp = ext == ".bmp";
    if (!CanWrite(ext)) {
        *error = "cannot write '" + path + "': unknown format (use " + WritableFormats() + ")";
        return false;
    }
    // Widened before multiplying: 50000 by 50000 is 2,500,000,000, more than an int32_t holds.
    const int64_t pixels = int64_t{image.width} * image.height;
    if (const std::string problem = OutputSizeProblem(path, image.width, image.height);
        !problem.empty()) {
        *error = problem;
        return false;
    }
    if (!bmp) {
        std::vector<uint8_t> encoded;
        std::string why;
        const EncodeSettings settings{CurrentFileOptions().quality,
                                      CurrentFileOptions().compression};
        if (!Encode(ext, image, settings, &encoded, &why)) {
            *error = "cannot write '" + path + "': " + why;
            return false;
        }
        return AddBytes(path, encoded, error);
    }
    // With alpha, a header that declares it; SaveBitmap32's file has none, and every
    // reader takes its fourth byte for padding.
    if (image.hasAlpha && !fileBytes) return AddBytes(path, BmpWithAlpha(image), error);
    auto file = std::make_unique<PendingFile>();
    if (!file->Open(path, error)) return false;
    // The exact length of the finished file, 454 bytes for 10 by 10 pixels. It is used twice: to
    // ask for room before writing, and to compare with what was written.
    const uint64_t size = 54 + static_cast<uint64_t>(pixels) * 4;
    if (!file->HasRoomFor(size, error)) return false;
    // SaveBitmap32 gets its rows bottom-up, while Image keeps them top-down, so a copy is flipped
    // and the caller's image is left alone.
    Image bottomUp = image;
    FlipRows(bottomUp.pixels, static_cast<size_t>(image.width) * 4, image.height);
    if (!image.hasAlpha && !fileBytes)
        for (size_t i = 3; i < bottomUp.pixels.size(); i += 4) bottomUp.pixels[i] = 255;
    // The library writes under the pending file's name, not the target's, so the target is not
    // replaced before Commit.
    const auto wide = PathOf(file->WritePath()).string<VelmoraPathChar>();
    if (!Velmora().SaveBitmap32(wide.c_str(), bottomUp.pixels.data(), image.width, image.height)) {
        *error = "cannot write '" + path + "': SaveBitmap32 returned 0";
        return false;
    }
    // SaveBitmap32 does not check its writes; the file's size does.
    if (file->Size() != static_cast<int64_t>(size)) {
        *error = "cannot write '" + path + "': only " + std::to_string(file->Size()) + " of " +
                 std::to_string(size) + " bytes were written (is the file system full?)";
        return false;
    }
    files_.push_back(std::move(file));
    return true;
}

// The rows come top-down and already padded to 4 bytes, with three bytes per pixel in file order.
// They are copied whole, so rows must hold the padded row length times height.
bool Outputs::AddBmp24(const std::string &path, const std::vector<uint8_t> &rows, int32_t width,
                       int32_t height, std::string *error) {
    // Rounds up to a multiple of 4: a width of 5 gives 15 bytes of pixels and a row of 16.
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    const auto dataBytes = static_cast<uint32_t>(rowBytes * height);
    std::vector<uint8_t> out(54, 0);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, 54 + dataBytes, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, dataBytes, 4);
    // The height in the header is positive, so the last row goes first.
    for (int32_t y = height - 1; y >= 0; --y)
        out.insert(out.end(), rows.begin() + rowBytes * y, rows.begin() + rowBytes * (y + 1));
    return AddBytes(path, out, error);
}

bool Outputs::AddText(const std::string &path, const std::string &text, std::string *error) {
    return AddBytes(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}

// Commits in the order of adding and stops at the first failure: files before it are already in
// place, those after it stay uncommitted. The list is emptied only when all have succeeded.
bool Outputs::Commit(std::string *error) {
    for (auto &file : files_)
        if (!file->Commit(error)) return false;
    files_.clear();
    return true;
}

// Needs only the path and the size, so it can be asked before the picture exists. The limit is the
// fixed kMaxPixels, not the adjustable cap used for reading, and exactly that many pixels still
// pass.
std::string OutputSizeProblem(const std::string &path, int64_t width, int64_t height) {
    if (Extension(path) != ".bmp" || width * height <= kMaxPixels) return "";
    return "cannot write '" + path + "': a BMP file holds at most " + std::to_string(kMaxPixels) +
           " pixels; this image has " + std::to_string(width * height) + " (write PNG or TIFF)";
}

bool WriteImage(const std::string &path, const Image &image, std::string *error) {
    Outputs outputs;
    return outputs.AddImage(path, image, error) && outputs.Commit(error);
}

bool GrayOf(const Image &image, GrayPlane *gray) {
    gray->width = image.width;
    gray->height = image.height;
    // Sized in advance because ExtractChannel writes through a bare pointer.
    gray->bytes.assign(static_cast<size_t>(image.width) * image.height, 0);
    if (image.isGray) {  // B = G = R: the file's own levels
        for (size_t i = 0; i < gray->bytes.size(); ++i) gray->bytes[i] = image.pixels[i * 4 + 2];
        return true;
    }
    // ConvertToGray changes the pixels it is given, so it works on a copy. If either library call
    // fails the result is false and gray must not be used.
    std::vector<uint8_t> work = image.pixels;
    return Velmora().ConvertToGray(work.data(), image.width, image.height) &&
           Velmora().ExtractChannel(work.data(), image.width, image.height, 0, gray->bytes.data());
}

bool ImageOfGray(const GrayPlane &gray, Image *image) {
    // Convert8To32 takes rows padded to 4 bytes, as in a BMP file.
    const size_t padded = (static_cast<size_t>(gray.width) + 3) / 4 * 4;
    std::vector<uint8_t> rows(padded * gray.height, 0);
    for (int32_t y = 0; y < gray.height; ++y)
        std::memcpy(&rows[padded * y], &gray.bytes[static_cast<size_t>(gray.width) * y],
                    static_cast<size_t>(gray.width));
    uint32_t palette[256];
    // Maps each level to itself as an opaque gray: 128 becomes 0xFF808080. This keeps B = G = R,
    // as isGray promises, and GrayOf then gets the same levels back.
    for (uint32_t v = 0; v < 256; ++v) palette[v] = 0xFF000000u | v << 16 | v << 8 | v;
    image->width = gray.width;
    image->height = gray.height;
    image->hasAlpha = false;
    image->isGray = true;
    image->pixels.assign(static_cast<size_t>(gray.width) * gray.height * 4, 0);
    return Velmora().Convert8To32(rows.data(), palette, gray.width, gray.height,
                                  image->pixels.data()) != 0;
}

}  // namespace velmora::tool
