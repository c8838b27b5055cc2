// The row kernels of the median networks, written once over a vector type and
// included by median_network_sse2.cpp and median_network_avx2.cpp. Everything here
// is in an unnamed namespace and uses no library templates that emit code: each
// instruction-set file compiles its own copy, so no AVX2 code can stand in for the
// SSE2 one at link time. The row loop and its scratch are in median_network.cpp.
//
// For each output row the column networks sort the window-height values of every
// image column into rank rows (rank r of column x at ranks[r][x]); the window
// network then takes the median of the window-width neighbouring sorted columns. A
// network is a fixed sequence of unsigned byte minima and maxima, so each byte lane
// of a vector gets the byte the network gives for its own window; the networks give
// the value at position count / 2 of the sorted values (median_networks.py), which
// is what the selection sort of the plain scan finds. On Image32 rows the four bytes
// of a pixel are lanes like any others: a window column is `lanes` bytes away from
// the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "filter/median_mean_kernels.h"
#include "filter/median_networks.h"

namespace velmora {
namespace {

// The scalar stand-in for a vector type: one byte.
struct ByteLane {
    using Vector = uint8_t;
    static constexpr size_t kBytes = 1;
    static Vector Load(const uint8_t *p) { return *p; }
    static void Store(uint8_t *p, Vector v) { *p = v; }
    static Vector Min(Vector a, Vector b) { return a < b ? a : b; }
    static Vector Max(Vector a, Vector b) { return a < b ? b : a; }
};

template <class Ops, MedianStep s>
void RunStep(typename Ops::Vector *wire) {
    if constexpr (s.kind != kNone) {
        const typename Ops::Vector a = wire[s.a], b = wire[s.b];
        if constexpr (s.kind != kMax) wire[s.a] = Ops::Min(a, b);
        if constexpr (s.kind != kMin) wire[s.b] = Ops::Max(a, b);
    }
}

template <class Ops, const auto &steps, size_t... i>
void RunSteps(typename Ops::Vector *wire, std::index_sequence<i...>) {
    (RunStep<Ops, steps[i]>(wire), ...);
}

template <class Ops, const auto &steps>
void Run(typename Ops::Vector *wire) {
    RunSteps<Ops, steps>(wire, std::make_index_sequence<std::size(steps)>());
}

// The networks of one window size.
template <int ww, int wh, const auto &columnSteps, const auto &windowSteps,
          const auto &rankWires, int medianWire>
struct Network {
    static constexpr int kWidth = ww;
    static constexpr int kHeight = wh;

    // Rank rows of the bytes at `at` of rows[0 .. wh - 1].
    template <class Ops>
    static void Columns(const uint8_t *const *rows, uint8_t *const *ranks, size_t at) {
        typename Ops::Vector wire[wh];
        for (int i = 0; i < wh; ++i) wire[i] = Ops::Load(rows[i] + at);
        Run<Ops, columnSteps>(wire);
        for (int r = 0; r < wh; ++r) Ops::Store(ranks[r] + at, wire[rankWires[r]]);
    }

