// MedianFilter32, MeanFilter32, MedianFilterGray: odd-window filters that rewrite an
// image in place. Every window is cut from an untouched copy of the image with a
// region copy; only elements whose whole window lies inside the image change. On
// Image32 images each byte lane (alpha included) is filtered on its own.
//
// The plain scans below do exactly that, window by window. The faster scans
// (median_mean_kernels.h) read the windows from the input rows directly: the scan
// keeps every window inside the image (the checks make the window smaller than the
// image, and the window of (x, y) starts at x - half >= 0 and ends at x + half <
// width, the same for rows), so none of its cuts can fail, and a cut that succeeds
// copies the window's elements unchanged. Skipping the cuts therefore changes
// neither the bytes nor the result. They also keep only the rows they still need of
// the input instead of copying all of it first (InputRows), which gives the same
// inputs; they allocate the same two buffers, so a failing allocation fails the
// same calls.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "filter/median_mean_kernels.h"
#include "filter/window_scan.h"
#include "frame/cpu.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

// The value at position count / 2 of the ascending order of count values `stride`
// bytes apart, by the partial selection sort done in place: passes k = 0 .. count / 2,
// each exchanging every later value that is smaller into position k.
uint8_t SelectMedian(uint8_t *values, size_t count, size_t stride) {
    const size_t middle = count / 2;
    for (size_t k = 0; k <= middle; ++k)
        for (size_t m = k + 1; m < count; ++m)
            if (values[m * stride] < values[k * stride]) {
                const uint8_t value = values[m * stride];
                values[m * stride] = values[k * stride];
                values[k * stride] = value;
            }
    return values[middle * stride];
}

// Lanes of a pixel in the order the median filter sorts them.
constexpr size_t kMedianLaneOrder[] = {kRed, kGreen, kBlue, kAlpha};

RegionCopy CutFor(size_t lanes) { return lanes == 1 ? CopyRegion8 : CopyRegion32; }

// The image copied into the copy scratch; every interior window cut from the copy
// into the window buffer with the region copy, then output(window, element) stores
// the element's bytes.
template <class Output>
bool CutEveryWindow(const WindowJob &job, Output &&output) {
    std::memcpy(job.copy, job.image, PixelCount(job.width, job.height) * job.lanes);
    return ForEachInteriorWindowRun(
        CutFor(job.lanes), job.copy, job.width, job.height, job.window, 0, job.windowWidth,
        job.windowHeight, 1,
        [&](size_t index, size_t) { output(job.window, job.image + index * job.lanes); });
}

size_t WindowCount(const WindowJob &job) { return PixelCount(job.windowWidth, job.windowHeight); }

bool MedianScanPlain(const WindowJob &job) {
    const size_t count = WindowCount(job);
    return CutEveryWindow(job, [&](uint8_t *values, uint8_t *element) {
        if (job.lanes == 1) {
            *element = SelectMedian(values, count, 1);
            return;
        }
        for (size_t lane : kMedianLaneOrder)
            element[lane] = SelectMedian(values + lane, count, kBytesPerPixel);
    });
}

// Each lane's values added as integers in window order, divided by the count with
// truncation, at most 255.
bool MeanScanPlain(const WindowJob &job) {
    const size_t count = WindowCount(job);
    return CutEveryWindow(job, [&](const uint8_t *values, uint8_t *element) {
        for (size_t lane = 0; lane < kBytesPerPixel; ++lane) {
            uint64_t sum = 0;
            for (size_t i = 0; i < count; ++i) sum += values[i * kBytesPerPixel + lane];
            const uint64_t mean = sum / count;
            element[lane] = static_cast<uint8_t>(mean > 255 ? 255 : mean);
        }
    });
}

const KernelTable<WindowKernel> kMedianScans = {
    .plain = MedianScanPlain,
    .portable = MedianScanPortable,
    .sse2 = VELMORA_SSE2_KERNEL(MedianScanSse2),
    .avx2 = VELMORA_AVX2_KERNEL(MedianScanAvx2),
};

const KernelTable<WindowKernel> kMeanScans = {
    .plain = MeanScanPlain,
    .portable = MeanScanBoxSums,
    .sse2 = VELMORA_SSE2_KERNEL(MeanScanSse2),
    .avx2 = VELMORA_AVX2_KERNEL(MeanScanAvx2),
};

// The checks shared by the three filters, in their order.
bool WindowArgumentsValid(const uint8_t *image, int32_t width, int32_t height, int32_t windowWidth,
                          int32_t windowHeight) {
    if (image == nullptr || width <= 0 || height <= 0) return false;
    if (windowWidth <= 0 || windowHeight <= 0) return false;
    if (windowWidth >= width || windowHeight >= height) return false;
    if (windowWidth % 2 == 0 || windowHeight % 2 == 0) return false;
    return true;
}

// Checks, the 1 x 1 shortcut, the two scratch buffers (image copy, then window), and
// the scan of the active level.
Result FilterWindows(uint8_t *image, int32_t width, int32_t height, int32_t windowWidth,
                     int32_t windowHeight, size_t lanes, const KernelTable<WindowKernel> &scans) {
    if (!WindowArgumentsValid(image, width, height, windowWidth, windowHeight)) return 0;
    if (windowWidth == 1 && windowHeight == 1) return 1;

    size_t imageBytes = 0;
    size_t windowBytes = 0;
    if (!CheckedBytes(PixelCount(width, height), lanes, &imageBytes)) return 0;
    if (!CheckedBytes(PixelCount(windowWidth, windowHeight), lanes, &windowBytes)) return 0;
    // A failed allocation throws, becomes 0 in the guard and releases what was
    // already allocated; the image is not yet touched.
    const auto copy = std::make_unique_for_overwrite<uint8_t[]>(imageBytes);
    const auto window = std::make_unique_for_overwrite<uint8_t[]>(windowBytes);

    const WindowJob job = {.copy = copy.get(),
                           .window = window.get(),
                           .image = image,
                           .width = width,
                           .height = height,
                           .windowWidth = windowWidth,
                           .windowHeight = windowHeight,
                           .lanes = lanes};
    return SelectKernel(scans)(job) ? 1 : 0;
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result MedianFilter32(Image32 *image, int32_t width, int32_t height,
                                             int32_t windowWidth, int32_t windowHeight) {
    return Guarded([&]() -> Result {
        return FilterWindows(image, width, height, windowWidth, windowHeight, kBytesPerPixel,
                             kMedianScans);
    });
}

extern "C" VELMORA_API Result MeanFilter32(Image32 *image, int32_t width, int32_t height,
                                           int32_t windowWidth, int32_t windowHeight) {
    return Guarded([&]() -> Result {
        return FilterWindows(image, width, height, windowWidth, windowHeight, kBytesPerPixel,
                             kMeanScans);
    });
}

extern "C" VELMORA_API Result MedianFilterGray(Gray8 *image, int32_t width, int32_t height,
                                               int32_t windowWidth, int32_t windowHeight) {
    return Guarded([&]() -> Result {
        return FilterWindows(image, width, height, windowWidth, windowHeight, 1, kMedianScans);
    });
}
