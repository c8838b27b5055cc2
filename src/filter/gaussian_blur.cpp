// GaussianBlurGray: separable Gaussian blur of a Gray8 image in place. A horizontal
// pass turns the bytes into a plane of doubles, a vertical pass turns that plane back
// into bytes; the top and bottom bands of half-kernel height are never written.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "filter/gaussian_kernel.h"
#include "filter/gaussian_rows.h"
#include "frame/constants.h"
#include "frame/cpu.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/tharnic_imports.h"

namespace velmora {

std::vector<double> BuildGaussianKernel(double sigma) {
    // Sigma 0 gives undefined weights and a negative sigma no kernel or an identity
    // one: both are caller errors (this also rejects a NaN).
    if (!(sigma > 0.0)) return {};
    const double size = std::ceil(sigma * kGaussianReachInSigmas) * 2.0 + 1.0;
    if (!(size <= static_cast<double>(std::numeric_limits<int32_t>::max()))) return {};
    const int32_t n = static_cast<int32_t>(size);
    const int32_t half = n / 2;

    std::vector<double> weights(static_cast<size_t>(n));
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double a = static_cast<double>(i - half);
        weights[static_cast<size_t>(i)] =
            std::exp(((a * -0.5) * a) / (sigma * sigma)) / (std::sqrt(TharnicPi * 2.0) * sigma);
        sum += weights[static_cast<size_t>(i)];
    }
    if (!std::isfinite(sum) || !(sum > 0.0)) return {};
    for (double &weight : weights) weight /= sum;
    return weights;
}

// The single-precision estimate.

float HorizontalEstimateAt(const float *floats, size_t x, const GaussianEstimate &e) {
    const size_t k = e.half;
    float h = e.weights[k] * floats[x];
    for (size_t i = 0; i < k; ++i) h = h + e.weights[i] * (floats[x - k + i] + floats[x + k - i]);
    return h;
}

float VerticalEstimateAt(const float *const *rows, size_t x, const GaussianEstimate &e) {
    const size_t k = e.half;
    float v = e.weights[k] * rows[k][x];
    for (size_t i = 0; i < k; ++i) v = v + e.weights[i] * (rows[i][x] + rows[2 * k - i][x]);
    return v;
}

// A low end in (-1, 0) truncates to 0 like a high end below 1, and rightly so: the
// result is never negative (a sum of products of bytes and positive weights), so it
// lies in [0, high) and truncates to 0 as well. The low end is above -1 because the
// estimate is not negative and the bound is below 1/2 (see EstimateOf).
bool CertifiedByte(float estimate, float bound, uint8_t *byte) {
    const float low = estimate - bound;
    const float high = estimate + bound;
    if (static_cast<int32_t>(low) != static_cast<int32_t>(high)) return false;
    *byte = static_cast<uint8_t>(static_cast<int32_t>(high));
    return true;
}

void HorizontalEstimatePortable(const uint8_t *row, size_t width, const GaussianEstimate &e,
                                uint8_t *copy, float *floats, float *out) {
    std::memcpy(copy, row, width);
    for (size_t x = 0; x < width; ++x) floats[x] = static_cast<float>(row[x]);
    for (size_t x = e.half; x + e.half < width; ++x) out[x] = HorizontalEstimateAt(floats, x, e);
}

size_t VerticalEstimatePortable(const float *const *rows, size_t begin, size_t end,
                                const GaussianEstimate &e, uint8_t *out, uint32_t *uncertain) {
    size_t count = 0;
    for (size_t x = begin; x < end; ++x)
        if (!CertifiedByte(VerticalEstimateAt(rows, x, e), e.bound, out + x))
            uncertain[count++] = static_cast<uint32_t>(x);
    return count;
}

