// The column-histogram median scan on AVX2 vectors (median_bins_simd.h).
#include "filter/median_bins_simd.h"
#include "frame/simd.h"

namespace velmora {

bool MedianScanBinsAvx2(const WindowJob &job) { return MedianScanBins<Simd256>(job); }

}  // namespace velmora
