// The last Canny stage: thresholds from the histogram of the candidates' magnitudes,
// then edge tracing by hysteresis over the candidate map.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The same walks over a map whose candidates carry their class bits (see
// ClassifyCandidatesKernel), so that no step reads the magnitude plane: at 3840 x
// 2160 that plane is four times the map and out of the cache, and the walks reach
// it in no order. Every test of EdgeTracer becomes a test of the byte: a candidate
// at or above high is a byte with bit 6 set, one at or above low a byte with bit 5
// set; a reached byte becomes kCannyTraced, which has neither, and 255 in the final
// pass.
//
// At a point whose eight neighbours all lie inside the image, the eight bytes are
// gathered in slot order into one word and each test is made on all of them at once:
// the first slot that passes is the lowest marked byte. A search marks bytes other
// than the ones it tests, never the ones still to be tested, so testing all eight
// before marking any decides the same slots as the walk slot by slot. Points on the
// image's border take the walk slot by slot.
// Words of eight map bytes are read and written with the byte at the lowest address
// as the word's lowest byte.
static_assert(std::endian::native == std::endian::little);

class ClassTracer {
public:
    ClassTracer(uint8_t *image, int32_t width, int32_t height)
        : image_(image), width_(width), height_(height) {
        for (int s = 0; s < kSlotCount; ++s) {
            offset_[s] = static_cast<size_t>(kSlotY[s] * width_ + kSlotX[s]);
            offsetAtBit_[8 * s + kStrongBit] = offset_[s];
            offsetAtBit_[8 * s + kLowBit] = offset_[s];
        }
    }

    // Raster order: the map is scanned eight bytes at a time for seeds, and only the
    // seeds found are visited. A trace turns bytes into 255 only, so no byte becomes
    // a seed once its word has been scanned, and a seed found may have been marked by
    // a trace from an earlier one in its word: each is tested again when visited.
    void TraceAll() {
        if (BorderInert())
            ScanSeeds([this](size_t i) { VisitInteriorSeed(i); });
        else
            ScanSeeds([this](size_t i) { VisitSeed(i); });
    }

private:
    struct Point {
        ptrdiff_t x, y;
    };

