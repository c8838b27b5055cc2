// Channel curves that are a ramp of small integer arithmetic:
//
//     out = base + whole * x + floor(x * fraction / 65536),  x = min(max(v - from, 0), span),
//
// the sum before the base cut to 255 in a topped ramp.
//
// The contrast stretch and compression are close to such ramps (a clamped line through
// the byte values), but their tables come from double arithmetic, whose roundings may
// differ from any ramp at a value or two. So a ramp replaces a table only after
// RampMatches has compared the two for all 256 values: the vector kernels form the
// ramp with the integer operations of RampValue, lane by lane, and give the table's
// bytes wherever it matches, since a channel byte can only hold one of those values.
// A table that matches no ramp keeps the lookup.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "frame/channel_table.h"

namespace velmora {

struct ChannelRamp {
    uint8_t from = 0;       // values up to `from` give x = 0
    uint8_t span = 255;     // the largest x
    uint16_t whole = 1;     // the integer part of the slope
    uint16_t fraction = 0;  // its fractional part, in units of 2^-16
    uint8_t base = 0;       // added last
    bool topped = false;    // slope values above 255 cut to 255 before the base
};

// The ramp that gives every value back (alpha in the kernels).
constexpr ChannelRamp kIdentityRamp{};

// The ramp's value of v before its cut at 255 and its base. The kernels form whole * x
// and the high half of x * fraction in 16-bit lanes, and cut a topped ramp with a
// signed 16-bit minimum: every ramp that passes RampMatches keeps this sum below 2^15,
// so no lane wraps or turns negative.
inline uint32_t RampSlopeValue(const ChannelRamp &ramp, uint32_t v) {
    const uint32_t x = std::min(v > ramp.from ? v - ramp.from : 0u, uint32_t{ramp.span});
    return ramp.whole * x + ((x * ramp.fraction) >> 16);
}

// The value of v as the kernels give it.
inline uint32_t RampValue(const ChannelRamp &ramp, uint32_t v) {
    const uint32_t slope = RampSlopeValue(ramp, v);
    return (ramp.topped ? std::min(slope, 255u) : slope) + ramp.base;
}

// True when the ramp gives table[v] for every v, without passing 255 on the way (the
// kernels join the two bytes of a 16-bit lane by an OR, which needs each below 256).
inline bool RampMatches(const ChannelRamp &ramp, const ChannelTable &table) {
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t slope = RampSlopeValue(ramp, v);
        if (slope > 32767u) return false;
        if (ramp.topped) slope = std::min(slope, 255u);
        if (slope > 255u - ramp.base || slope + ramp.base != table[v]) return false;
    }
    return true;
}

// The ramp with the slope p / q (q >= 1) split into its whole part and a fraction
// rounded up or down to units of 2^-16. For x up to X, rounded up, floor(x * p / q)
// is reproduced exactly when X * q < 65536: the fraction's excess adds less than
// X / 65536 to x * p / q, whose distance to the next integer is at least 1 / q.
// Rounded down and inexact, the values x > 0 where x * p / q is a whole number come out
// one lower (the others stay), which is how a slightly low double quotient truncates.
inline ChannelRamp WithSlope(ChannelRamp ramp, uint32_t p, uint32_t q, bool roundUp) {
    ramp.whole = static_cast<uint16_t>(p / q);
    const uint64_t scaled = uint64_t{p % q} << 16;
    ramp.fraction = static_cast<uint16_t>(scaled / q + (roundUp && scaled % q != 0 ? 1 : 0));
    return ramp;
}

// Ramps in red, green, blue order.
using ChannelRamps = ChannelRamp[3];

}  // namespace velmora
