// ConvolveKernel: in-place correlation of all four bytes of an Image32 with a caller
// kernel and divisor. Each window is cut from an untouched copy of the image; the
// frame of pixels whose window would leave the image keeps its values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "filter/convolve_kernels.h"
#include "frame/cpu.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "frame/tharnic_imports.h"

namespace velmora {

uint8_t LowByteOfTruncated(double quotient) {
    constexpr double kInt64Bound = 9223372036854775808.0;  // 2^63
    if (!(quotient >= -kInt64Bound && quotient < kInt64Bound)) return 0;
    return LowByte(static_cast<int64_t>(quotient));
}

// The stored byte of an exact integer sum S, |S| < 2^31 (the integer kernels are
// chosen so; see IntegerKernelOf).
//
// For an integer divisor D the plain path stores the low byte of trunc(fl(S / D)).
// Since |S| < 2^53, fl(S / D) lies within |S / D| 2^-53 < 1 / |D| of S / D, while a
// quotient that is not an integer is at least 1 / |D| from every integer: rounding
// never reaches or crosses an integer, so trunc(fl(S / D)) = trunc(S / D), the
// integer quotient. Both integer forms below compute it exactly:
//  - |D| = 2^shift: an arithmetic shift is floor(S / 2^shift); adding 2^shift - 1 to
//    a negative S first makes it the ceiling, so either way the truncation.
//  - 1 <= |D| <= 2^31: with u = |S| / |D| and n = floor(u), u - n is a multiple of
//    1 / |D|, at most 1 - 1 / |D|. The estimate v = fl(fl(|S| r) + r / 2), with
//    r = fl(1 / |D|) (r / 2 is exact), differs from u + 1 / (2 |D|) by at most
//    (u + 1) 4 2^-53 <= (2^31 / |D| + 1) 2^-51 < 1 / (2 |D|), so v lies in [n, n + 1)
//    and truncates to n; the sign of S / D is put back on n.
uint8_t IntegerQuotientByte(int64_t sum, const IntegerDivision &division) {
    if (division.shift >= 0) {
        const int64_t bias = sum < 0 ? (int64_t{1} << division.shift) - 1 : 0;
        const int64_t n = (sum + bias) >> division.shift;  // floor: trunc(sum / 2^shift)
        return LowByte(division.negative ? -n : n);
    }
    if (!division.byReciprocal)
        return LowByteOfTruncated(static_cast<double>(sum) / division.divisor);
    const double magnitude = std::fabs(static_cast<double>(sum));
    const int64_t n = static_cast<int64_t>(magnitude * division.reciprocal + division.half);
    const bool negative = (sum < 0) != division.negative;
    return LowByte(negative ? -n : n);
}

void IntegerRowPortable(const CorrelationRow &row, const IntegerKernel &kernel, size_t done) {
    for (size_t j = done; j < row.bytes; ++j) {
        int64_t sum = 0;
        for (size_t i = 0; i < kernel.pairs.size(); ++i)
            sum += int64_t{kernel.pairs[i].weightA} * row.taps[2 * i][j] +
                   int64_t{kernel.pairs[i].weightB} * row.taps[2 * i + 1][j];
        row.out[j] = IntegerQuotientByte(sum, kernel.division);
    }
}

// The plain arithmetic of one output byte: products added in row-major order, then
// divided. Taps of weight 0 are left out: their product is a zero, and adding a zero
// changes at most the sign of a zero sum, which the truncation removes.
void DoubleRowPortable(const CorrelationRow &row, const DoubleKernel &kernel, size_t done) {
    for (size_t j = done; j < row.bytes; ++j) {
        double sum = 0.0;
        for (size_t i = 0; i < kernel.taps.size(); ++i)
            sum += static_cast<double>(row.taps[i][j]) * kernel.taps[i].weight;
        double quotient = sum;
        if (kernel.exactReciprocal != 0.0)
            quotient = sum * kernel.exactReciprocal;
        else if (!kernel.divisorIsOne)
            quotient = sum / kernel.divisor;
        row.out[j] = LowByteOfTruncated(quotient);
    }
}

void ConvertedRowPortable(const ConvertedRow &row, const DoubleKernel &kernel, size_t done) {
    for (size_t j = done; j < row.bytes; ++j) {
        double sum = 0.0;
        for (size_t i = 0; i < kernel.taps.size(); ++i)
            sum += row.taps[i][j] * kernel.taps[i].weight;
        double quotient = sum;
        if (kernel.exactReciprocal != 0.0)
            quotient = sum * kernel.exactReciprocal;
        else if (!kernel.divisorIsOne)
            quotient = sum / kernel.divisor;
        row.out[j] = LowByteOfTruncated(quotient);
    }
}

void BytesToDoublesPortable(const uint8_t *bytes, double *to, size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] = static_cast<double>(bytes[i]);
}

