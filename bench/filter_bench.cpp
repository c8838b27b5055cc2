// Region copy and neighbourhood filters.
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "scene.h"
#include "velmora.h"

namespace bench {
namespace {

// The region copied: everything but a one-pixel frame, so no row is copied whole.
cv::Rect Inner(int w, int h) { return {1, 1, w - 2, h - 2}; }

// A 3 x 3 binomial smoothing kernel.
constexpr double kKernel[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
// The nine weights add up to 16, so dividing by 16 keeps a flat area at its own value. Change the
// weights and this divisor together.
constexpr double kKernelDivisor = 16.0;
// A 5 x 5 binomial smoothing kernel (the outer product of 1 4 6 4 1).
constexpr double kKernel5[25] = {1,  4, 6, 4,  1,  4,  16, 24, 16, 4, 6, 24, 36,
                                 24, 6, 4, 16, 24, 16, 4,  1,  4,  6, 4, 1};
// The sum of 1 4 6 4 1 is 16 and the kernel is its outer product with itself, so the weights add
// up to 16 * 16 = 256.
constexpr double kKernel5Divisor = 256.0;
// A 3 x 3 kernel of fractional weights (summing to 1), which the integer sums cannot take.
constexpr double kFractionKernel[9] = {0.05, 0.1, 0.05, 0.1, 0.4, 0.1, 0.05, 0.1, 0.05};
// From here on each sigma is paired with a window size. The export is given only the sigma, while
// the size goes only to cv::GaussianBlur, so a changed sigma needs its size worked out again by
// the formula below.
constexpr double kSigma = 1.0;
constexpr int kSigmaKernelSize = 7;  // ceil(3 sigma) * 2 + 1
constexpr double kWideSigma = 2.0;
// ceil(3 * 2) = 6 taps on each side of the centre, 6 * 2 + 1 = 13.
constexpr int kWideSigmaKernelSize = 13;
constexpr double kNarrowSigma = 0.5;
// ceil(3 * 0.5) rounds 1.5 up to 2, so the window is 2 * 2 + 1 = 5 wide. The rounding matters only
// for this sigma.
constexpr int kNarrowSigmaKernelSize = 5;
constexpr double kWidestSigma = 5.0;
// ceil(3 * 5) = 15 on each side, 15 * 2 + 1 = 31.
constexpr int kWidestSigmaKernelSize = 31;

// Builds the timed body for either copy export. The scene function decides the pixel type, so it
// must match the export: SceneBgra with the 4-byte copy, SceneGray with the 1-byte one.
Body CopyRegion(const cv::Mat &(*scene)(int, int),
                Result (*copy)(const uint8_t *, int32_t, int32_t, uint8_t *, int32_t, int32_t,
                               int32_t, int32_t)) {
    // The function pointers are captured by value because the returned body runs long after this
    // builder's parameters are gone.
    return [scene, copy](benchmark::State &s, int w, int h) {
        const cv::Mat &source = (*scene)(w, h);
        // A 640 x 480 scene gives the rectangle at (1, 1) of 638 x 478.
        const cv::Rect r = Inner(w, h);
        // Allocated before timing starts. A freshly created Mat has no gaps between its rows,
        // which matters because the export is told the region's width and height but no row
        // stride.
        cv::Mat region(r.size(), source.type());
        Time(s, [&] {
            // The exports report success as 1, and this turns that into the bool that the timed
            // callable returns.
            return copy(source.data, w, h, region.data, r.x, r.y, r.width, r.height) == 1;
        });
    };
}

// Uses the same rectangle and the same kind of destination as CopyRegion, so both sides of the row
// move the same bytes.
Body OpenCvCopyRegion(const cv::Mat &(*scene)(int, int)) {
    return [scene](benchmark::State &s, int w, int h) {
        const cv::Mat &source = (*scene)(w, h);
        const cv::Rect r = Inner(w, h);
        cv::Mat region(r.size(), source.type());
        Time(s, [&] {
            // source(r) is only a header onto the scene's pixels. copyTo allocates its destination
            // only if size or type differ, and region already has both, so no allocation falls
            // inside the measurement.
            source(r).copyTo(region);
            return true;
        });
    };
}

// A window filter with a size x size window, in place on the restored input.
Body Window(const cv::Mat &(*scene)(int, int),
            Result (*filter)(uint8_t *, int32_t, int32_t, int32_t, int32_t), int32_t size) {
    // The filter overwrites its input, so it has to start from the restored scene; otherwise later
    // iterations would filter a picture that is already smoothed. The one size serves as both
    // window width and height.
    return [scene, filter, size](benchmark::State &s, int w, int h) {
        TimeRestored(s, (*scene)(w, h), [filter, size](cv::Mat &work) {
            return filter(work.data, work.cols, work.rows, size, size) == 1;
        });
    };
}

// A template, so a lambda with or without captures can be passed and is stored in the body as its
// own type.
template <class Filter>
Body OpenCvRestored(const cv::Mat &(*scene)(int, int), Filter filter) {
    return [scene, filter](benchmark::State &s, int w, int h) {
        // Declared outside the timed callable and captured by reference, so OpenCV allocates it on
        // the first call and reuses it afterwards, the size and type being the same each time.
        cv::Mat out;
        TimeRestored(s, (*scene)(w, h), [&](cv::Mat &work) {
            filter(work, out);
            return true;
        });
    };
}

// ConvolveKernel with a kernel of rows x columns against cv::filter2D with the same
// weights divided by the divisor.
Row ConvolveRow(const char *name, const char *setting, const double *weights, int size,
                double divisor, const char *counterpart) {
    // The bool after the bytes per pixel is true in the rows whose bodies go through TimeRestored,
    // and false in those using plain Time. The lambdas copy the weights pointer, not the weights,
    // so the array must have static storage, as the constants above do.
    return {name,
            setting,
            4,
            true,
            [=](benchmark::State &s, int w, int h) {
                TimeRestored(s, SceneBgra(w, h), [=](cv::Mat &work) {
                    return ConvolveKernel(work.data, work.cols, work.rows, weights, size, size,
                                          divisor) == 1;
                });
            },
            counterpart,
            [=](benchmark::State &s, int w, int h) {
                // OpenCV takes no divisor, so it is folded into the weights here, before timing:
                // the centre of the 3 x 3 binomial kernel becomes 4 / 16 = 0.25. The single index
                // runs through the kernel row by row, in the order of the weights array.
                cv::Mat kernel(size, size, CV_32F), out;
                for (int i = 0; i < size * size; ++i)
                    kernel.at<float>(i) = static_cast<float>(weights[i] / divisor);
                TimeRestored(s, SceneBgra(w, h), [&](cv::Mat &work) {
                    // A depth of -1 keeps the 8-bit depth of the input. filter2D correlates and
                    // does not flip the kernel, which makes no difference here because the kernels
                    // in use are symmetric.
                    cv::filter2D(work, out, -1, kernel);
                    return true;
                });
            }};
}

// GaussianBlurGray against cv::GaussianBlur with the same kernel size and sigma.
Row GaussianRow(const char *name, const char *setting, double sigma, int size,
                const char *counterpart) {
    return {name,
            setting,
            1,
            true,
            [=](benchmark::State &s, int w, int h) {
                TimeRestored(s, SceneGray(w, h), [=](cv::Mat &work) {
                    return GaussianBlurGray(work.data, work.cols, work.rows, sigma) == 1;
                });
            },
            counterpart,
            OpenCvRestored(SceneGray, [=](const cv::Mat &in, cv::Mat &out) {
                // The size is passed explicitly so that OpenCV does not choose its own from sigma.
                // It must be odd, which the formula n * 2 + 1 guarantees.
                cv::GaussianBlur(in, out, cv::Size(size, size), sigma, sigma);
            })};
}

// Initialising this constant is what registers the rows, during static initialisation and so ahead
// of the work in main. The order between source files is unspecified, so nothing here may rely on
// another file's rows being present.
const bool kRegistered = [] {
    // The builders called in this list only create callables; no scene is made until a body runs.
    // When adding a window size, change it in the export's body, in the OpenCV lambda and in both
    // texts.
    Register({
        {"CopyRegion32", "all but a one-pixel frame", 4, false, CopyRegion(SceneBgra, CopyRegion32),
         "cv::Mat ROI copyTo", OpenCvCopyRegion(SceneBgra)},
        {"CopyRegion8", "all but a one-pixel frame", 1, false, CopyRegion(SceneGray, CopyRegion8),
         "cv::Mat ROI copyTo", OpenCvCopyRegion(SceneGray)},
        ConvolveRow("ConvolveKernel", "3x3 binomial kernel, divisor 16", kKernel, 3, kKernelDivisor,
                    "cv::filter2D, 3x3 float kernel"),
        ConvolveRow("ConvolveKernel_fraction", "3x3 fractional kernel, divisor 1", kFractionKernel,
                    3, 1.0, "cv::filter2D, 3x3 float kernel"),
        ConvolveRow("ConvolveKernel_5x5", "5x5 binomial kernel, divisor 256", kKernel5, 5,
                    kKernel5Divisor, "cv::filter2D, 5x5 float kernel"),
        {"MedianFilter32", "3x3 window", 4, true, Window(SceneBgra, MedianFilter32, 3),
         "cv::medianBlur(3), 4 channels",
         OpenCvRestored(SceneBgra,
                        [](const cv::Mat &in, cv::Mat &out) { cv::medianBlur(in, out, 3); })},
        {"MedianFilter32_5x5", "5x5 window", 4, true, Window(SceneBgra, MedianFilter32, 5),
         "cv::medianBlur(5), 4 channels",
         OpenCvRestored(SceneBgra,
                        [](const cv::Mat &in, cv::Mat &out) { cv::medianBlur(in, out, 5); })},
        {"MedianFilter32_7x7", "7x7 window", 4, true, Window(SceneBgra, MedianFilter32, 7),
         "cv::medianBlur(7), 4 channels",
         OpenCvRestored(SceneBgra,
                        [](const cv::Mat &in, cv::Mat &out) { cv::medianBlur(in, out, 7); })},
        {"MeanFilter32", "3x3 window", 4, true, Window(SceneBgra, MeanFilter32, 3),
         "cv::blur 3x3, 4 channels",
         OpenCvRestored(SceneBgra, [](const cv::Mat &in,
                                      cv::Mat &out) { cv::blur(in, out, cv::Size(3, 3)); })},
        {"MeanFilter32_5x5", "5x5 window", 4, true, Window(SceneBgra, MeanFilter32, 5),
         "cv::blur 5x5, 4 channels",
         OpenCvRestored(SceneBgra, [](const cv::Mat &in,
                                      cv::Mat &out) { cv::blur(in, out, cv::Size(5, 5)); })},
        {"MedianFilterGray", "3x3 window", 1, true, Window(SceneGray, MedianFilterGray, 3),
         "cv::medianBlur(3)",
         OpenCvRestored(SceneGray,
                        [](const cv::Mat &in, cv::Mat &out) { cv::medianBlur(in, out, 3); })},
        {"MedianFilterGray_5x5", "5x5 window", 1, true, Window(SceneGray, MedianFilterGray, 5),
         "cv::medianBlur(5)",
         OpenCvRestored(SceneGray,
                        [](const cv::Mat &in, cv::Mat &out) { cv::medianBlur(in, out, 5); })},
        {"MedianFilterGray_7x7", "7x7 window", 1, true, Window(SceneGray, MedianFilterGray, 7),
         "cv::medianBlur(7)",
         OpenCvRestored(SceneGray,
                        [](const cv::Mat &in, cv::Mat &out) { cv::medianBlur(in, out, 7); })},
        GaussianRow("GaussianBlurGray", "sigma 1 (7 taps)", kSigma, kSigmaKernelSize,
                    "cv::GaussianBlur 7x7, sigma 1"),
        GaussianRow("GaussianBlurGray_sigma2", "sigma 2 (13 taps)", kWideSigma,
                    kWideSigmaKernelSize, "cv::GaussianBlur 13x13, sigma 2"),
        GaussianRow("GaussianBlurGray_sigma0.5", "sigma 0.5 (5 taps)", kNarrowSigma,
                    kNarrowSigmaKernelSize, "cv::GaussianBlur 5x5, sigma 0.5"),
        GaussianRow("GaussianBlurGray_sigma5", "sigma 5 (31 taps)", kWidestSigma,
                    kWidestSigmaKernelSize, "cv::GaussianBlur 31x31, sigma 5"),
        {"MedianFilter32_15x15", "15x15 window", 4, true, Window(SceneBgra, MedianFilter32, 15),
         "cv::medianBlur(15), 4 channels",
         OpenCvRestored(SceneBgra,
                        [](const cv::Mat &in, cv::Mat &out) { cv::medianBlur(in, out, 15); })},
        {"MedianFilterGray_15x15", "15x15 window", 1, true, Window(SceneGray, MedianFilterGray, 15),
         "cv::medianBlur(15)",
         OpenCvRestored(SceneGray,
                        [](const cv::Mat &in, cv::Mat &out) { cv::medianBlur(in, out, 15); })},
        {"MeanFilter32_7x7", "7x7 window", 4, true, Window(SceneBgra, MeanFilter32, 7),
         "cv::blur 7x7, 4 channels",
         OpenCvRestored(SceneBgra, [](const cv::Mat &in,
                                      cv::Mat &out) { cv::blur(in, out, cv::Size(7, 7)); })},
        {"MeanFilter32_15x15", "15x15 window", 4, true, Window(SceneBgra, MeanFilter32, 15),
         "cv::blur 15x15, 4 channels",
         OpenCvRestored(SceneBgra, [](const cv::Mat &in,
                                      cv::Mat &out) { cv::blur(in, out, cv::Size(15, 15)); })},
    });
    return true;
}();

}  // namespace
}  // namespace bench
