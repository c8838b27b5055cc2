// Scan kernels of the median and mean filters. median_mean.cpp checks the arguments,
// allocates the scratch and copies the image, then hands the scan to one of these:
// the plain scan there cuts every window with the region copy; the others compute
// the same bytes from the copy directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// One filter call after its checks: the untouched copy of the image, the window
// buffer (window count elements, for the cuts of the plain scans), the image to
// rewrite, and window sides that are odd and smaller than the image (never 1 x 1).
// lanes is the number of bytes per element (1 for Gray8, 4 for Image32), each
// filtered on its own.
struct WindowJob {
    const uint8_t *copy;
    uint8_t *window;
    uint8_t *image;
    int32_t width;
    int32_t height;
    int32_t windowWidth;
    int32_t windowHeight;
    size_t lanes;
};

// Rewrites every element whose whole window lies inside the image; false only when
// a window cut fails (the plain scans; the checks make it impossible).
using WindowKernel = bool (*)(const WindowJob &job);

// Sliding histograms: any window size.
bool MedianScanHistogram(const WindowJob &job);

// The two row kernels of a median network (median_network_scan.h): `columns` sorts
// the bytes of every column of rows[0 .. wh - 1] into the rank rows ranks[0 .. wh - 1];
// `window` writes the median of each window of the rank rows into out, for the bytes
// of a row whose whole window lies inside it.
struct MedianNetworkRows {
    void (*columns)(const uint8_t *const *rows, uint8_t *const *ranks, size_t rowBytes);
    void (*window)(const uint8_t *const *ranks, size_t lanes, size_t rowBytes, uint8_t *out);
};

// Running box sums and the exact truncated quotient: any window size.
bool MeanScanBoxSums(const WindowJob &job);

// The row kernels of the vector mean scan (mean_box_sums.cpp). `accumulate` adds the
// bytes of `added` to the column sums and takes those of `removed` (when not null)
// away, then writes the running sums of the columns along the row, one per lane:
// prefix[i + lanes] = prefix[i] + columns[i], prefix[0 .. lanes - 1] = 0, all modulo
// 2^32. `quotients` writes, for the bytes of a row whose whole window lies inside it,
// the window sum (a difference of two prefix sums) divided by `count`, truncated.
struct MeanBoxRows {
    void (*accumulate)(uint32_t *columns, uint32_t *prefix, const uint8_t *added,
                       const uint8_t *removed, size_t rowBytes, size_t lanes);
    void (*quotients)(const uint32_t *prefix, size_t lanes, size_t halfWidth, size_t rowBytes,
                      uint32_t count, uint8_t *out);
};

// Window counts up to this take the vector mean scan: their window sums (at most
// 255 * count < 2^24) and quotients are exact in single precision.
constexpr size_t kMaxVectorMeanCount = 65536;

#if VELMORA_X86_KERNELS
// The network row kernels for windows whose sides are 1, 3, 5 or 7, null otherwise.
MedianNetworkRows MedianNetworkRowsSse2(int32_t windowWidth, int32_t windowHeight);
MedianNetworkRows MedianNetworkRowsAvx2(int32_t windowWidth, int32_t windowHeight);
MeanBoxRows MeanBoxRowsSse2();
MeanBoxRows MeanBoxRowsAvx2();
#endif

// The scans of each level, for the dispatch tables of median_mean.cpp.
bool MedianScanSse2(const WindowJob &job);
bool MedianScanAvx2(const WindowJob &job);
bool MeanScanSse2(const WindowJob &job);
bool MeanScanAvx2(const WindowJob &job);

}  // namespace velmora