namespace {

constexpr int32_t kMinKernelSize = 3;

void ConvertedRowScalar(const ConvertedRow &row, const DoubleKernel &kernel) {
    ConvertedRowPortable(row, kernel, 0);
}

const KernelTable<BytesToDoublesKernel> kBytesToDoubles = {
    .plain = BytesToDoublesPortable,
    .avx2 = VELMORA_AVX2_KERNEL(BytesToDoublesAvx2),
};

const KernelTable<ConvertedRowKernel> kConvertedRows = {
    .plain = ConvertedRowScalar,
    .portable = ConvertedRowScalar,
    .sse2 = VELMORA_SSE2_KERNEL(ConvertedRowSse2),
    .avx2 = VELMORA_AVX2_KERNEL(ConvertedRowAvx2),
};

void IntegerRowScalar(const CorrelationRow &row, const IntegerKernel &kernel) {
    IntegerRowPortable(row, kernel, 0);
}

void DoubleRowScalar(const CorrelationRow &row, const DoubleKernel &kernel) {
    DoubleRowPortable(row, kernel, 0);
}

const KernelTable<IntegerRowKernel> kIntegerRows = {
    .plain = IntegerRowScalar,
    .portable = IntegerRowScalar,
    .sse2 = VELMORA_SSE2_KERNEL(IntegerRowSse2),
    .avx2 = VELMORA_AVX2_KERNEL(IntegerRowAvx2),
};

const KernelTable<DoubleRowKernel> kDoubleRows = {
    .plain = DoubleRowScalar,
    .portable = DoubleRowScalar,
    .sse2 = VELMORA_SSE2_KERNEL(DoubleRowSse2),
    .avx2 = VELMORA_AVX2_KERNEL(DoubleRowAvx2),
};

// The geometry of one call.
struct Frame {
    uint8_t *image;
    uint8_t *copy;  // scratch of the image's size
    int32_t width, height, kernelRows, kernelColumns;
};

// The literal steps: every window cut out of the copy with CopyRegion32, four double
// accumulators per window walked in row-major order, each quotient truncated and its
// low byte stored. False if a cut fails (it cannot: see FastConvolve).
bool PlainConvolve(const Frame &f, const double *kernel, double divisor, uint8_t *window) {
    const int32_t halfRows = f.kernelRows / 2;
    const int32_t halfColumns = f.kernelColumns / 2;
    const size_t count = PixelCount(f.kernelColumns, f.kernelRows);
    for (int32_t y = halfRows; y < f.height - halfRows; ++y)
        for (int32_t x = halfColumns; x < f.width - halfColumns; ++x) {
            if (CopyRegion32(f.copy, f.width, f.height, window, x - halfColumns, y - halfRows,
                             f.kernelColumns, f.kernelRows) == 0)
                return false;
            double sum[kBytesPerPixel] = {0.0, 0.0, 0.0, 0.0};
            for (size_t i = 0; i < count; ++i)
                for (size_t c = 0; c < kBytesPerPixel; ++c)
                    sum[c] += static_cast<double>(window[i * kBytesPerPixel + c]) * kernel[i];
            uint8_t *out =
                f.image + (PixelCount(f.width, y) + static_cast<size_t>(x)) * kBytesPerPixel;
            for (size_t c = 0; c < kBytesPerPixel; ++c)
                out[c] = LowByteOfTruncated(sum[c] / divisor);
        }
    return true;
}

// A kernel takes the integer path when every weight is an integer that fits an int16
// and 255 x (the sum of the weights' magnitudes) < 2^31. Then every product and every
// partial sum, in any order, is an integer of magnitude below 2^31 < 2^53: each double
// addition of the plain path is exact, so its sum equals the integer sum, which int32
// lanes and 16-bit multiply-adds (byte x int16 pairs, at most 2 x 255 x 32768 < 2^31)
// hold without overflow.
bool IntegerKernelOf(const double *kernel, int32_t rows, int32_t columns, double divisor,
                     IntegerKernel *out) {
    constexpr double kSumLimit = 2147483647.0 / 255.0;
    double magnitudes = 0.0;
    std::vector<Tap> taps;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            const double w = kernel[PixelCount(columns, r) + static_cast<size_t>(c)];
            if (!(w >= -32768.0 && w <= 32767.0) || w != std::trunc(w)) return false;
            magnitudes += std::fabs(w);  // exact: integers far below 2^53
            if (magnitudes > kSumLimit) return false;
            if (w != 0.0) taps.push_back({static_cast<uint32_t>(r), static_cast<uint32_t>(c), w});
        }
    if (taps.size() % 2 != 0) taps.push_back({taps.back().row, taps.back().column, 0.0});
    out->pairs.clear();
    for (size_t i = 0; i < taps.size(); i += 2) {
        const auto a = static_cast<int16_t>(taps[i].weight);
        const auto b = static_cast<int16_t>(taps[i + 1].weight);
        const uint32_t packed =
            static_cast<uint16_t>(a) | (uint32_t{static_cast<uint16_t>(b)} << 16);
        out->pairs.push_back({a, b, static_cast<int32_t>(packed)});
    }
    out->taps = std::move(taps);
    IntegerDivision &d = out->division;
    const double magnitude = std::fabs(divisor);
    int exponent = 0;
    d.shift = -1;
    if (std::fabs(std::frexp(divisor, &exponent)) == 0.5 && exponent >= 1 && exponent <= 32)
        d.shift = exponent - 1;  // |divisor| = 2^(exponent - 1), 1 ... 2^31
    d.divisor = divisor;
    d.byReciprocal =
        divisor == std::trunc(divisor) && magnitude >= 1.0 && magnitude <= 2147483648.0;
    d.negative = divisor < 0.0;
    d.reciprocal = 1.0 / magnitude;
    d.half = d.reciprocal * 0.5;
    return true;
}

