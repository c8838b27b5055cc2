// Scan kernels of the median and mean filters. median_mean.cpp checks the arguments
// and allocates the image copy and the window buffer, then hands the scan to one of
// these: the plain scans there copy the image and cut every window from the copy
// with the region copy; the others compute the same bytes from the input rows
// directly (InputRows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/cpu.h"

namespace velmora {

// One filter call after its checks: the scratch for the copy of the image (width x
// height elements, not yet written), the window buffer (window count elements), the
// image to rewrite, and window sides that are odd and smaller than the image (never
// 1 x 1). lanes is the number of bytes per element (1 for Gray8, 4 for Image32),
// each filtered on its own.
struct WindowJob {
    uint8_t *copy;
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

// The input rows of a scan that rewrites the image one output row at a time, in
// order, without copying the whole image first: a row not yet rewritten is read
// where it is, and each output row is saved into a ring of window-height rows at the
// start of the copy scratch just before it is rewritten (the copy holds at least
// that many rows, as the window is lower than the image). Row(r) is input row r for
// every r >= y - window height before SaveBeforeWriting(y), and for every
// r >= y - window height + 1 after it: the ring keeps the last window-height saved
// rows. The scans read nothing above y - half height - 1.
class InputRows {
public:
    explicit InputRows(const WindowJob &job)
        : image_(job.image),
          ring_(job.copy),
          rowBytes_(static_cast<size_t>(job.width) * job.lanes),
          ringRows_(static_cast<size_t>(job.windowHeight)),
          firstSaved_(static_cast<size_t>(job.windowHeight / 2)),
          endSaved_(firstSaved_) {}

    const uint8_t *Row(size_t r) const {
        return r >= firstSaved_ && r < endSaved_ ? ring_ + (r % ringRows_) * rowBytes_
                                                 : image_ + r * rowBytes_;
    }

    // Saves row y, the next output row, before it is rewritten.
    void SaveBeforeWriting(size_t y) {
        std::memcpy(SlotFor(y), image_ + y * rowBytes_, rowBytes_);
        endSaved_ = y + 1;
    }

    // The same in two steps, for a scan that copies row y into SlotFor(y) itself while
    // it reads it: Row(y) stays the image row until MarkSaved(y).
    uint8_t *SlotFor(size_t y) const { return ring_ + (y % ringRows_) * rowBytes_; }
    void MarkSaved(size_t y) { endSaved_ = y + 1; }

