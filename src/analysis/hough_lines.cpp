// DetectHoughLines: straight lines in a plane of edge flags by a Hough transform over
// the angle theta and the signed distance rho = y cos(theta) - x sin(theta). After the
// vote, lines are taken one at a time: the strongest cell, the vote-weighted mean of the
// cells around it, then a band of bin rows is wiped and the line's pixels are erased to
// -1 and give their votes back, so that the next search finds a different line.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "analysis/hough_kernels.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/tharnic_imports.h"

namespace velmora {
namespace {

constexpr int32_t kDefaultAngleCount = 90;    // 91 samples, 0 .. pi/2 in steps of 1 degree
constexpr double kDefaultAngleEndOfPi = 0.5;  // default angle end = pi * 0.5
constexpr double kMinVotesFraction = 0.01;    // window cells below 1% of the peak stay out
constexpr double kSteepSine = 0.707;          // |sin| above this: erase row by row
constexpr int64_t kBandHalfWindows = 3;       // wiped band: 3 half windows either side
constexpr int32_t kErased = -1;

// The resolved transform: n + 1 angle samples and R + 1 rho bin rows. Counts are
// int64 so that a default range over a huge plane cannot overflow them.
struct Transform {
    int64_t angleCount = 0;  // n
    double angleStart = 0.0;
    double angleStep = 0.0;
    int64_t binCount = 0;  // R
    double rhoMin = 0.0;
    double rhoMax = 0.0;
    double range = 0.0;
    double binsPerUnit = 0.0;
};

Transform ResolveTransform(int32_t width, int32_t height, double angleStart, double angleEnd,
                           int32_t angleCount, double rhoMin, double rhoMax, int32_t rhoBinCount) {
    Transform t;
    if (angleCount == 0) {
        angleCount = kDefaultAngleCount;
        angleStart = 0.0;
        angleEnd = TharnicPi * kDefaultAngleEndOfPi;
    }
    t.angleCount = angleCount;
    t.angleStart = angleStart;
    t.angleStep = (angleEnd - angleStart) / static_cast<double>(angleCount);
    if (rhoBinCount < 1) {
        // The sum of squares is taken in 64 bits: in 32 bits it overflows from a side
        // of 46341 on, which would leave the range undefined.
        const int64_t squares = int64_t{width} * width + int64_t{height} * height;
        const double diagonal = std::sqrt(static_cast<double>(squares));
        t.rhoMin = -diagonal;
        t.rhoMax = diagonal;
        t.binCount = static_cast<int64_t>(t.rhoMax - t.rhoMin);
    } else {
        t.rhoMin = rhoMin;
        t.rhoMax = rhoMax;
        t.binCount = rhoBinCount;
    }
    t.range = t.rhoMax - t.rhoMin;
    t.binsPerUnit = static_cast<double>(t.binCount) / t.range;
    return t;
}

// (floor(tolerance / binsPerUnit + 0.5) + 1) / 2, at least 1. A window wider than the
// accumulator covers every bin row, so the half is capped at R + 1 (huge or infinite
// tolerances); a NaN width gives the minimum.
int64_t HalfWindow(double tolerance, const Transform &t) {
    const double width = std::floor(tolerance / t.binsPerUnit + 0.5);
    if (!(width >= 1.0)) return 1;
    if (width >= 2.0 * static_cast<double>(t.binCount + 1)) return t.binCount + 1;
    return std::max<int64_t>(1, (static_cast<int64_t>(width) + 1) / 2);
}

}  // namespace

// ExactBin's arithmetic, one angle at a time.
void VoteAnglePortable(const AngleVote &angle, const int32_t *xs, const int32_t *ys, size_t count,
                       int32_t *row) {
    for (size_t i = 0; i < count; ++i) {
        const double rho =
            static_cast<double>(ys[i]) * angle.cosine - static_cast<double>(xs[i]) * angle.sine;
        const int64_t bin = ExactBin(rho, angle);
        if (bin >= 0) ++row[static_cast<size_t>(bin) * angle.stride];
    }
}

void TakeBackPlain(const TakeBackPlan &plan, double x, double y) {
    for (size_t k = 0; k < plan.angles; ++k) {
        const double rho = y * plan.cosine[k] - x * plan.sine[k];
        if (!(plan.rhoMin <= rho && rho <= plan.rhoMax)) continue;
        const double bin = (rho - plan.rhoMin) * plan.binsPerUnit + 0.5;
        // NaN from infinite or degenerate ranges names no bin.
        if (!(bin >= 0.0 && bin < plan.binLimit)) continue;
        int32_t &cell = plan.cells[static_cast<size_t>(bin) * plan.angles + k];
        if (cell > 0) --cell;
    }
}

void TakeBackAnglePortable(const TakeBackAngle &angle, const int32_t *xs, const int32_t *ys,
                           size_t count, int32_t *column) {
    for (size_t i = 0; i < count; ++i) {
        const double rho =
            static_cast<double>(ys[i]) * angle.cosine - static_cast<double>(xs[i]) * angle.sine;
        if (!(angle.rhoMin <= rho && rho <= angle.rhoMax)) continue;
        const double bin = (rho - angle.rhoMin) * angle.binsPerUnit + 0.5;
        if (!(bin >= 0.0 && bin < angle.binLimit)) continue;
        int32_t &cell = column[static_cast<size_t>(bin)];
        if (cell > 0) --cell;
    }
}

// The scan of the peak: keep the first cell strictly above the best so far, which
// starts at 0 votes, so ties go to the first cell in memory order.
size_t FirstLargestCellPlain(const int32_t *cells, size_t count) {
    int32_t best = 0;
    size_t found = count;
    for (size_t c = 0; c < count; ++c)
        if (cells[c] > best) {
            best = cells[c];
            found = c;
        }
    return found;
}

// Two passes without a branch per cell: the largest count, then where it first
// occurs. That is the first cell strictly above every cell before it.
size_t FirstLargestCellPortable(const int32_t *cells, size_t count) {
    int32_t largest = 0;
    for (size_t c = 0; c < count; ++c) largest = std::max(largest, cells[c]);
    if (largest == 0) return count;
    return static_cast<size_t>(std::find(cells, cells + count, largest) - cells);
}

namespace {

const KernelTable<PeakScanKernel> kPeakScans = {
    .plain = FirstLargestCellPlain,
    .portable = FirstLargestCellPortable,
    .avx2 = VELMORA_AVX2_KERNEL(FirstLargestCellAvx2),
};

const KernelTable<TakeBackAngleKernel> kTakeBackAngles = {
    .plain = TakeBackAnglePortable,
    .sse2 = VELMORA_SSE2_KERNEL(TakeBackAngleSse2),
    .avx2 = VELMORA_AVX2_KERNEL(TakeBackAngleAvx2),
};

const KernelTable<VoteAngleKernel> kVoteAngles = {
    .plain = VoteAnglePortable,
    .portable = VoteAnglePortable,
    .sse2 = VELMORA_SSE2_KERNEL(VoteAngleSse2),
    .avx2 = VELMORA_AVX2_KERNEL(VoteAngleAvx2),
};

// Edge pixels collected per band for the angle-at-a-time vote: 64 KiB of coordinates.
constexpr size_t kVoteBatch = 8192;
constexpr size_t kScanBlock = 16;
// Erased pixels held back before they give back their votes angle by angle.
constexpr size_t kTakeBackBatch = 4096;

struct Peak {
    size_t bin = 0;
    size_t angle = 0;
    int32_t votes = 0;
};

class HoughSpace {
public:
    HoughSpace(const Transform &t, int32_t *edges, int32_t width, int32_t height)
        : t_(t),
          edges_(edges),
          width_(static_cast<size_t>(width)),
          height_(static_cast<size_t>(height)),
          angles_(static_cast<size_t>(t.angleCount) + 1),
          binRows_(static_cast<size_t>(t.binCount) + 1),
          theta_(angles_),
          sine_(angles_),
          cosine_(angles_),
          rho_(binRows_),
          cellCount_(binRows_ * angles_),
          cells_(cellCount_ + angles_, 0) {
        // The plain path keeps the accumulator in bin rows, the fast paths in angle
        // columns: bins 0 .. R of angle k, then a discard cell, from k * (R + 2) on.
        static constexpr KernelTable<void (HoughSpace::*)()> kVotes = {
            .plain = &HoughSpace::VoteByRows,
            .portable = &HoughSpace::VoteByAngles,
        };
        vote_ = SelectKernel(kVotes);
        columns_ = vote_ == &HoughSpace::VoteByAngles;
        binStride_ = columns_ ? 1 : angles_;
        angleStride_ = columns_ ? binRows_ + 1 : 1;
        // Repeated additions, not start + k * step: the tables carry the same rounding.
        double theta = t.angleStart;
        for (size_t k = 0; k < angles_; ++k, theta += t.angleStep) {
            theta_[k] = theta;
            sine_[k] = std::sin(theta);
            cosine_[k] = std::cos(theta);
        }
        const double rhoStep = t.range / static_cast<double>(t.binCount);
        double rho = t.rhoMin;
        for (size_t b = 0; b < binRows_; ++b, rho += rhoStep) rho_[b] = rho;
        takeBackPlan_ = {sine_.data(),
                         cosine_.data(),
                         angles_,
                         t.rhoMin,
                         t.rhoMax,
                         t.binsPerUnit,
                         static_cast<double>(t.binCount) + 1.0,
                         cells_.data()};
        if (columns_) {
            takeBackAngle_ = SelectKernel(kTakeBackAngles);
            takeBackAngles_.resize(angles_);
            for (size_t k = 0; k < angles_; ++k)
                takeBackAngles_[k] = {cosine_[k],    sine_[k],
                                      t.rhoMin,      t.rhoMax,
                                      t.binsPerUnit, static_cast<double>(t.binCount) + 1.0};
            takeBackXs_.resize(kTakeBackBatch);
            takeBackYs_.resize(kTakeBackBatch);
        }
    }

