// The median scan by min / max networks: for each output row, the column network
// sorts every column of the window's rows into rank rows, then the window network
// takes each median from them (row kernels in median_network_scan.h). Windows
// without a network take the sliding histogram.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "filter/median_mean_kernels.h"

namespace velmora {

bool MedianScanNetwork(const WindowJob &job, MedianNetworkRows kernels) {
    const size_t rowBytes = static_cast<size_t>(job.width) * job.lanes;
    const size_t windowHeight = static_cast<size_t>(job.windowHeight);
    const int32_t halfHeight = job.windowHeight / 2;
    // Window heights with a network are at most 7.
    constexpr size_t kMaxHeight = 7;
    if (windowHeight > kMaxHeight) return MedianScanHistogram(job);
    const auto rankStore = std::make_unique_for_overwrite<uint8_t[]>(rowBytes * windowHeight);
    uint8_t *ranks[kMaxHeight];
    const uint8_t *rows[kMaxHeight];
    for (size_t r = 0; r < windowHeight; ++r) ranks[r] = rankStore.get() + r * rowBytes;
    for (int32_t y = halfHeight; y < job.height - halfHeight; ++y) {
        for (size_t i = 0; i < windowHeight; ++i)
            rows[i] = job.copy + (static_cast<size_t>(y - halfHeight) + i) * rowBytes;
        kernels.columns(rows, ranks, rowBytes);
        kernels.window(ranks, job.lanes, rowBytes, job.image + static_cast<size_t>(y) * rowBytes);
    }
    return true;
}

#if VELMORA_X86_KERNELS
bool MedianScanSse2(const WindowJob &job) {
    const MedianNetworkRows rows = MedianNetworkRowsSse2(job.windowWidth, job.windowHeight);
    return rows.columns != nullptr ? MedianScanNetwork(job, rows) : MedianScanHistogram(job);
}

bool MedianScanAvx2(const WindowJob &job) {
    const MedianNetworkRows rows = MedianNetworkRowsAvx2(job.windowWidth, job.windowHeight);
    return rows.columns != nullptr ? MedianScanNetwork(job, rows) : MedianScanHistogram(job);
}
#endif

}  // namespace velmora
