// AVX2 row kernels of the binary morphology, thirty-two bytes at a time
// (morphology_simd.h); shorter rows take the SSE2 kernels.
#include "filter/morphology_simd.h"

namespace velmora {

// Serves the single interior row MorphFast has left when their number is odd: with height 5, rows
// 1 and 2 go as a pair and row 3 comes here, with `row` a copy of `out`.
void MorphRowAvx2(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                  size_t begin, size_t end, size_t stride, const MorphLanes &lanes) {
    MorphRow<Simd256>(out, above, row, below, begin, end, stride, lanes, MorphRowSse2);
}

void MorphTwoRowsInPlaceAvx2(const uint8_t *above, uint8_t *row0, uint8_t *row1,
                             const uint8_t *below, uint8_t *save, uint8_t *scratch, size_t begin,
                             size_t end, size_t rowBytes, size_t stride, const MorphLanes &lanes) {
    // The SSE2 fallback must also leave the old row y + 1 in `save`, which MorphFast swaps in as
    // the row above the next rows.
    MorphTwoRowsInPlace<Simd256>(above, row0, row1, below, save, scratch, begin, end, rowBytes,
                                 stride, lanes, MorphTwoRowsInPlaceSse2);
}

// `above` is writable, unlike in the two-row kernel, so its contents are lost to the caller, which
// continues from `save`.
void MorphFourRowsInPlaceAvx2(uint8_t *above, uint8_t *const rows[4], const uint8_t *below,
                              uint8_t *save, uint8_t *scratch, size_t begin, size_t end,
                              size_t rowBytes, size_t stride, const MorphLanes &lanes) {
    MorphFourRowsInPlace<Simd256>(above, rows, below, save, scratch, begin, end, rowBytes, stride,
                                  lanes, MorphFourRowsInPlaceSse2);
}

}  // namespace velmora
