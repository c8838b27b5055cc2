// The median networks on SSE2 vectors of 16 bytes (see median_network_scan.h).
#include <emmintrin.h>

#include "filter/median_network_scan.h"

namespace velmora {
namespace {

// Plugs 16-byte SSE2 operations into the shared row scan and returns the resulting kernel for a
// window size.
struct Sse2Bytes {
    using Vector = __m128i;
    static constexpr size_t kBytes = 16;
    static Vector Load(const uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    // Unaligned because offsets follow the window: for a 100-byte gray row and a 3 x 3 window,
    // medians go to 1, 17, ... 81, then 83.
    static void Store(uint8_t *p, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    static Vector Min(Vector a, Vector b) { return _mm_min_epu8(a, b); }
    static Vector Max(Vector a, Vector b) { return _mm_max_epu8(a, b); }
};

}  // namespace

MedianNetworkRow MedianNetworkRowSse2(int32_t windowWidth, int32_t windowHeight) {
    return NetworkRowFor<Sse2Bytes>(windowWidth, windowHeight);
}

}  // namespace velmora
