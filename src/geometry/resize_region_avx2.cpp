// AVX2 rows of ResizeBilinearRegion: eight destination pixels per step, planar (one
// vector of blue, one of green, one of red), so every lane of every product is a byte
// the plain kernel computes and the four weights cost four products per eight pixels.
// The column taps and weights are prepared once per strip of columns; the left and
// right samples of a source row, converted to planar floats, once per strip and kept
// in a ring of two rows while destination rows use them. Where the taps of eight
// columns lie within 8 or 16 source pixels (any enlargement, reductions down to about
// a half), they are picked out of one or two 32-byte loads with lane permutes instead
// of gathered. Every lane makes the plain kernel's float operations in the same order
// (the products of two weights are commutative), so the bytes are the same.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/numeric.h"
#include "frame/pixel.h"
#include "geometry/resize_region_kernels.h"

namespace velmora {
namespace {

// Columns per strip, a multiple of the group of eight: the column table (about 26 KiB)
// and two rows of planar samples (48 KiB) live on the stack.
constexpr int64_t kStripColumns = 1024;
constexpr int64_t kGroup = 8;
constexpr int64_t kStripGroups = kStripColumns / kGroup;
// Destinations up to this size are taken to stay in the cache between calls.
constexpr size_t kCachedDestinationBytes = size_t{8} << 20;

// How the taps of a group of eight columns are read from a source row.
enum class Window : uint8_t {
    kOne,     // all within 8 pixels from `start`: one load, permuted
    kTwo,     // all within 16 pixels: two loads, permuted and blended
    kGather,  // farther apart
};

// The columns of one strip, padded to whole groups by repeating the last column:
// byte offsets of the left and right taps, the horizontal fraction and one minus it,
// and per group the window its taps are read through, with the taps as pixel indices
// into the window.
struct ColumnStrip {
    alignas(32) int32_t left[kStripColumns];
    alignas(32) int32_t right[kStripColumns];
    alignas(32) int32_t leftInWindow[kStripColumns];
    alignas(32) int32_t rightInWindow[kStripColumns];
    alignas(32) float fx[kStripColumns];
    alignas(32) float oneMinusFx[kStripColumns];
    int32_t start[kStripGroups];  // byte offset of the window
    Window window[kStripGroups];
    bool wholeColumns;  // every fraction of the strip is 0
};

// The window of the group of columns [i, i + 8): the taps grow with the column, so
// they lie between the first left and the last right tap. A window is moved left
// where it would end past the row; it then still holds the taps, since the last
// right tap is in the row.
void PlanGroup(const RegionGeometry &g, int64_t i, ColumnStrip &strip) {
    const int64_t first = strip.left[i] / static_cast<int64_t>(kBytesPerPixel);
    const int64_t last = strip.right[i + kGroup - 1] / static_cast<int64_t>(kBytesPerPixel);
    const int64_t span = last - first + 1;
    const int64_t groupIndex = i / kGroup;
    int64_t window = 0;
    if (span <= 8 && g.sourceWidth >= 8)
        window = 8;
    else if (span <= 16 && g.sourceWidth >= 16)
        window = 16;
    if (window == 0) {
        strip.window[groupIndex] = Window::kGather;
        strip.start[groupIndex] = 0;
        return;
    }
    const int64_t start = std::min(first, g.sourceWidth - window);
    strip.window[groupIndex] = window == 8 ? Window::kOne : Window::kTwo;
    strip.start[groupIndex] = static_cast<int32_t>(start * kBytesPerPixel);
    for (int64_t k = i; k < i + kGroup; ++k) {
        strip.leftInWindow[k] =
            static_cast<int32_t>(strip.left[k] / static_cast<int64_t>(kBytesPerPixel) - start);
        strip.rightInWindow[k] =
            static_cast<int32_t>(strip.right[k] / static_cast<int64_t>(kBytesPerPixel) - start);
    }
}

void PrepareColumns(const RegionGeometry &g, int64_t first, int64_t begin, int64_t end,
                    ColumnStrip &strip) {
    const int64_t lastColumn = g.sourceWidth - 1;
    float px = static_cast<float>(first) * g.scaleX;
    for (int64_t x = first; x < begin; ++x) px += g.scaleX;
    strip.wholeColumns = true;
    const int64_t count = end - begin;
    for (int64_t x = begin; x < end; ++x, px += g.scaleX) {
        const int64_t ix = static_cast<int64_t>(px);
        const float fracX = px - static_cast<float>(ix);
        const auto i = static_cast<size_t>(x - begin);
        strip.left[i] = static_cast<int32_t>(std::min(ix, lastColumn) * kBytesPerPixel);
        strip.right[i] = static_cast<int32_t>(std::min(ix + 1, lastColumn) * kBytesPerPixel);
        strip.fx[i] = fracX;
        strip.oneMinusFx[i] = 1.0f - fracX;
        strip.wholeColumns = strip.wholeColumns && fracX == 0.0f;
    }
    const int64_t padded = (count + kGroup - 1) / kGroup * kGroup;
    for (int64_t i = count; i < padded; ++i) {
        strip.left[i] = strip.left[count - 1];
        strip.right[i] = strip.right[count - 1];
        strip.fx[i] = strip.fx[count - 1];
        strip.oneMinusFx[i] = strip.oneMinusFx[count - 1];
    }
    for (int64_t i = 0; i < padded; i += kGroup) PlanGroup(g, i, strip);
}

// The left and right taps of one source row for every column of the strip, planar
// within each group of eight columns: blue, green, red of the left taps, then of the
// right ones. Group after group keeps the stores of a row and the loads of the next
// destination row sequential (planes a whole strip long would sit a multiple of 4 KiB
// apart, where the processor mistakes loads for stores to the same address).
enum Plane { kLeftBlue, kLeftGreen, kLeftRed, kRightBlue, kRightGreen, kRightRed, kPlanes };
struct RowSamples {
    alignas(32) float group[kStripGroups][kPlanes][kGroup];
};

inline __m256i Load(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }

// The eight pixels `words` split into blue, green and red floats.
inline void StorePlanar(__m256i words, float (*planes)[kGroup]) {
    const __m256i mask = _mm256_set1_epi32(0xFF);
    _mm256_store_ps(planes[0], _mm256_cvtepi32_ps(_mm256_and_si256(words, mask)));
    _mm256_store_ps(planes[1],
                    _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, 8), mask)));
    _mm256_store_ps(planes[2],
                    _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, 16), mask)));
}

