// The row kernels of the median networks, written once over the vector traits of
// frame/simd.h (Ints, kBytes, Load, Store, MinU8, MaxU8) or a portable stand-in, and
// included by median_network_portable.cpp, median_network_sse2.cpp and
// median_network_avx2.cpp. Everything here is in an unnamed namespace and uses no
// library templates that emit code: each file compiles its own copy, so no AVX2 code
// can stand in for the SSE2 one at link time. The row loop and its scratch are in
// median_network.cpp.
//
// For each output row the column networks sort the window-height values of every
// image column into rank rows (rank r of column x at ranks[r][x]); the window
// network then takes the median of the window-width neighbouring sorted columns. A
// network is a fixed sequence of unsigned byte minima and maxima, so each byte lane
// of a vector gets the byte the network gives for its own window; the networks give
// the value at position count / 2 of the sorted values (scripts/median_networks.py), which
// is what the selection sort of the plain scan finds. On Image32 rows the four bytes
// of a pixel are lanes like any others: a window column is `lanes` bytes away from
// the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "filter/median_mean_kernels.h"
#include "filter/median_networks.h"

namespace velmora {
namespace {

// The scalar stand-in for a vector type: one byte.
struct ByteLane {
    using Ints = uint8_t;
    static constexpr size_t kBytes = 1;
    static Ints Load(const uint8_t *p) { return *p; }
    static void Store(uint8_t *p, Ints v) { *p = v; }
    static Ints MinU8(Ints a, Ints b) { return a < b ? a : b; }
    static Ints MaxU8(Ints a, Ints b) { return a < b ? b : a; }
};

template <class Ops, MedianStep s>
void RunStep(typename Ops::Ints *wire) {
    if constexpr (s.kind != kNone) {
        const typename Ops::Ints a = wire[s.a], b = wire[s.b];
        if constexpr (s.kind != kMax) wire[s.a] = Ops::MinU8(a, b);
        if constexpr (s.kind != kMin) wire[s.b] = Ops::MaxU8(a, b);
    }
}

template <class Ops, const auto &steps, size_t... i>
void RunSteps(typename Ops::Ints *wire, std::index_sequence<i...>) {
    (RunStep<Ops, steps[i]>(wire), ...);
}

template <class Ops, const auto &steps>
void Run(typename Ops::Ints *wire) {
    RunSteps<Ops, steps>(wire, std::make_index_sequence<std::size(steps)>());
}

// The networks of one window size.
template <int ww, int wh, const auto &columnSteps, const auto &windowSteps, const auto &rankWires,
          int medianWire>
struct Network {
    static constexpr int kWidth = ww;
    static constexpr int kHeight = wh;

    // Rank rows of the bytes at `at` of rows[0 .. wh - 1]; with kSave, the bytes of the
    // middle row are copied to `save`.
    template <class Ops, bool kSave>
    static void Columns(const uint8_t *const *rows, uint8_t *const *ranks, size_t at,
                        uint8_t *save) {
        typename Ops::Ints wire[wh];
        for (int i = 0; i < wh; ++i) wire[i] = Ops::Load(rows[i] + at);
        if constexpr (kSave) Ops::Store(save + at, wire[wh / 2]);
        Run<Ops, columnSteps>(wire);
        for (int r = 0; r < wh; ++r) Ops::Store(ranks[r] + at, wire[rankWires[r]]);
    }

