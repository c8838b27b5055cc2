// Row kernels of the mean scan on SSE2 vectors (mean_box_simd.h).
#include "filter/mean_box_simd.h"

namespace velmora {

MeanBoxRows MeanBoxRowsSse2() { return MeanBoxRowsFor<Simd128>(); }

}  // namespace velmora
