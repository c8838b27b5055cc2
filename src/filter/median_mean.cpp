// MedianFilter32, MeanFilter32, MedianFilterGray: odd-window filters that rewrite an
// image in place. Every window is cut from an untouched copy of the image with a
// region copy; only elements whose whole window lies inside the image change. On
// Image32 images each byte lane (alpha included) is filtered on its own.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "filter/window_scan.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

// Counts of a window's values: by upper nibble, and by value. All zero between
// uses, so one per call serves every window.
struct MedianHistogram {
    size_t coarse[16];
    size_t fine[256];
};

// The value at position count / 2 of the sorted values, that is the smallest value
// with more than count / 2 values at or below it: found in the coarse counts first,
// then in the fine counts of that nibble, so at most 32 bins are read. This gives
// the same byte as a partial selection sort at a cost linear in the count.
uint8_t LaneMedian(const uint8_t *values, size_t count, size_t stride,
                   MedianHistogram &histogram) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t v = values[i * stride];
        ++histogram.coarse[v >> 4];
        ++histogram.fine[v];
    }
    const size_t middle = count / 2;
    size_t atOrBelow = 0;
    size_t bucket = 0;
    while (atOrBelow + histogram.coarse[bucket] <= middle) atOrBelow += histogram.coarse[bucket++];
    size_t median = bucket * 16;
    while ((atOrBelow += histogram.fine[median]) <= middle) ++median;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t v = values[i * stride];
        histogram.coarse[v >> 4] = 0;
        histogram.fine[v] = 0;
    }
    return static_cast<uint8_t>(median);
}

// Windows of up to this many values take the selections below; larger ones the
// histogram, whose cost grows only linearly with the count.
constexpr size_t kSmallWindow = 15;

// The byte lanes of one window element, each in its own 16-bit field of a word:
// one lane of a Gray8 element, or the four of an Image32 pixel.
template <size_t lanes>
using LaneWord = std::conditional_t<lanes == 1, uint8_t, uint64_t>;

template <size_t lanes>
constexpr LaneWord<lanes> kFieldOnes = lanes == 1 ? 1 : 0x0001000100010001;

template <size_t lanes>
LaneWord<lanes> LoadLanes(const uint8_t *element) {
    LaneWord<lanes> word = 0;
    for (size_t c = 0; c < lanes; ++c) word |= LaneWord<lanes>{element[c]} << (16 * c);
    return word;
}

template <size_t lanes>
void StoreLanes(LaneWord<lanes> word, uint8_t *element) {
    for (size_t c = 0; c < lanes; ++c) element[c] = static_cast<uint8_t>(word >> (16 * c));
}

// Puts the smaller value of each lane into a and the larger into b, without a
// branch (compilers turn a plain min / max pair into branches here, which random
// pixels mispredict half the time). A single lane takes one conditional move; four
// lanes are done at once: 256 + a - b fits each 16-bit field, so no field borrows
// from the next, and its bit 8 tells whether a >= b.
template <size_t lanes>
void OrderPair(LaneWord<lanes> &a, LaneWord<lanes> &b) {
    if constexpr (lanes == 1) {
        const LaneWord<lanes> low = a < b ? a : b;
        b ^= a ^ low;
        a = low;
    } else {
        constexpr LaneWord<lanes> ones = kFieldOnes<lanes>;
        const LaneWord<lanes> aAtLeastB = ((a + (ones << 8) - b) >> 8) & ones;
        const LaneWord<lanes> exchange = (a ^ b) & (aAtLeastB * 0xFF);
        a ^= exchange;
        b ^= exchange;
    }
}

