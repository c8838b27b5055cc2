// DetectEdgesCanny: Sobel planes, non-maximum suppression into a 128/0 candidate map,
// then hysteresis tracing into the final 255/0 edge map, all over the image itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/canny_stages.h"
#include "frame/export.h"
#include "frame/numeric.h"

namespace velmora {
namespace {

// The magnitude at the point one pixel along the gradient, or against it: a blend of
// the neighbour in the dominant direction and the diagonal one the gradient leans to.
inline double Interpolated(double t, int32_t adjacent, int32_t diagonal) {
    return (1.0 - t) * static_cast<double>(adjacent) + t * static_cast<double>(diagonal);
}

// Offsets, in a plane with rows of `width` values, from a point to the neighbours
// ahead of it along its gradient; the neighbours behind it are at the negated
// offsets. Steep gradients (|gy| > |gx|) step to the row above, the others along the
// row; the diagonal leans the way the signs of gx and gy agree or not (y grows
// downward). Tables indexed by those two conditions, so that no branch depends on
// the gradient's direction, which changes from pixel to pixel and would mispredict.
struct NeighbourOffsets {
    explicit NeighbourOffsets(ptrdiff_t width)
        : adjacent{1, -width}, diagonal{{-width + 1, width + 1}, {-width + 1, -width - 1}} {}
    ptrdiff_t adjacent[2];     // [steep]
    ptrdiff_t diagonal[2][2];  // [steep][agree]
};

// Whether the magnitude at m is a candidate: above 0 and at least both interpolated
// neighbours along its gradient (gx, gy). The blend factor is min / max of |gx| and
// |gy|, which is |gx| / |gy| for a steep gradient and |gy| / |gx| otherwise. With no
// gradient at all the blend would be 0 / 0 and no comparison could hold, so the
// divisor is made 1 and the result masked instead.
inline bool IsCandidate(const int32_t *m, const NeighbourOffsets &offsets, int32_t gx,
                        int32_t gy) {
    const int32_t ax = gx < 0 ? -gx : gx;
    const int32_t ay = gy < 0 ? -gy : gy;
    // The two conditions as sign bits, since the compiler turns comparisons here into
    // branches: steep when ax - ay < 0, agree when -(gx * gy) < 0. Neither overflows:
    // ax and ay lie in 0..2^31 - 1, the product's magnitude below 2^62.
    const auto steep = static_cast<size_t>(static_cast<uint32_t>(ax - ay) >> 31);
    const int64_t product = int64_t{gx} * int64_t{gy};
    const auto agree = static_cast<size_t>(static_cast<uint64_t>(-product) >> 63);
    const ptrdiff_t adjacent = offsets.adjacent[steep];
    const ptrdiff_t diagonal = offsets.diagonal[steep][agree];
    // min and max of ax and ay, by a mask for the same reason: steep means ax < ay.
    const int32_t swap = (ax ^ ay) & -static_cast<int32_t>(steep);
    const int32_t smaller = ay ^ swap;
    const int32_t larger = ax ^ swap;
    const bool hasGradient = larger != 0;
    const double t = static_cast<double>(smaller) /
                     static_cast<double>(larger + (hasGradient ? 0 : 1));
    const double a = Interpolated(t, m[adjacent], m[diagonal]);
    const double b = Interpolated(t, m[-adjacent], m[-diagonal]);
    const double md = static_cast<double>(*m);
    return (*m != 0) & hasGradient & (md >= a) & (md >= b);
}

#if defined(__SSE2__)
// mask ? a : b, lane by lane, for masks of all ones or all zeros.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Interpolated() on two lanes: (1 - t) * adjacent + t * diagonal, same operations.
inline __m128d InterpolatedPair(__m128d t, __m128d adjacent, __m128d diagonal) {
    return _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_set1_pd(1.0), t), adjacent),
                      _mm_mul_pd(t, diagonal));
}

