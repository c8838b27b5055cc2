// Histograms and equalisation, and the two exports that work through OpenCV.
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "scene.h"
#include "velmora.h"

namespace bench {
namespace {

// Equalises blue, green and red independently, each by its own histogram. The loop stops at 3, so
// the alpha plane goes back through merge unchanged.
void OpenCvEqualizeRgb(cv::Mat &work) {
    std::vector<cv::Mat> planes;
    cv::split(work, planes);
    for (int c = 0; c < 3; ++c) cv::equalizeHist(planes[c], planes[c]);
    cv::merge(planes, work);
}

// The steps of EqualizeLuminance with OpenCV's own equalisation of the luma plane.
void OpenCvEqualizeLuma(cv::Mat &work) {
    cv::Mat bgr, ycc;
    // The conversion to YCrCb takes three channels, so alpha has to go first.
    cv::cvtColor(work, bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(bgr, ycc, cv::COLOR_BGR2YCrCb);
    std::vector<cv::Mat> planes;
    cv::split(ycc, planes);
    // Plane 0 is the luma. Cr and Cb are merged back as they were, so only brightness is
    // redistributed.
    cv::equalizeHist(planes[0], planes[0]);
    cv::merge(planes, ycc);
    cv::cvtColor(ycc, bgr, cv::COLOR_YCrCb2BGR);
    // Alpha was dropped above, so this conversion fills it with 255 whatever it held before.
    cv::cvtColor(bgr, work, cv::COLOR_BGR2BGRA);
}

// 2 x value - blurred, saturated, against a 3 x 3 Gaussian with replicated border.
void OpenCvUnsharp(cv::Mat &work) {
    cv::Mat blurred;
    // A sigma of 0 makes OpenCV derive it from the kernel size.
    cv::GaussianBlur(work, blurred, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    // For a value of 200 with a blurred 150 the result is 400 - 150 = 250; 250 with 200 would give
    // 300 and is held at 255, and 10 with 40 would give -20 and becomes 0. Alpha passes through
    // the same sum, where a constant 255 stays 510 - 255 = 255.
    cv::addWeighted(work, 2.0, blurred, -1.0, 0.0, work);
}

// As in the other benchmark files, the initialiser is run for its effect: it adds the rows before
// main starts its work.
const bool kRegistered = [] {
    Register({
        {"ComputeHistogram", "channel 1 (red)", 4, false,
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             int32_t histogram[256];
             // The last argument picks the channel: 1 is red here, while the counterpart needs
             // index 2 for the same bytes of a BGRA pixel.
             Time(s, [&] { return ComputeHistogram(scene.data, w, h, histogram, 1) == 1; });
         },
         "cv::calcHist of the red channel, 256 bins",
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             const int channels[] = {2}, bins[] = {256};
             // The upper bound is exclusive, so 256 is needed for the value 255 to be counted.
             // With 256 bins each value gets a bin of its own.
             const float range[] = {0, 256};
             const float *ranges[] = {range};
             cv::Mat histogram;
             Time(s, [&] {
                 cv::calcHist(&scene, 1, channels, cv::Mat(), histogram, 1, bins, ranges);
                 return true;
             });
         }},
        {"ComputeHistogram_gray", "channel 0 (weighted gray)", 4, false,
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             int32_t histogram[256];
             Time(s, [&] { return ComputeHistogram(scene.data, w, h, histogram, 0) == 1; });
         },
         "cv::cvtColor(BGRA2GRAY) + cv::calcHist, 256 bins",
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             const int channels[] = {0}, bins[] = {256};
             const float range[] = {0, 256};
             const float *ranges[] = {range};
             // Both are kept across iterations so their buffers are reused. calcHist clears the
             // histogram on each call, as accumulation is off by default.
             cv::Mat gray, histogram;
             Time(s, [&] {
                 cv::cvtColor(scene, gray, cv::COLOR_BGRA2GRAY);
                 cv::calcHist(&gray, 1, channels, cv::Mat(), histogram, 1, bins, ranges);
                 return true;
             });
         }},
        {"EqualizeHistogramRgb", "in place", 4, true,
         [](benchmark::State &s, int w, int h) {
             // Restoring matters here because an equalised picture fed in again would no longer be
             // the same workload.
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 return EqualizeHistogramRgb(work.data, work.cols, work.rows) == 1;
             });
         },
         "cv::split + cv::equalizeHist of B, G, R + cv::merge",
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 OpenCvEqualizeRgb(work);
                 return true;
             });
         }},
        {"EqualizeLuminance", "in place", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 return EqualizeLuminance(work.data, work.cols, work.rows) == 1;
             });
         },
         "cv::cvtColor to YCrCb + cv::equalizeHist of Y + cv::cvtColor back to BGRA",
         [](benchmark::State &s, int w, int h) {
             // The helper replaces the contents of work through several temporaries, which it
             // allocates anew on each call, so their cost is part of the measured time.
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 OpenCvEqualizeLuma(work);
                 return true;
             });
         }},
        {"SharpenUnsharpMask", "in place", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 return SharpenUnsharpMask(work.data, work.cols, work.rows) == 1;
             });
         },
         "cv::GaussianBlur 3x3 + cv::addWeighted(2, -1)",
         [](benchmark::State &s, int w, int h) {
             // The blurred copy is local to the helper, so its allocation is timed with the
             // filter.
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 OpenCvUnsharp(work);
                 return true;
             });
         }},
    });
    return true;
}();

}  // namespace
}  // namespace bench
