// The column-histogram median scan (median_bins_simd.h) on a portable stand-in for
// the vector traits: eight 16-bit lanes, each operation a loop over them.
#include <cstring>

#include "filter/median_bins_simd.h"

namespace velmora {
namespace {

// Vectors are plain arrays passed by value. The two-operand operations hand a scalar function to
// Each, which applies it lane by lane, and comparisons yield lane masks that MaskBits8 condenses
// into an integer.
struct PortableHalves {
    static constexpr size_t kBytes = 16;
    static constexpr size_t kLanes = kBytes / 2;
    struct Ints {
        uint16_t lane[kLanes];
    };
    static Ints Load(const void *p) {
        Ints v;
        // Copying bytes lets p have any alignment.
        std::memcpy(v.lane, p, kBytes);
        return v;
    }
    static void Store(void *p, const Ints &v) { std::memcpy(p, v.lane, kBytes); }
    static Ints SetHalves(uint16_t h) {
        Ints v;
        for (uint16_t &l : v.lane) l = h;
        return v;
    }
    static Ints Zero() { return SetHalves(0); }
    // f computes in 32 bits and the cast keeps the low 16, so Add16 and Sub16 wrap: 0 - 1 gives
    // 0xFFFF.
    template <class F>
    static Ints Each(const Ints &a, const Ints &b, F f) {
        Ints v;
        for (size_t i = 0; i < kLanes; ++i)
            v.lane[i] = static_cast<uint16_t>(f(a.lane[i], b.lane[i]));
        return v;
    }
    static Ints Add16(const Ints &a, const Ints &b) {
        return Each(a, b, [](unsigned x, unsigned y) { return x + y; });
    }
    static Ints Sub16(const Ints &a, const Ints &b) {
        return Each(a, b, [](unsigned x, unsigned y) { return x - y; });
    }
    static Ints Xor(const Ints &a, const Ints &b) {
        return Each(a, b, [](unsigned x, unsigned y) { return x ^ y; });
    }
    // Lanes compare as signed: 0x8000 counts as -32768, below 0.
    static Ints Greater16(const Ints &a, const Ints &b) {
        return Each(a, b, [](uint16_t x, uint16_t y) {
            return static_cast<int16_t>(x) > static_cast<int16_t>(y) ? 0xFFFF : 0;
        });
    }
    static Ints PrefixSums16(Ints a) {
        // Ascending order matters, as lane i - 1 must already hold its total: 1, 2, 3 become 1, 3,
        // 6.
        for (size_t i = 1; i < kLanes; ++i)
            a.lane[i] = static_cast<uint16_t>(a.lane[i] + a.lane[i - 1]);
        return a;
    }
    static Ints BroadcastLast16(const Ints &a) { return SetHalves(a.lane[kLanes - 1]); }
    // Two bits per lane, as the byte mask of a vector.
    static unsigned MaskBits8(const Ints &mask) {
        // Only the top bit of a lane counts. Lanes 1 and 3 set give 0xCC, so a bit's position
        // halved is its lane.
        unsigned bits = 0;
        for (size_t i = 0; i < kLanes; ++i)
            if (mask.lane[i] & 0x8000) bits |= 3U << (2 * i);
        return bits;
    }
};

}  // namespace

bool MedianScanBinsPortable(const WindowJob &job) { return MedianScanBins<PortableHalves>(job); }

}  // namespace velmora
