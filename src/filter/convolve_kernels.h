// Row kernels of ConvolveKernel. The plain path (convolve.cpp) cuts every window with
// CopyRegion32; the fast paths read the input rows directly, one output row at a
// time, through the kernels declared here (SIMD versions in convolve_sse2.cpp and
// convolve_avx2.cpp).
//
// A row is handled as a run of bytes: output byte j of the row (byte j % 4 of pixel
// j / 4, counted from the first pixel that has a whole window) is the correlation of
// the input bytes at j + 4 c of input rows y - half + r, counted from the left-most
// window column, with the kernel weights (r, c), whatever channel j is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/cpu.h"

namespace velmora {

// Low 8 bits of the quotient truncated to a signed 64-bit integer. A quotient that
// no int64 can hold (a NaN or infinite one included) stores 0, the low byte of the
// x86-64 conversion's "indefinite" result, instead of an undefined conversion.
uint8_t LowByteOfTruncated(double quotient);

// One output row. taps[i] points at the input byte that tap i of the kernel weighs
// for output byte 0 (input row y - half + r, byte 4 c, for kernel element (r, c));
// for output byte j it is taps[i][j].
struct CorrelationRow {
    const uint8_t *const *taps;
    size_t bytes;  // output bytes: 4 x the pixels with a whole window
    uint8_t *out;  // the first of them in the image
};

// A tap of the kernel: kernel element (row, column).
struct Tap {
    uint32_t row;
    uint32_t column;
    double weight;
};

// A kernel of integer weights, for the exact integer sums. Taps of weight 0 are left
// out (they add 0 to an exact sum); the others are paired for 16-bit multiply-adds,
// the last one with a copy of itself of weight 0 when their number is odd. Pair i
// weighs taps 2 i and 2 i + 1 of the row.
struct IntegerTapPair {
    int16_t weightA, weightB;
    int32_t packed;  // weightA in the low and weightB in the high 16 bits
};

// How the exact integer sum S becomes the stored quotient (the first that applies;
// the proofs are at IntegerQuotientByte in convolve.cpp).
//  - shift >= 0: |D| = 2^shift, and the truncated quotient is an arithmetic shift
//    of S + (2^shift - 1 when S < 0), with the sign of D put back.
//  - byReciprocal: the divisor is an integer D with 1 <= |D| <= 2^31; the quotient
//    truncated is floor(|S| / |D|) with the sign of S / D, computed exactly from
//    |S| * (1 / |D|) + 1 / (2 |D|).
//  - otherwise the double quotient S / divisor, as the plain path divides.
struct IntegerDivision {
    int shift;
    bool byReciprocal;
    bool negative;      // D < 0
    double reciprocal;  // 1 / |D|
    double half;        // reciprocal / 2, exact
    double divisor;
};

struct IntegerKernel {
    std::vector<Tap> taps;  // nonzero weights, padded to an even count
    std::vector<IntegerTapPair> pairs;
    IntegerDivision division;
};

// A kernel of any double weights: the taps of nonzero weight in row-major order
// (the order the products are added in), and the division.
//  - divisorIsOne: x / 1 is x, the division is left out;
//  - exactReciprocal != 0: the divisor is a power of two whose reciprocal is a double,
//    and x * (1 / d) rounds the same real number as x / d, so it is the same double;
//  - otherwise the quotient is a division.
struct DoubleKernel {
    std::vector<Tap> taps;
    double divisor;
    bool divisorIsOne;
    double exactReciprocal;  // nonzero when multiplying by it equals dividing
};

// The same row with the input bytes converted to doubles beforehand (each input row
// once, rather than once per tap): taps[i][j] is (double) of the byte above.
struct ConvertedRow {
    const double *const *taps;
    size_t bytes;
    uint8_t *out;
};

// Converts `count` bytes to doubles, one for one (each conversion is exact).
using BytesToDoublesKernel = void (*)(const uint8_t *bytes, double *to, size_t count);
void BytesToDoublesPortable(const uint8_t *bytes, double *to, size_t count);

using IntegerRowKernel = void (*)(const CorrelationRow &row, const IntegerKernel &kernel);
using DoubleRowKernel = void (*)(const CorrelationRow &row, const DoubleKernel &kernel);
using ConvertedRowKernel = void (*)(const ConvertedRow &row, const DoubleKernel &kernel);

// Scalar forms: the first `done` bytes of the row are skipped (the SIMD kernels
// finish their ragged tail with these).
void IntegerRowPortable(const CorrelationRow &row, const IntegerKernel &kernel, size_t done);
void DoubleRowPortable(const CorrelationRow &row, const DoubleKernel &kernel, size_t done);
void ConvertedRowPortable(const ConvertedRow &row, const DoubleKernel &kernel, size_t done);

// The stored byte of one exact integer sum.
uint8_t IntegerQuotientByte(int64_t sum, const IntegerDivision &division);

#if VELMORA_X86_KERNELS
void IntegerRowSse2(const CorrelationRow &row, const IntegerKernel &kernel);
void DoubleRowSse2(const CorrelationRow &row, const DoubleKernel &kernel);
void IntegerRowAvx2(const CorrelationRow &row, const IntegerKernel &kernel);
void DoubleRowAvx2(const CorrelationRow &row, const DoubleKernel &kernel);
void ConvertedRowSse2(const ConvertedRow &row, const DoubleKernel &kernel);
void ConvertedRowAvx2(const ConvertedRow &row, const DoubleKernel &kernel);
void BytesToDoublesAvx2(const uint8_t *bytes, double *to, size_t count);
#endif

}  // namespace velmora
