// Resampling: a 3/4 reduction of the scene, and a fit into a square frame.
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
             // The cast avoids an integer division that would give 0. 1920x1080 with side 1080
             // gives 607.5 + 0.5 = 608 rows, placed from row 236. A scene taller than wide would
             // give more rows than the frame has.
             const int scaledHeight = static_cast<int>(static_cast<double>(h) / w * side + 0.5);
             cv::Mat frame(side, side, CV_8UC4);
             // centre shares the pixels of frame. Its size and type match the resize output, so
             // the result lands in the frame.
             cv::Mat centre = frame(cv::Rect(0, (side - scaledHeight) / 2, side, scaledHeight));
             Time(s, [&] {
                 frame.setTo(cv::Scalar::all(0));
                 cv::resize(scene, centre, centre.size(), 0, 0, cv::INTER_LINEAR);
                 return true;
             });
         }},
    });
    return true;
}();

}  // namespace
}  // namespace bench