// Lanes 0, 1 (order 0x44) or 2, 3 (order 0xEE) of four int32 as two doubles.
template <int kOrder>
inline __m128d PairAsDoubles(__m128i values) {
    return _mm_cvtepi32_pd(_mm_shuffle_epi32(values, kOrder));
}

// The last step of IsCandidate on two of four lanes (see PairAsDoubles): whether the
// centre magnitude is at least both interpolated neighbours, as 64-bit masks.
template <int kOrder>
inline __m128 AtLeastBothPair(__m128i centre, __m128i smaller, __m128i divisor,
                              __m128i adjacentA, __m128i diagonalA, __m128i adjacentB,
                              __m128i diagonalB) {
    const __m128d t = _mm_div_pd(PairAsDoubles<kOrder>(smaller), PairAsDoubles<kOrder>(divisor));
    const __m128d a =
        InterpolatedPair(t, PairAsDoubles<kOrder>(adjacentA), PairAsDoubles<kOrder>(diagonalA));
    const __m128d b =
        InterpolatedPair(t, PairAsDoubles<kOrder>(adjacentB), PairAsDoubles<kOrder>(diagonalB));
    const __m128d md = PairAsDoubles<kOrder>(centre);
    return _mm_castpd_ps(_mm_and_pd(_mm_cmpge_pd(md, a), _mm_cmpge_pd(md, b)));
}

// IsCandidate for the four points at m[0..3], in vectors. All eight neighbours are
// loaded and the ones along each gradient selected by masks; every value then goes
// through the same double operations as in IsCandidate. Returns all ones in the lanes
// of candidates.
inline __m128i CandidateLanes(const int32_t *m, ptrdiff_t width, const int32_t *dx,
                              const int32_t *dy) {
    const auto load = [](const int32_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    };
    const __m128i zero = _mm_setzero_si128();
    const __m128i gx = load(dx);
    const __m128i gy = load(dy);
    const __m128i signX = _mm_srai_epi32(gx, 31);
    const __m128i signY = _mm_srai_epi32(gy, 31);
    const __m128i ax = _mm_sub_epi32(_mm_xor_si128(gx, signX), signX);
    const __m128i ay = _mm_sub_epi32(_mm_xor_si128(gy, signY), signY);
    const __m128i steep = _mm_cmpgt_epi32(ay, ax);
    const __m128i agree =
        _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(gx, zero), _mm_cmpgt_epi32(gy, zero)),
                     _mm_and_si128(_mm_cmplt_epi32(gx, zero), _mm_cmplt_epi32(gy, zero)));
    const __m128i smaller = Select(steep, ax, ay);
    const __m128i larger = Select(steep, ay, ax);
    const __m128i noGradient = _mm_cmpeq_epi32(larger, zero);
    const __m128i divisor = _mm_sub_epi32(larger, noGradient);  // 0 becomes 1

    const __m128i centre = load(m);
    const __m128i up = load(m - width), down = load(m + width);
    const __m128i left = load(m - 1), right = load(m + 1);
    const __m128i upLeft = load(m - width - 1), upRight = load(m - width + 1);
    const __m128i downLeft = load(m + width - 1), downRight = load(m + width + 1);
    const __m128i adjacentA = Select(steep, up, right);
    const __m128i adjacentB = Select(steep, down, left);
    const __m128i diagonalA = Select(agree, Select(steep, upLeft, downRight), upRight);
    const __m128i diagonalB = Select(agree, Select(steep, downRight, upLeft), downLeft);

    // The low halves of the four 64-bit comparison masks, in lane order.
    const __m128i atLeastBoth = _mm_castps_si128(_mm_shuffle_ps(
        AtLeastBothPair<0x44>(centre, smaller, divisor, adjacentA, diagonalA, adjacentB,
                              diagonalB),
        AtLeastBothPair<0xEE>(centre, smaller, divisor, adjacentA, diagonalA, adjacentB,
                              diagonalB),
        _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i excluded = _mm_or_si128(_mm_cmpeq_epi32(centre, zero), noGradient);
    return _mm_andnot_si128(excluded, atLeastBoth);
}
#endif

// The frame columns are written without a test per pixel; only the interior is
// examined.
void SuppressRow(const int32_t *magnitude, const int32_t *dx, const int32_t *dy, size_t width,
                 size_t y, uint8_t *out) {
    const NeighbourOffsets offsets(static_cast<ptrdiff_t>(width));
    const size_t rowStart = y * width;
    const auto frame = static_cast<size_t>(kCannyFrame);
    for (size_t x = 0; x < frame; ++x) out[x] = kCannyNotCandidate;
    size_t x = frame;
#if defined(__SSE2__)
    const __m128i candidateByte = _mm_set1_epi8(static_cast<char>(kCannyCandidate));
    for (; x + 4 <= width - frame; x += 4) {
        const size_t i = rowStart + x;
        const __m128i lanes =
            CandidateLanes(magnitude + i, static_cast<ptrdiff_t>(width), dx + i, dy + i);
        const __m128i words = _mm_packs_epi32(lanes, lanes);
        const __m128i bytes = _mm_packs_epi16(words, words);
        const int32_t four = _mm_cvtsi128_si32(_mm_and_si128(bytes, candidateByte));
        std::memcpy(out + x, &four, sizeof four);
    }
#endif
    for (; x < width - frame; ++x) {
        const size_t i = rowStart + x;
        const bool candidate = IsCandidate(magnitude + i, offsets, dx[i], dy[i]);
        out[x] = candidate ? kCannyCandidate : kCannyNotCandidate;
    }
    for (size_t x = width - frame; x < width; ++x) out[x] = kCannyNotCandidate;
}

}  // namespace