    template <class Visit>
    void ScanSeeds(Visit visit) {
        const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
        size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, image_ + i, 8);
            uint64_t seeds = StrongBytes(word);
            while (seeds != 0) {
                const int bit = std::countr_zero(seeds);
                visit(i + static_cast<size_t>(bit / 8));
                // The word again after the trace, without the bytes up to the seed: a
                // strong byte the trace has marked is no seed any more, and is not
                // visited at all (a branch that would mispredict).
                std::memcpy(&word, image_ + i, 8);
                seeds = StrongBytes(word) & ~((uint64_t{2} << bit) - 1);
            }
        }
        for (; i < count; ++i) visit(i);
    }

    // Whether no byte of the image's border can take part in a trace (none has a
    // class bit). A trace then reaches interior points only, whose eight neighbours
    // all lie inside, so it needs no coordinates: suppression's frame guarantees it.
    bool BorderInert() const {
        const auto w = static_cast<size_t>(width_);
        const auto h = static_cast<size_t>(height_);
        const auto active = [](uint8_t byte) {
            return (byte & (kCannyAtLeastHigh | kCannyAtLeastLow)) != 0 && byte != kCannyTraced;
        };
        for (size_t x = 0; x < w; ++x)
            if (active(image_[x]) || active(image_[(h - 1) * w + x])) return false;
        for (size_t y = 0; y < h; ++y)
            if (active(image_[y * w]) || active(image_[y * w + w - 1])) return false;
        return true;
    }

    // The image and the width are held in locals: the bytes stored could, for all the
    // compiler knows, change the members, which would then be loaded again after every
    // store, on the chain from one step to the next.
    void VisitInteriorSeed(size_t i) {
        uint8_t *const image = image_;
        const ptrdiff_t width = width_;
        if (!IsStrong(image[i])) return;
        image[i] = kCannyTraced;
        // The chain's last neighbourhood is the weak search's first.
        uint64_t word = Neighbours(image, width, i);
        for (;;) {
            const uint64_t strong = StrongBytes(word);
            if (strong == 0) break;
            i += OffsetOf(strong);
            image[i] = kCannyTraced;
            word = Neighbours(image, width, i);
        }
        for (;;) {
            const uint64_t atLeastLow = AtLeastLowBytes(word);
            const uint64_t weakOnes = WeakBytes(word);
            if (weakOnes == 0) {
                for (uint64_t rest = atLeastLow; rest != 0; rest &= rest - 1)
                    image[i + OffsetOf(rest)] = kCannyTraced;
                return;
            }
            const uint64_t first = weakOnes & (~weakOnes + 1);
            for (uint64_t rest = atLeastLow & (first - 1); rest != 0; rest &= rest - 1)
                image[i + OffsetOf(rest)] = kCannyTraced;
            i += OffsetOf(weakOnes);
            image[i] = kCannyTraced;
            word = Neighbours(image, width, i);
        }
    }

    static constexpr uint64_t kOnes = 0x0101010101010101u;

    // A byte's class bits alone tell the tests: a reached byte (kCannyTraced) has
    // neither, and the class bits of a candidate are independent.
    static bool IsStrong(uint8_t byte) { return (byte & kCannyAtLeastHigh) != 0; }
    static bool IsAtLeastLow(uint8_t byte) { return (byte & kCannyAtLeastLow) != 0; }

    // The tests of IsStrong and IsAtLeastLow on the eight bytes of a word, in bit 6
    // and bit 5 of each byte; one operation each, on the chain from one step of a
    // trace to the next. Weak: bit 5 set and bit 6 clear (shifting the word right
    // moves a byte's bit 6 onto its bit 5).
    static constexpr int kStrongBit = 6;
    static constexpr int kLowBit = 5;
    static_assert(kCannyAtLeastHigh == 1 << kStrongBit && kCannyAtLeastLow == 1 << kLowBit);
    static_assert((kCannyTraced & (kCannyAtLeastHigh | kCannyAtLeastLow)) == 0);
    static uint64_t StrongBytes(uint64_t word) { return word & (kOnes * kCannyAtLeastHigh); }
    static uint64_t AtLeastLowBytes(uint64_t word) { return word & (kOnes * kCannyAtLeastLow); }
    static uint64_t WeakBytes(uint64_t word) {
        return word & ~(word >> 1) & (kOnes * kCannyAtLeastLow);
    }
    static int SlotOf(uint64_t bytes) { return std::countr_zero(bytes) / 8; }
    // The index step to the slot of the lowest marked byte, one table load after the
    // bit count (a step of every trace's chain of dependent loads).
    size_t OffsetOf(uint64_t bytes) const {
        return offsetAtBit_[static_cast<unsigned>(std::countr_zero(bytes))];
    }

    // Row and column of index i, kept from the seed before: seeds come in increasing
    // order, so the row moves forward only and no division is needed.
    void VisitSeed(size_t i) {
        if (!IsStrong(image_[i])) return;
        const auto w = static_cast<size_t>(width_);
        while (i >= seedRowStart_ + w) {
            seedRowStart_ += w;
            ++seedRow_;
        }
        TraceFrom({static_cast<ptrdiff_t>(i - seedRowStart_), seedRow_});
    }

    void TraceFrom(Point current) {
        image_[Index(current)] = kCannyTraced;
        Point next{};
        while (FirstStrongNeighbour(current, &next)) {
            image_[Index(next)] = kCannyTraced;
            current = next;
        }
        WeakSearch(current);
    }

    // The eight neighbours' bytes of the interior point at index i, slot s in byte s.
    // From four loads: the three bytes above (slots 5, 6, 7 from left to right), the
    // three below (slots 1, 2, 3 from right to left, hence the byte swap) and the two
    // beside. The words read reach one byte past the three above and one before the
    // three below, still inside the image for an interior point. Bytes in memory order
    // are the word's from the lowest, as the seed scan takes them too.
    static uint64_t Neighbours(const uint8_t *image, ptrdiff_t width, size_t i) {
        const uint8_t *row = image + i;
        uint32_t above = 0;
        uint32_t below = 0;
        std::memcpy(&above, row - width - 1, 4);
        std::memcpy(&below, row + width - 2, 4);
        return uint64_t{row[1]} | uint64_t{__builtin_bswap32(below) & 0xFFFFFFu} << 8 |
               uint64_t{row[-1]} << 32 | uint64_t{above & 0xFFFFFFu} << 40;
    }
    uint64_t Neighbours(size_t i) const { return Neighbours(image_, width_, i); }
    Point Moved(Point p, int s) const { return {p.x + kSlotX[s], p.y + kSlotY[s]}; }

    bool FirstStrongNeighbour(Point p, Point *found) const {
        const size_t i = Index(p);
        if (Interior(p)) {
            const uint64_t strong = StrongBytes(Neighbours(i));
            if (strong == 0) return false;
            *found = Moved(p, SlotOf(strong));
            return true;
        }
        for (int s = 0; s < kSlotCount; ++s) {
            if (Inside(Moved(p, s)) && IsStrong(image_[i + offset_[s]])) {
                *found = Moved(p, s);
                return true;
            }
        }
        return false;
    }

    // Marks the neighbours at or above low up to the first weak one, and moves there;
    // with no weak neighbour it marks them all and the search ends.
    void WeakSearch(Point weak) {
        for (;;) {
            const size_t i = Index(weak);
            if (!Interior(weak)) {
                if (!WeakStepOnBorder(&weak)) return;
                continue;
            }
            const uint64_t word = Neighbours(i);
            const uint64_t atLeastLow = AtLeastLowBytes(word);
            const uint64_t weakOnes = WeakBytes(word);
            // The slots up to the first weak one, or all eight.
            const uint64_t examined = weakOnes == 0 ? ~uint64_t{0} : (weakOnes ^ (weakOnes - 1));
            for (uint64_t marked = atLeastLow & examined; marked != 0; marked &= marked - 1)
                image_[i + offset_[SlotOf(marked)]] = kCannyTraced;
            if (weakOnes == 0) return;
            weak = Moved(weak, SlotOf(weakOnes));
        }
    }

    // One step of the weak search slot by slot; false when it ends.
    bool WeakStepOnBorder(Point *weak) {
        const size_t i = Index(*weak);
        for (int s = 0; s < kSlotCount; ++s) {
            if (!Inside(Moved(*weak, s))) continue;
            uint8_t &byte = image_[i + offset_[s]];
            if (!IsAtLeastLow(byte)) continue;
            const bool strong = IsStrong(byte);
            byte = kCannyTraced;
            if (!strong) {
                *weak = Moved(*weak, s);
                return true;
            }
        }
        return false;
    }

    bool Inside(Point p) const { return p.x >= 0 && p.y >= 0 && p.x < width_ && p.y < height_; }
    // Whether all eight neighbours of p are inside (always so after suppression, whose
    // frame holds no candidate), so that none needs its own test.
    bool Interior(Point p) const {
        return p.x >= 1 && p.y >= 1 && p.x + 1 < width_ && p.y + 1 < height_;
    }
    size_t Index(Point p) const {
        return static_cast<size_t>(p.y) * static_cast<size_t>(width_) + static_cast<size_t>(p.x);
    }

    uint8_t *image_;
    ptrdiff_t width_, height_;
    // Index steps to the neighbour in each slot (wrapping below 0 as size_t does).
    size_t offset_[kSlotCount];
    // offset_[s] at entries 8 * s + 6 and 8 * s + 5, the bits that mark slot s's byte
    // in a word.
    size_t offsetAtBit_[64] = {};
    // The row of the last seed visited, and the index where it starts.
    size_t seedRowStart_ = 0;
    ptrdiff_t seedRow_ = 0;
};

