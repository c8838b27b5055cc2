// DetectEdgesCanny: Sobel planes, non-maximum suppression into a 128/0 candidate map,
// then hysteresis tracing into the final 255/0 edge map, all over the image itself.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "analysis/canny_kernels.h"
#include "analysis/canny_stages.h"
#include "analysis/hysteresis_kernels.h"
#include "analysis/sobel_magnitude.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/scratch.h"

namespace velmora {
namespace {

// The magnitude at the point one pixel along the gradient, or against it: a blend of
// the neighbour in the dominant direction and the diagonal one the gradient leans to.
inline double Interpolated(double t, int32_t adjacent, int32_t diagonal) {
    return (1.0 - t) * static_cast<double>(adjacent) + t * static_cast<double>(diagonal);
}

// Offsets, in a plane with rows of `width` values, from a point to the neighbours
// ahead of it along its gradient; the neighbours behind it are at the negated
// offsets. Steep gradients (|gy| > |gx|) step to the row above, the others along the
// row; the diagonal leans the way the signs of gx and gy agree or not (y grows
// downward). Tables indexed by those two conditions, so that no branch depends on
// the gradient's direction, which changes from pixel to pixel and would mispredict.
struct NeighbourOffsets {
    explicit NeighbourOffsets(ptrdiff_t width)
        : adjacent{1, -width}, diagonal{{-width + 1, width + 1}, {-width + 1, -width - 1}} {}
    ptrdiff_t adjacent[2];     // [steep]
    ptrdiff_t diagonal[2][2];  // [steep][agree]
};

// Whether the magnitude at m is a candidate: above 0 and at least both interpolated
// neighbours along its gradient (gx, gy). The blend factor is min / max of |gx| and
// |gy|, which is |gx| / |gy| for a steep gradient and |gy| / |gx| otherwise. With no
// gradient at all the blend would be 0 / 0 and no comparison could hold, so the
// divisor is made 1 and the result masked instead.
inline bool IsCandidate(const int32_t *m, const NeighbourOffsets &offsets, int32_t gx, int32_t gy) {
    const int32_t ax = gx < 0 ? -gx : gx;
    const int32_t ay = gy < 0 ? -gy : gy;
    // The two conditions as sign bits, since the compiler turns comparisons here into
    // branches: steep when ax - ay < 0, agree when -(gx * gy) < 0. Neither overflows:
    // ax and ay lie in 0..2^31 - 1, the product's magnitude below 2^62.
    const auto steep = static_cast<size_t>(static_cast<uint32_t>(ax - ay) >> 31);
    const int64_t product = int64_t{gx} * int64_t{gy};
    const auto agree = static_cast<size_t>(static_cast<uint64_t>(-product) >> 63);
    const ptrdiff_t adjacent = offsets.adjacent[steep];
    const ptrdiff_t diagonal = offsets.diagonal[steep][agree];
    // min and max of ax and ay, by a mask for the same reason: steep means ax < ay.
    const int32_t swap = (ax ^ ay) & -static_cast<int32_t>(steep);
    const int32_t smaller = ay ^ swap;
    const int32_t larger = ax ^ swap;
    const bool hasGradient = larger != 0;
    const double t =
        static_cast<double>(smaller) / static_cast<double>(larger + (hasGradient ? 0 : 1));
    const double a = Interpolated(t, m[adjacent], m[diagonal]);
    const double b = Interpolated(t, m[-adjacent], m[-diagonal]);
    const double md = static_cast<double>(*m);
    return (*m != 0) & hasGradient & (md >= a) & (md >= b);
}

// The case table, pixel by pixel: a nonzero magnitude is a candidate when it is at
// least each of the two values interpolated, at t = |minor| / |major| gradient
// component, between the neighbour along the major axis and the diagonal one on the
// side the signs of dx and dy pick, ahead and behind.
bool IsCandidatePlain(const int32_t *magnitude, const int32_t *dx, const int32_t *dy,
                      ptrdiff_t width, size_t i) {
    const int32_t m = magnitude[i];
    if (m == 0) return false;
    const int32_t gx = dx[i];
    const int32_t gy = dy[i];
    const int64_t ax = gx < 0 ? -int64_t{gx} : gx;
    const int64_t ay = gy < 0 ? -int64_t{gy} : gy;
    const bool agree = (gx > 0 && gy > 0) || (gx < 0 && gy < 0);
    const int32_t *centre = magnitude + i;
    const auto at = [centre, width](ptrdiff_t x, ptrdiff_t y) { return centre[y * width + x]; };
    double t = 0.0;
    double a = 0.0;
    double b = 0.0;
    if (ay > ax) {
        t = std::fabs(static_cast<double>(gx)) / std::fabs(static_cast<double>(gy));
        a = Interpolated(t, at(0, -1), agree ? at(-1, -1) : at(+1, -1));
        b = Interpolated(t, at(0, +1), agree ? at(+1, +1) : at(-1, +1));
    } else {
        t = std::fabs(static_cast<double>(gy)) / std::fabs(static_cast<double>(gx));
        a = Interpolated(t, at(+1, 0), agree ? at(+1, +1) : at(+1, -1));
        b = Interpolated(t, at(-1, 0), agree ? at(-1, -1) : at(-1, +1));
    }
    const double md = static_cast<double>(m);
    return md >= a && md >= b;
}

}  // namespace

void SuppressRowPlain(const int32_t *magnitude, const int32_t *dx, const int32_t *dy, size_t width,
                      size_t y, size_t begin, size_t end, uint8_t *out) {
    for (size_t x = begin; x < end; ++x) {
        const bool candidate =
            IsCandidatePlain(magnitude, dx, dy, static_cast<ptrdiff_t>(width), y * width + x);
        out[x] = candidate ? kCannyCandidate : kCannyNotCandidate;
    }
}

void SuppressRowPortable(const int32_t *magnitude, const int32_t *dx, const int32_t *dy,
                         size_t width, size_t y, size_t begin, size_t end, uint8_t *out) {
    const NeighbourOffsets offsets(static_cast<ptrdiff_t>(width));
    for (size_t x = begin; x < end; ++x) {
        const size_t i = y * width + x;
        const bool candidate = IsCandidate(magnitude + i, offsets, dx[i], dy[i]);
        out[x] = candidate ? kCannyCandidate : kCannyNotCandidate;
    }
}

size_t GatherCandidatesPortable(const uint8_t *row, const int32_t *magnitude, size_t width,
                                int32_t *gathered, uint16_t *kept) {
    // Every magnitude is stored and only a candidate's kept: no branch on the map,
    // which would mispredict on a dense one.
    size_t n = 0;
    for (size_t x = 0; x < width; ++x) {
        const bool candidate = row[x] != kCannyNotCandidate;
        gathered[n] = magnitude[x];
        kept[x] = candidate ? static_cast<uint16_t>(magnitude[x]) : 0;
        n += candidate ? 1 : 0;
    }
    return n;
}

namespace {

const KernelTable<GatherCandidatesKernel> kGatherCandidates = {
    .plain = GatherCandidatesPortable,
    .avx2 = VELMORA_AVX2_KERNEL(GatherCandidatesAvx2),
};

const KernelTable<LargestValueKernel> kLargestOfRow = {
    .plain = LargestValuePortable,
    .avx2 = VELMORA_AVX2_KERNEL(LargestValueAvx2),
};

const KernelTable<SuppressRowKernel> kSuppressRows = {
    .plain = SuppressRowPlain,
    .portable = SuppressRowPortable,
    .sse2 = VELMORA_SSE2_KERNEL(SuppressRowSse2),
    .avx2 = VELMORA_AVX2_KERNEL(SuppressRowAvx2),
};

// The frame columns are written without a test per pixel; only the interior is
// examined.
void SuppressRow(SuppressRowKernel kernel, const int32_t *magnitude, const int32_t *dx,
                 const int32_t *dy, size_t width, size_t y, uint8_t *out) {
    const auto frame = static_cast<size_t>(kCannyFrame);
    for (size_t x = 0; x < frame; ++x) out[x] = kCannyNotCandidate;
    kernel(magnitude, dx, dy, width, y, frame, width - frame, out);
    for (size_t x = width - frame; x < width; ++x) out[x] = kCannyNotCandidate;
}

}  // namespace

Result SuppressNonMaxima(const IntPlane *magnitude, const IntPlane *dx, const IntPlane *dy,
                         Gray8 *image, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 1;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const auto frame = static_cast<size_t>(kCannyFrame);
    // Below 2 * 5 + 1 pixels on a side the frame covers everything.
    const bool hasInterior = w > 2 * frame && h > 2 * frame;
    const SuppressRowKernel kernel = SelectKernel(kSuppressRows);
    for (size_t y = 0; y < h; ++y) {
        uint8_t *out = image + y * w;
        if (!hasInterior || y < frame || y >= h - frame) {
            for (size_t x = 0; x < w; ++x) out[x] = kCannyNotCandidate;
            continue;
        }
        SuppressRow(kernel, magnitude, dx, dy, w, y, out);
    }
    return 1;
}

namespace {

// The whole-plane order of the stages: the Sobel export writes the three planes, the
// suppression and the hysteresis read them.
Result EdgesByPlanes(Gray8 *image, int32_t width, int32_t height, int32_t highFloor,
                     double highRatio, double lowRatio, IntPlane *dx, IntPlane *dy,
                     IntPlane *magnitude) {
    if (ComputeSobelGradients(image, width, height, dx, dy, magnitude) == 0) return 0;
    if (SuppressNonMaxima(magnitude, dx, dy, image, width, height) == 0) return 0;
    // The ratios are compared only after suppression: when the low ratio is the
    // larger, the image keeps the candidate map.
    if (lowRatio > highRatio) return 0;
    return TraceEdgesHysteresis(magnitude, image, width, height, highFloor, lowRatio, highRatio);
}

// Counters of the candidates' magnitudes in four sets, one for every fourth column,
// so that runs of one magnitude (a flat area is a run of 0) do not chain every
// increment on the one before it through memory. Integer sums in any order give the
// same totals.
class CandidateCounts {
public:
    // Adds the candidates of one row of the map to the counts of their magnitudes:
    // about a third of the pixels are candidates, so they are gathered first (into
    // `gathered`, room for width + 8 values) and only they are counted. The same pass
    // writes the row's kept magnitudes (see GatherCandidatesKernel).
    void AddRow(GatherCandidatesKernel gather, const uint8_t *row, const int32_t *magnitude,
                size_t width, int32_t *gathered, uint16_t *kept) {
        AddGathered(gathered, gather(row, magnitude, width, gathered, kept));
    }