// The value at position count / 2 of the sorted values of each lane. `lowest` keeps
// the count / 2 + 1 smallest values seen so far in ascending order, and each new
// value passes along it; with the count fixed at compile time the loops unroll into
// registers. The last kept value is the median.
template <size_t lanes, size_t count>
void SmallMedian(const uint8_t *window, uint8_t *out) {
    constexpr size_t keep = count / 2 + 1;
    LaneWord<lanes> lowest[keep];
    for (size_t j = 0; j < keep; ++j) lowest[j] = kFieldOnes<lanes> * 0xFF;
    for (size_t i = 0; i < count; ++i) {
        LaneWord<lanes> value = LoadLanes<lanes>(window + i * lanes);
        for (size_t j = 0; j < keep; ++j) OrderPair<lanes>(lowest[j], value);
    }
    StoreLanes<lanes>(lowest[keep - 1], out);
}

// Nine values (3 x 3, 1 x 9 and 9 x 1 windows) take the known 19-step median network
// instead of the 45 steps above.
template <size_t lanes>
void MedianOfNine(const uint8_t *window, uint8_t *out) {
    LaneWord<lanes> v[9];
    for (size_t i = 0; i < 9; ++i) v[i] = LoadLanes<lanes>(window + i * lanes);
    // Written out step by step so that the values stay in registers.
    const auto step = [&v](size_t low, size_t high) { OrderPair<lanes>(v[low], v[high]); };
    step(1, 2), step(4, 5), step(7, 8), step(0, 1), step(3, 4), step(6, 7), step(1, 2);
    step(4, 5), step(7, 8), step(0, 3), step(5, 8), step(4, 7), step(3, 6), step(1, 4);
    step(2, 5), step(4, 7), step(4, 2), step(6, 4), step(4, 2);
    StoreLanes<lanes>(v[4], out);
}

using SmallMedianFunction = void (*)(const uint8_t *window, uint8_t *out);

// SmallMedian for each odd count 1, 3, ..., kSmallWindow, indexed by count / 2.
template <size_t lanes, size_t... half>
constexpr std::array<SmallMedianFunction, sizeof...(half)> SmallMedians(
    std::index_sequence<half...>) {
    return {(2 * half + 1 == 9 ? &MedianOfNine<lanes> : &SmallMedian<lanes, 2 * half + 1>)...};
}

// The selection for a window count, or null when the histogram serves it better.
// Window counts are odd, as both window sides are.
template <size_t lanes>
SmallMedianFunction SmallMedianFor(size_t count) {
    static constexpr auto kTable =
        SmallMedians<lanes>(std::make_index_sequence<kSmallWindow / 2 + 1>());
    return count <= kSmallWindow ? kTable[count / 2] : nullptr;
}

#if defined(__SSE2__)
// The selections above on SSE2 registers of 16 byte lanes, each lane the values of
// its own window: an unsigned byte minimum and maximum per step, so each lane gets
// the same byte as one scalar selection. A run of 16 Gray8 windows fills the lanes
// with one window each; a run of 4 Image32 windows with the four bytes of one pixel.
constexpr size_t kGrayRun = 16;
constexpr size_t kPixelRun = 4;

void OrderBytes(__m128i &a, __m128i &b) {
    const __m128i low = _mm_min_epu8(a, b);
    b = _mm_max_epu8(a, b);
    a = low;
}

template <size_t count>
__m128i SmallMedianBytes(__m128i *v) {
    if constexpr (count == 9) {
        const auto step = [v](size_t low, size_t high) { OrderBytes(v[low], v[high]); };
        step(1, 2), step(4, 5), step(7, 8), step(0, 1), step(3, 4), step(6, 7), step(1, 2);
        step(4, 5), step(7, 8), step(0, 3), step(5, 8), step(4, 7), step(3, 6), step(1, 4);
        step(2, 5), step(4, 7), step(4, 2), step(6, 4), step(4, 2);
        return v[4];
    } else {
        constexpr size_t keep = count / 2 + 1;
        __m128i lowest[keep];
        for (size_t j = 0; j < keep; ++j) lowest[j] = _mm_set1_epi8(-1);
        for (size_t i = 0; i < count; ++i)
            for (size_t j = 0; j < keep; ++j) OrderBytes(lowest[j], v[i]);
        return lowest[keep - 1];
    }
}

