// PNG, JPEG, TIFF and RLE8 BMP through OpenCV's coders.
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "codecs.h"
#include "platform.h"

namespace velmora::tool {

bool DecodeCompressed(const std::vector<uint8_t> &b, Image *image, std::string *why) {
    cv::Mat decoded, bgra;
    try {
        const QuietStderr quiet;
        decoded = cv::imdecode(b, cv::IMREAD_UNCHANGED);
        if (decoded.empty()) return *why = "corrupt or unsupported image data", false;
        if (decoded.depth() == CV_16U) decoded.convertTo(decoded, CV_8U, 1.0 / 257.0);
        if (decoded.depth() != CV_8U)
            return *why = "unsupported sample type (only 8 and 16 bits)", false;
        switch (decoded.channels()) {
            case 1: cv::cvtColor(decoded, bgra, cv::COLOR_GRAY2BGRA); break;
            case 3: cv::cvtColor(decoded, bgra, cv::COLOR_BGR2BGRA); break;
            case 4: bgra = decoded; break;
            default: return *why = "unsupported number of channels", false;
        }
    } catch (const std::exception &) {
        return *why = "corrupt or unsupported image data", false;
    }
    image->width = bgra.cols;
    image->height = bgra.rows;
    image->hasAlpha = decoded.channels() == 4;
    image->pixels.resize(static_cast<size_t>(bgra.cols) * bgra.rows * 4);
    for (int y = 0; y < bgra.rows; ++y)
        std::memcpy(&image->pixels[static_cast<size_t>(y) * bgra.cols * 4], bgra.ptr(y),
                    static_cast<size_t>(bgra.cols) * 4);
    return true;
}

bool CanEncode(const std::string &ext) {
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff";
}

bool EncodeCompressed(const std::string &ext, const Image &image, std::vector<uint8_t> *bytes,
                      std::string *why) {
    const cv::Mat bgra(image.height, image.width, CV_8UC4,
                       const_cast<uint8_t *>(image.pixels.data()));
    const bool jpeg = ext == ".jpg" || ext == ".jpeg";
    const QuietStderr quiet;
    try {
        cv::Mat out = bgra;
        if (jpeg || !image.hasAlpha) cv::cvtColor(bgra, out, cv::COLOR_BGRA2BGR);
        if (cv::imencode(jpeg ? ".jpg" : ext, out, *bytes)) return true;
        *why = "the encoder refused the image";
    } catch (const cv::Exception &) {
        *why = "the encoder failed";
    }
    return false;
}

}  // namespace velmora::tool