    // The medians of the windows centred on the bytes at `at` of the rank rows. Wires
    // the network does not read are loaded too and then dropped by the compiler.
    template <class Ops>
    static void Window(const uint8_t *const *ranks, size_t lanes, size_t at, uint8_t *out) {
        typename Ops::Vector wire[ww * wh];
        const size_t first = at - static_cast<size_t>(ww / 2) * lanes;
        for (int j = 0; j < ww; ++j)
            for (int r = 0; r < wh; ++r)
                wire[j * wh + r] = Ops::Load(ranks[r] + first + static_cast<size_t>(j) * lanes);
        Run<Ops, windowSteps>(wire);
        Ops::Store(out + at, wire[medianWire]);
    }
};

// fn(at) for at = begin .. end - 1 in vectors of Ops::kBytes: full vectors, then one
// last vector ending at `end` (it overlaps the one before; each position is computed
// from inputs that the scan does not write, so computing it twice gives the same
// byte). Ranges shorter than a vector go byte by byte with the scalar networks.
template <class Ops, class Fn, class ByteFn>
void ForEachVector(size_t begin, size_t end, Fn &&fn, ByteFn &&byteFn) {
    if (end - begin < Ops::kBytes) {
        for (size_t at = begin; at < end; ++at) byteFn(at);
        return;
    }
    size_t at = begin;
    for (; at + Ops::kBytes <= end; at += Ops::kBytes) fn(at);
    if (at < end) fn(end - Ops::kBytes);
}

template <class Ops, class Net>
void ColumnsRow(const uint8_t *const *rows, uint8_t *const *ranks, size_t rowBytes) {
    ForEachVector<Ops>(
        0, rowBytes, [&](size_t at) { Net::template Columns<Ops>(rows, ranks, at); },
        [&](size_t at) { Net::template Columns<ByteLane>(rows, ranks, at); });
}

template <class Ops, class Net>
void WindowRow(const uint8_t *const *ranks, size_t lanes, size_t rowBytes, uint8_t *out) {
    const size_t halfWidthBytes = static_cast<size_t>(Net::kWidth / 2) * lanes;
    ForEachVector<Ops>(
        halfWidthBytes, rowBytes - halfWidthBytes,
        [&](size_t at) { Net::template Window<Ops>(ranks, lanes, at, out); },
        [&](size_t at) { Net::template Window<ByteLane>(ranks, lanes, at, out); });
}

template <class Ops, class Net>
constexpr MedianNetworkRows RowsOf() {
    return {&ColumnsRow<Ops, Net>, &WindowRow<Ops, Net>};
}

#define VELMORA_MEDIAN_NETWORK(ww, wh)                                                       \
    Network<ww, wh, kColumnSteps##ww##By##wh, kWindowSteps##ww##By##wh,                      \
            kRankWires##ww##By##wh, kMedianWire##ww##By##wh>

// The row kernels for a window size; both null when it has no network. Sides 1, 3,
// 5, 7 at index side / 2.
template <class Ops>
MedianNetworkRows NetworkRowsFor(int32_t windowWidth, int32_t windowHeight) {
    static constexpr MedianNetworkRows kRows[4][4] = {
        {{nullptr, nullptr}, RowsOf<Ops, VELMORA_MEDIAN_NETWORK(1, 3)>(),
         RowsOf<Ops, VELMORA_MEDIAN_NETWORK(1, 5)>(), RowsOf<Ops, VELMORA_MEDIAN_NETWORK(1, 7)>()},
        {RowsOf<Ops, VELMORA_MEDIAN_NETWORK(3, 1)>(), RowsOf<Ops, VELMORA_MEDIAN_NETWORK(3, 3)>(),
         RowsOf<Ops, VELMORA_MEDIAN_NETWORK(3, 5)>(), RowsOf<Ops, VELMORA_MEDIAN_NETWORK(3, 7)>()},
        {RowsOf<Ops, VELMORA_MEDIAN_NETWORK(5, 1)>(), RowsOf<Ops, VELMORA_MEDIAN_NETWORK(5, 3)>(),
         RowsOf<Ops, VELMORA_MEDIAN_NETWORK(5, 5)>(), RowsOf<Ops, VELMORA_MEDIAN_NETWORK(5, 7)>()},
        {RowsOf<Ops, VELMORA_MEDIAN_NETWORK(7, 1)>(), RowsOf<Ops, VELMORA_MEDIAN_NETWORK(7, 3)>(),
         RowsOf<Ops, VELMORA_MEDIAN_NETWORK(7, 5)>(), RowsOf<Ops, VELMORA_MEDIAN_NETWORK(7, 7)>()},
    };
    if (windowWidth < 1 || windowHeight < 1 || windowWidth > 7 || windowHeight > 7 ||
        windowWidth % 2 == 0 || windowHeight % 2 == 0)
        return {nullptr, nullptr};
    return kRows[windowWidth / 2][windowHeight / 2];
}

#undef VELMORA_MEDIAN_NETWORK

}  // namespace
}  // namespace velmora