// Pixels of a 16-pixel window (`low` its first 8, `high` the next) at the indices.
inline __m256i PickFromTwo(__m256i low, __m256i high, __m256i index) {
    const __m256 fromHigh = _mm256_castsi256_ps(_mm256_slli_epi32(index, 28));
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(low, index)),
                         _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(high, index)), fromHigh));
}

// The samples of `row`; the same windows of `next` (the following source row, which
// the destination rows take next, or null) are fetched into the cache meanwhile.
void ConvertRowSamples(const uint8_t *row, const uint8_t *next, const ColumnStrip &strip,
                       int64_t count, RowSamples &samples) {
    for (int64_t i = 0; i < count; i += kGroup) {
        const auto c = static_cast<size_t>(i);
        const int64_t groupIndex = i / kGroup;
        __m256i left, right;
        const uint8_t *window = row + strip.start[groupIndex];
        if (next != nullptr && strip.window[groupIndex] != Window::kGather) {
            const char *ahead = reinterpret_cast<const char *>(next + strip.start[groupIndex]);
            _mm_prefetch(ahead, _MM_HINT_T0);
            _mm_prefetch(ahead + 8 * kBytesPerPixel, _MM_HINT_T0);
        }
        switch (strip.window[groupIndex]) {
            case Window::kOne: {
                const __m256i pixels = Load(window);
                left = _mm256_permutevar8x32_epi32(pixels, Load(strip.leftInWindow + c));
                right = _mm256_permutevar8x32_epi32(pixels, Load(strip.rightInWindow + c));
                break;
            }
            case Window::kTwo: {
                const __m256i low = Load(window);
                const __m256i high = Load(window + 8 * kBytesPerPixel);
                left = PickFromTwo(low, high, Load(strip.leftInWindow + c));
                right = PickFromTwo(low, high, Load(strip.rightInWindow + c));
                break;
            }
            default:
                left = _mm256_i32gather_epi32(reinterpret_cast<const int *>(row),
                                              Load(strip.left + c), 1);
                right = _mm256_i32gather_epi32(reinterpret_cast<const int *>(row),
                                               Load(strip.right + c), 1);
                break;
        }
        StorePlanar(left, samples.group[groupIndex] + kLeftBlue);
        StorePlanar(right, samples.group[groupIndex] + kRightBlue);
    }
}

