// SSE2 row kernels of the binary morphology, sixteen bytes at a time
// (morphology_simd.h); shorter rows take the portable kernels.
#include "filter/morphology_simd.h"

namespace velmora {

void MorphRowSse2(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                  size_t begin, size_t end, size_t stride, const MorphLanes &lanes) {
    MorphRow<Simd128>(out, above, row, below, begin, end, stride, lanes, MorphRowPortable);
}

void MorphTwoRowsSse2(uint8_t *out0, uint8_t *out1, const uint8_t *const rows[4], size_t begin,
                      size_t end, size_t stride, const MorphLanes &lanes) {
    MorphTwoRows<Simd128>(out0, out1, rows, begin, end, stride, lanes, MorphTwoRowsPortable);
}

}  // namespace velmora
