// AVX2 kernel of the Sobel magnitude, eight entries a vector (sobel_simd.h); the
// last few go to the SSE2 kernel.
#include "analysis/sobel_simd.h"

namespace velmora {

void SobelMagnitudeRowAvx2(const int32_t *dx, const int32_t *dy, size_t count, int32_t *magnitude) {
    const size_t i = SobelMagnitudeVectors<Simd256>(dx, dy, count, magnitude);
    SobelMagnitudeRowSse2(dx + i, dy + i, count - i, magnitude + i);
}

}  // namespace velmora