    // The plain path votes pixel by pixel in row-major order, every angle of a pixel
    // before the next pixel; the fast paths vote angle by angle, which gives the same
    // counts.
    void Vote() { (this->*vote_)(); }

    // First cell strictly above the best so far, bins outer and angles inner: ties go
    // to the lowest bin, then the lowest angle index. Cells are never negative, so
    // with no vote left the peak stays cell (0, 0) with 0 votes.
    Peak FindPeak() const {
        Peak peak;
        if (columns_) return FindPeakInColumns();
        const size_t first = SelectKernel(kPeakScans)(cells_.data(), cellCount_);
        if (first == cellCount_) return peak;
        peak.votes = cells_[first];
        peak.bin = first / angles_;
        peak.angle = first % angles_;
        return peak;
    }

    void WriteWeightedMean(const Peak &peak, int64_t half, HoughLine *line) const {
        const auto minVotes =
            static_cast<int64_t>(static_cast<double>(peak.votes) * kMinVotesFraction);
        int64_t cellCount = 0;
        int64_t voteSum = 0;
        double rhoSum = 0.0;
        double thetaSum = 0.0;
        const BinSpan span = Span(peak.bin, half);
        for (size_t b = span.first; b <= span.last; ++b) {
            const size_t firstAngle = peak.angle == 0 ? 0 : peak.angle - 1;
            const size_t lastAngle = std::min(peak.angle + 1, angles_ - 1);
            for (size_t k = firstAngle; k <= lastAngle; ++k) {
                const int32_t votes = Cell(b, k);
                if (votes < minVotes) continue;
                ++cellCount;
                voteSum += votes;
                rhoSum += static_cast<double>(votes) * rho_[b];
                thetaSum += static_cast<double>(votes) * theta_[k];
            }
        }
        line->theta = thetaSum / static_cast<double>(voteSum);
        line->rho = rhoSum / static_cast<double>(voteSum);
        line->votes = static_cast<int32_t>(voteSum / cellCount);
    }

