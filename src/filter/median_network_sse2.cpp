// The median networks on SSE2 vectors of 16 bytes (see median_network_scan.h).
#include "filter/median_network_scan.h"
#include "frame/simd.h"

namespace velmora {

MedianNetworkRow MedianNetworkRowSse2(int32_t windowWidth, int32_t windowHeight) {
    return NetworkRowFor<Simd128>(windowWidth, windowHeight);
}

}  // namespace velmora
