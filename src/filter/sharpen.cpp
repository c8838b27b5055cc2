// SharpenUnsharpMask: an unsharp mask of amount 1 against OpenCV's 3 x 3 Gaussian
// blur. The work is done on OpenCV images made from the caller's pixels; the caller's
// buffer is written only once nothing can fail any more, so a failure (an
// allocation, OpenCV's own checks) returns 0 with the buffer as it was.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "filter/sharpen_kernels.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/opencv_image.h"
#include "frame/pixel.h"

namespace velmora {

// Both values are whole numbers, so 2 * in - blurred needs no rounding, only the
// saturation.
void SharpenRowPortable(const uint8_t *in, const uint8_t *blurred, uint8_t *out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const size_t x = i * kBytesPerPixel;
        for (size_t c : {kBlue, kGreen, kRed})
            out[x + c] = ClampToByte(2 * in[x + c] - blurred[x + c]);
        out[x + kAlpha] = in[x + kAlpha];
    }
}

namespace {

const KernelTable<SharpenRow> kSharpenRows = {
    .plain = SharpenRowPortable,
    .sse2 = VELMORA_SSE2_KERNEL(SharpenRowSse2),
    .avx2 = VELMORA_AVX2_KERNEL(SharpenRowAvx2),
};

// The 3 x 3 Gaussian with sigma derived from the size (weights 1 2 1 / 4 per axis) and
// the edge pixels repeated beyond the border: the legacy 3 x 3 Gaussian smoothing.
void Blur(const cv::Mat &input, cv::Mat &blurred) {
    cv::GaussianBlur(input, blurred, cv::Size(3, 3), 0.0, 0.0, cv::BORDER_REPLICATE);
}

// The literal steps: a difference image of |input - blurred| for blue, green and
// red (its alpha 0, as the first pass gives it none), then every channel of every
// pixel, alpha included, becomes 2 * input - blurred where the difference is above 0
// and the input where it is not, stored with rounding and saturation as a pixel
// write of doubles does.
Result SharpenPlain(Image32 *image, int32_t width, int32_t height, size_t bytes) {
    cv::Mat input(height, width, CV_8UC4);
    std::memcpy(input.data, image, bytes);
    cv::Mat output(height, width, CV_8UC4);
    cv::Mat blurred;
    Blur(input, blurred);
    cv::Mat difference = cv::Mat::zeros(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const cv::Scalar in = input.at<cv::Vec4b>(y, x);
            const cv::Scalar blur = blurred.at<cv::Vec4b>(y, x);
            cv::Vec4b &d = difference.at<cv::Vec4b>(y, x);
            for (int c = 0; c < 3; ++c)
                d[c] = cv::saturate_cast<uint8_t>(std::fabs(in[c] - blur[c]));
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const cv::Scalar blur = blurred.at<cv::Vec4b>(y, x);
            const cv::Scalar d = difference.at<cv::Vec4b>(y, x);
            const cv::Scalar in = input.at<cv::Vec4b>(y, x);
            cv::Vec4b &out = output.at<cv::Vec4b>(y, x);
            for (int c = 0; c < 4; ++c)
                out[c] = cv::saturate_cast<uint8_t>(d[c] > 0.0 ? 2.0 * in[c] - blur[c] : in[c]);
        }
    std::memcpy(image, output.data, bytes);
    return 1;
}

// The same bytes in one pass over the blurred image: where the difference is 0 the
// input equals the blurred value and 2 * input - blurred is the input too, so every
// colour byte takes the rule; alpha's difference is 0, so alpha keeps its input. The
// caller's pixels serve as the input image (the blur reads them into an image of its
// own, which is the one allocation that can fail), and each row is rewritten in place
// after the blur is complete.
Result SharpenFast(Image32 *image, int32_t width, int32_t height, size_t /*bytes*/) {
    const cv::Mat input(height, width, CV_8UC4, image);
    cv::Mat blurred;
    Blur(input, blurred);
    const SharpenRow row = SelectKernel(kSharpenRows);
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    for (int y = 0; y < height; ++y) {
        uint8_t *pixels = image + static_cast<size_t>(y) * rowBytes;
        row(pixels, blurred.ptr<uint8_t>(y), pixels, static_cast<size_t>(width));
    }
    return 1;
}

// Both paths take the image's byte count, which only the plain one needs.
using SharpenPath = Result (*)(Image32 *image, int32_t width, int32_t height, size_t bytes);

const KernelTable<SharpenPath> kSharpenPaths = {
    .plain = SharpenPlain,
    .portable = SharpenFast,
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result SharpenUnsharpMask(Image32 *image, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (image == nullptr || width < 1 || height < 1) return 0;
        size_t bytes = 0;
        if (!OpenCvImageBytes(width, height, &bytes)) return 0;
        return SelectKernel(kSharpenPaths)(image, width, height, bytes);
    });
}
