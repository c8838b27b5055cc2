// The median scan by column histograms, written once over the vector traits of
// frame/simd.h (or the portable stand-in of median_bins_portable.cpp) and included by
// median_bins_portable.cpp, median_bins_sse2.cpp and median_bins_avx2.cpp.
// Everything here is in an unnamed namespace: each file compiles its own copy.
//
// Every byte column of the image (a column of one lane on Image32 rows) keeps the
// histogram of its window-height values around the current row, in two levels: 16
// coarse counts (values 16c .. 16c + 15 together) and 256 fine ones, all 16-bit. Going
// down one row takes the leaving value out of each column and adds the entering one:
// four counts per column, whatever the window size. Along a row, the window's coarse
// histogram moves right by adding the column that enters and taking out the one that
// leaves (16 counts, one or two vectors). The median, the value at position
// count / 2 of the sorted window, lies in the first coarse bin whose running total
// exceeds count / 2; within it, at the first fine bin whose running total, after the
// values of the coarse bins below, does. The window's fine counts of a coarse bin are
// brought up to date only when the median falls into that bin, from the column
// histograms of the steps since it was last used, or summed afresh when that is
// cheaper. Running totals never exceed the window count (at most 65535), so the 16-bit
// counts are exact; the result is the value the selection sort of the plain scan puts
// at position count / 2.
//
// The columns are taken in strips (kStripColumns byte columns, window margins
// included) so that their histograms stay in the second-level cache; each strip runs
// down the whole image. Strips overlap by the window margin and rewrite the image
// while later strips still read their margins, so the scan reads from the copy of the
// image, taken first, as the plain scan does.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "filter/median_mean_kernels.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

// 16 coarse counts, then the 16 fine counts of each coarse bin.
constexpr size_t kBinCounts = 16;
constexpr size_t kColumnCounts = kBinCounts + kBinCounts * kBinCounts;
// Byte columns per strip: 1024 histograms of 544 bytes, 544 KiB; wide windows take
// more, for at least kMinStripOutputs outputs per strip.
constexpr size_t kStripColumns = 1024;
constexpr size_t kMinStripOutputs = 64;

// 16 counts of 16 bits in 32 / kBytes vectors.
template <class Ops>
struct Bins {
    static constexpr size_t kVectors = 32 / Ops::kBytes;
    static constexpr size_t kCountsPerVector = Ops::kBytes / 2;
    typename Ops::Ints v[kVectors];

    static Bins Load(const uint16_t *p) {
        Bins b;
        for (size_t i = 0; i < kVectors; ++i) b.v[i] = Ops::Load(p + i * kCountsPerVector);
        return b;
    }
    void Add(const uint16_t *p) {
        for (size_t i = 0; i < kVectors; ++i)
            v[i] = Ops::Add16(v[i], Ops::Load(p + i * kCountsPerVector));
    }
    // Adds the counts at `added` and takes away those at `removed`.
    void Move(const uint16_t *added, const uint16_t *removed) {
        for (size_t i = 0; i < kVectors; ++i)
            v[i] = Ops::Sub16(Ops::Add16(v[i], Ops::Load(added + i * kCountsPerVector)),
                              Ops::Load(removed + i * kCountsPerVector));
    }

    // The first bin whose running total from bin 0 exceeds `rank` (< 65535), and in
    // *below the total of the bins before it. Some bin must: the counts add up to
    // more than rank.
    template <bool kWantBelow>
    unsigned FirstAbove(unsigned rank, unsigned *below) const {
        // Counts and totals are at most 65535: compared as signed after flipping the
        // top bit, which keeps their order.
        const auto flip = Ops::SetHalves(0x8000);
        const auto limit = Ops::SetHalves(static_cast<uint16_t>(rank ^ 0x8000U));
        auto carry = Ops::Zero();
        uint32_t above = 0;
        alignas(32) uint16_t totals[kBinCounts];
        for (size_t i = 0; i < kVectors; ++i) {
            const auto running = Ops::Add16(Ops::PrefixSums16(v[i]), carry);
            carry = Ops::BroadcastLast16(running);
            above |= Ops::MaskBits8(Ops::Greater16(Ops::Xor(running, flip), limit))
                     << (i * Ops::kBytes);
            if constexpr (kWantBelow) Ops::Store(totals + i * kCountsPerVector, running);
        }
        const unsigned bin = static_cast<unsigned>(std::countr_zero(above)) / 2;
        if constexpr (kWantBelow) *below = bin == 0 ? 0 : totals[bin - 1];
        return bin;
    }
};

// The histograms of one strip's byte columns.
class StripColumns {
public:
    StripColumns(uint16_t *counts, size_t columns) : counts_(counts), columns_(columns) {
        std::memset(counts, 0, columns * kColumnCounts * sizeof *counts);
    }

    uint16_t *Column(size_t j) const { return counts_ + j * kColumnCounts; }

    void Add(const uint8_t *row) {
        for (size_t j = 0; j < columns_; ++j) {
            uint16_t *c = Column(j);
            ++c[row[j] >> 4];
            ++c[kBinCounts + row[j]];
        }
    }