    // Adds n listed 16-bit magnitudes to the counts.
    void AddPacked(const uint16_t *packed, size_t n) {
        size_t i = 0;
        for (; i + 4 <= n; i += 4)
            for (size_t j = 0; j < 4; ++j) ++sets_[j][packed[i + j]];
        for (; i < n; ++i) ++sets_[0][packed[i]];
    }

    // Adds n gathered magnitudes to the counts.
    void AddGathered(const int32_t *gathered, size_t n) {
        size_t i = 0;
        for (; i + 4 <= n; i += 4)
            for (size_t j = 0; j < 4; ++j) ++sets_[j][static_cast<size_t>(gathered[i + j])];
        for (; i < n; ++i) ++sets_[0][static_cast<size_t>(gathered[i])];
    }

    // The count of magnitude v, for v in 0 .. kSobelLargestMagnitude.
    void Totals(int32_t *counts) const {
        for (size_t v = 0; v < kBins; ++v)
            counts[v] = (sets_[0][v] + sets_[1][v]) + (sets_[2][v] + sets_[3][v]);
    }

private:
    static constexpr size_t kBins = kSobelLargestMagnitude + 1;
    int32_t sets_[4][kBins] = {};
};

// The row-by-row order below for an image too small for any candidate: the map is all
// 0 and no magnitude is counted, so only the largest magnitude is taken as the rows
// pass.
Result EdgesWithoutInterior(Gray8 *image, int32_t width, int32_t height, int32_t highFloor,
                            double highRatio, double lowRatio, IntPlane *dx, IntPlane *dy,
                            IntPlane *magnitude) {
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const LargestValueKernel largestOfRow = SelectKernel(kLargestOfRow);
    int32_t mmax = 0;
    for (size_t y = 0; y < h; ++y) {
        // The derivatives of each row go to the start of their planes, which have at
        // least w entries.
        int32_t *row = magnitude + y * w;
        SobelGradientRow(image, w, h, y, dx, dy, row);
        mmax = std::max(mmax, largestOfRow(row, w));
    }
    std::memset(image, kCannyNotCandidate, w * h);
    if (lowRatio > highRatio) return 0;
    const int32_t counts[kSobelLargestMagnitude + 1] = {};
    return TraceEdgesHysteresisCounted(magnitude, image, width, height, highFloor, lowRatio,
                                       highRatio, mmax, counts);
}

// The same stages row by row, with the same results. The suppression of row y needs
// the magnitudes of rows y - 1 .. y + 1 and the derivatives of row y only, and the
// Sobel row y + 1 reads image rows y .. y + 2: once it is computed, image row y is
// read no more and takes its candidate bytes. The hysteresis needs no more of the
// magnitudes than those of the candidates, in sixteen bits (they never exceed 1442):
// each row's are kept, 0 for a non-candidate, in the first half of the magnitude
// plane, which is all of the three planes written whole (at 3840 x 2160, 16 MB
// instead of three 33 MB planes to write, read back and have the system clear). The
// rest lives in cache at the start of the planes: the derivatives of two rows, and
// the full magnitudes in a window of rows of the dy plane. The largest magnitude and
// the candidates' histogram are counted as the rows pass. The planes are allocated as
// before, so running out of memory fails as before; the Sobel export cannot fail on
// these arguments, and the values it would write are those of SobelGradientRow.
Result EdgesByRows(Gray8 *image, int32_t width, int32_t height, int32_t highFloor, double highRatio,
                   double lowRatio, IntPlane *dx, IntPlane *dy, IntPlane *magnitude) {
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const auto frame = static_cast<size_t>(kCannyFrame);
    if (w <= 2 * frame || h <= 2 * frame)
        return EdgesWithoutInterior(image, width, height, highFloor, highRatio, lowRatio, dx, dy,
                                    magnitude);
    const SuppressRowKernel kernel = SelectKernel(kSuppressRows);
    const LargestValueKernel largestOfRow = SelectKernel(kLargestOfRow);
    const GatherCandidatesKernel gather = SelectKernel(kGatherCandidates);
    // The planes have h >= 11 rows. Rows 1 and 2 of the derivative planes hold the
    // derivatives of the even and odd rows.
    const auto derivativeRow = [w](IntPlane *plane, size_t y) { return plane + (1 + y % 2) * w; };
    // Room for a row of gathered magnitudes and eight more: rows 3 and 4 of dx.
    int32_t *const gathered = dx + 3 * w;
    // Rows from 3 of dy (up to 32 of them, at least 8) hold the magnitudes of image
    // rows windowStart onward; when the window is full, its last two rows, which the
    // next suppression still reads, move to its start, so that rows y - 1 .. y + 1
    // always lie one after the other.
    const size_t windowRows = std::min<size_t>(h - 3, 32);
    int32_t *const window = dy + 3 * w;
    size_t windowStart = 0;
    const auto magnitudeRow = [&](size_t y) { return window + (y - windowStart) * w; };
    // The magnitude plane's storage now holds 16-bit values (w * h of them take half
    // of it); nothing reads it as int32 in this call.
    uint16_t *const kept = new (static_cast<void *>(magnitude)) uint16_t[w * h];
    CandidateCounts counted;
    int32_t mmax = 0;
    const auto sobelRow = [&](size_t y) {
        if (y - windowStart == windowRows) {
            std::memcpy(window, window + (windowRows - 2) * w, 2 * w * sizeof(int32_t));
            windowStart += windowRows - 2;
        }
        int32_t *row = magnitudeRow(y);
        SobelGradientRow(image, w, h, y, derivativeRow(dx, y), derivativeRow(dy, y), row);
        mmax = std::max(mmax, largestOfRow(row, w));
    };
    sobelRow(0);
    for (size_t y = 0; y < h; ++y) {
        if (y + 1 < h) sobelRow(y + 1);
        uint8_t *out = image + y * w;
        uint16_t *keptRow = kept + y * w;
        if (y < frame || y >= h - frame) {
            std::memset(out, kCannyNotCandidate, w);
            std::memset(keptRow, 0, w * sizeof(uint16_t));
            continue;
        }
        // The kernel addresses entry (x, 1) of each plane; the planes passed start one
        // row above row y of the magnitudes and one row above the derivative rows.
        SuppressRow(kernel, magnitudeRow(y - 1), derivativeRow(dx, y) - w, derivativeRow(dy, y) - w,
                    w, 1, out);
        counted.AddRow(gather, out, magnitudeRow(y), w, gathered, keptRow);
    }
    if (lowRatio > highRatio) return 0;
    int32_t counts[kSobelLargestMagnitude + 1];
    counted.Totals(counts);
    return TraceEdgesHysteresisKept(kept, image, width, height, highFloor, lowRatio, highRatio,
                                    mmax, counts);
}

#if VELMORA_X86_KERNELS
// EdgesByRows with every row value in 16 bits (derivatives within +-1020, magnitudes
// at most 1442), sixteen columns a vector. The derivative rows of the even and odd
// image rows and a ring of three magnitude rows (y - 1, y, y + 1 at y % 3) live at
// the start of the dx plane; the candidates' magnitudes are listed in the magnitude
// plane and counted from the list as each row adds to it (the dy plane is allocated
// but not written). The suppression writes the kept magnitudes as it decides, and
// the Sobel rows give the largest magnitude of each row.
Result EdgesByRows16(Gray8 *image, int32_t width, int32_t height, int32_t highFloor,
                     double highRatio, double lowRatio, IntPlane *dx, IntPlane *dy,
                     IntPlane *magnitude) {
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const auto frame = static_cast<size_t>(kCannyFrame);
    if (w <= 2 * frame || h <= 2 * frame)
        return EdgesWithoutInterior(image, width, height, highFloor, highRatio, lowRatio, dx, dy,
                                    magnitude);
    // 8 rows of w 16-bit values; the dx plane holds 2 h >= 22 of them.
    int16_t *const rows = new (static_cast<void *>(dx)) int16_t[8 * w];
    const auto derivativeRow = [&](size_t first, size_t y) { return rows + (first + y % 2) * w; };
    const auto magnitudeRow = [&](size_t y) { return rows + (4 + y % 3) * w; };
    uint16_t *const keptRow = reinterpret_cast<uint16_t *>(rows + 7 * w);
    // The candidates' magnitudes in raster order (at most w * h, and 16 more that the
    // gathering may write and the classification read; the plane holds 2 w h).
    uint16_t *const packed = new (static_cast<void *>(magnitude)) uint16_t[w * h + 16];
    size_t packedCount = 0;
    CandidateCounts counted;
    int32_t mmax = 0;
    const auto sobelRow = [&](size_t y) {
        int16_t *rowDx = derivativeRow(0, y);
        int16_t *rowDy = derivativeRow(2, y);
        int16_t *rowMagnitude = magnitudeRow(y);
        if (y == 0 || y + 1 == h) {
            std::fill_n(rowDx, w, int16_t{0});
            std::fill_n(rowDy, w, int16_t{0});
            std::fill_n(rowMagnitude, w, int16_t{0});
            return;
        }
        const uint8_t *above = image + (y - 1) * w;
        mmax = std::max(
            mmax, SobelRow16Avx2(above, above + w, above + 2 * w, w, rowDx, rowDy, rowMagnitude));
    };
    sobelRow(0);
    for (size_t y = 0; y < h; ++y) {
        if (y + 1 < h) sobelRow(y + 1);
        uint8_t *out = image + y * w;
        if (y < frame || y >= h - frame) {
            std::memset(out, kCannyNotCandidate, w);
            continue;
        }
        for (size_t x = 0; x < frame; ++x) {
            out[x] = out[w - 1 - x] = kCannyNotCandidate;
            keptRow[x] = keptRow[w - 1 - x] = 0;
        }
        SuppressRow16Avx2(magnitudeRow(y - 1), magnitudeRow(y), magnitudeRow(y + 1),
                          derivativeRow(0, y), derivativeRow(2, y), frame, w - frame, out, keptRow);
        const size_t n = GatherKeptAvx2(keptRow, w, packed + packedCount);
        counted.AddPacked(packed + packedCount, n);
        packedCount += n;
    }
    if (lowRatio > highRatio) return 0;
    int32_t counts[kSobelLargestMagnitude + 1];
    counted.Totals(counts);
    // The 16 values past the last that the classification may read.
    std::fill_n(packed + packedCount, 16, uint16_t{0});
    return TraceEdgesHysteresisPacked(packed, image, width, height, highFloor, lowRatio, highRatio,
                                      mmax, counts);
}
#endif

using EdgePath = Result (*)(Gray8 *image, int32_t width, int32_t height, int32_t highFloor,
                            double highRatio, double lowRatio, IntPlane *dx, IntPlane *dy,
                            IntPlane *magnitude);

const KernelTable<EdgePath> kEdgePaths = {
    .plain = EdgesByPlanes,
    .portable = EdgesByRows,
    .avx2 = VELMORA_AVX2_KERNEL(EdgesByRows16),
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result DetectEdgesCanny(Gray8 *image, int32_t width, int32_t height,
                                               int32_t highFloor, double highRatio,
                                               double lowRatio) {
    return Guarded([&]() -> Result {
        if (image == nullptr || width <= 0 || height <= 0) return 0;
        // The planes are sized by a 32-bit pixel count: larger images fail before
        // anything is allocated or written.
        int32_t count = 0;
        if (!PixelCountAsInt32(width, height, &count)) return 0;
        const auto entries = static_cast<size_t>(count);
        // One block for the three planes, not zeroed: the Sobel call writes every entry.
        const LargeScratch<IntPlane> planes(3 * entries);
        IntPlane *const dx = planes.get();
        IntPlane *const dy = dx + entries;
        IntPlane *const magnitude = dy + entries;
        return SelectKernel(kEdgePaths)(image, width, height, highFloor, highRatio, lowRatio, dx,
                                        dy, magnitude);
    });
}
