// The mean scan by running box sums. Integer sums are exact in any order, so the
// sum of a window can be formed from the column sums of its rows, kept up to date
// as the window moves down (the row entering added, the row leaving taken away), and
// from those along the row; the truncated quotient of that sum is the byte that the
// window-by-window addition gives.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "filter/median_mean_kernels.h"

namespace velmora {
namespace {

// sum / count for lane sums of one window (at most 255 * count), by a multiplication
// and a shift where a 64-bit division would cost more than the rest of the element.
// With m = floor(2^55 / count) + 1, m * sum / 2^55 exceeds sum / count by less than
// 1 / count as long as 255 * count^2 < 2^55, so the truncated quotient is exact, and
// sum * m stays below 2^64. Larger windows divide.
class WindowDivider {
public:
    explicit WindowDivider(uint64_t count)
        : count_(count),
          multiplier_(count <= kMaxMultiplied ? (uint64_t{1} << kShift) / count + 1 : 0) {}

    uint8_t Mean(uint64_t sum) const {
        const uint64_t mean = multiplier_ != 0 ? (sum * multiplier_) >> kShift : sum / count_;
        return static_cast<uint8_t>(mean > 255 ? 255 : mean);
    }

private:
    static constexpr unsigned kShift = 55;
    static constexpr uint64_t kMaxMultiplied = uint64_t{1} << 23;
    uint64_t count_;
    uint64_t multiplier_;
};

// Sum is wide enough for 255 times the window count.
template <class Sum>
void BoxSumScan(const WindowJob &job) {
    const size_t lanes = job.lanes;
    const size_t width = static_cast<size_t>(job.width);
    const size_t height = static_cast<size_t>(job.height);
    const size_t rowBytes = width * lanes;
    const size_t windowWidth = static_cast<size_t>(job.windowWidth);
    const size_t windowHeight = static_cast<size_t>(job.windowHeight);
    const size_t halfWidth = windowWidth / 2;
    const size_t halfHeight = windowHeight / 2;
    const WindowDivider divider(uint64_t{windowWidth} * windowHeight);
    const auto columnStore = std::make_unique<Sum[]>(rowBytes);
    Sum *columns = columnStore.get();
    InputRows input(job);
    for (size_t r = 0; r + 1 < windowHeight; ++r) {
        const uint8_t *row = input.Row(r);
        for (size_t i = 0; i < rowBytes; ++i) columns[i] += row[i];
    }
    for (size_t y = halfHeight; y + halfHeight < height; ++y) {
        // The columns hold rows y - halfHeight .. y + halfHeight - 1: add the last row
        // of this window, and after the row is done take its first row away.
        const uint8_t *entering = input.Row(y + halfHeight);
        for (size_t i = 0; i < rowBytes; ++i) columns[i] += entering[i];
        input.SaveBeforeWriting(y);
        uint8_t *out = job.image + y * rowBytes;
        for (size_t c = 0; c < lanes; ++c) {
            Sum sum = 0;
            for (size_t x = 0; x < windowWidth; ++x) sum += columns[x * lanes + c];
            for (size_t x = halfWidth;; ++x) {
                out[x * lanes + c] = divider.Mean(sum);
                if (x + halfWidth + 1 >= width) break;
                sum += columns[(x + halfWidth + 1) * lanes + c];
                sum -= columns[(x - halfWidth) * lanes + c];
            }
        }
        const uint8_t *leaving = input.Row(y - halfHeight);
        for (size_t i = 0; i < rowBytes; ++i) columns[i] -= leaving[i];
    }
}

#if VELMORA_X86_KERNELS
// The vector scan: column sums and their running sums along the row in 32 bits
// (wrapping; a window sum, a difference of two running sums, is below 2^24 and so
// comes out exact), quotients from the row kernels.
void VectorBoxSumScan(const WindowJob &job, MeanBoxRows kernels) {
    const size_t lanes = job.lanes;
    const size_t rowBytes = static_cast<size_t>(job.width) * lanes;
    const size_t windowHeight = static_cast<size_t>(job.windowHeight);
    const size_t halfHeight = windowHeight / 2;
    const size_t halfWidth = static_cast<size_t>(job.windowWidth / 2);
    const uint32_t count =
        static_cast<uint32_t>(job.windowWidth) * static_cast<uint32_t>(job.windowHeight);
    const auto columns = std::make_unique<uint32_t[]>(rowBytes);
    const auto prefix = std::make_unique<uint32_t[]>(rowBytes + lanes);
    // Rows of pixels whose outputs fill a vector take their window sums from the
    // column sums directly, without running sums.
    const bool fromColumns = lanes == 4 && rowBytes - 2 * halfWidth * lanes >= kernels.vectorBytes;
    uint32_t *running = fromColumns ? nullptr : prefix.get();
    InputRows input(job);
    for (size_t r = 0; r + 1 < windowHeight; ++r)
        kernels.accumulate(columns.get(), running, input.Row(r), nullptr, rowBytes, lanes);
    for (size_t y = halfHeight; y + halfHeight < static_cast<size_t>(job.height); ++y) {
        // As in BoxSumScan, with the row that leaves taken away one row later.
        const uint8_t *leaving = y > halfHeight ? input.Row(y - halfHeight - 1) : nullptr;
        kernels.accumulate(columns.get(), running, input.Row(y + halfHeight), leaving, rowBytes,
                           lanes);
        input.SaveBeforeWriting(y);
        uint8_t *out = job.image + y * rowBytes;
        if (fromColumns)
            kernels.windowMeans(columns.get(), halfWidth, rowBytes, count, out);
        else
            kernels.quotients(prefix.get(), lanes, halfWidth, rowBytes, count, out);
    }
}

#endif

}  // namespace

bool MeanScanBoxSums(const WindowJob &job) {
    // 255 * count below 2^32 keeps every column and window sum in 32 bits.
    const uint64_t count = uint64_t(job.windowWidth) * uint64_t(job.windowHeight);
    if (count <= UINT32_MAX / 255)
        BoxSumScan<uint32_t>(job);
    else
        BoxSumScan<uint64_t>(job);
    return true;
}

#if VELMORA_X86_KERNELS
bool MeanScanSse2(const WindowJob &job) {
    const uint64_t count = uint64_t(job.windowWidth) * uint64_t(job.windowHeight);
    if (count > kMaxVectorMeanCount) return MeanScanBoxSums(job);
    VectorBoxSumScan(job, MeanBoxRowsSse2());
    return true;
}

bool MeanScanAvx2(const WindowJob &job) {
    const uint64_t count = uint64_t(job.windowWidth) * uint64_t(job.windowHeight);
    if (count > kMaxVectorMeanCount) return MeanScanBoxSums(job);
    VectorBoxSumScan(job, MeanBoxRowsAvx2());
    return true;
}
#endif

}  // namespace velmora