DoubleKernel DoubleKernelOf(const double *kernel, int32_t rows, int32_t columns, double divisor) {
    DoubleKernel k;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            const double w = kernel[PixelCount(columns, r) + static_cast<size_t>(c)];
            if (w != 0.0) k.taps.push_back({static_cast<uint32_t>(r), static_cast<uint32_t>(c), w});
        }
    k.divisor = divisor;
    k.divisorIsOne = divisor == 1.0;
    // A power of two whose reciprocal is also a double (both have a mantissa of 1/2):
    // x * (1 / d) and x / d are the correctly rounded values of the same real number.
    int exponent = 0;
    const double reciprocal = 1.0 / divisor;
    int reciprocalExponent = 0;
    k.exactReciprocal = 0.0;
    if (!k.divisorIsOne && std::isfinite(divisor) &&
        std::fabs(std::frexp(divisor, &exponent)) == 0.5 && std::isnormal(reciprocal) &&
        std::fabs(std::frexp(reciprocal, &reciprocalExponent)) == 0.5)
        k.exactReciprocal = reciprocal;
    return k;
}

// The same bytes as PlainConvolve without the cuts. Every window of the loop lies
// inside the image: left = x - half >= 0, top = y - half >= 0, left + kernel columns =
// x + half + 1 <= width and top + kernel rows <= height, with a non-null source and
// window buffer and sizes >= 1, so each CopyRegion32 call would succeed and copy the
// window's bytes unchanged; reading them from the input gives the same sums.
//
// The input is not copied whole: output row y needs input rows y - half .. y + half,
// and the rows above y have been overwritten by then. Rows y - half .. y are kept in
// a ring of half + 1 rows at the start of the scratch copy (row y is saved just
// before it is written); the rows below y are read from the image, untouched yet.
void FastConvolve(const Frame &f, const double *kernel, double divisor) {
    const int32_t halfRows = f.kernelRows / 2;
    const int32_t halfColumns = f.kernelColumns / 2;
    if (f.width < f.kernelColumns || f.height < f.kernelRows) return;
    IntegerKernel integerKernel;
    const bool integer =
        IntegerKernelOf(kernel, f.kernelRows, f.kernelColumns, divisor, &integerKernel);
    const DoubleKernel doubleKernel =
        integer ? DoubleKernel{} : DoubleKernelOf(kernel, f.kernelRows, f.kernelColumns, divisor);
    const IntegerRowKernel integerRow = SelectKernel(kIntegerRows);
    const DoubleRowKernel doubleRow = SelectKernel(kDoubleRows);

    const std::vector<Tap> &taps = integer ? integerKernel.taps : doubleKernel.taps;
    const size_t rowBytes = static_cast<size_t>(f.width) * kBytesPerPixel;
    const auto inputRow = [&](int32_t r) { return f.image + static_cast<size_t>(r) * rowBytes; };
    // Double kernels read their input converted to doubles once per row, from a ring
    // of kernel-rows rows, when that ring is no larger than the image copy the call
    // holds anyway (kernel rows x 8 <= height); taller kernels convert at every tap.
    if (!integer && static_cast<size_t>(f.kernelRows) * 8 <= static_cast<size_t>(f.height)) {
        const ConvertedRowKernel convertedRow = SelectKernel(kConvertedRows);
        const size_t slots = static_cast<size_t>(f.kernelRows);
        std::vector<double> ring(slots * rowBytes);
        const auto converted = [&](int32_t r) {
            return ring.data() + (static_cast<size_t>(r) % slots) * rowBytes;
        };
        const BytesToDoublesKernel toDoubles = SelectKernel(kBytesToDoubles);
        const auto convert = [&](int32_t r) { toDoubles(inputRow(r), converted(r), rowBytes); };
        for (int32_t r = 0; r + 1 < f.kernelRows; ++r) convert(r);
        std::vector<const double *> pointers(taps.size());
        for (int32_t y = halfRows; y < f.height - halfRows; ++y) {
            convert(y + halfRows);  // not yet overwritten: only rows above y are
            for (size_t i = 0; i < taps.size(); ++i)
                pointers[i] = converted(y - halfRows + static_cast<int32_t>(taps[i].row)) +
                              taps[i].column * kBytesPerPixel;
            convertedRow(
                {pointers.data(), static_cast<size_t>(f.width - 2 * halfColumns) * kBytesPerPixel,
                 inputRow(y) + static_cast<size_t>(halfColumns) * kBytesPerPixel},
                doubleKernel);
        }
        return;
    }

    const size_t slots = static_cast<size_t>(halfRows) + 1;  // <= height rows of scratch
    const auto savedRow = [&](int32_t r) {
        return f.copy + (static_cast<size_t>(r) % slots) * rowBytes;
    };
    for (int32_t r = 0; r < halfRows; ++r) std::memcpy(savedRow(r), inputRow(r), rowBytes);

    std::vector<const uint8_t *> pointers(taps.size());
    for (int32_t y = halfRows; y < f.height - halfRows; ++y) {
        std::memcpy(savedRow(y), inputRow(y), rowBytes);
        for (size_t i = 0; i < taps.size(); ++i) {
            const int32_t r = y - halfRows + static_cast<int32_t>(taps[i].row);
            pointers[i] = (r <= y ? savedRow(r) : inputRow(r)) + taps[i].column * kBytesPerPixel;
        }
        const CorrelationRow row = {
            pointers.data(), static_cast<size_t>(f.width - 2 * halfColumns) * kBytesPerPixel,
            inputRow(y) + static_cast<size_t>(halfColumns) * kBytesPerPixel};
        if (integer)
            integerRow(row, integerKernel);
        else
            doubleRow(row, doubleKernel);
    }
}

