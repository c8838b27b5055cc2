// SSE2 row kernels of the binary morphology, sixteen bytes at a time
// (morphology_simd.h); shorter rows take the portable kernels.
#include "filter/morphology_simd.h"

namespace velmora {

// The output row must already hold the bytes to keep, because a byte the test leaves alone is
// reloaded from out, not from row.
void MorphRowSse2(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                  size_t begin, size_t end, size_t stride, const MorphLanes &lanes) {
    MorphRow<Simd128>(out, above, row, below, begin, end, stride, lanes, MorphRowPortable);
}

void MorphTwoRowsInPlaceSse2(const uint8_t *above, uint8_t *row0, uint8_t *row1,
                             const uint8_t *below, uint8_t *save, uint8_t *scratch, size_t begin,
                             size_t end, size_t rowBytes, size_t stride, const MorphLanes &lanes) {
    // With 20 bytes in [begin, end), vectors start at begin and begin + 4; the second is loaded
    // before the first is stored, so it still compares old bytes. Only the narrow path uses
    // scratch.
    MorphTwoRowsInPlace<Simd128>(above, row0, row1, below, save, scratch, begin, end, rowBytes,
                                 stride, lanes, MorphTwoRowsInPlacePortable);
}

void MorphFourRowsInPlaceSse2(uint8_t *above, uint8_t *const rows[4], const uint8_t *below,
                              uint8_t *save, uint8_t *scratch, size_t begin, size_t end,
                              size_t rowBytes, size_t stride, const MorphLanes &lanes) {
    // save must hold rowBytes bytes: it receives the whole of rows[3] as it was before the
    // rewrite.
    MorphFourRowsInPlace<Simd128>(above, rows, below, save, scratch, begin, end, rowBytes, stride,
                                  lanes, MorphFourRowsInPlacePortable);
}

}  // namespace velmora
