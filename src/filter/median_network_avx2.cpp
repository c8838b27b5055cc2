// The median networks and the 3 x 3 scan on AVX2 vectors of 32 bytes (see
// median_network_scan.h and median_3x3_simd.h).
#include "filter/median_3x3_simd.h"
#include "filter/median_network_scan.h"
#include "frame/simd.h"

namespace velmora {

MedianNetworkRow MedianNetworkRowAvx2(int32_t windowWidth, int32_t windowHeight) {
    return NetworkRowFor<Simd256>(windowWidth, windowHeight);
}

bool MedianScan3x3Avx2(const WindowJob &job) {
    if (!Median3x3Fits<Simd256>(job)) return false;
    return MedianScan3x3<Simd256>(job);
}

}  // namespace velmora