    // The medians of the windows centred on the bytes at `at` of the rank rows. Wires
    // the network does not read are loaded too and then dropped by the compiler.
    template <class Ops>
    static void Window(const uint8_t *const *ranks, size_t lanes, size_t at, uint8_t *out) {
        typename Ops::Ints wire[ww * wh];
        const size_t first = at - static_cast<size_t>(ww / 2) * lanes;
        for (int j = 0; j < ww; ++j)
            for (int r = 0; r < wh; ++r)
                wire[j * wh + r] = Ops::Load(ranks[r] + first + static_cast<size_t>(j) * lanes);
        Run<Ops, windowSteps>(wire);
        Ops::Store(out + at, wire[medianWire]);
    }
};

// Columns of this many bytes are sorted before the windows that they complete are
// taken, so that the rank rows are still in the first-level cache.
constexpr size_t kBlockBytes = 1024;

// One output row. The column stage runs over blocks of the row; after each block the
// window stage takes every vector of outputs whose windows lie in the columns sorted
// so far. A vector that would run past the end of a range is moved back to end there
// instead: it recomputes outputs already stored, from rank rows and saved input, so
// they come out the same. Rows too short for a vector go byte by byte with the scalar
// networks, the column stage first.
//
// With kSave the middle input row is the output row itself: the column stage reads
// each of its bytes before the window stage writes there (the window stage writes
// only behind the columns sorted so far) and copies it to `save`; the one column
// vector moved back at the end of a row may reach behind the block into outputs
// already written, so it reads the saved bytes instead, its own new bytes saved
// first. Without it the caller has saved the row and no input row overlaps out.
template <class Ops, class Net, bool kSave>
void MedianRowOf(const uint8_t *const *rowList, uint8_t *const *rankList, size_t lanes,
                 size_t rowBytes, uint8_t *out, uint8_t *save) {
    constexpr size_t kVector = Ops::kBytes;
    constexpr int kMiddle = Net::kHeight / 2;
    static_assert(kBlockBytes % kVector == 0);
    // Locals, not the caller's arrays: stores through the rank pointers could
    // otherwise alias those and force a reload of every pointer per vector.
    const uint8_t *rows[Net::kHeight];
    uint8_t *ranks[Net::kHeight];
    for (int i = 0; i < Net::kHeight; ++i) rows[i] = rowList[i], ranks[i] = rankList[i];
    const size_t halfWidthBytes = static_cast<size_t>(Net::kWidth / 2) * lanes;
    const size_t begin = halfWidthBytes;
    const size_t end = rowBytes - halfWidthBytes;
    if (rowBytes < kVector) {
        for (size_t at = 0; at < rowBytes; ++at)
            Net::template Columns<ByteLane, kSave>(rows, ranks, at, save);
    } else {
        const bool vectorWindows = end - begin >= kVector;
        size_t next = begin;
        for (size_t block = 0; block < rowBytes; block += kBlockBytes) {
            const size_t blockEnd = block + kBlockBytes < rowBytes ? block + kBlockBytes : rowBytes;
            size_t at = block;
            for (; at + kVector <= blockEnd; at += kVector)
                Net::template Columns<Ops, kSave>(rows, ranks, at, save);
            if (at < blockEnd) {
                if constexpr (kSave) {
                    std::memcpy(save + at, rows[kMiddle] + at, blockEnd - at);
                    const uint8_t *savedRows[Net::kHeight];
                    for (int i = 0; i < Net::kHeight; ++i) savedRows[i] = rows[i];
                    savedRows[kMiddle] = save;
                    Net::template Columns<Ops, true>(savedRows, ranks, blockEnd - kVector, save);
                } else {
                    Net::template Columns<Ops, false>(rows, ranks, blockEnd - kVector, save);
                }
            }
            if (!vectorWindows) continue;
            const bool last = blockEnd == rowBytes;
            const size_t ready = last ? end : blockEnd - halfWidthBytes;
            for (; next + kVector <= ready; next += kVector)
                Net::template Window<Ops>(ranks, lanes, next, out);
            if (last && next < end) Net::template Window<Ops>(ranks, lanes, end - kVector, out);
        }
        if (vectorWindows) return;
    }
    for (size_t at = begin; at < end; ++at) Net::template Window<ByteLane>(ranks, lanes, at, out);
}

template <class Ops, class Net>
constexpr MedianNetworkRow RowOf() {
    return &MedianRowOf<Ops, Net, NetworkSavesWhileReading(Net::kHeight)>;
}

#define VELMORA_MEDIAN_NETWORK(ww, wh)                                                        \
  Network<ww, wh, kColumnSteps##ww##By##wh, kWindowSteps##ww##By##wh, kRankWires##ww##By##wh, \
          kMedianWire##ww##By##wh>

// The row kernel for a window size; null when it has no network. Sides 1, 3,
// 5, 7 at index side / 2.
template <class Ops>
MedianNetworkRow NetworkRowFor(int32_t windowWidth, int32_t windowHeight) {
    static constexpr MedianNetworkRow kRowKernels[4][4] = {
        {nullptr, RowOf<Ops, VELMORA_MEDIAN_NETWORK(1, 3)>(),
         RowOf<Ops, VELMORA_MEDIAN_NETWORK(1, 5)>(), RowOf<Ops, VELMORA_MEDIAN_NETWORK(1, 7)>()},
        {RowOf<Ops, VELMORA_MEDIAN_NETWORK(3, 1)>(), RowOf<Ops, VELMORA_MEDIAN_NETWORK(3, 3)>(),
         RowOf<Ops, VELMORA_MEDIAN_NETWORK(3, 5)>(), RowOf<Ops, VELMORA_MEDIAN_NETWORK(3, 7)>()},
        {RowOf<Ops, VELMORA_MEDIAN_NETWORK(5, 1)>(), RowOf<Ops, VELMORA_MEDIAN_NETWORK(5, 3)>(),
         RowOf<Ops, VELMORA_MEDIAN_NETWORK(5, 5)>(), RowOf<Ops, VELMORA_MEDIAN_NETWORK(5, 7)>()},
        {RowOf<Ops, VELMORA_MEDIAN_NETWORK(7, 1)>(), RowOf<Ops, VELMORA_MEDIAN_NETWORK(7, 3)>(),
         RowOf<Ops, VELMORA_MEDIAN_NETWORK(7, 5)>(), RowOf<Ops, VELMORA_MEDIAN_NETWORK(7, 7)>()},
    };
    if (windowWidth < 1 || windowHeight < 1 || windowWidth > 7 || windowHeight > 7 ||
        windowWidth % 2 == 0 || windowHeight % 2 == 0)
        return nullptr;
    return kRowKernels[windowWidth / 2][windowHeight / 2];
}

#undef VELMORA_MEDIAN_NETWORK

}  // namespace
}  // namespace velmora
