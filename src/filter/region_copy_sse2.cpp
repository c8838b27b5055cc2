// The region copy for blocks larger than the caches: each row's whole 64-byte lines of
// the destination are written with streaming stores, which go to memory without first
// reading the lines they overwrite, and the bytes before and after them with plain
// copies. A copy of 3840 x 2160 pixels took about 2.2 ms instead of 3.1 ms; blocks that
// the caches hold are faster with plain stores, and the caller's windows never come here.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter/region_copy_kernels.h"

namespace velmora {
namespace {

constexpr size_t kLineBytes = 64;

void StreamRow(uint8_t *to, const uint8_t *from, size_t bytes) {
    const auto address = reinterpret_cast<uintptr_t>(to);
    size_t head = (kLineBytes - address % kLineBytes) % kLineBytes;
    if (head > bytes) head = bytes;
    std::memcpy(to, from, head);
    size_t done = head;
    for (; done + kLineBytes <= bytes; done += kLineBytes) {
        const auto *in = reinterpret_cast<const __m128i *>(from + done);
        auto *out = reinterpret_cast<__m128i *>(to + done);
        const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1),
                      c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
        _mm_stream_si128(out, a);
        _mm_stream_si128(out + 1, b);
        _mm_stream_si128(out + 2, c);
        _mm_stream_si128(out + 3, d);
    }
    std::memcpy(to + done, from + done, bytes - done);
}

}  // namespace

void CopyRegionRowsStreamingSse2(uint8_t *to, const uint8_t *from, size_t rowBytes, size_t rows,
                                 size_t sourceStride) {
    for (size_t row = 0; row < rows; ++row, to += rowBytes, from += sourceStride)
        StreamRow(to, from, rowBytes);
    // Streaming stores are weakly ordered: the fence puts them before anything the
    // caller stores afterwards (another thread that sees those sees the copy).
    _mm_sfence();
}

}  // namespace velmora