    size_t RowBytes() const { return rowBytes_; }

private:
    const uint8_t *image_;
    uint8_t *ring_;
    size_t rowBytes_;
    size_t ringRows_;
    size_t firstSaved_;  // the first output row: rows above it are never rewritten
    size_t endSaved_;
};

// Sliding histograms: any window size.
bool MedianScanHistogram(const WindowJob &job);

// Column histograms in strips (median_bins_simd.h): windows of at most
// kMaxBinsWindowCount elements (16-bit counts) whose half width spans at most
// kMaxBinsHalfWidthBytes bytes (bounding the strip's scratch).
constexpr size_t kMaxBinsWindowCount = 65535;
constexpr size_t kMaxBinsHalfWidthBytes = 2048;
inline bool MedianBinsFit(const WindowJob &job) {
    const auto windowWidth = static_cast<size_t>(job.windowWidth);
    const auto windowHeight = static_cast<size_t>(job.windowHeight);
    return windowWidth * windowHeight <= kMaxBinsWindowCount &&
           windowWidth / 2 * job.lanes <= kMaxBinsHalfWidthBytes;
}

// The row kernel of a median network (median_network_scan.h): sorts the bytes of
// every column of rows[0 .. wh - 1] into the rank rows ranks[0 .. wh - 1], and writes
// the median of each window of the rank rows into out, for the bytes of the row
// whose whole window lies inside it. For windows where NetworkSavesWhileReading, the
// middle row rows[wh / 2] is the output row itself, still unwritten: the kernel
// copies it into `save` as it reads it, and reads back from `save` whatever it reads
// again after writing outputs; the other rows do not overlap out or save. For the
// others the caller has saved the output row, no input row overlaps out, and save
// is not used.
using MedianNetworkRow = void (*)(const uint8_t *const *rows, uint8_t *const *ranks, size_t lanes,
                                  size_t rowBytes, uint8_t *out, uint8_t *save);

// Windows three rows high: there a separate copy of the output row is a large share
// of the traffic. Taller windows measured slower with the copy folded in.
constexpr bool NetworkSavesWhileReading(int32_t windowHeight) { return windowHeight <= 3; }

// The scan with the given row kernel (median_network.cpp).
bool MedianScanNetwork(const WindowJob &job, MedianNetworkRow row);

// Running box sums and the exact truncated quotient: any window size.
bool MeanScanBoxSums(const WindowJob &job);

// The row kernels of the vector mean scan (mean_box_sums.cpp). `accumulate` adds the
// bytes of `added` to the column sums and takes those of `removed` (when not null)
// away, then writes the running sums of the columns along the row, one per lane:
// prefix[i + lanes] = prefix[i] + columns[i], prefix[0 .. lanes - 1] = 0, all modulo
// 2^32; with prefix null it only updates the column sums. `quotients` writes, for the
// bytes of a row whose whole window lies inside it, the window sum (a difference of two
// prefix sums) divided by `count`, truncated. `windowMeans` writes the same bytes of a
// row of 4-byte pixels from the column sums alone, for rows whose outputs span at least
// `vectorBytes` bytes.
struct MeanBoxRows {
    void (*accumulate)(uint32_t *columns, uint32_t *prefix, const uint8_t *added,
                       const uint8_t *removed, size_t rowBytes, size_t lanes);
    void (*quotients)(const uint32_t *prefix, size_t lanes, size_t halfWidth, size_t rowBytes,
                      uint32_t count, uint8_t *out);
    void (*windowMeans)(const uint32_t *columns, size_t halfWidth, size_t rowBytes, uint32_t count,
                        uint8_t *out);
    size_t vectorBytes;
};

// Window counts up to this take the vector mean scan: their window sums (at most
// 255 * count < 2^24) and quotients are exact in single precision.
constexpr size_t kMaxVectorMeanCount = 65536;

#if VELMORA_X86_KERNELS
// The network row kernel for windows whose sides are 1, 3, 5 or 7, null otherwise.
MedianNetworkRow MedianNetworkRowSse2(int32_t windowWidth, int32_t windowHeight);
MedianNetworkRow MedianNetworkRowAvx2(int32_t windowWidth, int32_t windowHeight);
bool MedianScanBinsSse2(const WindowJob &job);
// The 3 x 3 scan (median_3x3_simd.h) where the window is 3 x 3 and the outputs of a
// row span at least one vector; false, with nothing written, elsewhere.
bool MedianScan3x3Sse2(const WindowJob &job);
bool MedianScan3x3Avx2(const WindowJob &job);
bool MedianScanBinsAvx2(const WindowJob &job);
MeanBoxRows MeanBoxRowsSse2();
MeanBoxRows MeanBoxRowsAvx2();
#endif

// Column histograms in portable C++ (median_bins_portable.cpp).
bool MedianScanBinsPortable(const WindowJob &job);

// The scans of each level, for the dispatch tables of median_mean.cpp: the networks
// where the window has one, else the column histograms where the window fits them,
// else the sliding histogram; the vector mean scan up to
// kMaxVectorMeanCount, else MeanScanBoxSums.
bool MedianScanPortable(const WindowJob &job);
bool MedianScanSse2(const WindowJob &job);
bool MedianScanAvx2(const WindowJob &job);
bool MeanScanSse2(const WindowJob &job);
bool MeanScanAvx2(const WindowJob &job);

}  // namespace velmora
