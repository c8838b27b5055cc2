// The vector row kernel of the unsharp mask, written once over the traits of
// frame/simd.h and instantiated in sharpen_sse2.cpp (four pixels a vector) and
// sharpen_avx2.cpp (eight): the bytes are widened to 16-bit lanes, 2 * in - blurred
// (-255..510) is formed exactly there and packed back with unsigned saturation, which
// is the clamp to 0..255. The widening and the packing both work within each 128-bit
// block, so the blocks keep their order. In an unnamed namespace, so each file has
// its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/sharpen_kernels.h"
#include "frame/pixel.h"
#include "frame/simd.h"

namespace velmora {
namespace {

template <class V>
void SharpenVectors(const uint8_t *in, const uint8_t *blurred, uint8_t *out, size_t count) {
    using I = typename V::Ints;
    constexpr size_t kPixels = V::kBytes / kBytesPerPixel;
    const I alpha = V::SetWords(kAlphaWordMask);
    size_t i = 0;
    for (; i + kPixels <= count; i += kPixels) {
        const size_t x = i * kBytesPerPixel;
        const I a = V::Load(in + x);
        const I b = V::Load(blurred + x);
        const I low = V::Sub16(V::template ShiftLeft16<1>(V::WidenLow8(a)), V::WidenLow8(b));
        const I high = V::Sub16(V::template ShiftLeft16<1>(V::WidenHigh8(a)), V::WidenHigh8(b));
        const I sharpened = V::PackUs16(low, high);
        V::Store(out + x, V::Or(V::And(a, alpha), V::AndNot(alpha, sharpened)));
    }
    SharpenRowPortable(in + i * kBytesPerPixel, blurred + i * kBytesPerPixel,
                       out + i * kBytesPerPixel, count - i);
}

}  // namespace
}  // namespace velmora