    // One row down: the values of `leaving` out, those of `entering` in.
    void Move(const uint8_t *leaving, const uint8_t *entering) {
        for (size_t j = 0; j < columns_; ++j) {
            uint16_t *c = Column(j);
            const uint8_t out = leaving[j];
            const uint8_t in = entering[j];
            --c[out >> 4];
            --c[kBinCounts + out];
            ++c[in >> 4];
            ++c[kBinCounts + in];
        }
    }

private:
    uint16_t *counts_;
    size_t columns_;
};

// One lane of one output row of a strip: out[x * kLanes] for the windows centred on
// the strip's pixel columns first .. last (strip-relative), whose column histograms
// are at columns.Column(p * kLanes + lane).
template <class Ops, size_t kLanes>
void MedianStripRow(const StripColumns &columns, size_t lane, size_t halfWidth, size_t first,
                    size_t last, unsigned middle, uint8_t *out) {
    using Segment = Bins<Ops>;
    const uint16_t *const laneColumns = columns.Column(lane);
    const auto column = [&](size_t p) { return laneColumns + p * (kLanes * kColumnCounts); };
    Segment coarse = Segment::Load(column(first - halfWidth));
    for (size_t p = first - halfWidth + 1; p <= first + halfWidth; ++p) coarse.Add(column(p));
    // fine[b] holds the window's fine counts of coarse bin b for the window centred
    // on column at[b]; at[b] starts far enough back that the first use sums afresh.
    Segment fine[kBinCounts];
    ptrdiff_t at[kBinCounts];
    const auto half = static_cast<ptrdiff_t>(halfWidth);
    std::fill(std::begin(at), std::end(at), static_cast<ptrdiff_t>(first) - half - 1);
    for (size_t x = first;; ++x) {
        unsigned below = 0;
        const unsigned bin = coarse.template FirstAbove<true>(middle, &below);
        const size_t fineOffset = kBinCounts + bin * kBinCounts;
        const auto here = static_cast<ptrdiff_t>(x);
        Segment &counts = fine[bin];
        if (here - at[bin] > half) {
            counts = Segment::Load(column(x - halfWidth) + fineOffset);
            for (size_t p = x - halfWidth + 1; p <= x + halfWidth; ++p)
                counts.Add(column(p) + fineOffset);
        } else {
            for (auto j = static_cast<size_t>(at[bin] + 1); j <= x; ++j)
                counts.Move(column(j + halfWidth) + fineOffset,
                            column(j - halfWidth - 1) + fineOffset);
        }
        at[bin] = here;
        out[x * kLanes] = static_cast<uint8_t>(
            bin * kBinCounts + counts.template FirstAbove<false>(middle - below, nullptr));
        if (x == last) break;
        coarse.Move(column(x + halfWidth + 1), column(x - halfWidth));
    }
}

// The rows of one strip: the histograms of its first window-height rows, then every
// output row, one lane after the other, and the step down.
template <class Ops, size_t kLanes>
void MedianStrip(StripColumns &columns, const uint8_t *strip, size_t rowBytes, size_t height,
                 size_t pixels, size_t halfWidth, size_t halfHeight, unsigned middle,
                 uint8_t *out) {
    for (size_t r = 0; r < 2 * halfHeight + 1; ++r) columns.Add(strip + r * rowBytes);
    for (size_t y = halfHeight;; ++y) {
        uint8_t *row = out + y * rowBytes;
        for (size_t lane = 0; lane < kLanes; ++lane)
            MedianStripRow<Ops, kLanes>(columns, lane, halfWidth, halfWidth, pixels - 1 - halfWidth,
                                        middle, row + lane);
        if (y + halfHeight + 1 >= height) break;
        columns.Move(strip + (y - halfHeight) * rowBytes, strip + (y + halfHeight + 1) * rowBytes);
    }
}

template <class Ops>
bool MedianScanBins(const WindowJob &job) {
    const size_t lanes = job.lanes;
    const auto width = static_cast<size_t>(job.width);
    const auto height = static_cast<size_t>(job.height);
    const size_t rowBytes = width * lanes;
    const size_t halfWidth = static_cast<size_t>(job.windowWidth) / 2;
    const size_t halfHeight = static_cast<size_t>(job.windowHeight) / 2;
    const auto middle =
        static_cast<unsigned>(halfWidth * 2 + 1) * static_cast<unsigned>(halfHeight * 2 + 1) / 2;
    std::memcpy(job.copy, job.image, rowBytes * height);
    const uint8_t *source = job.copy;

    // Pixel columns per strip, margins included: at least kMinStripOutputs outputs.
    const size_t margin = 2 * halfWidth;
    const size_t stripPixels =
        std::min(width, std::max(kStripColumns / lanes, margin + kMinStripOutputs));
    const auto store =
        std::make_unique_for_overwrite<uint16_t[]>(stripPixels * lanes * kColumnCounts);
    for (size_t left = 0;; left += stripPixels - margin) {
        const size_t pixels = std::min(stripPixels, width - left);
        StripColumns columns(store.get(), pixels * lanes);
        const uint8_t *strip = source + left * lanes;
        uint8_t *out = job.image + left * lanes;
        if (lanes == 1)
            MedianStrip<Ops, 1>(columns, strip, rowBytes, height, pixels, halfWidth, halfHeight,
                                middle, out);
        else
            MedianStrip<Ops, kBytesPerPixel>(columns, strip, rowBytes, height, pixels, halfWidth,
                                             halfHeight, middle, out);
        if (left + pixels == width) break;
    }
    return true;
}

}  // namespace
}  // namespace velmora
