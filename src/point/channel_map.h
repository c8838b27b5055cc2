// Mapping R, G and B of a run of pixels through three 256-entry tables, with a least
// brightness sum below which pixels are kept: the pixel pass of the point operations
// whose channel values go through exact tables (contrast, gamma, white balance,
// per-channel equalisation). The portable kernel is in channel_map.cpp, the AVX2 one
// in channel_map_avx2.cpp; both give the bytes of the tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/channel_table.h"
#include "frame/cpu.h"

namespace velmora {

// R, G and B each mapped through its table, in the pixels whose R + G + B is at least
// scaledFromSum; the other pixels, and alpha, are kept.
using ChannelMapRun = void (*)(uint8_t *pixels, size_t count, const ChannelTable &red,
                               const ChannelTable &green, const ChannelTable &blue,
                               int32_t scaledFromSum);

// The kernel at the current level. The portable kernel serves the plain level too:
// the plain paths of the callers apply their formulas without tables.
ChannelMapRun FastChannelMap();

#if VELMORA_X86_KERNELS
void ChannelMapRunAvx2(uint8_t *pixels, size_t count, const ChannelTable &red,
                       const ChannelTable &green, const ChannelTable &blue, int32_t scaledFromSum);
#endif

}  // namespace velmora
