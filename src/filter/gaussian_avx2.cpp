// AVX2 rows of GaussianBlurGray's single-precision estimate (gaussian_simd.h).
#include "filter/gaussian_simd.h"

namespace velmora {

// Binds the shared row templates to Simd256, eight floats a vector, leaving the ragged ends to the
// scalar formulas.
void HorizontalEstimateAvx2(const uint8_t *row, size_t width, const GaussianEstimate &e,
                            uint8_t *copy, float *floats, float *out) {
    HorizontalEstimates<Simd256>(row, width, e, copy, floats, out);
}

// Returns the number of columns listed in uncertain; their bytes in out are not final until the
// caller recomputes them.
size_t VerticalEstimateAvx2(const float *const *rows, size_t begin, size_t end,
                            const GaussianEstimate &e, uint8_t *out, uint32_t *uncertain) {
    return VerticalEstimates<Simd256>(rows, begin, end, e, out, uncertain);
}

}  // namespace velmora