// Byte `first[0]` of each of 16 windows `stride` bytes apart, window i in lane i.
template <size_t... pair>
__m128i GatherBytes(const uint8_t *first, size_t stride, std::index_sequence<pair...>) {
    __m128i lanes = _mm_setzero_si128();
    ((lanes = _mm_insert_epi16(
          lanes, first[2 * pair * stride] | (first[(2 * pair + 1) * stride] << 8), pair)),
     ...);
    return lanes;
}

int32_t LoadPixelBytes(const uint8_t *pixel) {
    int32_t bytes;
    std::memcpy(&bytes, pixel, sizeof bytes);
    return bytes;
}

// Element `first` of each of 4 pixel windows `stride` bytes apart, window i in bytes
// 4i .. 4i + 3.
__m128i GatherPixels(const uint8_t *first, size_t stride) {
    return _mm_set_epi32(LoadPixelBytes(first + 3 * stride), LoadPixelBytes(first + 2 * stride),
                         LoadPixelBytes(first + stride), LoadPixelBytes(first));
}

// The medians of a full run of windows of `count` elements, stored as the run's
// consecutive output elements.
template <size_t count>
void GrayMedianRun(const uint8_t *windows, uint8_t *out) {
    __m128i values[count];
    for (size_t k = 0; k < count; ++k)
        values[k] = GatherBytes(windows + k, count, std::make_index_sequence<kGrayRun / 2>());
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), SmallMedianBytes<count>(values));
}

template <size_t count>
void PixelMedianRun(const uint8_t *windows, uint8_t *out) {
    __m128i values[count];
    for (size_t k = 0; k < count; ++k)
        values[k] = GatherPixels(windows + k * kBytesPerPixel, count * kBytesPerPixel);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), SmallMedianBytes<count>(values));
}

using MedianRunFunction = void (*)(const uint8_t *windows, uint8_t *out);

template <size_t... half>
constexpr std::array<MedianRunFunction, sizeof...(half)> GrayMedianRuns(
    std::index_sequence<half...>) {
    return {&GrayMedianRun<2 * half + 1>...};
}

template <size_t... half>
constexpr std::array<MedianRunFunction, sizeof...(half)> PixelMedianRuns(
    std::index_sequence<half...>) {
    return {&PixelMedianRun<2 * half + 1>...};
}

// The run selection for an odd window count, or null where the histogram serves.
MedianRunFunction MedianRunFor(size_t count, bool gray) {
    static constexpr auto kGray = GrayMedianRuns(std::make_index_sequence<kSmallWindow / 2 + 1>());
    static constexpr auto kPixel =
        PixelMedianRuns(std::make_index_sequence<kSmallWindow / 2 + 1>());
    if (count > kSmallWindow) return nullptr;
    return gray ? kGray[count / 2] : kPixel[count / 2];
}
#endif

// Median of each byte lane of a window of 4-byte pixels.
void MedianPixel(const uint8_t *window, size_t count, uint8_t *out, MedianHistogram &histogram) {
    for (size_t lane : {kRed, kGreen, kBlue, kAlpha})
        out[lane] = LaneMedian(window + lane, count, kBytesPerPixel, histogram);
}

// sum / count for the lane sums of one window (at most 255 * count), by a
// multiplication and a shift where a 64-bit division would cost more than the rest
// of the pixel. With m = floor(2^55 / count) + 1, m * sum / 2^55 exceeds
// sum / count by less than 1 / count as long as 255 * count^2 < 2^55, so the
// truncated quotient is exact, and sum * m stays below 2^64. Larger windows divide.
// It is set up before the window sizes are checked, so a count of 0 must not divide.
class WindowDivider {
public:
    explicit WindowDivider(size_t count)
        : count_(count),
          multiplier_(count >= 1 && count <= kMaxMultiplied ? (uint64_t{1} << kShift) / count + 1
                                                            : 0) {}