    // Wipes whole bin rows (every angle) of the band, then erases the pixels of the
    // peak's angle at every bin distance of the band.
    void RemoveLine(const Peak &peak, int64_t half) {
        const BinSpan band = Span(peak.bin, kBandHalfWindows * half);
        if (columns_) {
            for (size_t k = 0; k < angles_; ++k) {
                int32_t *column = &cells_[k * angleStride_];
                std::fill(column + band.first, column + band.last + 1, 0);
            }
        } else {
            std::fill(cells_.begin() + static_cast<ptrdiff_t>(band.first * angles_),
                      cells_.begin() + static_cast<ptrdiff_t>((band.last + 1) * angles_), 0);
        }
        for (size_t b = band.first; b <= band.last; ++b) ErasePixelsOnLine(peak.angle, rho_[b]);
        TakeBackHeldPixels();
    }

private:
    struct BinSpan {
        size_t first;
        size_t last;
    };

    int32_t Cell(size_t bin, size_t angle) const {
        return cells_[bin * binStride_ + angle * angleStride_];
    }

    // The cells in columns: the largest count is the first one in memory (the lowest
    // angle holding it, at its lowest bin); a later angle takes the peak only with
    // that count in a strictly lower bin. The discard cells hold 0 after the vote.
    Peak FindPeakInColumns() const {
        Peak peak;
        const size_t first = SelectKernel(kPeakScans)(cells_.data(), cells_.size());
        if (first == cells_.size()) return peak;
        peak.votes = cells_[first];
        peak.angle = first / angleStride_;
        peak.bin = first % angleStride_;
        for (size_t k = peak.angle + 1; k < angles_ && peak.bin > 0; ++k) {
            const int32_t *column = &cells_[k * angleStride_];
            const int32_t *hit = std::find(column, column + peak.bin, peak.votes);
            if (hit == column + peak.bin) continue;
            peak.bin = static_cast<size_t>(hit - column);
            peak.angle = k;
        }
        return peak;
    }

