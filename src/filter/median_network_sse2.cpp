// The median networks and the 3 x 3 scan on SSE2 vectors of 16 bytes (see
// median_network_scan.h and median_3x3_simd.h).
#include "filter/median_3x3_simd.h"
#include "filter/median_network_scan.h"
#include "frame/simd.h"

namespace velmora {

MedianNetworkRow MedianNetworkRowSse2(int32_t windowWidth, int32_t windowHeight) {
    return NetworkRowFor<Simd128>(windowWidth, windowHeight);
}

bool MedianScan3x3Sse2(const WindowJob &job) {
    if (!Median3x3Fits<Simd128>(job)) return false;
    return MedianScan3x3<Simd128>(job);
}

}  // namespace velmora
