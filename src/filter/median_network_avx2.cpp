// The median networks on AVX2 vectors of 32 bytes (see median_network_scan.h).
#include <immintrin.h>

#include "filter/median_network_scan.h"

namespace velmora {
namespace {

// Supplies the 32-byte load, store, minimum and maximum from which the shared row scan builds its
// kernels, and returns the kernel that fits a window size.
struct Avx2Bytes {
    using Vector = __m256i;
    static constexpr size_t kBytes = 32;
    static Vector Load(const uint8_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    static void Store(uint8_t *p, Vector v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }
    // Must compare unsigned: as signed bytes 200 would read as -56 and sort below 100.
    static Vector Min(Vector a, Vector b) { return _mm256_min_epu8(a, b); }
    static Vector Max(Vector a, Vector b) { return _mm256_max_epu8(a, b); }
};

}  // namespace

MedianNetworkRow MedianNetworkRowAvx2(int32_t windowWidth, int32_t windowHeight) {
    return NetworkRowFor<Avx2Bytes>(windowWidth, windowHeight);
}

}  // namespace velmora
