// Scalar pieces of the vector mean row kernels (mean_box_simd.h):
// the ends of a row that do not fill a vector, and rows of elements other than
// 4-byte pixels. In an unnamed namespace, so each instruction-set file has its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {
namespace {

// columns[i] += added[i] - removed[i] for i in [begin, end).
void AccumulateColumns(uint32_t *columns, const uint8_t *added, const uint8_t *removed,
                       size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
        columns[i] += added[i] - (removed != nullptr ? uint32_t{removed[i]} : 0u);
}

// prefix[i + lanes] = prefix[i] + columns[i] for i in [begin, end), wrapping.
void RunningSums(const uint32_t *columns, uint32_t *prefix, size_t begin, size_t end,
                 size_t lanes) {
    for (size_t i = begin; i < end; ++i) prefix[i + lanes] = prefix[i] + columns[i];
}

// The truncated mean at byte `at` (a window sum is below 2^32, so the wrapping
// difference is the sum).
uint8_t MeanAt(const uint32_t *prefix, size_t lanes, size_t halfWidth, uint32_t count, size_t at) {
    const uint32_t sum = prefix[at + (halfWidth + 1) * lanes] - prefix[at - halfWidth * lanes];
    const uint32_t mean = sum / count;
    return static_cast<uint8_t>(mean > 255 ? 255 : mean);
}

}  // namespace
}  // namespace velmora