Result SuppressNonMaxima(const IntPlane *magnitude, const IntPlane *dx, const IntPlane *dy,
                         Gray8 *image, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 1;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const auto frame = static_cast<size_t>(kCannyFrame);
    // Below 2 * 5 + 1 pixels on a side the frame covers everything.
    const bool hasInterior = w > 2 * frame && h > 2 * frame;
    for (size_t y = 0; y < h; ++y) {
        uint8_t *out = image + y * w;
        if (!hasInterior || y < frame || y >= h - frame) {
            for (size_t x = 0; x < w; ++x) out[x] = kCannyNotCandidate;
            continue;
        }
        SuppressRow(magnitude, dx, dy, w, y, out);
    }
    return 1;
}

}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result DetectEdgesCanny(Gray8 *image, int32_t width, int32_t height,
                                               int32_t highFloor, double highRatio,
                                               double lowRatio) {
    return Guarded([&]() -> Result {
        if (image == nullptr || width <= 0 || height <= 0) return 0;
        // The planes are sized by a 32-bit pixel count: larger images fail before
        // anything is allocated or written.
        int32_t count = 0;
        if (!PixelCountAsInt32(width, height, &count)) return 0;
        const auto entries = static_cast<size_t>(count);
        // One block for the three planes, not zeroed: the Sobel call writes every entry.
        // A single block of this size is also kept by the allocator between calls
        // rather than returned to the system and faulted in again.
        const auto planes = std::make_unique_for_overwrite<IntPlane[]>(3 * entries);
        IntPlane *const dx = planes.get();
        IntPlane *const dy = dx + entries;
        IntPlane *const magnitude = dy + entries;

        if (ComputeSobelGradients(image, width, height, dx, dy, magnitude) == 0) return 0;
        if (SuppressNonMaxima(magnitude, dx, dy, image, width, height) == 0) return 0;
        // The ratios are compared only after suppression: when the low ratio is the
        // larger, the image keeps the candidate map.
        if (lowRatio > highRatio) return 0;
        return TraceEdgesHysteresis(magnitude, image, width, height, highFloor, lowRatio,
                                    highRatio);
    });
}
