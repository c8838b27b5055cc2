// The last Canny stage: thresholds from the histogram of the candidates' magnitudes,
// then edge tracing by hysteresis over the candidate map.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "analysis/canny_stages.h"
#include "analysis/hysteresis_kernels.h"

namespace velmora {
namespace {

// Rounds half up like RoundToInt, but keeps a product of a caller's ratio inside
// int32: beyond the range it saturates, and NaN gives 0.
int32_t RoundToIntSaturated(double value) {
    const double shifted = value + 0.5;
    if (std::isnan(shifted)) return 0;
    if (shifted >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    if (shifted <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(shifted);
}

// Counter v of the histogram (of `bins` counters): the number of pixels with a nonzero
// byte whose magnitude is v.
void CountCandidatesPlain(const int32_t *magnitude, const uint8_t *image, size_t count,
                          int32_t *histogram, size_t /*bins*/) {
    for (size_t i = 0; i < count; ++i)
        if (image[i] != kCannyNotCandidate) ++histogram[static_cast<size_t>(magnitude[i])];
}

// The same counts with every magnitude looked up and non-candidates adding 0: no
// branch on the map, which mispredicts on a dense one. Four interleaved pixels count
// into four separate histograms, summed at the end: runs of one magnitude (a flat
// region is a run of 0) would otherwise chain every increment on the one before it
// through memory. Integer sums in any order give the same counts.
void CountCandidatesBranchless(const int32_t *magnitude, const uint8_t *image, size_t count,
                               int32_t *histogram, size_t bins) {
    constexpr size_t kWays = 4;
    std::vector<int32_t> partial(kWays * bins, 0);
    int32_t *const way[kWays] = {partial.data(), partial.data() + bins, partial.data() + 2 * bins,
                                 partial.data() + 3 * bins};
    size_t i = 0;
    for (; i + kWays <= count; i += kWays)
        for (size_t w = 0; w < kWays; ++w)
            way[w][static_cast<size_t>(magnitude[i + w])] +=
                image[i + w] != kCannyNotCandidate ? 1 : 0;
    for (; i < count; ++i)
        way[0][static_cast<size_t>(magnitude[i])] += image[i] != kCannyNotCandidate ? 1 : 0;
    for (size_t v = 0; v < bins; ++v)
        histogram[v] += (way[0][v] + way[1][v]) + (way[2][v] + way[3][v]);
}

using CandidateCount = void (*)(const int32_t *magnitude, const uint8_t *image, size_t count,
                                int32_t *histogram, size_t bins);

const KernelTable<CandidateCount> kCandidateCounts = {
    .plain = CountCandidatesPlain,
    .portable = CountCandidatesBranchless,
};

// Neighbour slots in the order every search examines them (y grows downward).
constexpr int kSlotCount = 8;
constexpr ptrdiff_t kSlotX[kSlotCount] = {+1, +1, 0, -1, -1, -1, 0, +1};
constexpr ptrdiff_t kSlotY[kSlotCount] = {0, +1, +1, +1, 0, -1, -1, -1};

// Walks the candidate map of one image. A point is reached at most once: its byte
// goes from 128 to 255 and never back, so every walk ends.
class EdgeTracer {
public:
    EdgeTracer(const int32_t *magnitude, uint8_t *image, int32_t width, int32_t height,
               HysteresisThresholds thresholds)
        : magnitude_(magnitude),
          image_(image),
          width_(width),
          height_(height),
          high_(thresholds.high),
          low_(thresholds.low) {}

    // Raster order, pixel by pixel: a candidate at or above the high threshold seeds
    // a trace before the visit moves on.
    void TraceAllPlain() {
        for (ptrdiff_t y = 0; y < height_; ++y) {
            const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(width_);
            for (ptrdiff_t x = 0; x < width_; ++x) VisitSeed(x, y, rowStart);
        }
    }

    // Raster order, with the seeds of a chunk of a row found first and only they
    // visited, in increasing x. A trace only turns candidates into edges, so no other
    // byte of the chunk can become a seed while the chunk is visited, and a seed that
    // an earlier trace has reached is skipped by the visit's own test.
    void TraceAllBySeeds(SeedBitsKernel seedBits) {
        constexpr ptrdiff_t kChunk = 4096;
        uint64_t bits[kChunk / 64];
        for (ptrdiff_t y = 0; y < height_; ++y) {
            const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(width_);
            for (ptrdiff_t x0 = 0; x0 < width_; x0 += kChunk) {
                const ptrdiff_t count = std::min(kChunk, width_ - x0);
                const size_t i = rowStart + static_cast<size_t>(x0);
                seedBits(image_ + i, magnitude_ + i, static_cast<size_t>(count), high_, bits);
                for (ptrdiff_t w = 0; w * 64 < count; ++w)
                    for (uint64_t found = bits[w]; found != 0; found &= found - 1)
                        VisitSeed(x0 + w * 64 + std::countr_zero(found), y, rowStart);
            }
        }
    }

private:
    void VisitSeed(ptrdiff_t x, ptrdiff_t y, size_t rowStart) {
        const size_t i = rowStart + static_cast<size_t>(x);
        if (image_[i] == kCannyCandidate && magnitude_[i] >= high_) TraceFrom(x, y);
    }

    struct Point {
        ptrdiff_t x, y;
    };

    // One trace: the strong chain from the seed, then one weak search from its end.
    // Each stage holds only the point it extends, so no queue storage is needed.
    void TraceFrom(ptrdiff_t x, ptrdiff_t y) {
        Point current{x, y};
        image_[Index(current)] = kCannyEdge;
        Point next{};
        while (FirstStrongNeighbour(current, &next)) {
            image_[Index(next)] = kCannyEdge;
            current = next;
        }
        WeakSearch(current);
    }

    // The chain moves to the first strong candidate in slot order; other strong
    // neighbours are left for the raster visit to find as seeds.
    bool FirstStrongNeighbour(Point p, Point *found) const {
        for (int s = 0; s < kSlotCount; ++s) {
            const Point n{p.x + kSlotX[s], p.y + kSlotY[s]};
            if (IsCandidate(n) && magnitude_[Index(n)] >= high_) {
                *found = n;
                return true;
            }
        }
        return false;
    }

    // Marks every candidate at or above low met in slot order; follows the first weak
    // one, while strong ones met here are marked but never extended.
    void WeakSearch(Point weak) {
        bool moved = true;
        while (moved) {
            moved = false;
            for (int s = 0; s < kSlotCount && !moved; ++s) {
                const Point n{weak.x + kSlotX[s], weak.y + kSlotY[s]};
                if (!IsCandidate(n)) continue;
                const int32_t m = magnitude_[Index(n)];
                if (m < low_) continue;
                image_[Index(n)] = kCannyEdge;
                if (m < high_) {
                    weak = n;
                    moved = true;
                }
            }
        }
    }

    bool IsCandidate(Point p) const {
        return p.x >= 0 && p.y >= 0 && p.x < width_ && p.y < height_ &&
               image_[Index(p)] == kCannyCandidate;
    }
    size_t Index(Point p) const {
        return static_cast<size_t>(p.y) * static_cast<size_t>(width_) + static_cast<size_t>(p.x);
    }

    const int32_t *magnitude_;
    uint8_t *image_;
    ptrdiff_t width_, height_;
    int32_t high_, low_;
};

const KernelTable<LargestValueKernel> kLargestValue = {
    .plain = LargestValuePortable,
    .avx2 = VELMORA_AVX2_KERNEL(LargestValueAvx2),
};

const KernelTable<SeedBitsKernel> kSeedBits = {
    .plain = SeedBitsPortable,
    .sse2 = VELMORA_SSE2_KERNEL(SeedBitsSse2),
};

void TraceAllPlain(EdgeTracer &tracer) { tracer.TraceAllPlain(); }

void TraceAllBySeeds(EdgeTracer &tracer) { tracer.TraceAllBySeeds(SelectKernel(kSeedBits)); }

using Trace = void (*)(EdgeTracer &tracer);

const KernelTable<Trace> kTraces = {
    .plain = TraceAllPlain,
    .portable = TraceAllBySeeds,
};

}  // namespace

// The largest of count >= 1 values, as std::max_element would find it, in a plain
// loop that vectorises.
int32_t LargestValuePortable(const int32_t *values, size_t count) {
    int32_t largest = values[0];
    for (size_t i = 1; i < count; ++i) largest = std::max(largest, values[i]);
    return largest;
}

void SeedBitsPortable(const uint8_t *image, const int32_t *magnitude, size_t count, int32_t high,
                      uint64_t *bits) {
    for (size_t k = 0; k < count; k += 64) {
        uint64_t word = 0;
        const size_t end = std::min(count, k + 64);
        for (size_t j = k; j < end; ++j) {
            const bool seed = image[j] == kCannyCandidate && magnitude[j] >= high;
            word |= static_cast<uint64_t>(seed) << (j - k);
        }
        bits[k / 64] = word;
    }
}

HysteresisThresholds ChooseHysteresisThresholds(const IntPlane *magnitude, const Gray8 *image,
                                                int32_t width, int32_t height, int32_t highFloor,
                                                double lowRatio, double highRatio) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const int32_t mmax = SelectKernel(kLargestValue)(magnitude, count);
    std::vector<int32_t> histogram(static_cast<size_t>(mmax) + 1, 0);
    SelectKernel(kCandidateCounts)(magnitude, image, count, histogram.data(), histogram.size());

    // Magnitude 0 takes no part; `last` is the largest candidate magnitude, 1 if none.
    int64_t total = 0;
    size_t last = 1;
    for (size_t v = 1; v < histogram.size(); ++v) {
        total += histogram[v];
        if (histogram[v] != 0) last = v;
    }
    const int32_t target = RoundToIntSaturated(static_cast<double>(total) * highRatio);

    // The smallest k whose candidates of magnitude 1..k reach the target, at most last.
    size_t k = 1;
    int64_t running = mmax >= 1 ? histogram[1] : 0;
    while (k != last && running < target) {
        ++k;
        running += histogram[k];
    }
    const int32_t high = std::max(static_cast<int32_t>(k), highFloor);
    const int32_t low = RoundToIntSaturated(static_cast<double>(high) * lowRatio);
    return {high, low};
}

Result TraceEdgesHysteresis(const IntPlane *magnitude, Gray8 *image, int32_t width, int32_t height,
                            int32_t highFloor, double lowRatio, double highRatio) {
    if (width < 1 || height < 1) return 0;
    const HysteresisThresholds thresholds =
        ChooseHysteresisThresholds(magnitude, image, width, height, highFloor, lowRatio, highRatio);
    EdgeTracer tracer(magnitude, image, width, height, thresholds);
    SelectKernel(kTraces)(tracer);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Every byte is stored, so the loop vectorises.
    for (size_t i = 0; i < count; ++i)
        image[i] = image[i] == kCannyEdge ? kCannyEdge : kCannyNotCandidate;
    return 1;
}

}  // namespace velmora
