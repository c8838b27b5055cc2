// AVX2 row kernels of the binary morphology, thirty-two bytes at a time
// (morphology_simd.h); shorter rows take the SSE2 kernels.
#include "filter/morphology_simd.h"

namespace velmora {

void MorphRowAvx2(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                  size_t begin, size_t end, size_t stride, const MorphLanes &lanes) {
    MorphRow<Simd256>(out, above, row, below, begin, end, stride, lanes, MorphRowSse2);
}

void MorphTwoRowsAvx2(uint8_t *out0, uint8_t *out1, const uint8_t *const rows[4], size_t begin,
                      size_t end, size_t stride, const MorphLanes &lanes) {
    MorphTwoRows<Simd256>(out0, out1, rows, begin, end, stride, lanes, MorphTwoRowsSse2);
}

}  // namespace velmora
