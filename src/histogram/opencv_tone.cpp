// EqualizeLuminance, SharpenUnsharpMask: the two operations carried out with OpenCV.
// Both work on OpenCV images made from the caller's pixels and do every step that can
// fail there (allocations, OpenCV's own checks); the caller's buffer is written only
// once nothing can fail any more, so a failure returns 0 with the buffer as it was.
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

// The equalisation table of the luma samples (channel 0 of a 3-channel YCrCb image):
// the cumulative distribution of their levels in double precision, summed from level
// 0 upward, scaled to 0..255 and rounded.
void LumaTable(const cv::Mat &ycrcb, int32_t pixelCount, uint8_t table[kLevels]) {
    double histogram[kLevels] = {};
    const size_t rowBytes = static_cast<size_t>(ycrcb.cols) * 3;
    for (int y = 0; y < ycrcb.rows; ++y) {
        const uint8_t *row = ycrcb.ptr<uint8_t>(y);
        for (size_t x = 0; x < rowBytes; x += 3) histogram[row[x]] += 1.0;
    }
    const double total = static_cast<double>(pixelCount);
    double cumulative = 0.0;
    for (int v = 0; v < kLevels; ++v) {
        cumulative += histogram[v] / total;
        table[v] = LowByte(RoundToInt(cumulative * kTopLevel));
    }
}

// Replaces every luma sample by its table entry and leaves Cr and Cb as they are; the
// table is complete before the first sample changes, so each sample is looked up with
// its level on entry.
void ApplyTable(cv::Mat &ycrcb, const uint8_t table[kLevels]) {
    const size_t rowBytes = static_cast<size_t>(ycrcb.cols) * 3;
    for (int y = 0; y < ycrcb.rows; ++y) {
        uint8_t *row = ycrcb.ptr<uint8_t>(y);
        for (size_t x = 0; x < rowBytes; x += 3) row[x] = table[row[x]];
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

        // OpenCV's BGR to YCrCb conversion of a 4-channel image ignores alpha and
        // gives the same bytes as dropping alpha first; its YCrCb to BGR conversion
        // into 4 channels gives the BGR bytes with every alpha byte 255, the same as a
        // further BGR to BGRA step (both checked over all 2^24 colours). The caller's
        // pixels are only read here; they are written once nothing can fail any more.
        const cv::Mat bgraIn(height, width, CV_8UC4, image);
        cv::Mat ycrcb;
        cv::cvtColor(bgraIn, ycrcb, cv::COLOR_BGR2YCrCb);

        uint8_t table[kLevels];
        LumaTable(ycrcb, width * height, table);
        ApplyTable(ycrcb, table);

        cv::Mat bgra;
        cv::cvtColor(ycrcb, bgra, cv::COLOR_YCrCb2BGR, 4);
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
