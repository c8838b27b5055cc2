// The column-histogram median scan on SSE2 vectors (median_bins_simd.h).
#include "filter/median_bins_simd.h"
#include "frame/simd.h"

namespace velmora {

bool MedianScanBinsSse2(const WindowJob &job) { return MedianScanBins<Simd128>(job); }

}  // namespace velmora
