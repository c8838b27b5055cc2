// The 3 x 3 median scan on vectors of bytes, written once over the vector traits of
// frame/simd.h (Ints, kBytes, Load, Store, MinU8, MaxU8) or a portable stand-in, and
// included by median_network_portable.cpp, median_network_sse2.cpp and
// median_network_avx2.cpp. Everything here is in an unnamed namespace and uses no
// library templates that emit code: each file compiles its own copy.
//
// The median of nine values is the median of three: the largest of the three row
// minima, the median of the three row medians and the smallest of the three row
// maxima (sort each row of the window, then the middle of the sorted columns). The
// scan sorts the three bytes across every row of the window straight from the input
// rows, and takes two output rows per pass, which share their two middle input rows:
// the maximum of those rows' minima, the minimum of their maxima and the order of
// their medians are computed once for both outputs. Every operation is an unsigned
// byte minimum or maximum, so each byte lane of a vector gets the byte of its own
// window, the value at position 4 of the nine sorted values, which is what the
// selection sort of the plain scan finds. On Image32 rows a window's neighbours are
// `lanes` bytes away.
//
// In place: a pass writes output rows y and y + 1 and reads input rows y - 1 .. y + 2.
// Row y - 1 was rewritten by the pass before, which saved its input into one of two
// save rows (row 0 is never rewritten). Within a pass a vector's outputs are stored
// only after the next vector's inputs are loaded: those loads reach `lanes` bytes
// back into the previous vector's outputs and no further, as every position is a
// multiple of `lanes` and so is the vector size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter/median_mean_kernels.h"