    // The bins center - reach .. center + reach that exist.
    BinSpan Span(size_t center, int64_t reach) const {
        const auto c = static_cast<int64_t>(center);
        const int64_t last = static_cast<int64_t>(binRows_) - 1;
        return {static_cast<size_t>(std::max<int64_t>(0, c - reach)),
                static_cast<size_t>(std::min(last, c + reach))};
    }

    AngleVote AngleAt(size_t k) const {
        return {cosine_[k],
                sine_[k],
                t_.rhoMin,
                t_.rhoMax,
                t_.range,
                static_cast<double>(t_.binCount),
                static_cast<double>(t_.binCount) / t_.range,
                angles_};
    }

    // y cos(theta_k) is the same for every pixel of a row, so it is taken once per row.
    void VoteByRows() {
        std::vector<double> rowCosine(angles_);
        std::vector<AngleVote> angles(angles_);
        for (size_t k = 0; k < angles_; ++k) angles[k] = AngleAt(k);
        for (size_t y = 0; y < height_; ++y) {
            const int32_t *row = edges_ + y * width_;
            const auto yd = static_cast<double>(y);
            for (size_t k = 0; k < angles_; ++k) rowCosine[k] = yd * cosine_[k];
            for (size_t x = 0; x < width_; ++x) {
                if (row[x] == 0) continue;
                const auto xd = static_cast<double>(x);
                for (size_t k = 0; k < angles_; ++k) {
                    const int64_t bin = ExactBin(rowCosine[k] - xd * sine_[k], angles[k]);
                    if (bin >= 0) ++cells_[static_cast<size_t>(bin) * angles_ + k];
                }
            }
        }
    }