// Two source rows of samples, each tagged with its row.
struct SampleCache {
    RowSamples rows[2];
    int64_t row[2] = {-1, -1};

    const RowSamples &For(const RegionGeometry &g, int64_t sourceRow, const ColumnStrip &strip,
                          int64_t count, const RowSamples *keep) {
        for (int k = 0; k < 2; ++k)
            if (row[k] == sourceRow) return rows[k];
        const int slot = keep == &rows[0] ? 1 : (keep == &rows[1] ? 0 : (row[0] < row[1] ? 0 : 1));
        const size_t sourceRowBytes = static_cast<size_t>(g.sourceWidth) * kBytesPerPixel;
        const uint8_t *rowStart = g.source + static_cast<size_t>(sourceRow) * sourceRowBytes;
        ConvertRowSamples(rowStart,
                          sourceRow + 1 < g.sourceHeight ? rowStart + sourceRowBytes : nullptr,
                          strip, count, rows[slot]);
        row[slot] = sourceRow;
        return rows[slot];
    }
};

// Alpha of the destination pixels the interpolation writes: kept, or 0 where the
// destination is known to start zero (it would have kept that 0).
inline __m256i KeptAlpha(const RegionGeometry &g) {
    return _mm256_set1_epi32(g.alphaCleared ? 0 : static_cast<int32_t>(kAlphaWordMask));
}

// A row whose fractions are all 0 (a scale of a whole number, or positions that land
// on source pixels): each weight is then 1 or 0, the products with 0 are +0 and adding
// them leaves a value unchanged, so the plain sum is the upper-left sample itself,
// exactly, and its truncated low byte is that byte. The row copies blue, green and
// red of the upper-left samples, eight pixels a step through the group's window, and
// keeps alpha. The same windows of `next` (the source row of the next destination row,
// or null) are fetched into the cache meanwhile.
void CopyWholeRow(const RegionGeometry &g, const uint8_t *upper, const uint8_t *next,
                  const ColumnStrip &strip, int64_t count, uint8_t *out) {
    const __m256i alpha = KeptAlpha(g);
    const uint32_t alphaWord = g.alphaCleared ? 0 : kAlphaWordMask;
    int64_t i = 0;
    for (; i + 8 <= count; i += 8, out += 8 * kBytesPerPixel) {
        const int64_t groupIndex = i / kGroup;
        const uint8_t *window = upper + strip.start[groupIndex];
        if (next != nullptr && strip.window[groupIndex] != Window::kGather) {
            const char *ahead = reinterpret_cast<const char *>(next + strip.start[groupIndex]);
            _mm_prefetch(ahead, _MM_HINT_T0);
            _mm_prefetch(ahead + 8 * kBytesPerPixel, _MM_HINT_T0);
        }
        __m256i samples;
        switch (strip.window[groupIndex]) {
            case Window::kOne:
                samples = _mm256_permutevar8x32_epi32(Load(window), Load(strip.leftInWindow + i));
                break;
            case Window::kTwo:
                samples = PickFromTwo(Load(window), Load(window + 8 * kBytesPerPixel),
                                      Load(strip.leftInWindow + i));
                break;
            default:
                samples = _mm256_i32gather_epi32(reinterpret_cast<const int *>(upper),
                                                 Load(strip.left + i), 1);
                break;
        }
        const __m256i old = Load(out);
        const __m256i colour = _mm256_set1_epi32(static_cast<int32_t>(kColorWordMask));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(out),
            _mm256_or_si256(_mm256_and_si256(samples, colour), _mm256_and_si256(old, alpha)));
    }
    for (; i < count; ++i, out += kBytesPerPixel)
        StoreWord(out,
                  (LoadWord(upper + strip.left[i]) & kColorWordMask) | (LoadWord(out) & alphaWord));
}

