// Row kernels of the mean scan on AVX2 vectors (mean_box_simd.h).
#include "filter/mean_box_simd.h"

namespace velmora {

MeanBoxRows MeanBoxRowsAvx2() { return MeanBoxRowsFor<Simd256>(); }

}  // namespace velmora