    // The edge pixels of a band of rows vote at one angle after the other, each angle
    // into its column: the cells of one angle share cache lines.
    void VoteByAngles() {
        const VoteAngleKernel voteAngle = SelectKernel(kVoteAngles);
        std::vector<AngleVote> angles(angles_);
        for (size_t k = 0; k < angles_; ++k) {
            angles[k] = AngleAt(k);
            angles[k].stride = 1;
            angles[k].alwaysInRange =
                RhoAlwaysInRange(cosine_[k], sine_[k], static_cast<double>(width_ - 1),
                                 static_cast<double>(height_ - 1), t_.rhoMin, t_.rhoMax);
        }
        const size_t capacity = std::min(kVoteBatch, width_ * height_);
        std::vector<int32_t> xs(capacity);
        std::vector<int32_t> ys(capacity);
        size_t batch = 0;
        const auto flush = [&] {
            for (size_t k = 0; k < angles_; ++k)
                voteAngle(angles[k], xs.data(), ys.data(), batch, &cells_[k * angleStride_]);
            batch = 0;
        };
        const auto collect = [&](size_t x, size_t y) {
            xs[batch] = static_cast<int32_t>(x);
            ys[batch] = static_cast<int32_t>(y);
            if (++batch == capacity) flush();
        };
        for (size_t y = 0; y < height_; ++y) {
            const int32_t *row = edges_ + y * width_;
            size_t x = 0;
            // Edge maps are mostly empty: runs of zeros are skipped a block at a time.
            for (; x + kScanBlock <= width_; x += kScanBlock) {
                int32_t any = 0;
                for (size_t j = 0; j < kScanBlock; ++j) any |= row[x + j];
                if (any == 0) continue;
                for (size_t j = 0; j < kScanBlock; ++j)
                    if (row[x + j] != 0) collect(x + j, y);
            }
            for (; x < width_; ++x)
                if (row[x] != 0) collect(x, y);
        }
        if (batch > 0) flush();
        // The discard cells go back to 0: the peak search scans the whole array.
        for (size_t k = 0; k < angles_; ++k) cells_[k * angleStride_ + binRows_] = 0;
    }

    // Coordinates arrive as floored doubles and are range-checked before conversion,
    // so far-off distances cannot overflow an integer.
    void ErasePixel(double column, double row) {
        if (!(column >= 0.0 && column <= static_cast<double>(width_ - 1))) return;
        if (!(row >= 0.0 && row <= static_cast<double>(height_ - 1))) return;
        const auto x = static_cast<size_t>(column);
        const auto y = static_cast<size_t>(row);
        int32_t &pixel = edges_[y * width_ + x];
        const int32_t previous = pixel;
        pixel = kErased;
        // Only a positive pixel still holds its votes: each gives them back once.
        if (previous <= 0) return;
        if (!columns_)
            return TakeBackPlain(takeBackPlan_, static_cast<double>(x), static_cast<double>(y));
        takeBackXs_[held_] = static_cast<int32_t>(x);
        takeBackYs_[held_] = static_cast<int32_t>(y);
        if (++held_ == kTakeBackBatch) TakeBackHeldPixels();
    }

    // The held pixels give back their votes angle by angle, each angle in its column.
    void TakeBackHeldPixels() {
        if (held_ == 0) return;
        for (size_t k = 0; k < angles_; ++k)
            takeBackAngle_(takeBackAngles_[k], takeBackXs_.data(), takeBackYs_.data(), held_,
                           &cells_[k * angleStride_]);
        held_ = 0;
    }

    // Two pixels per row for lines closer to vertical, two per column otherwise.
    void ErasePixelsOnLine(size_t angle, double rho) {
        const double s = sine_[angle];
        const double c = cosine_[angle];
        if (std::fabs(s) > kSteepSine) {
            for (size_t y = 0; y < height_; ++y) {
                const double x0 = std::floor((static_cast<double>(y) * c - rho) / s + 0.5);
                const auto row = static_cast<double>(y);
                ErasePixel(x0, row);
                ErasePixel(x0 + 1.0, row);
            }
        } else {
            for (size_t x = 0; x < width_; ++x) {
                const double y0 = std::floor((static_cast<double>(x) * s + rho) / c + 0.5);
                const auto column = static_cast<double>(x);
                ErasePixel(column, y0);
                ErasePixel(column, y0 + 1.0);
            }
        }
    }

