// Per-channel 256-entry lookup tables, for point operations in which the new value
// of a channel depends only on that channel's old value: the table is built once
// from the exact per-value formula and then replaces the formula in the pixel loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "frame/pixel.h"

namespace velmora {

using ChannelTable = std::array<uint8_t, 256>;

// table[v] = newValue(v) for v = 0..255; newValue returns the byte to store.
template <class NewValue>
ChannelTable MakeChannelTable(NewValue newValue) {
    ChannelTable table{};
    for (int32_t v = 0; v < 256; ++v) table[static_cast<size_t>(v)] = newValue(v);
    return table;
}

// Maps R, G and B of a run of count pixels through their tables; alpha is left alone.
inline void MapChannels(uint8_t *pixels, size_t count, const ChannelTable &red,
                        const ChannelTable &green, const ChannelTable &blue) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        p[kRed] = red[p[kRed]];
        p[kGreen] = green[p[kGreen]];
        p[kBlue] = blue[p[kBlue]];
    }
}

}  // namespace velmora