namespace {

const KernelTable<HorizontalEstimateRow> kHorizontalEstimates = {
    .plain = HorizontalEstimatePortable,
    .portable = HorizontalEstimatePortable,
    .sse2 = VELMORA_SSE2_KERNEL(HorizontalEstimateSse2),
    .avx2 = VELMORA_AVX2_KERNEL(HorizontalEstimateAvx2),
};

const KernelTable<VerticalEstimateRow> kVerticalEstimates = {
    .plain = VerticalEstimatePortable,
    .portable = VerticalEstimatePortable,
    .sse2 = VELMORA_SSE2_KERNEL(VerticalEstimateSse2),
    .avx2 = VELMORA_AVX2_KERNEL(VerticalEstimateAvx2),
};

// The weights added in order: the renormalising divisor of both passes.
double WeightSum(const std::vector<double> &weights) {
    double sum = 0.0;
    for (double weight : weights) sum += weight;
    return sum;
}

// The literal passes. Horizontal: every row into the plane, columns k .. width - k - 1
// as the weighted sum of their neighbours divided by the weight sum; the k columns at
// either side (all columns of an image no wider than 2 k) get their input bytes, so
// the vertical pass blurs them vertically only. Vertical: column by column, rows
// k .. height - k - 1 back into the image, truncated, low 8 bits stored.
void PlainBlur(uint8_t *image, size_t width, size_t height, const std::vector<double> &weights,
               double weightSum, double *plane) {
    const size_t n = weights.size();
    const size_t k = n / 2;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *bytes = image + y * width;
        double *row = plane + y * width;
        for (size_t x = 0; x < width; ++x) {
            if (2 * k < width && x >= k && x + k < width) {
                double s = 0.0;
                for (size_t i = 0; i < n; ++i)
                    s += static_cast<double>(bytes[x - k + i]) * weights[i];
                row[x] = s / weightSum;
            } else {
                row[x] = static_cast<double>(bytes[x]);
            }
        }
    }
    for (size_t x = 0; x < width; ++x)
        for (size_t y = k; y + k < height; ++y) {
            double s = 0.0;
            for (size_t i = 0; i < n; ++i) s += plane[(y - k + i) * width + x] * weights[i];
            image[y * width + x] = LowByte(static_cast<int64_t>(s / weightSum));
        }
}

// gamma(m) = m u / (1 - m u): the relative error bound of m roundings to unit u.
double Gamma(double m, double unit) { return m * unit / (1.0 - m * unit); }

// The estimate's weights and its certified bound, or false when the fast path does not
// apply (weights not symmetric, or so small that single-precision products could
// underflow, or a kernel so long that the bound reaches 1/2).
//
// The bound. Let a_j = w_j / t (real), P(r) = sum a_j b(r, x - k + j) the exact
// horizontal value and V = sum a_i P(y - k + i) the exact blurred value. With
// u = 2^-24, d = 2^-53 and A = 1 / (1 - gamma_d(n)) >= sum a_j (t is the rounded sum
// of the w_j):
//  - each f_j = fl32(fl64(w_j / t)) = a_j (1 + e), |e| <= u1 = u + 2 d;
//  - h is a dot product of k + 1 terms, each term one rounded product of an exact
//    pair sum (bytes <= 255 are exact floats and so are their sums): |h - P| <=
//    gamma(k + 1) sum f_j b_j + u1 sum a_j b_j <= eh = 255 A (gamma(k + 1)(1 + u1) + u1),
//    and h <= Hmax = 255 A + eh;
//  - e adds one more rounding per term (the pair sum of two estimates):
//    |e - V| <= gamma(k + 2)(1 + u1) A Hmax + u1 A Hmax + A eh;
//  - the double result D of the plain passes (n rounded products and sums per pass,
//    one rounded division each): with ep = (gamma_d(n) + d (1 + gamma_d(n))) 255 A and
//    Pmax = 255 A + ep, |D - V| <= A (gamma_d(n) Pmax + ep + d (1 + gamma_d(n)) Pmax).
// The bound is 5/4 of the sum of the last two (a margin only), plus 2^-15, which
// covers the single-precision rounding of e - bound and e + bound (values below 512).
// When both truncate to the same integer, D lies between them and truncates to it as
// well (see CertifiedByte for a low end just below 0).
bool EstimateOf(const std::vector<double> &weights, double weightSum, GaussianEstimate *e) {
    const size_t n = weights.size();
    const size_t k = n / 2;
    if (n > (size_t{1} << 20)) return false;
    e->half = k;
    e->weights.resize(k + 1);
    for (size_t i = 0; i <= k; ++i) {
        if (weights[i] != weights[n - 1 - i]) return false;
        const float f = static_cast<float>(weights[i] / weightSum);
        if (!(f >= 0x1p-100f)) return false;
        e->weights[i] = f;
    }
    const double u = 0x1p-24, d = 0x1p-53;
    const double m = static_cast<double>(k);
    const double gd = Gamma(static_cast<double>(n), d);
    const double a = 1.0 / (1.0 - gd);
    const double u1 = u + 2.0 * d;
    const double eh = 255.0 * a * (Gamma(m + 1.0, u) * (1.0 + u1) + u1);
    const double hMax = 255.0 * a + eh;
    const double estimateError = Gamma(m + 2.0, u) * (1.0 + u1) * a * hMax + u1 * a * hMax + a * eh;
    const double ep = (gd + d * (1.0 + gd)) * 255.0 * a;
    const double pMax = 255.0 * a + ep;
    const double doubleError = a * (gd * pMax + ep + d * (1.0 + gd) * pMax);
    e->bound = static_cast<float>(1.25 * (estimateError + doubleError) + 0x1p-15);
    return e->bound < 0.5f;
}

