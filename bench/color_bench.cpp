// Colour spaces: HSI (against OpenCV's HSV, its nearest analogue) and the luma /
// colour-difference form (against YCrCb).
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "scene.h"
#include "velmora.h"

namespace bench {
namespace {

// The scene converted to HSI by the library, the input of the inverse direction.
cv::Mat HsiScene(int w, int h) {
    // The conversion works in place, so it needs its own copy; the shared scene must stay BGRA for
    // the other rows.
    cv::Mat hsi = SceneBgra(w, h).clone();
    // A failed conversion is reported as an empty matrix. TimeInverse and TimePerPixel test for
    // that before timing, so nothing is measured on unconverted pixels.
    if (!ConvertRgbToHsi(hsi.data, w, h)) return {};
    return hsi;
}

// Same contract as HsiScene: a converted copy, or an empty matrix on failure.
cv::Mat YuvScene(int w, int h) {
    cv::Mat yuv = SceneBgra(w, h).clone();
    if (!ConvertRgbToYuv(yuv.data, w, h)) return {};
    return yuv;
}

// OpenCV's forward conversion of the scene, the input of its inverse direction.
cv::Mat Converted(int w, int h, int code) {
    cv::Mat out;
    // cvtColor allocates the output itself; for the forward codes used here it has 3 channels, so
    // the alpha is dropped.
    cv::cvtColor(SceneBgra(w, h), out, code);
    return out;
}

// cvtColor writes to a separate matrix and would not need its input restored. It goes through
// TimeRestored because the library converts in place, and both sides should pay for the same copy.
// The output is allocated by the first call and then reused.
void OpenCvForward(benchmark::State &s, int w, int h, int code) {
    cv::Mat out;
    TimeRestored(s, SceneBgra(w, h), [&](cv::Mat &work) {
        cv::cvtColor(work, out, code);
        return true;
    });
}

// The restored buffer has the library's 4-byte layout; OpenCV converts back from its
// own 3-channel form, and pays the same restore copy.
void OpenCvInverse(benchmark::State &s, int w, int h, int forward, int inverse) {
    // Converted once, before timing, so only the inverse direction is measured.
    const cv::Mat input = Converted(w, h, forward);
    cv::Mat out;
    TimeRestored(s, SceneBgra(w, h), [&](cv::Mat &) {
        // The final 4 asks for four output channels, giving BGRA as on the library side, with
        // alpha filled as opaque.
        cv::cvtColor(input, out, inverse, 4);
        return true;
    });
}

void TimeInverse(benchmark::State &s, const cv::Mat &input,
                 Result (*convert)(Image32 *, int32_t, int32_t)) {
    // SkipWithError only marks the run as failed; the return is what keeps the empty matrix from
    // being timed.
    if (input.empty()) {
        s.SkipWithError("the forward conversion failed");
        return;
    }
    // The input is already in the converted space, and each call starts from it again; otherwise
    // the second call would convert pixels that are RGB already.
    TimeRestored(s, input,
                 [&](cv::Mat &work) { return convert(work.data, work.cols, work.rows) == 1; });
}

// One call of a pixel export per pixel, in place, over the whole image.
void TimePerPixel(benchmark::State &s, const cv::Mat &input,
                  Result (*convert)(const uint8_t *, uint8_t *)) {
    if (input.empty()) {
        s.SkipWithError("the input conversion failed");
        return;
    }
    TimeRestored(s, input, [&](cv::Mat &work) {
        uint8_t *p = work.data;
        // The loop treats the buffer as one unbroken run of 4-byte pixels, so the matrix must have
        // no gaps between rows. At 640x480 this is 1,228,800 bytes and 307,200 calls.
        const size_t bytes = Bytes(work);
        Result ok = 1;
        // Source and destination are the same pixel. Results are combined with &=, so a single 0
        // makes the whole pass fail while the remaining pixels are still converted and the work
        // stays constant.
        for (size_t i = 0; i < bytes; i += 4) ok &= convert(p + i, p + i);
        return ok == 1;
    });
}

// Registers the rows during initialization. All of them work in place on 4-byte pixels, hence the
// 4 and the true in each.
const bool kRegistered = [] {
    Register({
        {"ConvertRgbToHsi", "in place", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 return ConvertRgbToHsi(work.data, work.cols, work.rows) == 1;
             });
         },
         "cv::cvtColor(BGR2HSV_FULL), BGRA in, 3 channels out",
         [](benchmark::State &s, int w, int h) { OpenCvForward(s, w, h, cv::COLOR_BGR2HSV_FULL); }},
        {"ConvertHsiToRgb", "in place", 4, true,
         [](benchmark::State &s, int w, int h) { TimeInverse(s, HsiScene(w, h), ConvertHsiToRgb); },
         "cv::cvtColor(HSV2BGR_FULL), 3 channels in, BGRA out",
         [](benchmark::State &s, int w, int h) {
             // The two codes must name the same colour space and range: the first prepares the
             // input, the second is timed. Pairing a _FULL code with a plain one would misread the
             // hue scale.
             OpenCvInverse(s, w, h, cv::COLOR_BGR2HSV_FULL, cv::COLOR_HSV2BGR_FULL);
         }},
        {"ConvertRgbPixelToHsi", "one call per pixel, in place", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimePerPixel(s, SceneBgra(w, h), ConvertRgbPixelToHsi);
         },
         "cv::cvtColor(BGR2HSV_FULL) of the whole image",
         [](benchmark::State &s, int w, int h) { OpenCvForward(s, w, h, cv::COLOR_BGR2HSV_FULL); }},
        {"ConvertHsiPixelToRgb", "one call per pixel, in place", 4, true,
         [](benchmark::State &s, int w, int h) {
             // HsiScene may return an empty matrix, which TimePerPixel turns into a skipped run.
             TimePerPixel(s, HsiScene(w, h), ConvertHsiPixelToRgb);
         },
         "cv::cvtColor(HSV2BGR_FULL) of the whole image",
         [](benchmark::State &s, int w, int h) {
             // OpenCV has no per-pixel call to compare with, so this repeats the whole-image
             // conversion; the gap between the two sides includes the cost of one call per pixel.
             OpenCvInverse(s, w, h, cv::COLOR_BGR2HSV_FULL, cv::COLOR_HSV2BGR_FULL);
         }},
        {"ConvertRgbToYuv", "in place", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 return ConvertRgbToYuv(work.data, work.cols, work.rows) == 1;
             });
         },
         "cv::cvtColor(BGR2YCrCb), BGRA in, 3 channels out",
         [](benchmark::State &s, int w, int h) { OpenCvForward(s, w, h, cv::COLOR_BGR2YCrCb); }},
        {"ConvertYuvToRgb", "in place", 4, true,
         [](benchmark::State &s, int w, int h) { TimeInverse(s, YuvScene(w, h), ConvertYuvToRgb); },
         "cv::cvtColor(YCrCb2BGR), 3 channels in, BGRA out",
         [](benchmark::State &s, int w, int h) {
             OpenCvInverse(s, w, h, cv::COLOR_BGR2YCrCb, cv::COLOR_YCrCb2BGR);
         }},
    });
    return true;
}();

}  // namespace
}  // namespace bench
