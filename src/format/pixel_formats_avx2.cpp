// AVX2 kernels of Convert24To32 and Convert32To24 (eight pixels per step, the bytes
// moved by one shuffle within each 128-bit half) and Convert16To32 (sixteen values
// per step), and the palette rows of Convert8To32 (eight pixels per step) and
// Convert4To32 (thirty-two); the rest of a row takes the portable kernels. None reads
// or writes past the row's own bytes.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "format/pixel_formats_kernels.h"
#include "frame/pixel.h"

namespace velmora {

// Four 24-bit pixels in the low 12 bytes of each half (the halves read 12 bytes
// apart) become four pixels with alpha 0. The 16-byte read of the upper half ends 28
// bytes into the group, so 10 pixels must remain in the row.
void Row24To32Avx2(const uint8_t *in, size_t width, uint8_t *out) {
    const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                           1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    size_t x = 0;
    for (; x + 10 <= width; x += 8, in += 24, out += 8 * kBytesPerPixel) {
        const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(in + 12),
                                                  reinterpret_cast<const __m128i *>(in));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_shuffle_epi8(bytes, order));
    }
    Row24To32Portable(in, width - x, out);
}

// All rows of a 24-bit image (rows padded to 4 bytes) into Image32 pixels, for outputs
// too large for the caches: the groups of Row24To32Avx2 two at a time, each pair one
// 64-byte line of the destination written with two streaming stores, once the row has
// reached a line boundary (the pixels before it, and all of a row whose pixels are not
// 4-byte aligned, take the portable kernel; writing half lines measured slower than
// plain stores). The fence orders the streaming stores before the caller's next ones.
void Images24To32StreamingAvx2(const uint8_t *source, int32_t width, int32_t height,
                               uint8_t *destination) {
    constexpr size_t kLineBytes = 64;
    const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                           1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const auto group = [&](const uint8_t *in) {
        return _mm256_shuffle_epi8(_mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(in + 12),
                                                       reinterpret_cast<const __m128i *>(in)),
                                   order);
    };
    const auto w = static_cast<size_t>(width);
    const size_t sourceStride = (w * 3 + 3) & ~size_t{3};
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        const uint8_t *in = source + y * sourceStride;
        uint8_t *out = destination + y * w * kBytesPerPixel;
        const auto address = reinterpret_cast<uintptr_t>(out);
        size_t head = address % kBytesPerPixel != 0
                          ? w
                          : (kLineBytes - address % kLineBytes) % kLineBytes / kBytesPerPixel;
        if (head > w) head = w;
        Row24To32Portable(in, head, out);
        in += 3 * head;
        out += kBytesPerPixel * head;
        size_t x = head;
        // The second group's upper 16-byte read ends 52 bytes in: 18 pixels must remain.
        for (; x + 18 <= w; x += 16, in += 48, out += 16 * kBytesPerPixel) {
            _mm256_stream_si256(reinterpret_cast<__m256i *>(out), group(in));
            _mm256_stream_si256(reinterpret_cast<__m256i *>(out + 32), group(in + 24));
        }
        Row24To32Portable(in, w - x, out);
    }
    _mm_sfence();
}

// Eight pixels lose their alpha bytes: 12 bytes per half, joined into 24. The 32-byte
// store ends 8 bytes past them (the next group overwrites those), so 11 pixels must
// remain in the row for it to stay inside the row. Every group is read whole before
// its store, and a store never reaches bytes not yet read, so the destination may
// be the source itself.
void Row32To24Avx2(const uint8_t *in, size_t width, uint8_t *out) {
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    size_t x = 0;
    for (; x + 11 <= width; x += 8, in += 8 * kBytesPerPixel, out += 24) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        const __m256i packed =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, order), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), packed);
    }
    Row32To24Portable(in, width - x, out);
}