// The second estimate, for the outputs the first one cannot settle: the vertical sum
// in double precision over the single-precision horizontal estimates h_i,
//   e2 = sum over i of h_i alpha_i, alpha_i = fl64(w_i / t), in any order,
// which drops the vertical single-precision error, the larger half of the first
// bound, for n products instead of the n (n + 1) of the exact arithmetic.
//
// The bound, relative to the value (every term is not negative). With the notation of
// EstimateOf, c_h = gamma(k + 1)(1 + u1) + u1, so |h_i - P_i| <= c_h P_i:
//  - alpha_i = a_i (1 + delta), |delta| <= d; the sum of n rounded products and n - 1
//    rounded additions: |e2 - sum alpha_i h_i| <= gamma_d(n) sum alpha_i h_i, with
//    sum alpha_i h_i <= (1 + d)(1 + c_h) V and
//    |sum alpha_i h_i - V| <= (1 + d) c_h V + d V; so |e2 - V| <= c2 V,
//    c2 = gamma_d(n)(1 + d)(1 + c_h) + (1 + d) c_h + d;
//  - the plain passes: each plane value and the result are a sum of n rounded
//    products divided once, c_p = gamma_d(n) + d (1 + gamma_d(n)) relative each, so
//    |D - V| <= c_p (2 + c_p) V;
//  - with c = c2 + c_p (2 + c_p) and V <= e2 / (1 - c2): |e2 - D| <= r e2,
//    r = c / (1 - c2).
// The rate kept is 5/4 r; the bound fl(e2 R) + 2^-40 is then at least r e2 + 2^-45,
// which covers the double rounding of e2 - bound and e2 + bound (values below 256).
// As for the first estimate, when both truncate alike D truncates to the same integer
// (a low end in (-1, 0) included: D is not negative; a lower one truncates below 0 and
// is never alike). Used only where EstimateOf holds, so c2 is far below 1.
struct SecondEstimate {
    std::vector<double> alphas;  // alpha_0 .. alpha_(n-1)
    double rate;                 // R
};

SecondEstimate SecondEstimateOf(const std::vector<double> &weights, double weightSum) {
    const double u = 0x1p-24, d = 0x1p-53;
    const double n = static_cast<double>(weights.size());
    const double k = static_cast<double>(weights.size() / 2);
    const double gd = Gamma(n, d);
    const double u1 = u + 2.0 * d;
    const double ch = Gamma(k + 1.0, u) * (1.0 + u1) + u1;
    const double c2 = gd * (1.0 + d) * (1.0 + ch) + (1.0 + d) * ch + d;
    const double cp = gd + d * (1.0 + gd);
    const double r = (c2 + cp * (2.0 + cp)) / (1.0 - c2);
    SecondEstimate second{std::vector<double>(weights.size()), 1.25 * r};
    for (size_t i = 0; i < weights.size(); ++i) second.alphas[i] = weights[i] / weightSum;
    return second;
}

