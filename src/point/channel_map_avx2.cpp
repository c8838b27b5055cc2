// AVX2 kernel of the channel maps (channel_map.h), thirty-two pixels per group.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/pixel.h"
#include "point/channel_map.h"
#include "point/channel_planes_avx2.h"

namespace velmora {
namespace {

constexpr size_t kVectorBytes = 32;

__m256i Load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
void Store(uint8_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// A group of 128 bytes at a time; the bytes that do not fill one are copied into a
// buffer, processed there like the others and copied back.
template <class Group>
void ForEachGroup(uint8_t *bytes, size_t total, Group group) {
    constexpr size_t kGroupBytes = 4 * kVectorBytes;
    size_t done = 0;
    for (; done + kGroupBytes <= total; done += kGroupBytes) group(bytes + done);
    if (done == total) return;
    alignas(32) uint8_t tail[kGroupBytes] = {};
    std::memcpy(tail, bytes + done, total - done);
    group(tail);
    std::memcpy(bytes + done, tail, total - done);
}

// A 256-entry byte table applied to every byte of a vector with byte shuffles. The
// table is cut into sixteen rows of sixteen entries; a shuffle looks up every row
// with the low nibble of the index byte (the top bit cleared, so no lane is zeroed),
// and the high nibble picks the row's answer by a tree of byte blends: bit 4 chooses
// between rows 2k and 2k + 1, bit 5 between the pairs, bit 6 and bit 7 above them. A
// blend takes the top bit of each mask byte, so each bit is shifted up to bit 7; the
// shift works in 16-bit lanes, but bit 7 of either byte of a lane receives bit 7 - n
// of the same byte.
class ByteLookup {
public:
    explicit ByteLookup(const ChannelTable &table) {
        for (size_t i = 0; i < 16; ++i)
            rows_[i] = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(table.data() + 16 * i)));
    }

    __m256i operator()(__m256i v) const {
        const __m256i low = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
        const __m256i bit4 = _mm256_slli_epi16(v, 3);
        __m256i pairs[8];
        for (size_t k = 0; k < 8; ++k)
            pairs[k] = _mm256_blendv_epi8(_mm256_shuffle_epi8(rows_[2 * k], low),
                                          _mm256_shuffle_epi8(rows_[2 * k + 1], low), bit4);
        const __m256i bit5 = _mm256_slli_epi16(v, 2);
        __m256i quads[4];
        for (size_t k = 0; k < 4; ++k)
            quads[k] = _mm256_blendv_epi8(pairs[2 * k], pairs[2 * k + 1], bit5);
        const __m256i bit6 = _mm256_slli_epi16(v, 1);
        const __m256i lower = _mm256_blendv_epi8(quads[0], quads[1], bit6);
        const __m256i upper = _mm256_blendv_epi8(quads[2], quads[3], bit6);
        return _mm256_blendv_epi8(lower, upper, v);
    }

private:
    __m256i rows_[16];
};

}  // namespace

// Thirty-two pixels per group: their bytes are sorted into a vector of blue, one of
// green, one of red and one of alpha (the positions within the four follow each
// other), each colour vector is looked up in its table, and the bytes are put back by
// the same two permutations. Where R + G + B is below scaledFromSum (the sums formed
// in 16-bit lanes from the three vectors, at the same positions) the old bytes are
// kept.
void ChannelMapRunAvx2(uint8_t *pixels, size_t count, const ChannelTable &red,
                       const ChannelTable &green, const ChannelTable &blue, int32_t scaledFromSum) {
    const ByteLookup lookRed(red), lookGreen(green), lookBlue(blue);
    const bool everyPixel = scaledFromSum <= 0;
    const __m256i limit = _mm256_set1_epi16(static_cast<short>(std::min(scaledFromSum, 766) - 1));
    const __m256i zero = _mm256_setzero_si256();
    ForEachGroup(pixels, count * kBytesPerPixel, [&](uint8_t *p) {
        __m256i b = GroupByChannel(Load(p)), g = GroupByChannel(Load(p + kVectorBytes));
        __m256i r = GroupByChannel(Load(p + 2 * kVectorBytes)),
                a = GroupByChannel(Load(p + 3 * kVectorBytes));
        Transpose(b, g, r, a);
        static_assert(kBlue == 0 && kGreen == 1 && kRed == 2 && kAlpha == 3);
        __m256i newB = lookBlue(b), newG = lookGreen(g), newR = lookRed(r);
        if (!everyPixel) {
            const auto sum = [&](auto unpack) {
                return _mm256_add_epi16(_mm256_add_epi16(unpack(b, zero), unpack(g, zero)),
                                        unpack(r, zero));
            };
            const __m256i lowSums =
                sum([](__m256i x, __m256i z) { return _mm256_unpacklo_epi8(x, z); });
            const __m256i highSums =
                sum([](__m256i x, __m256i z) { return _mm256_unpackhi_epi8(x, z); });
            const __m256i scaled = _mm256_packs_epi16(_mm256_cmpgt_epi16(lowSums, limit),
                                                      _mm256_cmpgt_epi16(highSums, limit));
            newB = _mm256_blendv_epi8(b, newB, scaled);
            newG = _mm256_blendv_epi8(g, newG, scaled);
            newR = _mm256_blendv_epi8(r, newR, scaled);
        }
        Transpose(newB, newG, newR, a);
        Store(p, GroupByChannel(newB));
        Store(p + kVectorBytes, GroupByChannel(newG));
        Store(p + 2 * kVectorBytes, GroupByChannel(newR));
        Store(p + 3 * kVectorBytes, GroupByChannel(a));
    });
}

}  // namespace velmora