namespace velmora {
namespace {

template <class Ops>
struct SortedAcross {
    typename Ops::Ints low, middle, high;
};

// The three bytes at at - lanes, at and at + lanes of a row, sorted lane by lane;
// the middle one is returned in `centre` as it was.
template <class Ops>
SortedAcross<Ops> SortAcross(const uint8_t *row, size_t at, size_t lanes,
                             typename Ops::Ints *centre) {
    const typename Ops::Ints left = Ops::Load(row + at - lanes);
    const typename Ops::Ints mid = Ops::Load(row + at);
    const typename Ops::Ints right = Ops::Load(row + at + lanes);
    *centre = mid;
    const typename Ops::Ints smaller = Ops::MinU8(mid, right);
    const typename Ops::Ints larger = Ops::MaxU8(mid, right);
    return {Ops::MinU8(left, smaller), Ops::MaxU8(smaller, Ops::MinU8(left, larger)),
            Ops::MaxU8(left, larger)};
}

template <class Ops>
typename Ops::Ints MedianOfThree(typename Ops::Ints a, typename Ops::Ints b, typename Ops::Ints c) {
    return Ops::MaxU8(Ops::MinU8(a, b), Ops::MinU8(Ops::MaxU8(a, b), c));
}

// The input rows of one pass: above (row y - 1, its saved input), the rows y and
// y + 1 it rewrites, and below (row y + 2; unused with one output row).
struct Median3x3Rows {
    const uint8_t *above;
    uint8_t *first;
    uint8_t *second;
    const uint8_t *below;
};

// The outputs of the vector at `at` for rows y (into `outFirst`) and, with kTwoRows,
// y + 1; with kTwoRows the input of row y + 1 there is stored into `save`.
template <class Ops, bool kTwoRows>
void Median3x3Vector(const Median3x3Rows &rows, size_t at, size_t lanes, uint8_t *save,
                     typename Ops::Ints *outFirst, typename Ops::Ints *outSecond) {
    typename Ops::Ints centre;
    const SortedAcross<Ops> a = SortAcross<Ops>(rows.above, at, lanes, &centre);
    const SortedAcross<Ops> b = SortAcross<Ops>(rows.first, at, lanes, &centre);
    const SortedAcross<Ops> c = SortAcross<Ops>(rows.second, at, lanes, &centre);
    const typename Ops::Ints lows = Ops::MaxU8(b.low, c.low);
    const typename Ops::Ints highs = Ops::MinU8(b.high, c.high);
    const typename Ops::Ints smallMiddle = Ops::MinU8(b.middle, c.middle);
    const typename Ops::Ints largeMiddle = Ops::MaxU8(b.middle, c.middle);
    *outFirst = MedianOfThree<Ops>(Ops::MaxU8(a.low, lows),
                                   Ops::MaxU8(smallMiddle, Ops::MinU8(a.middle, largeMiddle)),
                                   Ops::MinU8(a.high, highs));
    if constexpr (kTwoRows) {
        Ops::Store(save + at, centre);
        const SortedAcross<Ops> d = SortAcross<Ops>(rows.below, at, lanes, &centre);
        *outSecond = MedianOfThree<Ops>(Ops::MaxU8(d.low, lows),
                                        Ops::MaxU8(smallMiddle, Ops::MinU8(d.middle, largeMiddle)),
                                        Ops::MinU8(d.high, highs));
    }
}

// One pass over the bytes [lanes, rowBytes - lanes) of the rows (at least one
// vector): vectors from the start, then one moved back to end at the end, which
// recomputes outputs already computed from the same inputs. With kTwoRows the save
// row receives all of row y + 1's input, the two edge elements included.
template <class Ops, bool kTwoRows>
void Median3x3Pass(const Median3x3Rows &rows, size_t lanes, size_t rowBytes, uint8_t *save) {
    constexpr size_t kVector = Ops::kBytes;
    const size_t begin = lanes;
    const size_t end = rowBytes - lanes;
    typename Ops::Ints pendingFirst, pendingSecond;
    Median3x3Vector<Ops, kTwoRows>(rows, begin, lanes, save, &pendingFirst, &pendingSecond);
    size_t pendingAt = begin;
    while (pendingAt + kVector < end) {
        const size_t at = pendingAt + 2 * kVector <= end ? pendingAt + kVector : end - kVector;
        typename Ops::Ints first, second;
        Median3x3Vector<Ops, kTwoRows>(rows, at, lanes, save, &first, &second);
        Ops::Store(rows.first + pendingAt, pendingFirst);
        if constexpr (kTwoRows) Ops::Store(rows.second + pendingAt, pendingSecond);
        pendingFirst = first;
        pendingSecond = second;
        pendingAt = at;
    }
    Ops::Store(rows.first + pendingAt, pendingFirst);
    if constexpr (kTwoRows) {
        Ops::Store(rows.second + pendingAt, pendingSecond);
        std::memcpy(save, rows.second, begin);
        std::memcpy(save + end, rows.second + end, rowBytes - end);
    }
}

// Rows whose outputs span at least one vector; narrower ones take the networks.
template <class Ops>
bool Median3x3Fits(const WindowJob &job) {
    return job.windowWidth == 3 && job.windowHeight == 3 &&
           static_cast<size_t>(job.width - 2) * job.lanes >= Ops::kBytes;
}

// The scan: passes of two output rows from row 1, the last output row alone when
// their count is odd. The two save rows are the start of the copy scratch (the image
// is at least four rows high).
template <class Ops>
bool MedianScan3x3(const WindowJob &job) {
    const size_t rowBytes = static_cast<size_t>(job.width) * job.lanes;
    const auto height = static_cast<size_t>(job.height);
    uint8_t *saves[2] = {job.copy, job.copy + rowBytes};
    const uint8_t *above = job.image;
    size_t y = 1;
    for (size_t pass = 0; y + 2 < height; y += 2, ++pass) {
        uint8_t *save = saves[pass % 2];
        const Median3x3Rows rows = {above, job.image + y * rowBytes, job.image + (y + 1) * rowBytes,
                                    job.image + (y + 2) * rowBytes};
        Median3x3Pass<Ops, true>(rows, job.lanes, rowBytes, save);
        above = save;
    }
    if (y + 1 < height) {
        const Median3x3Rows rows = {above, job.image + y * rowBytes, job.image + (y + 1) * rowBytes,
                                    nullptr};
        Median3x3Pass<Ops, false>(rows, job.lanes, rowBytes, nullptr);
    }
    return true;
}

}  // namespace
}  // namespace velmora