// All rows of an Image32 into 24-bit rows (padded to 4 bytes, the padding skipped),
// for outputs too large for the caches. Each row goes pixel by pixel (portable kernel)
// up to the first 64-byte line boundary of its destination, then 64 pixels a step:
// eight vectors of eight pixels lose their alpha bytes within each 128-bit half (12
// bytes at the start of each), and two permutations and a blend per output vector
// join them into six vectors, three whole lines written with streaming stores. A step
// reads its 256 bytes before it writes 192 bytes at or before them, so the destination
// may be the source itself. The fence orders the streaming stores before the caller's
// next ones.
void Images32To24StreamingAvx2(const uint8_t *source, int32_t width, int32_t height,
                               uint8_t *destination) {
    constexpr size_t kLineBytes = 64;
    constexpr size_t kStepPixels = 64;
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // After the shuffle a vector's 24 bytes are its 32-bit lanes 0, 1, 2, 4, 5, 6. Four
    // vectors a, b, c, d make three output vectors: a's six lanes and b's first two;
    // b's last four and c's first four; c's last two and d's six.
    const __m256i firstA = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0);
    const __m256i firstB = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1);
    const __m256i secondB = _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 0);
    const __m256i secondC = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 4);
    const __m256i thirdC = _mm256_setr_epi32(5, 6, 0, 0, 0, 0, 0, 0);
    const __m256i thirdD = _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6);
    const auto packed = [&](const uint8_t *in) {
        return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in)),
                                   order);
    };
    const auto join = [](__m256i x, __m256i xOrder, __m256i y, __m256i yOrder, int yLanes) {
        const __m256i low = _mm256_permutevar8x32_epi32(x, xOrder);
        const __m256i high = _mm256_permutevar8x32_epi32(y, yOrder);
        switch (yLanes) {
            case 2: return _mm256_blend_epi32(low, high, 0xC0);
            case 4: return _mm256_blend_epi32(low, high, 0xF0);
            default: return _mm256_blend_epi32(low, high, 0xFC);
        }
    };
    const auto w = static_cast<size_t>(width);
    const size_t destinationStride = (w * 3 + 3) & ~size_t{3};
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        const uint8_t *in = source + y * w * kBytesPerPixel;
        uint8_t *out = destination + y * destinationStride;
        // 3 and 64 are coprime: some head of fewer than 64 pixels ends on a boundary.
        size_t head = 0;
        while (head < w && (reinterpret_cast<uintptr_t>(out) + 3 * head) % kLineBytes != 0) ++head;
        Row32To24Portable(in, head, out);
        in += kBytesPerPixel * head;
        out += 3 * head;
        size_t x = head;
        for (; x + kStepPixels <= w; x += kStepPixels) {
            __m256i lines[6];
            for (size_t half = 0; half < 2; ++half) {
                const uint8_t *p = in + half * 32 * kBytesPerPixel;
                const __m256i a = packed(p), b = packed(p + 32), c = packed(p + 64),
                              d = packed(p + 96);
                lines[3 * half] = join(a, firstA, b, firstB, 2);
                lines[3 * half + 1] = join(b, secondB, c, secondC, 4);
                lines[3 * half + 2] = join(c, thirdC, d, thirdD, 6);
            }
            for (size_t v = 0; v < 6; ++v)
                _mm256_stream_si256(reinterpret_cast<__m256i *>(out + 32 * v), lines[v]);
            in += kStepPixels * kBytesPerPixel;
            out += 3 * kStepPixels;
        }
        Row32To24Portable(in, w - x, out);
    }
    _mm_sfence();
}

// Sixteen 16-bit values, split as in the SSE2 kernel into blue | green << 8 and
// red | 255 << 8. The unpacks work within 128-bit halves, so the 64-bit quarters are
// first put in the order 0, 2, 1, 3: the low unpack then gives values 0-7 and the
// high unpack values 8-15, each in order.
void Values16To32Avx2(const uint8_t *in, size_t count, uint8_t *out) {
    const __m256i greenField = _mm256_set1_epi16(0x3F00);
    const __m256i redField = _mm256_set1_epi16(0x1F);
    const __m256i opaque = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
    size_t i = 0;
    for (; i + 16 <= count; i += 16, in += 32, out += 16 * kBytesPerPixel) {
        const __m256i v = _mm256_permute4x64_epi64(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in)), 0xD8);
        const __m256i blueGreen = _mm256_or_si256(
            _mm256_srli_epi16(v, 11), _mm256_and_si256(_mm256_slli_epi16(v, 3), greenField));
        const __m256i redAlpha = _mm256_or_si256(_mm256_and_si256(v, redField), opaque);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                            _mm256_unpacklo_epi16(blueGreen, redAlpha));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32),
                            _mm256_unpackhi_epi16(blueGreen, redAlpha));
    }
    Values16To32Portable(in, count - i, out);
}

}  // namespace velmora