    uint64_t Divide(uint64_t sum) const {
        return multiplier_ != 0 ? (sum * multiplier_) >> kShift : sum / count_;
    }

private:
    static constexpr unsigned kShift = 55;
    static constexpr uint64_t kMaxMultiplied = uint64_t{1} << 23;
    uint64_t count_;
    uint64_t multiplier_;
};

// Truncated integer mean of each byte lane, at most 255.
void MeanPixel(const uint8_t *window, size_t count, const WindowDivider &divider,
               uint8_t *out) {
    uint64_t sum[kBytesPerPixel] = {0, 0, 0, 0};
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < kBytesPerPixel; ++c) sum[c] += window[i * kBytesPerPixel + c];
    for (size_t c = 0; c < kBytesPerPixel; ++c) {
        const uint64_t mean = divider.Divide(sum[c]);
        out[c] = static_cast<uint8_t>(mean > 255 ? 255 : mean);
    }
}

#if defined(__SSE2__)
// Windows of up to this many pixels have lane sums (at most 255 * count) that fit 16 bits.
constexpr size_t kMaxSixteenBitMean = 65535 / 255;

// MeanPixel for a full run of 4 windows of `count` pixels, the sums of their 16 byte
// lanes formed side by side in 16-bit fields and then divided one by one.
void MeanRun(const uint8_t *windows, size_t count, const WindowDivider &divider,
             uint8_t *out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i low = zero;   // the lanes of windows 0 and 1
    __m128i high = zero;  // the lanes of windows 2 and 3
    for (size_t k = 0; k < count; ++k) {
        const __m128i pixels = GatherPixels(windows + k * kBytesPerPixel, count * kBytesPerPixel);
        low = _mm_add_epi16(low, _mm_unpacklo_epi8(pixels, zero));
        high = _mm_add_epi16(high, _mm_unpackhi_epi8(pixels, zero));
    }
    uint16_t sums[kPixelRun * kBytesPerPixel];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sums), low);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + 8), high);
    for (size_t i = 0; i < kPixelRun * kBytesPerPixel; ++i) {
        const uint64_t mean = divider.Divide(sums[i]);
        out[i] = static_cast<uint8_t>(mean > 255 ? 255 : mean);
    }
}
#endif

// The checks shared by the three filters, in their order.
bool WindowArgumentsValid(const uint8_t *image, int32_t width, int32_t height,
                          int32_t windowWidth, int32_t windowHeight) {
    if (image == nullptr || width <= 0 || height <= 0) return false;
    if (windowWidth <= 0 || windowHeight <= 0) return false;
    if (windowWidth >= width || windowHeight >= height) return false;
    if (windowWidth % 2 == 0 || windowHeight % 2 == 0) return false;
    return true;
}

// Checks, the 1 x 1 shortcut, the two scratch buffers (image copy, then windows), and
// the scan in runs of up to laneCount neighbouring windows, each cut into its own
// part of the window buffer; run(windows, windowBytes, count, runLength, out) writes
// the runLength consecutive output elements from out on.
template <class Run>
Result FilterWindows(uint8_t *image, int32_t width, int32_t height, int32_t windowWidth,
                     int32_t windowHeight, size_t elementBytes, RegionCopy cut,
                     size_t laneCount, Run &&run) {
    if (!WindowArgumentsValid(image, width, height, windowWidth, windowHeight)) return 0;
    if (windowWidth == 1 && windowHeight == 1) return 1;

    const size_t count = PixelCount(windowWidth, windowHeight);
    size_t imageBytes = 0;
    size_t windowBytes = 0;
    size_t windowsBytes = 0;
    if (!CheckedBytes(PixelCount(width, height), elementBytes, &imageBytes)) return 0;
    if (!CheckedBytes(count, elementBytes, &windowBytes)) return 0;
    if (!CheckedBytes(windowBytes, laneCount, &windowsBytes)) return 0;
    // A failed allocation throws, becomes 0 in the guard and releases what was
    // already allocated; the image is not yet touched.
    const auto copy = std::make_unique_for_overwrite<uint8_t[]>(imageBytes);
    const auto windows = std::make_unique_for_overwrite<uint8_t[]>(windowsBytes);
    std::memcpy(copy.get(), image, imageBytes);

    const bool cutsSucceeded = ForEachInteriorWindowRun(
        cut, copy.get(), width, height, windows.get(), windowBytes, windowWidth, windowHeight,
        static_cast<int32_t>(laneCount), [&](size_t index, size_t runLength) {
            run(windows.get(), windowBytes, count, runLength, image + index * elementBytes);
        });
    return cutsSucceeded ? 1 : 0;
}

