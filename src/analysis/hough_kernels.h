// Voting kernels of the Hough transform. The plain vote (hough_lines.cpp) walks the
// pixels in row-major order and votes at every angle. The fast vote collects the edge
// pixels of a band of rows and votes one angle at a time: the cells of one angle are
// then a few hundred KiB that stay in cache, and the next angle's cells share their
// cache lines. The counts are the same, since every cell only sums the votes of its
// own angle. The kernels form rho with the plain operations; the portable one divides
// by the range as ExactBin does, the SSE2 and AVX2 ones certify a cheaper estimate of
// the bin (below).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// What voting at one angle needs of the transform.
struct AngleVote {
    double cosine;  // cos(theta_k)
    double sine;    // sin(theta_k)
    double rhoMin;
    double rhoMax;
    double range;         // rho maximum - rho minimum
    double bins;          // R
    double binsPerRange;  // R / range, for the estimate only
    size_t stride;        // cells from one bin to the next (n + 1)
    // Every pixel of the plane forms a rho within the range at this angle
    // (RhoAlwaysInRange), so the vector kernels may skip the range test.
    bool alwaysInRange = false;
};

// Pixels (xs[i], ys[i]), i < count, vote at one angle: bin b is row[b * stride], and
// bin R + 1 a discard cell for the lanes that cast no vote.
using VoteAngleKernel = void (*)(const AngleVote &angle, const int32_t *xs, const int32_t *ys,
                                 size_t count, int32_t *row);

void VoteAnglePortable(const AngleVote &angle, const int32_t *xs, const int32_t *ys, size_t count,
                       int32_t *row);
#if VELMORA_X86_KERNELS
void VoteAngleSse2(const AngleVote &angle, const int32_t *xs, const int32_t *ys, size_t count,
                   int32_t *row);
void VoteAngleAvx2(const AngleVote &angle, const int32_t *xs, const int32_t *ys, size_t count,
                   int32_t *row);
#endif

// The index of the first cell holding the largest count of cells[0 .. count - 1], or
// count when every cell holds 0 or less (no peak above the initial 0 votes).
using PeakScanKernel = size_t (*)(const int32_t *cells, size_t count);

size_t FirstLargestCellPlain(const int32_t *cells, size_t count);
size_t FirstLargestCellPortable(const int32_t *cells, size_t count);
#if VELMORA_X86_KERNELS
size_t FirstLargestCellAvx2(const int32_t *cells, size_t count);
#endif

// What taking back the votes of one erased pixel needs: its bins at every angle, by
// multiplication with the precomputed bins per unit (rho - rho minimum) * (R / range)
// + 0.5, not ExactBin's division, and a decrement of each named cell that holds any
// vote.
struct TakeBackPlan {
    const double *sine;
    const double *cosine;
    size_t angles;  // n + 1
    double rhoMin;
    double rhoMax;
    double binsPerUnit;  // R / range
    double binLimit;     // R + 1
    int32_t *cells;      // cell (b, k) at b * (n + 1) + k
};

// Taking back the votes of one pixel at the angles 0 .. n, one after the other.
void TakeBackPlain(const TakeBackPlan &plan, double x, double y);

// Taking back the votes of several erased pixels at one angle, with TakeBackPlan's
// arithmetic: pixel (xs[i], ys[i]), i < count, lowers bin b of the angle's column,
// column[b], if it holds any vote; column[R + 1] is a discard cell holding 0, which
// the lanes that name no bin leave at 0. Lowering a cell by one down to 0 gives the
// same counts in any order, so the pixels of a line may give back their votes angle
// by angle instead of pixel by pixel.
struct TakeBackAngle {
    double cosine;  // cos(theta_k)
    double sine;    // sin(theta_k)
    double rhoMin;
    double rhoMax;
    double binsPerUnit;  // R / range
    double binLimit;     // R + 1
};

using TakeBackAngleKernel = void (*)(const TakeBackAngle &angle, const int32_t *xs,
                                     const int32_t *ys, size_t count, int32_t *column);