namespace velmora {
namespace {

// The largest 4-bit index in count bytes (both nibbles of each), count a multiple
// of 16.
uint32_t LargestNibble(const uint8_t *in, size_t count) {
    const __m128i low = _mm_set1_epi8(0x0F);
    __m128i largest = _mm_setzero_si128();
    for (size_t b = 0; b < count; b += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + b));
        largest = _mm_max_epu8(largest, _mm_max_epu8(_mm_and_si128(bytes, low),
                                                     _mm_and_si128(_mm_srli_epi16(bytes, 4), low)));
    }
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), largest);
    uint32_t result = 0;
    for (const uint8_t lane : lanes) result = lane > result ? lane : result;
    return result;
}

}  // namespace

// Thirty-two pixels (sixteen source bytes) per step. The sixteen palette entries sit
// in two registers, and each pixel takes its entry by two permutations across the
// register (index bits 0 to 2) and a blend on bit 3. Only the entries up to the
// largest index of the bytes the steps cover are loaded, by masked loads, which read
// nothing in the lanes masked off: so the palette is read no further than the plain
// conversion reads it. The rest of the row takes the portable kernel.
void PaletteRow4Avx2(const uint8_t *in, const uint32_t *palette, size_t width, uint8_t *out) {
    const size_t stepBytes = (width / 2) / 16 * 16;
    if (stepBytes == 0) return PaletteRow4Portable(in, palette, width, out);
    const auto largest = static_cast<int32_t>(LargestNibble(in, stepBytes));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8);
    const auto *entries = reinterpret_cast<const int *>(palette);
    // Lane n of a mask is all ones when entry n (n + 8 for the upper one) exists.
    const __m256i lowMask = _mm256_cmpgt_epi32(_mm256_set1_epi32(largest + 1), lanes);
    const __m256i highMask =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(largest + 1), _mm256_add_epi32(lanes, eight));
    const __m256i lowEntries = _mm256_maskload_epi32(entries, lowMask);
    const __m256i highEntries = _mm256_maskload_epi32(entries + 8, highMask);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m256i seven = _mm256_set1_epi32(7);
    const auto lookUp = [&](__m128i indexBytes) {
        const __m256i index = _mm256_cvtepu8_epi32(indexBytes);
        const __m256i fromHigh = _mm256_cmpgt_epi32(index, seven);
        return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lowEntries, index),
                                  _mm256_permutevar8x32_epi32(highEntries, index), fromHigh);
    };
    for (size_t b = 0; b < stepBytes; b += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + b));
        const __m128i first = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
        const __m128i second = _mm_and_si128(bytes, nibble);
        // Pixel 2k is the high nibble of byte k, pixel 2k + 1 its low nibble.
        const __m128i early = _mm_unpacklo_epi8(first, second);
        const __m128i late = _mm_unpackhi_epi8(first, second);
        uint8_t *pixels = out + 2 * b * kBytesPerPixel;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels), lookUp(early));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels + 32),
                            lookUp(_mm_srli_si128(early, 8)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels + 64), lookUp(late));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels + 96),
                            lookUp(_mm_srli_si128(late, 8)));
    }
    PaletteRow4Portable(in + stepBytes, palette, width - 2 * stepBytes,
                        out + 2 * stepBytes * kBytesPerPixel);
}

}  // namespace velmora