const KernelTable<LargestValueKernel> kLargestValue = {
    .plain = LargestValuePortable,
    .avx2 = VELMORA_AVX2_KERNEL(LargestValueAvx2),
};

const KernelTable<ClassifyCandidatesKernel> kClassifyCandidates = {
    .plain = ClassifyCandidatesPortable,
    .sse2 = VELMORA_SSE2_KERNEL(ClassifyCandidatesSse2),
    .avx2 = VELMORA_AVX2_KERNEL(ClassifyCandidatesAvx2),
};

void TraceAllPlain(const int32_t *magnitude, uint8_t *image, int32_t width, int32_t height,
                   HysteresisThresholds thresholds) {
    EdgeTracer(magnitude, image, width, height, thresholds).TraceAllPlain();
}

void TraceAllByClasses(const int32_t *magnitude, uint8_t *image, int32_t width, int32_t height,
                       HysteresisThresholds thresholds) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    SelectKernel(kClassifyCandidates)(image, magnitude, count, thresholds.high, thresholds.low);
    ClassTracer(image, width, height).TraceAll();
}

using Trace = void (*)(const int32_t *magnitude, uint8_t *image, int32_t width, int32_t height,
                       HysteresisThresholds thresholds);

const KernelTable<Trace> kTraces = {
    .plain = TraceAllPlain,
    .portable = TraceAllByClasses,
};

}  // namespace

