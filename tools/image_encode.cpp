/*
 * Turns top-down B, G, R, A pixels into the bytes of an image file, in memory only. Encode picks
 * the coder by extension: the build's own one where it has it, otherwise OpenCV, after the pixels
 * are cut down to the channels the format takes. It refuses .bmp although CanWrite accepts it,
 * because BmpWithAlpha lays out that file by hand; callers must branch on .bmp before calling
 * Encode. CanWrite and WritableFormats work from the same table, so the check and the list in
 * messages agree.
 */
#include "image_encode.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "codecs.h"
#include "platform.h"

namespace velmora::tool {
namespace {

// Stops at the first pixel whose blue differs from its green or red. Alpha is ignored, and an
// image without pixels counts as gray. The pixels decide, not isGray, so a colour picture made
// gray by an operation passes too.
bool AllGray(const Image &image) {
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        if (image.pixels[i] != image.pixels[i + 1] || image.pixels[i] != image.pixels[i + 2])
            return false;
    return true;
}

// OpenCV's parameters for the settings.
std::vector<int> EncoderParams(const std::string &ext, const EncodeSettings &o) {
    if (ext == ".jpg" || ext == ".jpeg")
        return {cv::IMWRITE_JPEG_QUALITY, o.quality > 0 ? o.quality : 95};
    if (ext == ".webp" && o.quality > 0) return {cv::IMWRITE_WEBP_QUALITY, o.quality};
    if (ext == ".png" && o.compression >= 0) return {cv::IMWRITE_PNG_COMPRESSION, o.compression};
    // Settings that do not apply to the format are ignored, not refused.
    return {};
}

}  // namespace

bool Encode(const std::string &ext, const Image &image, const EncodeSettings &settings,
            std::vector<uint8_t> *bytes, std::string *why) {
    // Borrows image.pixels without a copy, so the vector must hold width * height * 4 bytes.
    const cv::Mat bgra(image.height, image.width, CV_8UC4,
                       const_cast<uint8_t *>(image.pixels.data()));
    if (!CanWrite(ext) || ext == ".bmp") {
        *why = "unknown format (use " + WritableFormats() + ")";
        return false;
    }
    // The build's own coders first (stb's PNG and JPEG on Windows).
    if (OwnCoderWrites(ext)) return EncodeWithOwnCoder(ext, image, settings, bytes, why);
    const bool jpeg = ext == ".jpg" || ext == ".jpeg";
    // PGM holds gray only; PPM and PNM no alpha; PAM and WebP keep it.
    const bool gray = ext == ".pgm";
    const bool noAlpha = jpeg || ext == ".ppm" || ext == ".pnm" || !image.hasAlpha;
    if (gray && !AllGray(image)) {
        *why =
            "PGM holds gray images and this one has colour (write .ppm, or make it gray "
            "first, with ConvertToGray for example)";
        return false;
    }
    const QuietStderr quiet;
    try {
        // This shares the borrowed pixels. Both conversions below need another channel count, so
        // OpenCV gives out a buffer of its own and the caller's image stays unchanged.
        cv::Mat out = bgra;
        if (gray)
            cv::extractChannel(bgra, out, 2);  // B = G = R
        else if (noAlpha)
            cv::cvtColor(bgra, out, cv::COLOR_BGRA2BGR);
        if (cv::imencode(jpeg ? ".jpg" : ext, out, *bytes, EncoderParams(ext, settings)))
            return true;
        *why = "the encoder refused the image";
    } catch (const cv::Exception &e) {
        *why = "the encoder failed";
    }
    return false;
}

std::vector<uint8_t> BmpWithAlpha(const Image &image) {
    // A 108-byte (V4) header with bit fields: red, green, blue and alpha masks over
    // B, G, R, A bytes, sRGB, rows bottom-up.
    const uint32_t dataBytes = static_cast<uint32_t>(image.pixels.size());
    std::vector<uint8_t> out(14 + 108, 0);
    // Stores the low n bytes of v, lowest first, whatever the machine's byte order: put(10, 122,
    // 4) writes 7A 00 00 00. Fields that are not put keep the zero fill.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, 14 + 108 + dataBytes, 4);
    put(10, 14 + 108, 4);
    put(14, 108, 4);
    put(18, static_cast<uint32_t>(image.width), 4);
    // A positive height declares bottom-up rows, so the loop at the end must start from the last
    // row.
    put(22, static_cast<uint32_t>(image.height), 4);
    put(26, 1, 2);
    put(28, 32, 2);
    put(30, 3, 4);  // BI_BITFIELDS
    put(34, dataBytes, 4);
    put(38, 2835, 4);  // 72 dots per inch
    put(42, 2835, 4);
    put(54, 0x00FF0000, 4);
    put(58, 0x0000FF00, 4);
    put(62, 0x000000FF, 4);
    put(66, 0xFF000000, 4);
    put(70, 0x73524742, 4);  // 'sRGB'
    // Four bytes per pixel make each row a multiple of 4, so no padding is needed.
    const size_t rowBytes = static_cast<size_t>(image.width) * 4;
    out.reserve(out.size() + dataBytes);
    for (int32_t y = image.height - 1; y >= 0; --y)
        out.insert(out.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(rowBytes * y),
                   image.pixels.begin() + static_cast<std::ptrdiff_t>(rowBytes * (y + 1)));
    return out;
}

namespace {

struct Format {
    const char *extension;
    bool openCv;  // written through OpenCV, if this build's OpenCV has the encoder
};

constexpr Format kWritable[] = {{".bmp", false}, {".png", true},  {".jpg", true}, {".jpeg", true},
                                {".tif", true},  {".tiff", true}, {".pgm", true}, {".ppm", true},
                                {".pnm", true},  {".pam", true},  {".webp", true}};

}  // namespace

bool CanWrite(const std::string &ext) {
    if (OwnCoderWrites(ext)) return true;
    // An extension missing from the table is refused even if OpenCV could write it.
    for (const Format &f : kWritable)
        if (ext == f.extension) return !f.openCv || cv::haveImageWriter(ext);
    return false;
}

std::string WritableFormats() {
    std::string list;
    for (const Format &f : kWritable)
        if (CanWrite(f.extension)) {
            if (!list.empty()) list += ' ';
            list += f.extension;
        }
    return list;
}

}  // namespace velmora::tool
