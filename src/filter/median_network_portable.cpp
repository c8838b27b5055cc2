// The median networks on blocks of 16 bytes in portable C++ (see
// median_network_scan.h): each minimum or maximum is a loop over the 16 lanes, which
// compilers turn into vector instructions wherever the target has them.
#include <cstring>

#include "filter/median_network_scan.h"

namespace velmora {
namespace {

struct PortableBytes {
    static constexpr size_t kBytes = 16;
    struct Vector {
        uint8_t lane[kBytes];
    };
    static Vector Load(const uint8_t *p) {
        Vector v;
        std::memcpy(v.lane, p, kBytes);
        return v;
    }
    static void Store(uint8_t *p, const Vector &v) { std::memcpy(p, v.lane, kBytes); }
    static Vector Min(const Vector &a, const Vector &b) {
        Vector v;
        for (size_t i = 0; i < kBytes; ++i)
            v.lane[i] = a.lane[i] < b.lane[i] ? a.lane[i] : b.lane[i];
        return v;
    }
    static Vector Max(const Vector &a, const Vector &b) {
        Vector v;
        for (size_t i = 0; i < kBytes; ++i)
            v.lane[i] = a.lane[i] < b.lane[i] ? b.lane[i] : a.lane[i];
        return v;
    }
};

}  // namespace

bool MedianScanPortable(const WindowJob &job) {
    const MedianNetworkRow row = NetworkRowFor<PortableBytes>(job.windowWidth, job.windowHeight);
    return row != nullptr ? MedianScanNetwork(job, row) : MedianScanHistogram(job);
}

}  // namespace velmora