// The row's pixels, eight at a time. kOnUpperRow: the row's fraction is 0. Its lower
// weights (1 - fx) * 0 and 0 * fx are then +0, the lower products +0, and adding +0
// to a sum of non-negative products leaves it unchanged; its upper weights 1 * (1 - fx)
// and 1 * fx are the column weights themselves. So the sum is exactly
// upper-left * (1 - fx) + upper-right * fx, and the lower row is not read.
// kAlphaCleared: the destination starts zero (g.alphaCleared), so the alpha bytes are
// written as 0 and the destination is not read: its stores wait for no load.
template <bool kOnUpperRow, bool kAlphaCleared>
void InterpolateGroups(const RegionGeometry &g, float fracY, const ColumnStrip &strip,
                       int64_t count, const RowSamples &upper, const RowSamples &lower,
                       uint8_t *out) {
    const float oneMinusFracY = 1.0f - fracY;
    const __m256 fy = _mm256_set1_ps(fracY);
    const __m256 oneMinusFy = _mm256_set1_ps(oneMinusFracY);
    const __m256i alpha = KeptAlpha(g);
    // The eight destination words of the columns [c, c + 8), alpha from `old`.
    const auto group = [&](size_t c, __m256i old) {
        const __m256 fx = _mm256_load_ps(strip.fx + c);
        const __m256 oneMinusFx = _mm256_load_ps(strip.oneMinusFx + c);
        const __m256 weightUpperLeft = _mm256_mul_ps(oneMinusFy, oneMinusFx);
        const __m256 weightUpperRight = _mm256_mul_ps(oneMinusFy, fx);
        const __m256 weightLowerLeft = _mm256_mul_ps(oneMinusFx, fy);
        const __m256 weightLowerRight = _mm256_mul_ps(fy, fx);
        const float(*up)[kGroup] = upper.group[c / kGroup];
        const float(*low)[kGroup] = lower.group[c / kGroup];
        __m256i truncated[3];
        for (int k = 0; k < 3; ++k) {
            if constexpr (kOnUpperRow) {
                truncated[k] = _mm256_cvttps_epi32(
                    _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(up[kLeftBlue + k]), oneMinusFx),
                                  _mm256_mul_ps(_mm256_load_ps(up[kRightBlue + k]), fx)));
                continue;
            }
            // Added in the order lower-left, upper-left, upper-right, lower-right.
            __m256 sum = _mm256_mul_ps(_mm256_load_ps(low[kLeftBlue + k]), weightLowerLeft);
            sum = _mm256_add_ps(sum,
                                _mm256_mul_ps(_mm256_load_ps(up[kLeftBlue + k]), weightUpperLeft));
            sum = _mm256_add_ps(
                sum, _mm256_mul_ps(_mm256_load_ps(up[kRightBlue + k]), weightUpperRight));
            sum = _mm256_add_ps(
                sum, _mm256_mul_ps(_mm256_load_ps(low[kRightBlue + k]), weightLowerRight));
            truncated[k] = _mm256_cvttps_epi32(sum);
        }
        // Each weight lies in [0, 1] and they add up to 1 within rounding, so a sum is
        // at least 0 and below 256: its int32 truncation is the int64 one and is its
        // own low byte, and the three bytes combine without carries.
        const __m256i colour =
            _mm256_or_si256(_mm256_or_si256(truncated[0], _mm256_slli_epi32(truncated[1], 8)),
                            _mm256_slli_epi32(truncated[2], 16));
        if constexpr (kAlphaCleared) return colour;
        return _mm256_or_si256(colour, _mm256_and_si256(old, alpha));
    };
    const size_t rowBytes = static_cast<size_t>(g.width) * kBytesPerPixel;
    const bool fetchNextRow = rowBytes * static_cast<size_t>(g.height) > kCachedDestinationBytes;
    int64_t i = 0;
    for (; i + kGroup <= count; i += kGroup) {
        uint8_t *pixels = out + static_cast<size_t>(i) * kBytesPerPixel;
        // The alpha read back waits on memory where the destination is not in the
        // cache: the same pixels of the next row are fetched meanwhile, a line per
        // sixteen pixels, for destinations too large to stay cached (measured: a
        // little slower at 2.8 MB, up to 15 % faster from 18 MB).
        if (!kAlphaCleared && fetchNextRow && i % 16 == 0)
            _mm_prefetch(reinterpret_cast<const char *>(pixels + rowBytes), _MM_HINT_T0);
        const __m256i old = kAlphaCleared ? _mm256_setzero_si256() : Load(pixels);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels),
                            group(static_cast<size_t>(i), old));
    }
    if (i < count) {
        // The last columns of the strip, through a group-sized copy of their pixels.
        const size_t bytes = static_cast<size_t>(count - i) * kBytesPerPixel;
        uint8_t *pixels = out + static_cast<size_t>(i) * kBytesPerPixel;
        alignas(32) uint8_t staged[kGroup * kBytesPerPixel] = {};
        std::memcpy(staged, pixels, bytes);
        _mm256_store_si256(reinterpret_cast<__m256i *>(staged),
                           group(static_cast<size_t>(i), Load(staged)));
        std::memcpy(pixels, staged, bytes);
    }
}

