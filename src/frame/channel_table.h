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

// The three tables of MapChannels with each entry already moved to its channel's
// place in the pixel word, so that a pixel is mapped by three lookups ORed together.
struct WordTables {
    std::array<uint32_t, 256> red, green, blue;
};

inline WordTables ToWordTables(const ChannelTable &red, const ChannelTable &green,
                               const ChannelTable &blue) {
    WordTables words{};
    for (size_t v = 0; v < 256; ++v) {
        words.red[v] = ChannelWord(red[v], kRed);
        words.green[v] = ChannelWord(green[v], kGreen);
        words.blue[v] = ChannelWord(blue[v], kBlue);
    }
    return words;
}

inline uint32_t MapWord(uint32_t word, const WordTables &t) {
    return (word & kAlphaWordMask) | t.red[WordChannel(word, kRed)] |
           t.green[WordChannel(word, kGreen)] | t.blue[WordChannel(word, kBlue)];
}

// Hides a pixel word from the vectoriser. Without a gather instruction (plain x86-64
// has none), a vector of table lookups is assembled lane by lane and runs slower than
// the scalar lookups, yet GCC at -O3 picks it for the loops below.
inline uint32_t ScalarWord(uint32_t word) {
#if defined(__GNUC__)
    asm("" : "+r"(word));
#endif
    return word;
}

// Maps R, G and B of a run of count pixels through their tables; alpha is left alone.
// Each pixel is read and written as one word: byte stores would make the compiler
// reload the tables after each store, since a byte may alias them.
inline void MapChannels(uint8_t *pixels, size_t count, const ChannelTable &red,
                        const ChannelTable &green, const ChannelTable &blue) {
    const WordTables tables = ToWordTables(red, green, blue);
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        StoreWord(p, MapWord(ScalarWord(LoadWord(p)), tables));
    }
}

}  // namespace velmora
