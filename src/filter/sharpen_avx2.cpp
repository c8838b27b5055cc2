// AVX2 row kernel of the unsharp mask, eight pixels a vector (sharpen_simd.h).
#include "filter/sharpen_simd.h"

namespace velmora {

void SharpenRowAvx2(const uint8_t *in, const uint8_t *blurred, uint8_t *out, size_t count) {
    SharpenVectors<Simd256>(in, blurred, out, count);
}

}  // namespace velmora
