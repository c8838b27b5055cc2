// The tool's image decoding and encoding as a small C library, libvelmora_imageio, so
// that the Python package's imread and imwrite read and write files by the very same
// rules as the tool (orientation, gray files, TIFF and BMP alpha, the size cap, outputs
// written all or nothing). It holds no state beyond the outputs a caller has open.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "image_decode.h"
#include "image_encode.h"
#include "platform.h"

#define VELMORA_IMAGEIO_API extern "C" __attribute__((visibility("default")))

// Flags of a decoded image.
enum { kHasAlpha = 1, kIsGray = 2 };

namespace {

void Reason(const std::string &text, char *why, size_t whyBytes) {
    if (why == nullptr || whyBytes == 0) return;
    const size_t n = text.size() < whyBytes - 1 ? text.size() : whyBytes - 1;
    std::memcpy(why, text.data(), n);
    why[n] = '\0';
}

// A malloc'd copy the caller releases with VelmoraImageFree.
uint8_t *Copy(const std::vector<uint8_t> &bytes) {
    auto *out = static_cast<uint8_t *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (out != nullptr && !bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return out;
}

// Which way a call failed: the system refused (errno says why, or 0 when the reason is
// the tool's own), or the file or the arguments were refused.
enum { kSystemRefused = -1, kRefused = 0, kDone = 1 };

int SystemRefused(const std::string &text, int systemError, int *errnum, char *why,
                  size_t whyBytes) {
    Reason(text, why, whyBytes);
    if (errnum != nullptr) *errnum = systemError;
    return kSystemRefused;
}

bool Decoded(const velmora::tool::Image &image, uint8_t **pixels, int32_t *width, int32_t *height,
             int32_t *flags) {
    *pixels = Copy(image.pixels);
    if (*pixels == nullptr) throw std::bad_alloc();
    *width = image.width;
    *height = image.height;
    *flags = (image.hasAlpha ? kHasAlpha : 0) | (image.isGray ? kIsGray : 0);
    return true;
}

}  // namespace

// Decodes a file held in memory into B, G, R, A bytes, rows top-down, as the tool
// reads it. Returns 1 and a buffer to release with VelmoraImageFree, or 0 and a reason.
VELMORA_IMAGEIO_API int VelmoraImageDecode(const uint8_t *bytes, size_t size, int64_t maxPixels,
                                           int keepOrientation, uint8_t **pixels, int32_t *width,
                                           int32_t *height, int32_t *flags, char *why,
                                           size_t whyBytes) {
    try {
        const std::vector<uint8_t> file(bytes, bytes + size);
        velmora::tool::Image image;
        std::string reason;
        velmora::tool::DecodeOptions options;
        options.keepOrientation = keepOrientation != 0;
        if (!velmora::tool::DecodeImage(file, maxPixels, &image, &reason, options)) {
            Reason(reason, why, whyBytes);
            return 0;
        }
        Decoded(image, pixels, width, height, flags);
        return 1;
    } catch (const std::exception &) {
        Reason("out of memory", why, whyBytes);
        return 0;
    }
}

// Reads and decodes a file as the tool reads its inputs: a file larger than any image
// within maxPixels needs is refused before it is read, a size past maxPixels from the
// header, before anything is decoded. Returns 1 and a buffer to release with
// VelmoraImageFree; 0 and a reason for a file refused; -1, the reason and errno (0 when
// the system gave none) for a file the system would not let it read.
VELMORA_IMAGEIO_API int VelmoraImageRead(const char *path, int64_t maxPixels, int keepOrientation,
                                         uint8_t **pixels, int32_t *width, int32_t *height,
                                         int32_t *flags, int *errnum, char *why, size_t whyBytes) {
    try {
        std::vector<uint8_t> file;
        std::string error;
        const std::string tooLarge = velmora::tool::FileSizeProblem(maxPixels);
        errno = 0;
        if (!velmora::tool::ReadWholeFile(path, velmora::tool::MaxFileBytes(maxPixels), tooLarge,
                                          &file, &error)) {
            const int systemError = errno;
            if (error.size() >= tooLarge.size() &&
                error.compare(error.size() - tooLarge.size(), tooLarge.size(), tooLarge) == 0) {
                Reason(error, why, whyBytes);
                return kRefused;
            }
            return SystemRefused(error, systemError, errnum, why, whyBytes);
        }
        velmora::tool::Image image;
        std::string reason;
        velmora::tool::DecodeOptions options;
        options.keepOrientation = keepOrientation != 0;
        if (!velmora::tool::DecodeImage(file, maxPixels, &image, &reason, options)) {
            Reason("cannot read '" + std::string(path) + "': " + reason, why, whyBytes);
            return kRefused;
        }
        Decoded(image, pixels, width, height, flags);
        return kDone;
    } catch (const std::exception &) {
        Reason("out of memory", why, whyBytes);
        return kRefused;
    }
}

// An output written as the tool writes its outputs (PendingFile): a symbolic link's
// target is written, a read-only target is refused with the system's reason, and the
// data goes to a temporary file in the target's folder that takes the target's name
// only when VelmoraOutputCommit is called. Closing an output that was not committed
// leaves the target as it was. The calls that can fail return 1, or -1 with the reason
// and errno (0 when the reason is the tool's own).
VELMORA_IMAGEIO_API void *VelmoraOutputOpen(const char *path, int *errnum, char *why,
                                            size_t whyBytes) {
    try {
        auto output = std::make_unique<velmora::tool::PendingFile>();
        std::string error;
        errno = 0;
        if (!output->Open(path, &error)) {
            SystemRefused(error, errno, errnum, why, whyBytes);
            return nullptr;
        }
        return output.release();
    } catch (const std::exception &) {
        SystemRefused("out of memory", ENOMEM, errnum, why, whyBytes);
        return nullptr;
    }
}

// A name through which other code (the library's SaveBitmap32) can write the data.
VELMORA_IMAGEIO_API const char *VelmoraOutputWritePath(void *output) {
    return static_cast<velmora::tool::PendingFile *>(output)->WritePath().c_str();
}

VELMORA_IMAGEIO_API int VelmoraOutputWrite(void *output, const uint8_t *data, size_t size,
                                           int *errnum, char *why, size_t whyBytes) {
    try {
        std::string error;
        errno = 0;
        if (static_cast<velmora::tool::PendingFile *>(output)->Write(data, size, &error))
            return kDone;
        return SystemRefused(error, errno, errnum, why, whyBytes);
    } catch (const std::exception &) {
        return SystemRefused("out of memory", ENOMEM, errnum, why, whyBytes);
    }
}

// Whether the file system has room for size bytes (before a writer that checks none).
VELMORA_IMAGEIO_API int VelmoraOutputHasRoomFor(void *output, uint64_t size, int *errnum, char *why,
                                                size_t whyBytes) {
    try {
        std::string error;
        errno = 0;
        if (static_cast<velmora::tool::PendingFile *>(output)->HasRoomFor(size, &error))
            return kDone;
        return SystemRefused(error, errno, errnum, why, whyBytes);
    } catch (const std::exception &) {
        return SystemRefused("out of memory", ENOMEM, errnum, why, whyBytes);
    }
}

// The size of what has been written, or -1.
VELMORA_IMAGEIO_API int64_t VelmoraOutputSize(void *output) {
    return static_cast<velmora::tool::PendingFile *>(output)->Size();
}

VELMORA_IMAGEIO_API int VelmoraOutputCommit(void *output, int *errnum, char *why, size_t whyBytes) {
    try {
        std::string error;
        errno = 0;
        if (static_cast<velmora::tool::PendingFile *>(output)->Commit(&error)) return kDone;
        return SystemRefused(error, errno, errnum, why, whyBytes);
    } catch (const std::exception &) {
        return SystemRefused("out of memory", ENOMEM, errnum, why, whyBytes);
    }
}

VELMORA_IMAGEIO_API void VelmoraOutputClose(void *output) {
    delete static_cast<velmora::tool::PendingFile *>(output);
}

// Encodes B, G, R, A pixels (rows top-down) in the format of extension (".png", ...;
// ".bmp" only with alpha: the opaque BMP is the library's SaveBitmap32 file). Returns 1
// and a buffer to release with VelmoraImageFree, or 0 and a reason.
VELMORA_IMAGEIO_API int VelmoraImageEncode(const char *extension, const uint8_t *pixels,
                                           int32_t width, int32_t height, int hasAlpha, int quality,
                                           int compression, uint8_t **bytes, size_t *size,
                                           char *why, size_t whyBytes) {
    try {
        velmora::tool::Image image;
        image.width = width;
        image.height = height;
        image.hasAlpha = hasAlpha != 0;
        image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
        const std::string ext = extension;
        std::vector<uint8_t> encoded;
        std::string reason;
        if (ext == ".bmp") {
            if (!image.hasAlpha) {
                Reason("an opaque BMP is written by SaveBitmap32", why, whyBytes);
                return 0;
            }
            encoded = velmora::tool::BmpWithAlpha(image);
        } else if (!velmora::tool::Encode(ext, image, {quality, compression}, &encoded, &reason)) {
            Reason(reason, why, whyBytes);
            return 0;
        }
        *bytes = Copy(encoded);
        if (*bytes == nullptr) throw std::bad_alloc();
        *size = encoded.size();
        return 1;
    } catch (const std::exception &) {
        Reason("out of memory", why, whyBytes);
        return 0;
    }
}

VELMORA_IMAGEIO_API void VelmoraImageFree(void *buffer) { std::free(buffer); }
