// The median scan by sliding histograms (Huang's method): each output row starts
// with the histogram of its first window, one per byte lane, and moves right by
// taking out the column that leaves the window and adding the one that enters. The
// median, the value at position count / 2 of the sorted values, is the smallest
// value with more than count / 2 values at or below it; it is kept with the number
// of values below it and moved up or down after each step, so the cost per output
// is the two columns plus the distance the median moves.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "filter/median_mean_kernels.h"

namespace velmora {
namespace {

class LaneHistogram {
public:
    void Reset() {
        std::memset(counts_, 0, sizeof counts_);
        median_ = 0;
        below_ = 0;
    }

    void Add(uint8_t value) {
        ++counts_[value];
        if (value < median_) ++below_;
    }

    void Remove(uint8_t value) {
        --counts_[value];
        if (value < median_) --below_;
    }

    // The value at position `middle` of the sorted values: the smallest m with
    // below(m) <= middle < below(m) + counts[m].
    uint8_t Median(size_t middle) {
        while (below_ > middle) below_ -= counts_[--median_];
        while (below_ + counts_[median_] <= middle) below_ += counts_[median_++];
        return static_cast<uint8_t>(median_);
    }

private:
    size_t counts_[256];
    size_t median_ = 0;  // the last median found
    size_t below_ = 0;   // the number of values below median_
};

}  // namespace

bool MedianScanHistogram(const WindowJob &job) {
    const size_t lanes = job.lanes;
    const size_t width = static_cast<size_t>(job.width);
    const size_t rowBytes = width * lanes;
    const size_t windowWidth = static_cast<size_t>(job.windowWidth);
    const size_t windowHeight = static_cast<size_t>(job.windowHeight);
    const size_t halfWidth = windowWidth / 2;
    const size_t halfHeight = windowHeight / 2;
    const size_t middle = windowWidth * windowHeight / 2;
    LaneHistogram histograms[4];
    const auto rowStore = std::make_unique<const uint8_t *[]>(windowHeight);
    const uint8_t **rows = rowStore.get();
    InputRows input(job);
    for (size_t y = halfHeight; y + halfHeight < static_cast<size_t>(job.height); ++y) {
        // The row is rewritten while its window rows are still read.
        input.SaveBeforeWriting(y);
        for (size_t r = 0; r < windowHeight; ++r) rows[r] = input.Row(y - halfHeight + r);
        uint8_t *out = job.image + y * rowBytes;
        for (size_t c = 0; c < lanes; ++c) {
            LaneHistogram &h = histograms[c];
            h.Reset();
            for (size_t r = 0; r < windowHeight; ++r)
                for (size_t x = 0; x < windowWidth; ++x) h.Add(rows[r][x * lanes + c]);
        }
        for (size_t x = halfWidth;; ++x) {
            for (size_t c = 0; c < lanes; ++c) out[x * lanes + c] = histograms[c].Median(middle);
            if (x + halfWidth + 1 >= width) break;
            // Column x - halfWidth leaves the window, column x + halfWidth + 1 enters.
            const size_t leaving = (x - halfWidth) * lanes;
            const size_t entering = (x + halfWidth + 1) * lanes;
            for (size_t r = 0; r < windowHeight; ++r)
                for (size_t c = 0; c < lanes; ++c) {
                    histograms[c].Remove(rows[r][leaving + c]);
                    histograms[c].Add(rows[r][entering + c]);
                }
        }
    }
    return true;
}

}  // namespace velmora
