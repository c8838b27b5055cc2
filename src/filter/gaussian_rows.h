// Row kernels of GaussianBlurGray's fast path: a single-precision estimate of each
// blurred value, certified against the double result (see gaussian_blur.cpp). The
// portable versions are in gaussian_blur.cpp, the vector ones in gaussian_simd.h (for
// any number of lanes, built in gaussian_sse2.cpp and gaussian_avx2.cpp); all compute
// the same formula, in single precision:
//   horizontal  h(x) = f[k] b(x) + sum over i < k of f[i] (b(x - k + i) + b(x + k - i))
//   vertical    e(x) = f[k] h_k(x) + sum over i < k of f[i] (h_i(x) + h_(n-1-i)(x))
// with f[i] = weight i / weight sum rounded to float, the terms added in that order.
// Any order of the k + 1 terms keeps the error bound derived in gaussian_blur.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/cpu.h"

namespace velmora {

struct GaussianEstimate {
    std::vector<float> weights;  // f[0] .. f[k]
    size_t half;                 // k
    float bound;                 // the certified distance of the estimate from the result
};

// Copies `row` (width bytes) into `copy` and converts it to floats in `floats` as it
// reads it, then writes h(x) for columns k .. width - k - 1 into out[x] (width > 2 k).
using HorizontalEstimateRow = void (*)(const uint8_t *row, size_t width, const GaussianEstimate &e,
                                       uint8_t *copy, float *floats, float *out);

// For columns begin .. end - 1: e(x) from the n rows of estimates rows[0 .. n - 1]
// (row y - k + i in rows[i]). Where e(x) - bound and e(x) + bound truncate alike and
// are not negative, out[x] gets that truncation; the other columns are appended to
// `uncertain` (their out[x] is overwritten later). Returns how many were appended.
using VerticalEstimateRow = size_t (*)(const float *const *rows, size_t begin, size_t end,
                                       const GaussianEstimate &e, uint8_t *out,
                                       uint32_t *uncertain);

void HorizontalEstimatePortable(const uint8_t *row, size_t width, const GaussianEstimate &e,
                                uint8_t *copy, float *floats, float *out);
size_t VerticalEstimatePortable(const float *const *rows, size_t begin, size_t end,
                                const GaussianEstimate &e, uint8_t *out, uint32_t *uncertain);

// The scalar formulas of one output, for the ragged ends of the SIMD rows.
float HorizontalEstimateAt(const float *floats, size_t x, const GaussianEstimate &e);
bool CertifiedByte(float estimate, float bound, uint8_t *byte);
float VerticalEstimateAt(const float *const *rows, size_t x, const GaussianEstimate &e);

#if VELMORA_X86_KERNELS
void HorizontalEstimateSse2(const uint8_t *row, size_t width, const GaussianEstimate &e,
                            uint8_t *copy, float *floats, float *out);
size_t VerticalEstimateSse2(const float *const *rows, size_t begin, size_t end,
                            const GaussianEstimate &e, uint8_t *out, uint32_t *uncertain);
void HorizontalEstimateAvx2(const uint8_t *row, size_t width, const GaussianEstimate &e,
                            uint8_t *copy, float *floats, float *out);
size_t VerticalEstimateAvx2(const float *const *rows, size_t begin, size_t end,
                            const GaussianEstimate &e, uint8_t *out, uint32_t *uncertain);
#endif

}  // namespace velmora
