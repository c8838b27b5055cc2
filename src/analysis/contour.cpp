// TraceContour: follows the outer border of the region whose alpha byte equals a key,
// stepping through the eight neighbours, until the trace returns to its start point.
// Positions outside the image carry the caller's outside label.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "analysis/contour_kernels.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

constexpr int32_t kDirections = 8;
// Direction d moves by (kStepX[d], kStepY[d]); d + 1 turns counter-clockwise with row 0
// drawn at the top: lower right, right, upper right, above, upper left, left, lower
// left, below.
constexpr int32_t kStepX[kDirections] = {+1, +1, +1, 0, -1, -1, -1, 0};
constexpr int32_t kStepY[kDirections] = {+1, 0, -1, -1, -1, 0, +1, +1};
constexpr int32_t kAutomaticStartDirection = 5;  // left
// After a step in direction d the search resumes two steps clockwise of it.
constexpr int32_t kTurnBack = 6;

// Positions are int64 so that a step from a start at the edge of the int32 range is
// seen as leaving it instead of wrapping.
struct Position {
    int64_t x;
    int64_t y;
    bool operator==(const Position &) const = default;
};

class LabelPlane {
public:
    LabelPlane(const uint8_t *pixels, int32_t width, int32_t height, uint8_t key, uint8_t outside)
        : pixels_(pixels), width_(width), height_(height), key_(key), outside_(outside) {}

    bool Matches(Position p) const { return Label(p) == key_; }

    // Alpha byte inside the image, the outside label everywhere else.
    uint8_t Label(Position p) const {
        if (p.x < 0 || p.x >= width_ || p.y < 0 || p.y >= height_) return outside_;
        const size_t index =
            static_cast<size_t>(p.y) * static_cast<size_t>(width_) + static_cast<size_t>(p.x);
        return pixels_[index * kBytesPerPixel + kAlpha];
    }

    // The mean row of the key pixels counted from the last row, rounded down. The sums
    // are 64-bit: in 32 bits they wrap on ordinary image sizes and then name a wrong
    // row, or one outside the image.
    int64_t MeanKeyRowFromBottom(KeyRowsKernel countKeys) const {
        const KeyRowTotals totals =
            countKeys(pixels_, static_cast<size_t>(width_), static_cast<size_t>(height_), key_);
        return totals.keys == 0 ? 0 : static_cast<int64_t>(totals.rowSum / totals.keys);
    }

    // First key pixel of a row, or -1 (also for a row outside the image).
    int64_t FirstKeyInRow(int64_t y) const {
        if (y < 0 || y >= height_) return -1;
        const uint8_t *alpha = Row(y) + kAlpha;
        for (int64_t x = 0; x < width_; ++x, alpha += kBytesPerPixel)
            if (*alpha == key_) return x;
        return -1;
    }

    int64_t Height() const { return height_; }

private:
    const uint8_t *Row(int64_t y) const {
        return pixels_ + static_cast<size_t>(y) * static_cast<size_t>(width_) * kBytesPerPixel;
    }

    const uint8_t *pixels_;
    int64_t width_;
    int64_t height_;
    uint8_t key_;
    uint8_t outside_;
};

bool FitsContourPoint(Position p) {
    constexpr int64_t low = std::numeric_limits<int32_t>::min();
    constexpr int64_t high = std::numeric_limits<int32_t>::max();
    return p.x >= low && p.x <= high && p.y >= low && p.y <= high;
}

void Store(ContourPoint *point, Position p) {
    point->x = static_cast<int32_t>(p.x);
    point->y = static_cast<int32_t>(p.y);
}

// Follows the border from start, writing one point per step; 1 when the trace closes
// at the start, 0 for an isolated point or a full array.
Result Follow(const LabelPlane &labels, Position start, int32_t direction, ContourPoint *points,
              uint64_t *count) {
    const uint64_t capacity = *count;
    uint64_t written = 0;
    Position current = start;
    for (;;) {
        Position next{};
        int32_t turn = 0;
        for (; turn < kDirections; ++turn) {
            const int32_t d = (direction + turn) % kDirections;
            next = {current.x + kStepX[d], current.y + kStepY[d]};
            if (labels.Matches(next)) {
                direction = d;
                break;
            }
        }
        if (turn == kDirections) return 0;
        if (written == capacity) return 0;
        // A point that an int32 record cannot hold ends the trace instead of wrapping.
        if (!FitsContourPoint(next)) return 0;
        Store(&points[written++], next);
        direction = (direction + kTurnBack) % kDirections;
        if (next == start) {
            *count = written;
            return 1;
        }
        current = next;
    }
}

const KernelTable<KeyRowsKernel> kKeyCounts = {
    .plain = CountKeyRowsPlain,
    .avx2 = VELMORA_AVX2_KERNEL(CountKeyRowsAvx2),
};

}  // namespace

uint64_t CountKeyAlphaPlain(const uint8_t *row, size_t width, uint8_t key) {
    const uint8_t *alpha = row + kAlpha;
    uint64_t inRow = 0;
    for (size_t x = 0; x < width; ++x, alpha += kBytesPerPixel) inRow += *alpha == key ? 1 : 0;
    return inRow;
}

KeyRowTotals CountKeyRowsPlain(const uint8_t *pixels, size_t width, size_t height, uint8_t key) {
    KeyRowTotals totals;
    for (size_t y = 0; y < height; ++y) {
        const uint64_t inRow = CountKeyAlphaPlain(pixels + y * width * kBytesPerPixel, width, key);
        totals.rowSum += inRow * (height - 1 - y);
        totals.keys += inRow;
    }
    return totals;
}

}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result TraceContour(const Image32 *pixels, int32_t width, int32_t height,
                                           int32_t key, int32_t outsideValue, ContourPoint *points,
                                           uint64_t *count, int32_t startDirection,
                                           const ContourPoint *start) {
    return Guarded([&]() -> Result {
        if (width < 1 || height < 1 || points == nullptr) return 0;
        // A null image or count, or a given start direction outside 0..7, is refused
        // before anything is read or written.
        if (pixels == nullptr || count == nullptr) return 0;
        if (start != nullptr && (startDirection < 0 || startDirection >= kDirections)) return 0;

        const LabelPlane labels(pixels, width, height, LowByte(key), LowByte(outsideValue));
        if (start != nullptr)
            return Follow(labels, {start->x, start->y}, startDirection, points, count);

        // Automatic start: the first key pixel of the mean key row (rounded up when
        // counted from row 0), or (0, 0) when that row has none; the trace goes left.
        const int64_t startRow =
            labels.Height() - labels.MeanKeyRowFromBottom(SelectKernel(kKeyCounts)) - 1;
        Position origin{0, 0};
        const int64_t column = labels.FirstKeyInRow(startRow);
        if (column >= 0) {
            if (*count == 0) return 0;
            origin = {column, startRow};
            Store(&points[0], origin);
        }
        return Follow(labels, origin, kAutomaticStartDirection, points, count);
    });
}