// Every byte as a double: a table read is cheaper than a conversion in the scalar sums
// of the exact fallback, and gives the same value.
constexpr auto kByteValues = [] {
    std::array<double, 256> values{};
    for (size_t b = 0; b < 256; ++b) values[b] = static_cast<double>(b);
    return values;
}();

// The fast path: the plain passes' bytes from the certified estimate, rows streamed
// through rings of n rows instead of a whole plane.
class FastBlur {
public:
    FastBlur(uint8_t *image, size_t width, size_t height, const std::vector<double> &weights,
             double weightSum, const GaussianEstimate &estimate)
        : image_(image),
          width_(width),
          height_(height),
          weights_(weights),
          weightSum_(weightSum),
          e_(estimate),
          second_(SecondEstimateOf(weights, weightSum)),
          n_(weights.size()),
          k_(weights.size() / 2),
          interior_(width > 2 * k_),
          bytes_(n_ * width),
          estimateStride_((width + 2 * kEstimateAlign - 1) / kEstimateAlign * kEstimateAlign),
          estimates_(interior_ ? n_ * estimateStride_ + 2 * kEstimateAlign : 0),
          exact_(n_ * width),
          known_(n_ * width),
          stamps_(n_),
          floats_(width),
          uncertain_(width),
          missing_(n_),
          rows_(n_),
          byteRows_(n_),
          exactRows_(n_),
          knownRows_(n_),
          stampRows_(n_) {
        // The side columns, whose plane values are the input bytes: the k at either
        // side, or every column of an image no wider than 2 k.
        if (interior_) {
            for (size_t x = 0; x < k_; ++x) sideColumns_.push_back(static_cast<uint32_t>(x));
            for (size_t x = width - k_; x < width; ++x)
                sideColumns_.push_back(static_cast<uint32_t>(x));
        } else {
            for (size_t x = 0; x < width; ++x) sideColumns_.push_back(static_cast<uint32_t>(x));
        }
    }

    void Run() {
        const HorizontalEstimateRow horizontal = SelectKernel(kHorizontalEstimates);
        const VerticalEstimateRow vertical = SelectKernel(kVerticalEstimates);
        for (size_t r = 0; r < 2 * k_; ++r) Save(r, horizontal);
        for (size_t y = k_; y + k_ < height_; ++y) {
            Save(y + k_, horizontal);
            uint8_t *out = image_ + y * width_;
            // Ring slot of row y - k + i, counted on instead of divided for every i.
            size_t slot = (y - k_) % n_;
            for (size_t i = 0; i < n_; ++i) {
                const size_t offset = slot * width_;
                byteRows_[i] = bytes_.data() + offset;
                exactRows_[i] = exact_.data() + offset;
                knownRows_[i] = known_.data() + offset;
                stampRows_[i] = stamps_[slot];
                if (interior_) rows_[i] = EstimateRow(slot);
                slot = slot + 1 == n_ ? 0 : slot + 1;
            }
            if (interior_) {
                const size_t count =
                    vertical(rows_.data(), k_, width_ - k_, e_, out, uncertain_.data());
                for (size_t c = 0; c < count; ++c) out[uncertain_[c]] = ExactByte(uncertain_[c]);
            }
            SideBytes(out);
        }
    }

private:
    template <class T>
    T *Slot(std::vector<T> &ring, size_t row) {
        return ring.data() + (row % n_) * width_;
    }

