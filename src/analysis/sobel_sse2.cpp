// SSE2 kernel of the Sobel magnitude, four entries a vector (sobel_simd.h).
#include "analysis/sobel_simd.h"

namespace velmora {

void SobelMagnitudeRowSse2(const int32_t *dx, const int32_t *dy, size_t count, int32_t *magnitude) {
    const size_t i = SobelMagnitudeVectors<Simd128>(dx, dy, count, magnitude);
    SobelMagnitudeRowPlain(dx + i, dy + i, count - i, magnitude + i);
}

}  // namespace velmora