template <bool kOnUpperRow>
void Interpolate(const RegionGeometry &g, float fracY, const ColumnStrip &strip, int64_t count,
                 const RowSamples &upper, const RowSamples &lower, uint8_t *out) {
    if (g.alphaCleared)
        InterpolateGroups<kOnUpperRow, true>(g, fracY, strip, count, upper, lower, out);
    else
        InterpolateGroups<kOnUpperRow, false>(g, fracY, strip, count, upper, lower, out);
}

void InterpolateRow(const RegionGeometry &g, int64_t y, float py, int64_t begin,
                    const ColumnStrip &strip, int64_t count, SampleCache &cache) {
    const int64_t lastRow = g.sourceHeight - 1;
    const int64_t iy = static_cast<int64_t>(py);
    const float fracY = py - static_cast<float>(iy);
    uint8_t *out = g.destination + (static_cast<size_t>(y) * static_cast<size_t>(g.width) +
                                    static_cast<size_t>(begin)) *
                                       kBytesPerPixel;
    if (fracY == 0.0f && strip.wholeColumns) {
        const size_t sourceRowBytes = static_cast<size_t>(g.sourceWidth) * kBytesPerPixel;
        // The next destination row's position, by the addition the row loop makes.
        const int64_t nextRow = std::min(static_cast<int64_t>(py + g.scaleY), lastRow);
        CopyWholeRow(g, g.source + static_cast<size_t>(std::min(iy, lastRow)) * sourceRowBytes,
                     g.source + static_cast<size_t>(nextRow) * sourceRowBytes, strip, count, out);
        return;
    }
    const RowSamples &upper = cache.For(g, std::min(iy, lastRow), strip, count, nullptr);
    if (fracY == 0.0f) {
        Interpolate<true>(g, fracY, strip, count, upper, upper, out);
        return;
    }
    const RowSamples &lower = cache.For(g, std::min(iy + 1, lastRow), strip, count, &upper);
    Interpolate<false>(g, fracY, strip, count, upper, lower, out);
}

}  // namespace

// A strip of columns at a time; the vertical position is restarted for every strip
// with the same additions, so each row sees the same value.
void InterpolateRegionRowsAvx2(const RegionGeometry &g, int64_t rowBegin, int64_t rowEnd,
                               int64_t begin, int64_t end) {
    ColumnStrip strip;
    SampleCache cache;
    for (int64_t first = begin; first < end; first += kStripColumns) {
        const int64_t count = std::min(kStripColumns, end - first);
        PrepareColumns(g, begin, first, first + count, strip);
        cache.row[0] = cache.row[1] = -1;
        float py = static_cast<float>(rowBegin) * g.scaleY;
        for (int64_t y = rowBegin; y < rowEnd; ++y, py += g.scaleY)
            InterpolateRow(g, y, py, first, strip, count, cache);
    }
}

}  // namespace velmora