    // Ring slot `slot` of the estimates, indexed by column: rows start on a 64-byte
    // boundary and column k sits on one, so that the vertical pass, which reads every
    // row at the same columns from k on, never loads across a cache line.
    float *EstimateRow(size_t slot) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(estimates_.data());
        const uintptr_t aligned = (base + 63) & ~uintptr_t{63};
        float *row = estimates_.data() + (aligned - base) / sizeof(float) + slot * estimateStride_;
        return row + (kEstimateAlign - k_ % kEstimateAlign) % kEstimateAlign;
    }

    // Keeps input row r (not yet overwritten: only rows above r - k are written by
    // then) with its horizontal estimates; its exact plane values are computed only
    // when an uncertain output asks for them. A plane value is known when its mark
    // equals the stamp of the row in its slot: the stamps of a slot's rows run
    // 1 .. 255, and the slot's marks are cleared only when the stamps start over.
    void Save(size_t r, HorizontalEstimateRow horizontal) {
        const uint8_t stamp = static_cast<uint8_t>((r / n_) % 255 + 1);
        if (stamp == 1) std::memset(Slot(known_, r), 0, width_);
        stamps_[r % n_] = stamp;
        if (interior_)
            horizontal(image_ + r * width_, width_, e_, Slot(bytes_, r), floats_.data(),
                       EstimateRow(r % n_));
        else
            std::memcpy(Slot(bytes_, r), image_ + r * width_, width_);
    }

    // The plain vertical pass at an interior column, from plane(y - k + i, x) of the
    // plain horizontal pass. The plane values not yet known are computed first, several
    // rows at a time: each is still its own sum in the plain order, but independent
    // sums overlap instead of waiting on one chain of additions.
    uint8_t ExactByte(size_t x) {
        uint8_t settled;
        if (SecondEstimateSettles(x, &settled)) return settled;
        size_t count = 0;
        for (size_t i = 0; i < n_; ++i)
            if (knownRows_[i][x] != stampRows_[i]) missing_[count++] = i;
        size_t c = 0;
        for (; c + 8 <= count; c += 8) PlaneValues<8>(missing_.data() + c, x);
        for (; c + 4 <= count; c += 4) PlaneValues<4>(missing_.data() + c, x);
        for (; c < count; ++c) PlaneValues<1>(missing_.data() + c, x);
        double s = 0.0;
        for (size_t i = 0; i < n_; ++i) s += exactRows_[i][x] * weights_[i];
        return LowByte(static_cast<int64_t>(s / weightSum_));
    }

    // The second estimate at an interior column (see SecondEstimateOf), in two
    // partial sums.
    bool SecondEstimateSettles(size_t x, uint8_t *byte) const {
        double even = 0.0, odd = 0.0;
        size_t i = 0;
        for (; i + 1 < n_; i += 2) {
            even += static_cast<double>(rows_[i][x]) * second_.alphas[i];
            odd += static_cast<double>(rows_[i + 1][x]) * second_.alphas[i + 1];
        }
        if (i < n_) even += static_cast<double>(rows_[i][x]) * second_.alphas[i];
        const double e2 = even + odd;
        const double bound = e2 * second_.rate + 0x1p-40;
        const int64_t low = static_cast<int64_t>(e2 - bound);
        const int64_t high = static_cast<int64_t>(e2 + bound);
        if (low != high) return false;
        *byte = LowByte(high);
        return true;
    }

    // plane(y - k + i, x) for the C ring rows i = rows[0 .. C - 1], stored and marked
    // known.
    template <size_t C>
    void PlaneValues(const size_t *rows, size_t x) {
        const uint8_t *bytes[C];
        double s[C];
        for (size_t c = 0; c < C; ++c) {
            bytes[c] = byteRows_[rows[c]] + x - k_;
            s[c] = 0.0;
        }
        for (size_t j = 0; j < n_; ++j)
            for (size_t c = 0; c < C; ++c) s[c] += kByteValues[bytes[c][j]] * weights_[j];
        for (size_t c = 0; c < C; ++c) {
            exactRows_[rows[c]][x] = s[c] / weightSum_;
            knownRows_[rows[c]][x] = stampRows_[rows[c]];
        }
    }

    // The plain vertical pass over the side columns, whose plane values are the input
    // bytes: up to eight columns at a time (both sides together), each its own sum in
    // the plain order.
    void SideBytes(uint8_t *out) {
        const uint32_t *columns = sideColumns_.data();
        const size_t end = sideColumns_.size();
        size_t c = 0;
        for (; c + 8 <= end; c += 8) SideRun<8>(out, columns + c);
        for (; c + 4 <= end; c += 4) SideRun<4>(out, columns + c);
        for (; c + 2 <= end; c += 2) SideRun<2>(out, columns + c);
        for (; c < end; ++c) SideRun<1>(out, columns + c);
    }

    template <size_t C>
    void SideRun(uint8_t *out, const uint32_t *columns) {
        double s[C] = {};
        for (size_t i = 0; i < n_; ++i) {
            const uint8_t *bytes = byteRows_[i];
            for (size_t c = 0; c < C; ++c) s[c] += kByteValues[bytes[columns[c]]] * weights_[i];
        }
        for (size_t c = 0; c < C; ++c)
            out[columns[c]] = LowByte(static_cast<int64_t>(s[c] / weightSum_));
    }

    uint8_t *image_;
    size_t width_, height_;
    const std::vector<double> &weights_;
    double weightSum_;
    const GaussianEstimate &e_;
    SecondEstimate second_;
    size_t n_, k_;
    bool interior_;
    std::vector<uint8_t> bytes_;                  // ring of n input rows
    static constexpr size_t kEstimateAlign = 16;  // floats in 64 bytes
    size_t estimateStride_;                       // floats of an estimate row: a multiple of 16
    std::vector<float> estimates_;                // their horizontal estimates
    std::vector<double> exact_;                   // their plane values, where known_
    std::vector<uint8_t> known_;                  // marks of the plane values known
    std::vector<uint8_t> stamps_;                 // the stamp of the row in each slot
    std::vector<float> floats_;                   // one row of bytes as floats
    std::vector<uint32_t> uncertain_;
    std::vector<size_t> missing_;  // ring rows of one column whose plane value is unknown
    // Rows y - k .. y + k of the rings, for the output row y being written.
    std::vector<const float *> rows_;
    std::vector<const uint8_t *> byteRows_;
    std::vector<double *> exactRows_;
    std::vector<uint8_t *> knownRows_;
    std::vector<uint8_t> stampRows_;
    std::vector<uint32_t> sideColumns_;
};