namespace velmora {

namespace {

// The largest of the 32 bytes of a vector.
uint32_t LargestByte(__m256i bytes) {
    __m128i halves =
        _mm_max_epu8(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    halves = _mm_max_epu8(halves, _mm_srli_si128(halves, 8));
    halves = _mm_max_epu8(halves, _mm_srli_si128(halves, 4));
    halves = _mm_max_epu8(halves, _mm_srli_si128(halves, 2));
    halves = _mm_max_epu8(halves, _mm_srli_si128(halves, 1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(halves) & 0xFF);
}

// Whether the palette is a gray ramp, entry i holding i in blue, green and red and
// the alpha of entry 0, as far as the rows seen so far use it. The entries are checked
// as the rows' largest indices grow, so no entry above the largest index that occurs
// is read (a palette may end there), and each entry is read once.
class GrayRampCheck {
public:
    explicit GrayRampCheck(const uint32_t *palette)
        : palette_(palette), alpha_(palette[0] & kAlphaWordMask) {}

    bool Covers(uint32_t largest) {
        for (; ramp_ && checked_ <= largest; ++checked_)
            ramp_ = palette_[checked_] == (checked_ * 0x010101u | alpha_);
        return ramp_;
    }

    bool Ramp() const { return ramp_; }

    // All 256 entries checked: every row is covered without its largest index.
    bool Complete() const { return ramp_ && checked_ == 256; }

private:
    const uint32_t *palette_;
    uint32_t alpha_;
    uint32_t checked_ = 0;  // entries below it are verified
    bool ramp_ = true;
};

// The whole steps of a row through a gray ramp: each index byte spread into blue,
// green and red, the alpha added, sixteen pixels per step. Returns how many pixels it
// wrote and, in largest, the largest index among them, gathered on the way so that the
// row is read once.
size_t GrayRampSteps(const uint8_t *in, uint32_t alpha, size_t width, uint8_t *out,
                     uint32_t &largest) {
    const __m256i low = _mm256_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1, 4, 4,
                                         4, -1, 5, 5, 5, -1, 6, 6, 6, -1, 7, 7, 7, -1);
    const __m256i high =
        _mm256_add_epi8(low, _mm256_setr_epi32(0x00080808, 0x00080808, 0x00080808, 0x00080808,
                                               0x00080808, 0x00080808, 0x00080808, 0x00080808));
    const __m256i alphaWords = _mm256_set1_epi32(static_cast<int32_t>(alpha));
    __m128i seen = _mm_setzero_si128();
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        // The same sixteen indices in both halves: the low half spreads four of them,
        // the high half the next four.
        const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
        seen = _mm_max_epu8(seen, loaded);
        const __m256i indices = _mm256_broadcastsi128_si256(loaded);
        auto *pixels = reinterpret_cast<__m256i *>(out + x * kBytesPerPixel);
        const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(indices, low), alphaWords);
        const __m256i second = _mm256_or_si256(_mm256_shuffle_epi8(indices, high), alphaWords);
        _mm256_storeu_si256(pixels, first);
        _mm256_storeu_si256(pixels + 1, second);
    }
    largest = LargestByte(_mm256_set_m128i(seen, seen));
    return x;
}

}  // namespace

// Eight pixels per step, their entries inserted into one register and stored with
// one 32-byte store: fewer instructions than the portable row's loads, shifts and
// 8-byte stores (the gather instruction is slower still on the processors measured).
void PaletteRow8Avx2(const uint8_t *in, const uint32_t *palette, size_t width, uint8_t *out) {
    const auto entry = [palette](uint8_t index) { return static_cast<int>(palette[index]); };
    const auto four = [&entry](const uint8_t *i) {
        __m128i v = _mm_cvtsi32_si128(entry(i[0]));
        v = _mm_insert_epi32(v, entry(i[1]), 1);
        v = _mm_insert_epi32(v, entry(i[2]), 2);
        return _mm_insert_epi32(v, entry(i[3]), 3);
    };
    size_t x = 0;
    for (; x + 8 <= width; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x * kBytesPerPixel),
                            _mm256_setr_m128i(four(in + x), four(in + x + 4)));
    PaletteRow8(in + x, palette, width - x, out + x * kBytesPerPixel);
}

}  // namespace velmora

namespace velmora {

// Convert8To32's rows: through the gray ramp while the palette is one as far as the
// rows use it, through the palette entries otherwise. A row's whole steps are spread as
// through the ramp first; when the entries up to their largest index turn out not to
// be the ramp, the row is converted again through the palette (the same pixels, now
// with their entries). Only entries up to an index that occurs are read.
void PaletteImage8Avx2(const uint8_t *source, const uint32_t *palette, int32_t width,
                       int32_t height, uint8_t *destination) {
    const auto w = static_cast<size_t>(width);
    const size_t stride = (w + 3) & ~size_t{3};
    GrayRampCheck ramp(palette);
    const uint32_t alpha = palette[0] & kAlphaWordMask;
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        const uint8_t *row = source + y * stride;
        uint8_t *out = destination + y * w * kBytesPerPixel;
        if (ramp.Ramp()) {
            uint32_t largest = 0;
            const size_t done = GrayRampSteps(row, alpha, w, out, largest);
            if (done == 0 || ramp.Complete() || ramp.Covers(largest)) {
                PaletteRow8(row + done, palette, w - done, out + done * kBytesPerPixel);
                continue;
            }
        }
        PaletteRow8Avx2(row, palette, w, out);
    }
}

}  // namespace velmora