// The median filter of either image kind (lanes: 1 for Gray8, 4 for Image32): small
// windows by selection, larger ones by histogram, and with SSE2 full runs of
// neighbouring windows side by side, one window per lane group.
template <size_t lanes>
Result MedianFilter(uint8_t *image, int32_t width, int32_t height, int32_t windowWidth,
                    int32_t windowHeight, RegionCopy cut) {
    MedianHistogram histogram = {};
    const size_t count = PixelCount(windowWidth, windowHeight);
    const SmallMedianFunction small = SmallMedianFor<lanes>(count);
#if defined(__SSE2__)
    constexpr size_t fullRunLength = lanes == 1 ? kGrayRun : kPixelRun;
    const MedianRunFunction fullRun = MedianRunFor(count, lanes == 1);
    const size_t laneCount = fullRun != nullptr ? fullRunLength : 1;
#else
    const size_t laneCount = 1;
#endif
    return FilterWindows(
        image, width, height, windowWidth, windowHeight, lanes, cut, laneCount,
        [&](const uint8_t *windows, size_t windowBytes, size_t windowCount, size_t runLength,
            uint8_t *out) {
#if defined(__SSE2__)
            if (runLength == fullRunLength && fullRun != nullptr) return fullRun(windows, out);
#endif
            for (size_t i = 0; i < runLength; ++i) {
                const uint8_t *window = windows + i * windowBytes;
                uint8_t *element = out + i * lanes;
                if (small != nullptr)
                    small(window, element);
                else if constexpr (lanes == 1)
                    *element = LaneMedian(window, windowCount, 1, histogram);
                else
                    MedianPixel(window, windowCount, element, histogram);
            }
        });
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result MedianFilter32(Image32 *image, int32_t width, int32_t height,
                                             int32_t windowWidth, int32_t windowHeight) {
    return Guarded([&]() -> Result {
        return MedianFilter<kBytesPerPixel>(image, width, height, windowWidth, windowHeight,
                                            CopyRegion32);
    });
}

extern "C" VELMORA_API Result MeanFilter32(Image32 *image, int32_t width, int32_t height,
                                           int32_t windowWidth, int32_t windowHeight) {
    return Guarded([&]() -> Result {
        const size_t count = PixelCount(windowWidth, windowHeight);
        const WindowDivider divider(count);
#if defined(__SSE2__)
        const bool inRuns = count <= kMaxSixteenBitMean;
        const size_t laneCount = inRuns ? kPixelRun : 1;
#else
        const size_t laneCount = 1;
#endif
        return FilterWindows(
            image, width, height, windowWidth, windowHeight, kBytesPerPixel, CopyRegion32,
            laneCount,
            [&](const uint8_t *windows, size_t windowBytes, size_t windowCount, size_t runLength,
                uint8_t *out) {
#if defined(__SSE2__)
                if (runLength == kPixelRun && inRuns)
                    return MeanRun(windows, windowCount, divider, out);
#endif
                for (size_t i = 0; i < runLength; ++i)
                    MeanPixel(windows + i * windowBytes, windowCount, divider,
                              out + i * kBytesPerPixel);
            });
    });
}

extern "C" VELMORA_API Result MedianFilterGray(Gray8 *image, int32_t width, int32_t height,
                                               int32_t windowWidth, int32_t windowHeight) {
    return Guarded([&]() -> Result {
        return MedianFilter<1>(image, width, height, windowWidth, windowHeight, CopyRegion8);
    });
}
