// The vote at one angle of the Hough transform, written once over the traits of
// frame/simd.h and instantiated in hough_sse2.cpp (two pixels a vector) and
// hough_avx2.cpp (four): rho is formed with the plain operations; the bin comes from
// the certified estimate of hough_kernels.h, or from the exact quotient for a vector
// the estimate leaves undecided. Every lane is decided on its own, so the bound holds
// for any number of lanes. In an unnamed namespace, so each file has its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/hough_kernels.h"
#include "frame/simd.h"

namespace velmora {
namespace {

// kRangeTest false: every rho is known to be in the range (AngleVote::alwaysInRange),
// so every lane votes and the range comparisons are left out.
template <class V, bool kRangeTest>
void VoteAngleLanes(const AngleVote &a, const int32_t *xs, const int32_t *ys, size_t count,
                    int32_t *row) {
    using D = typename V::Doubles;
    constexpr size_t kLanes = V::kDoubles;
    const D cosine = V::SetDoubles(a.cosine);
    const D sine = V::SetDoubles(a.sine);
    const D rhoMin = V::SetDoubles(a.rhoMin);
    const D rhoMax = V::SetDoubles(a.rhoMax);
    const D perRange = V::SetDoubles(a.binsPerRange);
    const D range = V::SetDoubles(a.range);
    const D bins = V::SetDoubles(a.bins);
    const D discard = V::SetDoubles(a.bins + 1.0);
    const D half = V::SetDoubles(0.5);
    // |fraction - 0.5| above this: the fraction lies outside [c, 1 - c].
    const D undecided = V::SetDoubles(0.5 - kVoteBound * (a.bins + 1.0));
    int32_t index[kLanes];
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const D rho = V::Sub(V::Mul(V::LoadInt32AsDoubles(ys + i), cosine),
                             V::Mul(V::LoadInt32AsDoubles(xs + i), sine));
        D inRange{};
        if constexpr (kRangeTest)
            inRange = V::And(V::LessEqual(rhoMin, rho), V::LessEqual(rho, rhoMax));
        const D t = V::Sub(rho, rhoMin);
        // Voting lanes are at least 0.5 here and below 2^31.
        D value = V::Add(V::Mul(t, perRange), half);
        D floored = V::FloorOfPositive(value);
        const D centred = V::Sub(V::Sub(value, floored), half);
        const D near = V::Greater(V::Abs(centred), undecided);
        if (V::MaskBits64(kRangeTest ? V::And(inRange, near) : near) != 0) {
            value = V::Add(V::Mul(V::Div(t, range), bins), half);
            floored = V::FloorOfPositive(value);
        }
        // Lanes that cast no vote go to the discard cell: kLanes increments without a
        // branch on the lane pattern.
        V::StoreTruncated(index, kRangeTest ? V::Select(inRange, floored, discard) : floored);
        for (size_t lane = 0; lane < kLanes; ++lane)
            ++row[static_cast<size_t>(index[lane]) * a.stride];
    }
    VoteAnglePortable(a, xs + i, ys + i, count - i, row);
}

template <class V>
void VoteAngleVectors(const AngleVote &a, const int32_t *xs, const int32_t *ys, size_t count,
                      int32_t *row) {
    if (!VoteEstimateApplies(a)) return VoteAnglePortable(a, xs, ys, count, row);
    if (a.alwaysInRange) return VoteAngleLanes<V, false>(a, xs, ys, count, row);
    VoteAngleLanes<V, true>(a, xs, ys, count, row);
}

// Taking votes back at one angle, the lanes' bins with TakeBackFrom's operations.
// Bins below R + 1 < 2^31 are converted by truncation, which is the floor for them.
template <class V>
void TakeBackAngleVectors(const TakeBackAngle &a, const int32_t *xs, const int32_t *ys,
                          size_t count, int32_t *column) {
    if (!(a.binLimit < 2147483648.0)) return TakeBackAnglePortable(a, xs, ys, count, column);
    using D = typename V::Doubles;
    constexpr size_t kLanes = V::kDoubles;
    const D cosine = V::SetDoubles(a.cosine);
    const D sine = V::SetDoubles(a.sine);
    const D rhoMin = V::SetDoubles(a.rhoMin);
    const D rhoMax = V::SetDoubles(a.rhoMax);
    const D perUnit = V::SetDoubles(a.binsPerUnit);
    const D limit = V::SetDoubles(a.binLimit);
    const D zero = V::SetDoubles(0.0);
    const D half = V::SetDoubles(0.5);
    // Filled by every store below; zeroed once so that no reader sees it unset.
    int32_t index[kLanes] = {};
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const D rho = V::Sub(V::Mul(V::LoadInt32AsDoubles(ys + i), cosine),
                             V::Mul(V::LoadInt32AsDoubles(xs + i), sine));
        const D bin = V::Add(V::Mul(V::Sub(rho, rhoMin), perUnit), half);
        const D named = V::And(V::And(V::LessEqual(rhoMin, rho), V::LessEqual(rho, rhoMax)),
                               V::And(V::LessEqual(zero, bin), V::Greater(limit, bin)));
        V::StoreTruncated(index, V::Select(named, bin, limit));
        for (size_t lane = 0; lane < kLanes; ++lane) {
            int32_t &cell = column[static_cast<size_t>(index[lane])];
            cell -= cell > 0 ? 1 : 0;
        }
    }
    TakeBackAnglePortable(a, xs + i, ys + i, count - i, column);
}

}  // namespace
}  // namespace velmora