// The largest of count >= 1 values, as std::max_element would find it, in a plain
// loop that vectorises.
int32_t LargestValuePortable(const int32_t *values, size_t count) {
    int32_t largest = values[0];
    for (size_t i = 1; i < count; ++i) largest = std::max(largest, values[i]);
    return largest;
}

void ClassifyCandidatesPortable(uint8_t *image, const int32_t *magnitude, size_t count,
                                int32_t high, int32_t low) {
    for (size_t k = 0; k < count; ++k) {
        if (image[k] != kCannyCandidate) continue;
        const int32_t m = magnitude[k];
        image[k] = static_cast<uint8_t>((m >= high ? kCannyAtLeastHigh : 0) |
                                        (m >= low ? kCannyAtLeastLow : 0));
    }
}

void ClassifyKeptPortable(uint8_t *image, const uint16_t *kept, size_t count, int32_t high,
                          int32_t low) {
    for (size_t k = 0; k < count; ++k) {
        const int32_t m = kept[k];
        image[k] = m == 0 ? kCannyNotCandidate
                          : static_cast<uint8_t>((m >= high ? kCannyAtLeastHigh : 0) |
                                                 (m >= low ? kCannyAtLeastLow : 0));
    }
}

void ClassifyPackedPortable(uint8_t *image, const uint16_t *packed, size_t count, int32_t high,
                            int32_t low) {
    for (size_t k = 0; k < count; ++k) {
        if (image[k] != kCannyCandidate) continue;
        const int32_t m = *packed++;
        image[k] = static_cast<uint8_t>((m >= high ? kCannyAtLeastHigh : 0) |
                                        (m >= low ? kCannyAtLeastLow : 0));
    }
}

namespace {

const KernelTable<ClassifyPackedKernel> kClassifyPacked = {
    .plain = ClassifyPackedPortable,
    .avx2 = VELMORA_AVX2_KERNEL(ClassifyPackedAvx2),
};

const KernelTable<ClassifyKeptKernel> kClassifyKept = {
    .plain = ClassifyKeptPortable,
    .avx2 = VELMORA_AVX2_KERNEL(ClassifyKeptAvx2),
};

// The thresholds from the histogram of the candidates' magnitudes (counters 0..mmax).
HysteresisThresholds ThresholdsFromHistogram(const std::vector<int32_t> &histogram, int32_t mmax,
                                             int32_t highFloor, double lowRatio, double highRatio) {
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

// The final pass, which leaves 255 or 0 in every byte: 255 where a trace has been,
// marked 255 by the plain tracer and kCannyTraced by the class tracer (neither
// leaves the other's mark: the plain map holds 0, 128 and 255, the class map 0, the
// class bits and kCannyTraced).
void ClearAllButEdges(Gray8 *image, int32_t width, int32_t height) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Every byte is stored, so the loop vectorises.
    for (size_t i = 0; i < count; ++i)
        image[i] =
            image[i] == kCannyEdge || image[i] == kCannyTraced ? kCannyEdge : kCannyNotCandidate;
}

void TraceAndClear(const IntPlane *magnitude, Gray8 *image, int32_t width, int32_t height,
                   HysteresisThresholds thresholds) {
    SelectKernel(kTraces)(magnitude, image, width, height, thresholds);
    ClearAllButEdges(image, width, height);
}

}  // namespace

