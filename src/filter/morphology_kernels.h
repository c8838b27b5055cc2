// Row kernels of MorphBinary and MorphChannels: the portable version in
// morphology.cpp, the vector one in morphology_simd.h (built in morphology_sse2.cpp
// and morphology_avx2.cpp). A row is a run of bytes in which the neighbours of a byte lie
// one pixel (stride bytes) to the left and right and at the same place in the rows
// above and below; a Gray8 row has stride 1, an Image32 row stride 4, with each byte
// lane (blue, green, red) keyed on its own and alpha left out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// The widest vector the kernels use, in bytes; the patterns repeat every stride.
constexpr size_t kMorphPatternBytes = 32;

struct MorphLanes {
    bool erode;
    uint8_t key[kMorphPatternBytes];     // the key of the byte lane at each position
    uint8_t target[kMorphPatternBytes];  // what a changed byte becomes
    uint8_t active[kMorphPatternBytes];  // 0xFF for lanes that take part, 0 otherwise
};

// Bytes [begin, end) of `out`, the row whose unchanged copy is `row`: a byte of an
// active lane becomes its target when (dilation) any of its eight neighbours equals
// the key, or (erosion) any differs from it. begin is at least stride and end at most
// the row's bytes minus stride, and begin is a multiple of 4 when stride is 4.
using MorphRowKernel = void (*)(uint8_t *out, const uint8_t *above, const uint8_t *row,
                                const uint8_t *below, size_t begin, size_t end, size_t stride,
                                const MorphLanes &lanes);

// Two rows at once: `out0` and `out1` are the rows whose unchanged copies are `rows[1]`
// and `rows[2]`; rows[0] is the row above them, rows[3] the row below. The same bytes
// as the row kernel on each of the two rows.
using MorphTwoRowsKernel = void (*)(uint8_t *out0, uint8_t *out1, const uint8_t *const rows[4],
                                    size_t begin, size_t end, size_t stride,
                                    const MorphLanes &lanes);

// Rows y and y + 1 rewritten in place, `above` the unchanged row above them, `below`
// the row below: the same bytes as the two-row kernel given copies of them. On
// return `save` holds all of row y + 1 as it was; `scratch` (a row) may be used.
using MorphTwoRowsInPlaceKernel = void (*)(const uint8_t *above, uint8_t *row0, uint8_t *row1,
                                           const uint8_t *below, uint8_t *save, uint8_t *scratch,
                                           size_t begin, size_t end, size_t rowBytes, size_t stride,
                                           const MorphLanes &lanes);

// Rows y .. y + 3 rewritten in place, like two calls of the two-row kernel: on return
// `save` holds all of row y + 3 as it was; `above` and `scratch` may be used.
using MorphFourRowsInPlaceKernel = void (*)(uint8_t *above, uint8_t *const rows[4],
                                            const uint8_t *below, uint8_t *save, uint8_t *scratch,
                                            size_t begin, size_t end, size_t rowBytes,
                                            size_t stride, const MorphLanes &lanes);

void MorphRowPortable(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                      size_t begin, size_t end, size_t stride, const MorphLanes &lanes);
void MorphTwoRowsPortable(uint8_t *out0, uint8_t *out1, const uint8_t *const rows[4], size_t begin,
                          size_t end, size_t stride, const MorphLanes &lanes);
void MorphTwoRowsInPlacePortable(const uint8_t *above, uint8_t *row0, uint8_t *row1,
                                 const uint8_t *below, uint8_t *save, uint8_t *scratch,
                                 size_t begin, size_t end, size_t rowBytes, size_t stride,
                                 const MorphLanes &lanes);
void MorphFourRowsInPlacePortable(uint8_t *above, uint8_t *const rows[4], const uint8_t *below,
                                  uint8_t *save, uint8_t *scratch, size_t begin, size_t end,
                                  size_t rowBytes, size_t stride, const MorphLanes &lanes);
#if VELMORA_X86_KERNELS
void MorphRowSse2(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                  size_t begin, size_t end, size_t stride, const MorphLanes &lanes);
void MorphRowAvx2(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                  size_t begin, size_t end, size_t stride, const MorphLanes &lanes);
void MorphTwoRowsInPlaceSse2(const uint8_t *above, uint8_t *row0, uint8_t *row1,
                             const uint8_t *below, uint8_t *save, uint8_t *scratch, size_t begin,
                             size_t end, size_t rowBytes, size_t stride, const MorphLanes &lanes);
void MorphTwoRowsInPlaceAvx2(const uint8_t *above, uint8_t *row0, uint8_t *row1,
                             const uint8_t *below, uint8_t *save, uint8_t *scratch, size_t begin,
                             size_t end, size_t rowBytes, size_t stride, const MorphLanes &lanes);
void MorphFourRowsInPlaceSse2(uint8_t *above, uint8_t *const rows[4], const uint8_t *below,
                              uint8_t *save, uint8_t *scratch, size_t begin, size_t end,
                              size_t rowBytes, size_t stride, const MorphLanes &lanes);
void MorphFourRowsInPlaceAvx2(uint8_t *above, uint8_t *const rows[4], const uint8_t *below,
                              uint8_t *save, uint8_t *scratch, size_t begin, size_t end,
                              size_t rowBytes, size_t stride, const MorphLanes &lanes);
#endif

}  // namespace velmora