// The certified blur where its rings fit in the plane's memory and the weights admit
// an estimate, the plain blur elsewhere. The rings take 14 bytes per pixel of n rows;
// held to the 8 bytes per pixel of the plane, the fast path never needs more memory.
void CertifiedBlur(uint8_t *image, size_t width, size_t height, const std::vector<double> &weights,
                   double weightSum, double *plane) {
    const bool ringsFit = 14 * weights.size() <= 8 * height;
    GaussianEstimate estimate;
    if (ringsFit && EstimateOf(weights, weightSum, &estimate)) {
        FastBlur(image, width, height, weights, weightSum, estimate).Run();
        return;
    }
    PlainBlur(image, width, height, weights, weightSum, plane);
}

using BlurPath = void (*)(uint8_t *image, size_t width, size_t height,
                          const std::vector<double> &weights, double weightSum, double *plane);

const KernelTable<BlurPath> kBlurPaths = {
    .plain = PlainBlur,
    .portable = CertifiedBlur,
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result GaussianBlurGray(Gray8 *image, int32_t width, int32_t height,
                                               double sigma) {
    return Guarded([&]() -> Result {
        if (image == nullptr || width <= 0 || height <= 0) return 0;
        const std::vector<double> weights = BuildGaussianKernel(sigma);
        if (weights.empty()) return 0;
        const size_t count = PixelCount(width, height);
        size_t planeBytes = 0;
        if (!CheckedBytes(count, sizeof(double), &planeBytes)) return 0;
        // The fast path does not use the plane, but holds it too, so that a failed
        // allocation gives 0 on either path.
        const auto plane = std::make_unique_for_overwrite<double[]>(count);

        const size_t w = static_cast<size_t>(width);
        const size_t h = static_cast<size_t>(height);
        // An image no taller than the kernel has no row to write.
        if (2 * (weights.size() / 2) >= h) return 1;
        SelectKernel(kBlurPaths)(image, w, h, weights, WeightSum(weights), plane.get());
        return 1;
    });
}
