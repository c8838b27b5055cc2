// The median networks on AVX2 vectors of 32 bytes (see median_network_scan.h).
#include "filter/median_network_scan.h"
#include "frame/simd.h"

namespace velmora {

MedianNetworkRow MedianNetworkRowAvx2(int32_t windowWidth, int32_t windowHeight) {
    return NetworkRowFor<Simd256>(windowWidth, windowHeight);
}

}  // namespace velmora