// The plain path works on a copy of the image; the fast one makes its own as it goes.
bool PlainConvolvePath(const Frame &f, const double *kernel, double divisor, uint8_t *window) {
    std::memcpy(f.copy, f.image, PixelCount(f.width, f.height) * kBytesPerPixel);
    return PlainConvolve(f, kernel, divisor, window);
}

bool FastConvolvePath(const Frame &f, const double *kernel, double divisor, uint8_t * /*window*/) {
    FastConvolve(f, kernel, divisor);
    return true;
}

using ConvolvePath = bool (*)(const Frame &f, const double *kernel, double divisor,
                              uint8_t *window);

const KernelTable<ConvolvePath> kConvolvePaths = {
    .plain = PlainConvolvePath,
    .portable = FastConvolvePath,
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ConvolveKernel(Image32 *image, int32_t width, int32_t height,
                                             const double *kernel, int32_t kernelRows,
                                             int32_t kernelColumns, double divisor) {
    return Guarded([&]() -> Result {
        if (image == nullptr || width < 1 || height < 1) return 0;
        if (kernel == nullptr) return 0;
        if (TharnicIsEqual(divisor, 0.0) != 0) return 0;
        if (kernelRows < kMinKernelSize || kernelRows % 2 == 0) return 0;
        if (kernelColumns < kMinKernelSize || kernelColumns % 2 == 0) return 0;

        size_t windowBytes = 0;
        size_t imageBytes = 0;
        if (!CheckedBytes(PixelCount(kernelColumns, kernelRows), kBytesPerPixel, &windowBytes))
            return 0;
        if (!CheckedBytes(PixelCount(width, height), kBytesPerPixel, &imageBytes)) return 0;
        // Both paths hold the same scratch, so a failed allocation gives 0 on either;
        // it throws, the guard turns it into 0 and frees the window buffer on the way
        // out, with the image not yet touched.
        const auto window = std::make_unique_for_overwrite<uint8_t[]>(windowBytes);
        const auto copy = std::make_unique_for_overwrite<uint8_t[]>(imageBytes);

        const Frame frame = {image, copy.get(), width, height, kernelRows, kernelColumns};
        return SelectKernel(kConvolvePaths)(frame, kernel, divisor, window.get()) ? 1 : 0;
    });
}
