// The portable channel map and the choice of the kernel (channel_map.h).
#include <cstddef>
#include <cstdint>

#include "frame/channel_table.h"
#include "frame/pixel.h"
#include "point/channel_map.h"

namespace velmora {
namespace {

// One word read and written per pixel; the choice between the mapped and the kept
// colour is a mask rather than a branch, as it follows the image.
void ChannelMapRunWords(uint8_t *pixels, size_t count, const ChannelTable &red,
                        const ChannelTable &green, const ChannelTable &blue,
                        int32_t scaledFromSum) {
    const WordTables tables = ToWordTables(red, green, blue);
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        const uint32_t word = ScalarWord(LoadWord(p));
        const uint32_t mapped = MapWord(word, tables);
        const uint32_t mask =
            static_cast<int32_t>(ChannelSum(word)) >= scaledFromSum ? ~uint32_t{0} : 0;
        StoreWord(p, (mapped & mask) | (word & ~mask));
    }
}

const KernelTable<ChannelMapRun> kChannelMapRuns = {
    .plain = ChannelMapRunWords,
    .avx2 = VELMORA_AVX2_KERNEL(ChannelMapRunAvx2),
};

}  // namespace

ChannelMapRun FastChannelMap() { return SelectKernel(kChannelMapRuns); }

}  // namespace velmora
