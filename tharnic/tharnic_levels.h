// Otsu's method over a histogram: the arithmetic behind TharnicThresholdInts and
// TharnicThresholdBytes, which call these after counting their values. Private to
// the library: its callers pass their values to the entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tharnic {

// Returns the bin that starts the upper class (1..bins-1) maximising the
// between-class variance, the first such bin on ties. When no split leaves both
// classes occupied (one occupied bin), the last occupied bin is returned.
inline size_t OtsuUpperClassStart(const int64_t *histogram, size_t bins) {
    double total = 0.0;
    double weightedTotal = 0.0;
    size_t onlyOccupied = 0;
    for (size_t i = 0; i < bins; ++i) {
        total += static_cast<double>(histogram[i]);
        weightedTotal += static_cast<double>(i) * static_cast<double>(histogram[i]);
        if (histogram[i] != 0) onlyOccupied = i;
    }
    double lowerCount = 0.0;
    double lowerWeighted = 0.0;
    double bestVariance = -1.0;
    size_t best = bins;
    for (size_t t = 1; t < bins; ++t) {
        lowerCount += static_cast<double>(histogram[t - 1]);
        lowerWeighted += static_cast<double>(t - 1) * static_cast<double>(histogram[t - 1]);
        const double upperCount = total - lowerCount;
        if (lowerCount == 0.0 || upperCount == 0.0) continue;
        const double meanGap =
            lowerWeighted / lowerCount - (weightedTotal - lowerWeighted) / upperCount;
        const double variance = lowerCount * upperCount * meanGap * meanGap;
        if (variance > bestVariance) {
            bestVariance = variance;
            best = t;
        }
    }
    return best == bins ? onlyOccupied : best;
}

// The level of TharnicThresholdBytes for bytes whose 256-bin histogram is given.
inline int ByteLevelOfHistogram(const int64_t (&histogram)[256]) {
    return static_cast<int>(OtsuUpperClassStart(histogram, 256));
}

// The level of TharnicThresholdInts for values that all lie in 0..bins-1, given their
// histogram over 0..bins-1 (at least one value counted, bins at most 2^20). For such
// a span the entry bins the values from the lowest to the highest one integer per
// bin, so the same Otsu runs on the slice of the histogram between the lowest and
// the highest occupied bin.
inline int IntLevelOfHistogram(const int64_t *histogram, size_t bins) {
    size_t low = 0;
    while (low + 1 < bins && histogram[low] == 0) ++low;
    size_t high = bins - 1;
    while (high > low && histogram[high] == 0) --high;
    return static_cast<int>(low + OtsuUpperClassStart(histogram + low, high - low + 1));
}

}  // namespace tharnic