void TakeBackAnglePortable(const TakeBackAngle &angle, const int32_t *xs, const int32_t *ys,
                           size_t count, int32_t *column);
#if VELMORA_X86_KERNELS
void TakeBackAngleSse2(const TakeBackAngle &angle, const int32_t *xs, const int32_t *ys,
                       size_t count, int32_t *column);
void TakeBackAngleAvx2(const TakeBackAngle &angle, const int32_t *xs, const int32_t *ys,
                       size_t count, int32_t *column);
#endif

// The bin of one vote, (rho - rho minimum) / range * R + 0.5 truncated in exactly
// these double operations, or -1 when it casts none: outside the rho range,
// or a bin outside 0 .. R (NaN included, from infinite or degenerate ranges). For
// v >= 0, floor(v) <= R exactly when v < R + 1, so the floor is the truncation.
inline int64_t ExactBin(double rho, const AngleVote &a) {
    if (!(a.rhoMin <= rho && rho <= a.rhoMax)) return -1;
    const double bin = (rho - a.rhoMin) / a.range * a.bins + 0.5;
    if (!(bin >= 0.0 && bin < a.bins + 1.0)) return -1;
    return static_cast<int64_t>(bin);
}

// Whether every pixel 0 <= x <= maxX, 0 <= y <= maxY forms a rho = fl(fl(y c) - fl(x s))
// inside [rho minimum, rho maximum]. With u = 2^-53, |fl(y c)| <= Y |c| (1 + u) and
// |fl(x s)| <= X |s| (1 + u), so |rho| <= (Y |c| + X |s|)(1 + u)^2. The bound below is
// B = fl(fl(fl(Y |c|) + fl(X |s|)) (1 + 2^-40)) >= (Y |c| + X |s|)(1 - u)^3 (1 + 2^-40),
// which exceeds that, so rho minimum <= -B and B <= rho maximum put every rho in the
// range. NaN or infinite limits fail the comparisons or make the test hold truly.
inline bool RhoAlwaysInRange(double cosine, double sine, double maxX, double maxY, double rhoMin,
                             double rhoMax) {
    const double bound = (maxY * std::fabs(cosine) + maxX * std::fabs(sine)) * (1.0 + 0x1p-40);
    return std::isfinite(bound) && rhoMin <= -bound && bound <= rhoMax;
}

// The certified estimate of a vote's unfloored bin. ExactBin's bin is
//   exact = fl(fl(fl(t / range) * R) + 0.5),   t = fl(rho - rho minimum),
// and the estimate is est = fl(fl(t * fl(R / range)) + 0.5). For a rho in the range,
// 0 <= t <= fl(rho maximum - rho minimum) = range by monotone rounding, so with
// V = t R / range <= R and u = 2^-53 the two products before the addition are
// V(1 + e1)(1 + e2) and V(1 + e3)(1 + e4) with |e| <= u; they differ by at most 4.01 u V,
// and each addition of 0.5 adds at most u (V + 0.5), so
//   |exact - est| <= 6.1 u V + u <= 2^-50 (R + 1)
// (a subnormal quotient adds an absolute error far below u). Hence floor(exact) =
// floor(est) wherever est - floor(est) lies in [c, 1 - c] for c = kVoteBound (R + 1),
// a reserve of 4 (the fraction is exact for est >= 0.5). A group with a lane outside
// that interval takes the exact quotient. Such a bin also always names a row: exact
// lies in 0.5 .. R + 0.5, so ExactBin's test 0 <= bin < R + 1 holds.
constexpr double kVoteBound = 0x1p-48;

// The estimate is used only for finite ranges with a finite, positive R / range and
// R + 1 below 2^31 (int32 indices); other calls vote with the portable kernel.
inline bool VoteEstimateApplies(const AngleVote &a) {
    return a.bins + 1.0 < 2147483648.0 && std::isfinite(a.rhoMin) && std::isfinite(a.rhoMax) &&
           a.range > 0.0 && std::isfinite(a.range) && std::isfinite(a.binsPerRange) &&
           a.binsPerRange > 0.0;
}

}  // namespace velmora