namespace velmora {
namespace {

// The largest 2-bit index in count bytes (all four fields of each).
uint32_t LargestCrumb(const uint8_t *in, size_t count) {
    const __m256i three = _mm256_set1_epi8(3);
    // Within each 16-bit lane the shift brings bits of the upper byte into the lower
    // one only above bit 1, which the mask clears.
    const auto field = [&three](__m256i v, int shift) {
        return _mm256_and_si256(_mm256_srl_epi16(v, _mm_cvtsi32_si128(shift)), three);
    };
    __m256i largest = _mm256_setzero_si256();
    size_t b = 0;
    for (; b + 32 <= count; b += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + b));
        largest =
            _mm256_max_epu8(largest, _mm256_max_epu8(_mm256_max_epu8(field(v, 6), field(v, 4)),
                                                     _mm256_max_epu8(field(v, 2), field(v, 0))));
    }
    uint32_t result = LargestByte(largest);
    for (; b < count; ++b)
        for (unsigned shift = 0; shift < 8; shift += 2) {
            const uint32_t index = (in[b] >> shift) & 3u;
            result = index > result ? index : result;
        }
    return result;
}

// One row of 2-bit indices, sixteen pixels (four source bytes) per step: the four
// palette entries sit twice in one register, each pixel's byte is moved into its own
// 32-bit lane, shifted by the lane's own count so that its index lands in bits 0-1,
// and the entry is taken by a permutation across the register (bits 0-2 of the lane;
// bit 2 picks the second copy of the same entries). Only the entries up to the largest
// index of the bytes the steps cover are loaded, by a masked load, so the palette is
// read no further than the plain conversion reads it. The rest of the row goes pixel
// by pixel.
void PaletteRow2Avx2(const uint8_t *in, const uint32_t *palette, size_t width, uint8_t *out) {
    const size_t stepBytes = width / 16 * 4;
    size_t x = 0;
    if (stepBytes != 0) {
        const auto largest = static_cast<int32_t>(LargestCrumb(in, stepBytes));
        // Lane n (0..3) is all ones when entry n exists; lanes 4..7 load nothing.
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(largest + 1),
                                                _mm256_setr_epi32(0, 1, 2, 3, 4, 4, 4, 4));
        const __m256i loaded = _mm256_maskload_epi32(reinterpret_cast<const int *>(palette), mask);
        const __m256i entries =
            _mm256_permutevar8x32_epi32(loaded, _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3));
        const __m256i first =
            _mm256_setr_epi8(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 1, -1, -1,
                             -1, 1, -1, -1, -1, 1, -1, -1, -1, 1, -1, -1, -1);
        const __m256i second = _mm256_add_epi8(first, _mm256_set1_epi32(2));
        const __m256i shifts = _mm256_setr_epi32(6, 4, 2, 0, 6, 4, 2, 0);
        for (size_t b = 0; b < stepBytes; b += 4, x += 16) {
            int32_t bytes;
            std::memcpy(&bytes, in + b, sizeof bytes);
            const __m256i word = _mm256_set1_epi32(bytes);
            auto *pixels = reinterpret_cast<__m256i *>(out + x * kBytesPerPixel);
            _mm256_storeu_si256(
                pixels, _mm256_permutevar8x32_epi32(
                            entries, _mm256_srlv_epi32(_mm256_shuffle_epi8(word, first), shifts)));
            _mm256_storeu_si256(
                pixels + 1,
                _mm256_permutevar8x32_epi32(
                    entries, _mm256_srlv_epi32(_mm256_shuffle_epi8(word, second), shifts)));
        }
    }
    for (; x < width; ++x) {
        const unsigned index = (in[x / 4] >> (6 - 2 * (x % 4))) & 3u;
        std::memcpy(out + x * kBytesPerPixel, palette + index, kBytesPerPixel);
    }
}

}  // namespace

void PaletteImage2Avx2(const uint8_t *source, const uint32_t *palette, int32_t width,
                       int32_t height, uint8_t *destination) {
    const auto w = static_cast<size_t>(width);
    const size_t stride = ((w * 2 + 7) / 8 + 3) & ~size_t{3};
    for (size_t y = 0; y < static_cast<size_t>(height); ++y)
        PaletteRow2Avx2(source + y * stride, palette, w, destination + y * w * kBytesPerPixel);
}

}  // namespace velmora