HysteresisThresholds ChooseHysteresisThresholds(const IntPlane *magnitude, const Gray8 *image,
                                                int32_t width, int32_t height, int32_t highFloor,
                                                double lowRatio, double highRatio) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const int32_t mmax = SelectKernel(kLargestValue)(magnitude, count);
    std::vector<int32_t> histogram(static_cast<size_t>(mmax) + 1, 0);
    SelectKernel(kCandidateCounts)(magnitude, image, count, histogram.data(), histogram.size());
    return ThresholdsFromHistogram(histogram, mmax, highFloor, lowRatio, highRatio);
}

Result TraceEdgesHysteresis(const IntPlane *magnitude, Gray8 *image, int32_t width, int32_t height,
                            int32_t highFloor, double lowRatio, double highRatio) {
    if (width < 1 || height < 1) return 0;
    const HysteresisThresholds thresholds =
        ChooseHysteresisThresholds(magnitude, image, width, height, highFloor, lowRatio, highRatio);
    TraceAndClear(magnitude, image, width, height, thresholds);
    return 1;
}

Result TraceEdgesHysteresisCounted(const IntPlane *magnitude, Gray8 *image, int32_t width,
                                   int32_t height, int32_t highFloor, double lowRatio,
                                   double highRatio, int32_t mmax, const int32_t *counts) {
    if (width < 1 || height < 1) return 0;
    // The histogram block TraceEdgesHysteresis allocates, so that running out of
    // memory fails at the same point.
    std::vector<int32_t> histogram(counts, counts + static_cast<size_t>(mmax) + 1);
    TraceAndClear(magnitude, image, width, height,
                  ThresholdsFromHistogram(histogram, mmax, highFloor, lowRatio, highRatio));
    return 1;
}

Result TraceEdgesHysteresisKept(const uint16_t *kept, Gray8 *image, int32_t width, int32_t height,
                                int32_t highFloor, double lowRatio, double highRatio, int32_t mmax,
                                const int32_t *counts) {
    if (width < 1 || height < 1) return 0;
    std::vector<int32_t> histogram(counts, counts + static_cast<size_t>(mmax) + 1);
    const HysteresisThresholds thresholds =
        ThresholdsFromHistogram(histogram, mmax, highFloor, lowRatio, highRatio);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The classes that TraceAllByClasses writes over the candidate map, from the kept
    // magnitudes instead of the map and the magnitude plane.
    SelectKernel(kClassifyKept)(image, kept, count, thresholds.high, thresholds.low);
    ClassTracer(image, width, height).TraceAll();
    ClearAllButEdges(image, width, height);
    return 1;
}

Result TraceEdgesHysteresisPacked(const uint16_t *packed, Gray8 *image, int32_t width,
                                  int32_t height, int32_t highFloor, double lowRatio,
                                  double highRatio, int32_t mmax, const int32_t *counts) {
    if (width < 1 || height < 1) return 0;
    std::vector<int32_t> histogram(counts, counts + static_cast<size_t>(mmax) + 1);
    const HysteresisThresholds thresholds =
        ThresholdsFromHistogram(histogram, mmax, highFloor, lowRatio, highRatio);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    SelectKernel(kClassifyPacked)(image, packed, count, thresholds.high, thresholds.low);
    ClassTracer(image, width, height).TraceAll();
    ClearAllButEdges(image, width, height);
    return 1;
}

}  // namespace velmora