    Transform t_;
    int32_t *edges_;
    size_t width_;
    size_t height_;
    size_t angles_;
    size_t binRows_;
    std::vector<double> theta_;
    std::vector<double> sine_;
    std::vector<double> cosine_;
    std::vector<double> rho_;
    size_t cellCount_;  // (R + 1)(n + 1)
    // Cell (b, k) at b * binStride_ + k * angleStride_, and (R + 1)(n + 1) more cells
    // where the vote kernels send the lanes that cast no vote: one more bin row, or
    // one more cell per column.
    std::vector<int32_t> cells_;
    void (HoughSpace::*vote_)() = nullptr;
    bool columns_ = false;
    size_t binStride_ = 0;    // cells from bin b to bin b + 1
    size_t angleStride_ = 0;  // cells from angle k to angle k + 1
    // The fast paths' erased pixels that still give back their votes.
    TakeBackAngleKernel takeBackAngle_ = nullptr;
    std::vector<TakeBackAngle> takeBackAngles_;
    std::vector<int32_t> takeBackXs_;
    std::vector<int32_t> takeBackYs_;
    size_t held_ = 0;
    TakeBackPlan takeBackPlan_;
};

// The accumulator and its tables must be addressable: (R + 1) x (n + 1) int32 cells.
bool FitsInMemory(const Transform &t) {
    size_t cells = 0;
    size_t bytes = 0;
    const auto angles = static_cast<size_t>(t.angleCount) + 1;
    const auto binRows = static_cast<size_t>(t.binCount) + 1;
    // One more bin row: the vote kernels' discard cells.
    return binRows < SIZE_MAX && CheckedBytes(binRows + 1, angles, &cells) &&
           CheckedBytes(cells, sizeof(int32_t), &bytes);
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result DetectHoughLines(
    IntPlane *edges, int32_t width, int32_t height, HoughLine *lines, int32_t *lineCount,
    double reserved, double rhoTolerance, double angleStart, double angleEnd, int32_t angleCount,
    double rhoMinimum, double rhoMaximum, int32_t rhoBinCount, int32_t voteThreshold) {
    return Guarded([&]() -> Result {
        if (edges == nullptr || lines == nullptr || lineCount == nullptr) return 0;
        const int32_t capacity = *lineCount;
        if (capacity < 1 || width < 2 || height < 2) return 0;
        if (reserved < 0 || rhoTolerance < 0 || angleStart < 0 || angleEnd < 0) return 0;
        if (angleCount < 0) return 0;
        // An empty caller range leaves every bin undefined: refuse it before writing.
        if (rhoBinCount >= 1 && rhoMaximum == rhoMinimum) return 0;

        // Every record cleared, its padding too, so that the caller sees no stale bytes.
        std::memset(lines, 0, static_cast<size_t>(capacity) * sizeof(HoughLine));
        const Transform transform = ResolveTransform(
            width, height, angleStart, angleEnd, angleCount, rhoMinimum, rhoMaximum, rhoBinCount);
        if (!FitsInMemory(transform)) return 0;
        HoughSpace space(transform, edges, width, height);
        space.Vote();

        const int64_t half = HalfWindow(rhoTolerance, transform);
        int32_t found = 0;
        while (found < capacity) {
            const Peak peak = space.FindPeak();
            // An empty accumulator ends the search even under a threshold of 0 or less.
            if (peak.votes < voteThreshold || peak.votes == 0) break;
            space.WriteWeightedMean(peak, half, &lines[found]);
            ++found;
            space.RemoveLine(peak, half);
        }
        *lineCount = found;
        return 1;
    });
}
