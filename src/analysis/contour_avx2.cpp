// AVX2 kernel of TraceContour's automatic start: eight alpha bytes compared with the
// key per vector, the matches counted in 32-bit lanes (a lane counts at most one pixel
// in eight of a row, far below 2^32), then summed. Counting is exact in any order.
//
// The count reads every byte of the image once and little else, so on images larger
// than the caches it waits on memory. One sequential stream is held back by how far
// the processor fetches ahead of it; eight bands of rows read side by side keep eight
// streams in flight, which measured about twice as fast on a 3840 x 2160 image and
// the same on images the caches hold.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "analysis/contour_kernels.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

static_assert(kAlpha == 3);

constexpr size_t kBands = 8;
// Pixels per step of a band row: two vectors, one cache line.
constexpr size_t kStepPixels = 16;

struct KeyTest {
    __m256i alphaMask = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    __m256i keyAlpha;

    explicit KeyTest(uint8_t key)
        : keyAlpha(_mm256_set1_epi32(static_cast<int32_t>(uint32_t{key} << 24))) {}

    // Adds one to each lane of `matches` whose pixel at p carries the key: an equal
    // lane is all ones, -1, and is subtracted.
    __m256i Count(__m256i matches, const uint8_t *p) const {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        return _mm256_sub_epi32(matches,
                                _mm256_cmpeq_epi32(_mm256_and_si256(pixels, alphaMask), keyAlpha));
    }
};

uint64_t LaneSum(__m256i lanes32) {
    uint32_t lanes[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), lanes32);
    uint64_t sum = 0;
    for (uint32_t lane : lanes) sum += lane;
    return sum;
}

// The key pixels of one row from pixel `from` on: eight a vector, then the plain
// kernel for the rest.
uint64_t CountRowFrom(const KeyTest &test, const uint8_t *row, size_t from, size_t width,
                      uint8_t key) {
    __m256i matches = _mm256_setzero_si256();
    size_t x = from;
    for (; x + 8 <= width; x += 8) matches = test.Count(matches, row + x * kBytesPerPixel);
    return LaneSum(matches) + CountKeyAlphaPlain(row + x * kBytesPerPixel, width - x, key);
}

// Row i of each of the eight bands (rows b * bandRows + i), one step of each in turn;
// adds their counts, weighted by their row numbers from the last row, into totals.
template <size_t... B>
void CountBandRows(const KeyTest &test, const uint8_t *pixels, size_t width, size_t height,
                   size_t bandRows, size_t i, uint8_t key, KeyRowTotals &totals,
                   std::index_sequence<B...> /*bands*/) {
    const size_t stride = width * kBytesPerPixel;
    const uint8_t *rows[kBands] = {pixels + (B * bandRows + i) * stride...};
    __m256i matches[kBands] = {((void)B, _mm256_setzero_si256())...};
    const size_t steps = width / kStepPixels;
    for (size_t s = 0; s < steps; ++s) {
        const size_t offset = s * kStepPixels * kBytesPerPixel;
        ((matches[B] = test.Count(test.Count(matches[B], rows[B] + offset), rows[B] + offset + 32)),
         ...);
    }
    const size_t done = steps * kStepPixels;
    (
        [&] {
            const uint64_t inRow =
                LaneSum(matches[B]) + CountRowFrom(test, rows[B], done, width, key);
            totals.rowSum += inRow * (height - 1 - (B * bandRows + i));
            totals.keys += inRow;
        }(),
        ...);
}

}  // namespace

KeyRowTotals CountKeyRowsAvx2(const uint8_t *pixels, size_t width, size_t height, uint8_t key) {
    const KeyTest test(key);
    KeyRowTotals totals;
    const size_t bandRows = height / kBands;
    for (size_t i = 0; i < bandRows; ++i)
        CountBandRows(test, pixels, width, height, bandRows, i, key, totals,
                      std::make_index_sequence<kBands>{});
    for (size_t y = kBands * bandRows; y < height; ++y) {
        const uint64_t inRow =
            CountRowFrom(test, pixels + y * width * kBytesPerPixel, 0, width, key);
        totals.rowSum += inRow * (height - 1 - y);
        totals.keys += inRow;
    }
    return totals;
}

}  // namespace velmora
