// The rounded gradient length of the Sobel planes, for values the Sobel kernels
// produce. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// magnitude[i] = trunc(sqrt(double(dx[i]^2) + double(dy[i]^2)) + 0.5) for i < count,
// for |dx[i]| and |dy[i]| at most 1020; other values give undefined results.
void SobelMagnitudeRow(const int32_t *dx, const int32_t *dy, size_t count,
                       int32_t *magnitude);

}  // namespace velmora
