// The median scan by min / max networks: for each output row, the column network
// sorts every column of the window's rows into rank rows, then the window network
// takes each median from them (row kernel in median_network_scan.h). Windows
// without a network take the column histograms (median_bins_simd.h) or, beyond
// what those hold, the sliding histogram.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "filter/median_mean_kernels.h"

namespace velmora {

bool MedianScanNetwork(const WindowJob &job, MedianNetworkRow row) {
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
    InputRows input(job);
    const bool saveWhileReading = NetworkSavesWhileReading(job.windowHeight);
    for (int32_t y = halfHeight; y < job.height - halfHeight; ++y) {
        const auto at = static_cast<size_t>(y);
        if (!saveWhileReading) input.SaveBeforeWriting(at);
        const size_t top = at - static_cast<size_t>(halfHeight);
        for (size_t i = 0; i < windowHeight; ++i) rows[i] = input.Row(top + i);
        row(rows, ranks, job.lanes, rowBytes, job.image + at * rowBytes,
            saveWhileReading ? input.SlotFor(at) : nullptr);
        input.MarkSaved(at);
    }
    return true;
}

#if VELMORA_X86_KERNELS
bool MedianScanSse2(const WindowJob &job) {
    if (MedianScan3x3Sse2(job)) return true;
    const MedianNetworkRow row = MedianNetworkRowSse2(job.windowWidth, job.windowHeight);
    if (row != nullptr) return MedianScanNetwork(job, row);
    return MedianBinsFit(job) ? MedianScanBinsSse2(job) : MedianScanHistogram(job);
}

bool MedianScanAvx2(const WindowJob &job) {
    if (MedianScan3x3Avx2(job)) return true;
    const MedianNetworkRow row = MedianNetworkRowAvx2(job.windowWidth, job.windowHeight);
    if (row != nullptr) return MedianScanNetwork(job, row);
    return MedianBinsFit(job) ? MedianScanBinsAvx2(job) : MedianScanHistogram(job);
}
#endif

}  // namespace velmora
