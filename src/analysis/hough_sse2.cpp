// SSE2 kernel of the Hough transform: the vote at one angle, two pixels a vector
// (hough_simd.h).
#include "analysis/hough_simd.h"

namespace velmora {

void VoteAngleSse2(const AngleVote &a, const int32_t *xs, const int32_t *ys, size_t count,
                   int32_t *row) {
    VoteAngleVectors<Simd128>(a, xs, ys, count, row);
}

void TakeBackAngleSse2(const TakeBackAngle &a, const int32_t *xs, const int32_t *ys, size_t count,
                       int32_t *column) {
    TakeBackAngleVectors<Simd128>(a, xs, ys, count, column);
}

}  // namespace velmora
