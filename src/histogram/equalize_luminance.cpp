// EqualizeLuminance: the luma plane of the image in YCrCb equalised through its
// cumulative distribution in double precision, the chroma planes kept, every alpha
// byte set to 255. The work is done on OpenCV images made from the caller's pixels;
// the caller's buffer is written only once nothing can fail any more, so a failure
// (an allocation, OpenCV's own checks) returns 0 with the buffer as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "frame/cpu.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/opencv_image.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

// The colour conversion codes the operation is defined with.
static_assert(cv::COLOR_BGRA2BGR == 1 && cv::COLOR_BGR2YCrCb == 36 && cv::COLOR_YCrCb2BGR == 38 &&
              cv::COLOR_BGR2BGRA == 0);

constexpr int kLevels = 256;
constexpr double kTopLevel = 255.0;

// cumulative[v] * 255 + 0.5 truncated, with the cumulative probabilities summed from
// level 0 upward; its low byte is the new luma of level v.
uint8_t EqualisedLevel(double cumulative) { return LowByte(RoundToInt(cumulative * kTopLevel)); }

// The literal steps: BGRA to BGR to YCrCb, split into planes, the histogram of the
// Y plane counted in doubles (columns outer, rows inner), the equalised samples in a
// plane of their own, the result assembled pixel by pixel from them and the
// untouched Cr and Cb, converted back to BGR and to BGRA.
Result EqualizeLuminancePlain(Image32 *image, int32_t width, int32_t height, size_t bytes) {
    cv::Mat bgra(height, width, CV_8UC4);
    std::memcpy(bgra.data, image, bytes);
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::Mat ycrcb;
    cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
    std::vector<cv::Mat> planes;
    cv::split(ycrcb, planes);
    const cv::Mat &luma = planes[0];

    double histogram[kLevels] = {};
    double probability[kLevels] = {};
    double cumulative[kLevels] = {};
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) histogram[luma.at<uint8_t>(y, x)] += 1.0;
    const double total = static_cast<double>(width * height);
    for (int v = 0; v < kLevels; ++v) probability[v] = histogram[v] / total;
    double sum = 0.0;
    for (int v = 0; v < kLevels; ++v) cumulative[v] = sum = sum + probability[v];
    cv::Mat equalised(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            equalised.at<uint8_t>(y, x) = EqualisedLevel(cumulative[luma.at<uint8_t>(y, x)]);

    cv::Mat result(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            result.at<cv::Vec3b>(y, x) =
                cv::Vec3b(equalised.at<uint8_t>(y, x), planes[1].at<uint8_t>(y, x),
                          planes[2].at<uint8_t>(y, x));
    cv::cvtColor(result, bgr, cv::COLOR_YCrCb2BGR);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    std::memcpy(image, bgra.data, bytes);
    return 1;
}

// The equalisation table of the luma samples (channel 0 of a 3-channel YCrCb image).
// The counts are whole numbers below 2^31, which the double histogram of the literal
// steps holds exactly, so they are counted as integers (in four sets, since
// neighbouring samples often share a level and increments of one counter in a row
// would each wait for the other) and converted once.
void LumaTable(const cv::Mat &ycrcb, int32_t pixelCount, uint8_t table[kLevels]) {
    constexpr size_t kSets = 4;
    int32_t counts[kSets][kLevels] = {};
    const size_t rowBytes = static_cast<size_t>(ycrcb.cols) * 3;
    for (int y = 0; y < ycrcb.rows; ++y) {
        const uint8_t *row = ycrcb.ptr<uint8_t>(y);
        size_t x = 0;
        for (; x + 3 * kSets <= rowBytes; x += 3 * kSets)
            for (size_t s = 0; s < kSets; ++s) ++counts[s][row[x + 3 * s]];
        for (; x < rowBytes; x += 3) ++counts[0][row[x]];
    }
    const double total = static_cast<double>(pixelCount);
    double cumulative = 0.0;
    for (size_t v = 0; v < kLevels; ++v) {
        int32_t count = 0;
        for (const auto &set : counts) count += set[v];
        cumulative += static_cast<double>(count) / total;
        table[v] = EqualisedLevel(cumulative);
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

// The same bytes with fewer images and copies. OpenCV's BGR to YCrCb conversion of a
// 4-channel image ignores alpha and gives the same bytes as dropping alpha first; its
// YCrCb to BGR conversion into 4 channels gives the BGR bytes with every alpha byte
// 255, the same as a further BGR to BGRA step (both checked over all 2^24 colours).
// The counts are the same in any order, and the luma is equalised in place in the
// interleaved image, which is the split, equalise and merge without the planes.
Result EqualizeLuminanceFast(Image32 *image, int32_t width, int32_t height, size_t bytes) {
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
}

using EqualizeLuminancePath = Result (*)(Image32 *image, int32_t width, int32_t height,
                                         size_t bytes);

const KernelTable<EqualizeLuminancePath> kEqualizeLuminancePaths = {
    .plain = EqualizeLuminancePlain,
    .portable = EqualizeLuminanceFast,
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result EqualizeLuminance(Image32 *image, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (image == nullptr || width < 1 || height < 1) return 0;
        size_t bytes = 0;
        if (!OpenCvImageBytes(width, height, &bytes)) return 0;
        return SelectKernel(kEqualizeLuminancePaths)(image, width, height, bytes);
    });
}
