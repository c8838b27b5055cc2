// The median networks on blocks of 16 bytes in portable C++ (see
// median_network_scan.h): each minimum or maximum is a loop over the 16 lanes, which
// compilers turn into vector instructions wherever the target has them.
#include <cstring>

#include "filter/median_network_scan.h"

namespace velmora {
namespace {

struct PortableBytes {
    static constexpr size_t kBytes = 16;
    struct Ints {
        uint8_t lane[kBytes];
    };
    static Ints Load(const uint8_t *p) {
        Ints v;
        std::memcpy(v.lane, p, kBytes);
        return v;
    }
    static void Store(uint8_t *p, const Ints &v) { std::memcpy(p, v.lane, kBytes); }
    static Ints MinU8(const Ints &a, const Ints &b) {
        Ints v;
        for (size_t i = 0; i < kBytes; ++i)
            v.lane[i] = a.lane[i] < b.lane[i] ? a.lane[i] : b.lane[i];
        return v;
    }
    static Ints MaxU8(const Ints &a, const Ints &b) {
        Ints v;
        for (size_t i = 0; i < kBytes; ++i)
            v.lane[i] = a.lane[i] < b.lane[i] ? b.lane[i] : a.lane[i];
        return v;
    }
};

}  // namespace

bool MedianScanPortable(const WindowJob &job) {
    const MedianNetworkRow row = NetworkRowFor<PortableBytes>(job.windowWidth, job.windowHeight);
    if (row != nullptr) return MedianScanNetwork(job, row);
    return MedianBinsFit(job) ? MedianScanBinsPortable(job) : MedianScanHistogram(job);
}

}  // namespace velmora
