// EqualizeLuminance, SharpenUnsharpMask: the two operations carried out with OpenCV.
// Both copy the caller's pixels into OpenCV images and do every step that can fail
// there (allocations, OpenCV's own checks); the caller's buffer is written only once
// nothing can fail any more, so a failure returns 0 with the buffer as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

using namespace velmora;

namespace {

// The colour conversion codes the operations are defined with.
static_assert(cv::COLOR_BGRA2BGR == 1 && cv::COLOR_BGR2YCrCb == 36 &&
              cv::COLOR_YCrCb2BGR == 38 && cv::COLOR_BGR2BGRA == 0);

constexpr int kLevels = 256;
constexpr double kTopLevel = 255.0;

// Byte count width * height * 4 of a 4-channel 8-bit image. OpenCV keeps row and
// plane sizes in int, and the luma equalisation divides by the int32 pixel count,
// so an image whose byte count does not fit an int32 is refused.
bool ImageBytes(int32_t width, int32_t height, size_t *bytes) {
    int32_t pixels = 0;
    if (!PixelCountAsInt32(width, height, &pixels)) return false;
    if (pixels > std::numeric_limits<int32_t>::max() / static_cast<int32_t>(kBytesPerPixel))
        return false;
    *bytes = static_cast<size_t>(pixels) * kBytesPerPixel;
    return true;
}

// A 4-channel OpenCV image holding a copy of the caller's pixels. A freshly
// allocated cv::Mat is continuous, so the copy is one block.
cv::Mat CopyIntoImage(const uint8_t *pixels, int32_t width, int32_t height, size_t bytes) {
    cv::Mat image(height, width, CV_8UC4);
    std::memcpy(image.data, pixels, bytes);
    return image;
}

// The equalisation table of a luma plane: the cumulative distribution of its levels
// in double precision, summed from level 0 upward, scaled to 0..255 and rounded.
void LumaTable(const cv::Mat &luma, int32_t pixelCount, uint8_t table[kLevels]) {
    double histogram[kLevels] = {};
    for (int y = 0; y < luma.rows; ++y) {
        const uint8_t *row = luma.ptr<uint8_t>(y);
        for (int x = 0; x < luma.cols; ++x) histogram[row[x]] += 1.0;
    }
    const double total = static_cast<double>(pixelCount);
    double cumulative = 0.0;
    for (int v = 0; v < kLevels; ++v) {
        cumulative += histogram[v] / total;
        table[v] = LowByte(RoundToInt(cumulative * kTopLevel));
    }
}

// Replaces every luma sample by its table entry; the table is complete before the
// first sample changes, so each sample is looked up with its level on entry.
void ApplyTable(cv::Mat &plane, const uint8_t table[kLevels]) {
    for (int y = 0; y < plane.rows; ++y) {
        uint8_t *row = plane.ptr<uint8_t>(y);
        for (int x = 0; x < plane.cols; ++x) row[x] = table[row[x]];
    }
}

// Unsharp mask of amount 1: each colour byte becomes 2 * input - blurred, saturated
// to 0..255 (both are whole numbers, so no rounding is involved). Alpha is not
// written, which keeps the input alpha.
void SharpenRows(const cv::Mat &input, const cv::Mat &blurred, uint8_t *pixels) {
    const size_t rowBytes = static_cast<size_t>(input.cols) * kBytesPerPixel;
    for (int y = 0; y < input.rows; ++y) {
        const uint8_t *in = input.ptr<uint8_t>(y);
        const uint8_t *blur = blurred.ptr<uint8_t>(y);
        uint8_t *out = pixels + static_cast<size_t>(y) * rowBytes;
        for (size_t x = 0; x < rowBytes; x += kBytesPerPixel)
            for (size_t c : {kBlue, kGreen, kRed})
                out[x + c] = ClampToByte(2 * in[x + c] - blur[x + c]);
    }
}

}  // namespace

extern "C" VELMORA_API Result EqualizeLuminance(Image32 *image, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (image == nullptr || width < 1 || height < 1) return 0;
        size_t bytes = 0;
        if (!ImageBytes(width, height, &bytes)) return 0;

        cv::Mat bgra = CopyIntoImage(image, width, height, bytes);
        cv::Mat bgr;
        cv::Mat ycrcb;
        cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
        cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
        cv::Mat planes[3];  // Y, Cr, Cb
        cv::split(ycrcb, planes);

        uint8_t table[kLevels];
        LumaTable(planes[0], width * height, table);
        ApplyTable(planes[0], table);

        cv::merge(planes, 3, ycrcb);
        cv::cvtColor(ycrcb, bgr, cv::COLOR_YCrCb2BGR);
        // Converting back to four channels sets every alpha byte to 255.
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
        if (!bgra.isContinuous()) return 0;
        std::memcpy(image, bgra.data, bytes);
        return 1;
    });
}

extern "C" VELMORA_API Result SharpenUnsharpMask(Image32 *image, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (image == nullptr || width < 1 || height < 1) return 0;
        size_t bytes = 0;
        if (!ImageBytes(width, height, &bytes)) return 0;

        const cv::Mat input = CopyIntoImage(image, width, height, bytes);
        cv::Mat blurred;
        // The 3 x 3 Gaussian with sigma derived from the size (weights 1 2 1 / 4 per
        // axis) and the edge pixels repeated beyond the border.
        cv::GaussianBlur(input, blurred, cv::Size(3, 3), 0.0, 0.0, cv::BORDER_REPLICATE);
        SharpenRows(input, blurred, image);
        return 1;
    });
}
