// Resampling: a 3/4 reduction of the scene, a fit into a square frame, and each
// resampler at 1.5 and 2 times up and 1/2 and 2/3 down.
#include <deque>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "scene.h"
#include "velmora.h"

namespace bench {
namespace {

// Times three resampling calls of the library against OpenCV's bilinear resize. The rows are
// handed to Register while the program's static objects are initialised; the bodies run later,
// once per benchmark size. Each body fetches the cached scene and allocates its destination before
// the timed loop, so neither is measured. Both reduction rows take their destination from the same
// rounding-down helper, for example 1920x1080 to 1440x810, which keeps the two sides at equal
// output size.
cv::Size Reduced(int w, int h) { return {w * 3 / 4, h * 3 / 4}; }

// The frame is square with the scene's height as side; the scene is landscape, so it
// fills the width and gets bars above and below.
int FrameSide(int, int h) { return h; }

Body Resize(Result (*resize)(const uint8_t *, int32_t, int32_t, uint8_t *, int32_t, int32_t)) {
    // The function pointer is captured by value because the returned Body outlives this call.
    return [resize](benchmark::State &s, int w, int h) {
        const cv::Mat &scene = SceneBgra(w, h);
        const cv::Size d = Reduced(w, h);
        cv::Mat out(d, CV_8UC4);
        Time(s, [&] { return resize(scene.data, w, h, out.data, d.width, d.height) == 1; });
    };
}

// The counterpart of both reductions: OpenCV's bilinear resize to the same size.
void OpenCvReduce(benchmark::State &s, int w, int h) {
    const cv::Mat &scene = SceneBgra(w, h);
    cv::Mat out(Reduced(w, h), CV_8UC4);
    Time(s, [&] {
        // out already has the requested size and type, so OpenCV writes into it instead of
        // allocating in the timed loop.
        cv::resize(scene, out, out.size(), 0, 0, cv::INTER_LINEAR);
        return true;
    });
}

// A scale factor as a fraction, and a row name's suffix for it.
// The memcpy baselines: bytes per source pixel of the larger of input and output
// (for the fit, a square frame of the scaled width over a 16:9 or 4:3 scene).
struct Factor {
    int numerator, denominator;
    const char *suffix;      // appended to the export's name
    const char *setting;     // the call, as the report shows it
    const char *fitSetting;  // likewise for the fit
    int copyBytes, fitCopyBytes;
};
constexpr Factor kFactors[] = {
    {3, 2, "_up1.5x", "to 1.5 times each side", "into a square frame 1.5 times the scene's width",
     9, 16},
    {2, 1, "_up2x", "to 2 times each side", "into a square frame twice the scene's width", 16, 28},
    {1, 2, "_down1of2", "to 1/2 of each side", "into a square frame half the scene's width", 4, 4},
    {2, 3, "_down2of3", "to 2/3 of each side", "into a square frame 2/3 of the scene's width", 4,
     4},
};

cv::Size Scaled(int w, int h, const Factor &f) {
    return {w * f.numerator / f.denominator, h * f.numerator / f.denominator};
}

// The rows of one factor: both resamplers to the scaled size, and the fit into a
// square frame whose side is the scaled width, so the scene is scaled by the factor.
std::vector<Row> FactorRows(const Factor &f) {
    static std::deque<std::string> names;  // the rows keep pointers to their names
    const auto name = [&](const char *exportName) {
        names.push_back(std::string(exportName) + f.suffix);
        return names.back().c_str();
    };
    const auto opencv = [f](benchmark::State &s, int w, int h) {
        const cv::Mat &scene = SceneBgra(w, h);
        cv::Mat out(Scaled(w, h, f), CV_8UC4);
        Time(s, [&] {
            cv::resize(scene, out, out.size(), 0, 0, cv::INTER_LINEAR);
            return true;
        });
    };
    const auto resize = [f](auto call) {
        return [f, call](benchmark::State &s, int w, int h) {
            const cv::Mat &scene = SceneBgra(w, h);
            const cv::Size d = Scaled(w, h, f);
            cv::Mat out(d, CV_8UC4, cv::Scalar::all(0));
            Time(s, [&] { return call(scene.data, w, h, out.data, d.width, d.height) == 1; });
        };
    };
    return {
        {name("ResizeBilinear"), f.setting, f.copyBytes, false,
         resize([](const uint8_t *in, int w, int h, uint8_t *out, int dw, int dh) {
             return ResizeBilinear(in, w, h, out, dw, dh);
         }),
         "cv::resize(INTER_LINEAR)", opencv},
        {name("ResizeBilinearRegion"), f.setting, f.copyBytes, false,
         resize([](const uint8_t *in, int w, int h, uint8_t *out, int dw, int dh) {
             return ResizeBilinearRegion(in, w, h, out, dw, dh, nullptr);
         }),
         "cv::resize(INTER_LINEAR)", opencv},
        {name("ResizeToFit"), f.fitSetting, f.fitCopyBytes, false,
         [f](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             const int side = Scaled(w, h, f).width;
             cv::Mat frame(side, side, CV_8UC4);
             Time(s, [&] { return ResizeToFit(scene.data, w, h, frame.data, side, side) == 1; });
         },
         "clear the frame + cv::resize(INTER_LINEAR) into its centre",
         [f](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             const int side = Scaled(w, h, f).width;
             const int scaledHeight = static_cast<int>(static_cast<double>(h) / w * side + 0.5);
             cv::Mat frame(side, side, CV_8UC4);
             cv::Mat centre = frame(cv::Rect(0, (side - scaledHeight) / 2, side, scaledHeight));
             Time(s, [&] {
                 frame.setTo(cv::Scalar::all(0));
                 cv::resize(scene, centre, centre.size(), 0, 0, cv::INTER_LINEAR);
                 return true;
             });
         }},
    };
}

const bool kRegistered = [] {
    Register({
        {"ResizeBilinear", "to 3/4 of each side", 4, false, Resize(ResizeBilinear),
         "cv::resize(INTER_LINEAR)", OpenCvReduce},
        {"ResizeBilinearRegion", "to 3/4 of each side, whole destination", 4, false,
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             const cv::Size d = Reduced(w, h);
             cv::Mat out(d, CV_8UC4, cv::Scalar::all(0));
             Time(s, [&] {
                 return ResizeBilinearRegion(scene.data, w, h, out.data, d.width, d.height,
                                             nullptr) == 1;
             });
         },
         "cv::resize(INTER_LINEAR)", OpenCvReduce},
        {"ResizeToFit", "into a square frame of the scene's height", 4, false,
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             const int side = FrameSide(w, h);
             cv::Mat frame(side, side, CV_8UC4);
             Time(s, [&] { return ResizeToFit(scene.data, w, h, frame.data, side, side) == 1; });
         },
         "clear the frame + cv::resize(INTER_LINEAR) into its centre",
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             const int side = FrameSide(w, h);
             const int scaledHeight = static_cast<int>(static_cast<double>(h) / w * side + 0.5);
             cv::Mat frame(side, side, CV_8UC4);
             cv::Mat centre = frame(cv::Rect(0, (side - scaledHeight) / 2, side, scaledHeight));
             Time(s, [&] {
                 frame.setTo(cv::Scalar::all(0));
                 cv::resize(scene, centre, centre.size(), 0, 0, cv::INTER_LINEAR);
                 return true;
             });
         }},
    });
    for (const Factor &f : kFactors) Register(FactorRows(f));
    return true;
}();

}  // namespace
}  // namespace bench
