// The vector layer of the x86-64 kernels: Simd128 (SSE2, 16 bytes) and, in files
// built for AVX2, Simd256 (32 bytes). A kernel whose SSE2 and AVX2 versions are the
// same steps at two widths is one template over these traits, instantiated once in
// its <name>_sse2.cpp and once in its <name>_avx2.cpp.
//
// Every operation is one fixed instruction sequence with a name that says what it
// does to the lanes; no operation fuses a multiply and an add. Lane counts are
// constants of the traits (kBytes, kWords), so a kernel states its steps for any
// width. The integer vector type serves bytes, 16-bit and 32-bit lanes; the names
// say which (Add32, Sub16, Eq8).
//
// Everything here and in the kernel templates built on it sits in an unnamed
// namespace: each instruction-set file gets its own copy compiled with its own
// flags, so no step compiled for AVX2 can be linked into the SSE2 path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/cpu.h"

#if VELMORA_X86_KERNELS
#  include <emmintrin.h>
#  if defined(__AVX2__)
#    include <immintrin.h>
#  endif

namespace velmora {
namespace {

struct Simd128 {
    using Ints = __m128i;
    using Floats = __m128;
    static constexpr size_t kBytes = 16;
    static constexpr size_t kWords = 4;  // 32-bit lanes

    // Memory, unaligned.
    static Ints Load(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
    static void Store(void *p, Ints v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }
    static Floats Load(const float *p) { return _mm_loadu_ps(p); }
    static void Store(float *p, Floats v) { _mm_storeu_ps(p, v); }
    // kWords bytes, each zero-extended to a 32-bit lane.
    static Ints LoadBytesAsWords(const uint8_t *p) {
        int32_t four = 0;
        std::memcpy(&four, p, sizeof four);
        const __m128i zero = _mm_setzero_si128();
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
    }
    // The cheapest run of bytes to widen to 32-bit lanes, as kWidenVectors vectors in
    // their order: SSE2 has no widening load and unpacks a whole vector of 16 bytes
    // into four; AVX2 widens eight bytes from memory into one.
    static constexpr size_t kWidenVectors = 4;
    static void LoadBytesAsWords(const uint8_t *p, Ints (&words)[kWidenVectors]) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i bytes = Load(p);
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        words[0] = _mm_unpacklo_epi16(low, zero);
        words[1] = _mm_unpackhi_epi16(low, zero);
        words[2] = _mm_unpacklo_epi16(high, zero);
        words[3] = _mm_unpackhi_epi16(high, zero);
    }
    // The same run of bytes as signed differences a[i] - b[i] in 32-bit lanes.
    static void LoadByteDifferencesAsWords(const uint8_t *a, const uint8_t *b,
                                           Ints (&words)[kWidenVectors]) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i x = Load(a), y = Load(b);
        // In 16 bits, then sign-extended: each pair's high half shifted down arithmetically.
        const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
        const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
        words[0] = _mm_srai_epi32(_mm_unpacklo_epi16(low, low), 16);
        words[1] = _mm_srai_epi32(_mm_unpackhi_epi16(low, low), 16);
        words[2] = _mm_srai_epi32(_mm_unpacklo_epi16(high, high), 16);
        words[3] = _mm_srai_epi32(_mm_unpackhi_epi16(high, high), 16);
    }
    // The kWords 32-bit lanes as kWords bytes, each saturated to 0..255 (through 16 bits).
    static void StoreWordsAsBytes(uint8_t *p, Ints v) {
        const __m128i halves = _mm_packs_epi32(v, v);
        const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(halves, halves));
        std::memcpy(p, &four, sizeof four);
    }
    // Four vectors of 32-bit lanes as kBytes bytes in their order, saturated the same way.
    static Ints PackWordsToBytes(Ints a, Ints b, Ints c, Ints d) {
        return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }

    // Constants.
    static Ints Zero() { return _mm_setzero_si128(); }
    static Floats ZeroFloats() { return _mm_setzero_ps(); }
    static Ints SetBytes(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
    static Ints SetWords(uint32_t w) { return _mm_set1_epi32(static_cast<int32_t>(w)); }
    static Floats SetFloats(float f) { return _mm_set1_ps(f); }

    // Bits.
    static Ints And(Ints a, Ints b) { return _mm_and_si128(a, b); }
    static Ints Or(Ints a, Ints b) { return _mm_or_si128(a, b); }
    static Ints Xor(Ints a, Ints b) { return _mm_xor_si128(a, b); }
    static Ints AndNot(Ints a, Ints b) { return _mm_andnot_si128(a, b); }  // ~a & b
    // The bytes of ifSet where the byte of mask is 0xFF, of ifClear where it is 0.
    static Ints SelectBytes(Ints mask, Ints ifSet, Ints ifClear) {
        return Or(And(mask, ifSet), AndNot(mask, ifClear));
    }

    // Integer lanes.
    static Ints Eq8(Ints a, Ints b) { return _mm_cmpeq_epi8(a, b); }
    static Ints Eq32(Ints a, Ints b) { return _mm_cmpeq_epi32(a, b); }
    static Ints MinU8(Ints a, Ints b) { return _mm_min_epu8(a, b); }
    static Ints MaxU8(Ints a, Ints b) { return _mm_max_epu8(a, b); }
    static Ints AddSaturateU8(Ints a, Ints b) { return _mm_adds_epu8(a, b); }
    static Ints SubSaturateU8(Ints a, Ints b) { return _mm_subs_epu8(a, b); }
    static Ints SetHalves(uint16_t h) { return _mm_set1_epi16(static_cast<short>(h)); }
    static Ints Eq16(Ints a, Ints b) { return _mm_cmpeq_epi16(a, b); }
    static Ints Add16(Ints a, Ints b) { return _mm_add_epi16(a, b); }
    static Ints Sub16(Ints a, Ints b) { return _mm_sub_epi16(a, b); }
    static Ints Greater16(Ints a, Ints b) { return _mm_cmpgt_epi16(a, b); }  // signed
    static Ints MulHighU16(Ints a, Ints b) { return _mm_mulhi_epu16(a, b); }
    static Ints MulLow16(Ints a, Ints b) { return _mm_mullo_epi16(a, b); }
    static Ints Min16(Ints a, Ints b) { return _mm_min_epi16(a, b); }  // signed
    static Ints SubSaturateU16(Ints a, Ints b) { return _mm_subs_epu16(a, b); }
    // Running sums of the 16-bit lanes from lane 0 up (lane i = a[0] + ... + a[i]),
    // modulo 2^16.
    static Ints PrefixSums16(Ints a) {
        a = _mm_add_epi16(a, _mm_slli_si128(a, 2));
        a = _mm_add_epi16(a, _mm_slli_si128(a, 4));
        return _mm_add_epi16(a, _mm_slli_si128(a, 8));
    }
    // Every 16-bit lane set to the last one.
    static Ints BroadcastLast16(Ints a) {
        const __m128i high = _mm_shufflehi_epi16(a, 0xFF);
        return _mm_unpackhi_epi64(high, high);
    }
    // Bit i set when the top bit of byte i is.
    static unsigned MaskBits8(Ints mask) { return static_cast<unsigned>(_mm_movemask_epi8(mask)); }
    template <int n>
    static Ints ShiftLeft16(Ints a) {
        return _mm_slli_epi16(a, n);
    }
    template <int n>
    static Ints ShiftRight16(Ints a) {
        return _mm_srli_epi16(a, n);
    }
    static Ints Add32(Ints a, Ints b) { return _mm_add_epi32(a, b); }
    static Ints Sub32(Ints a, Ints b) { return _mm_sub_epi32(a, b); }
    static Ints Greater32(Ints a, Ints b) { return _mm_cmpgt_epi32(a, b); }  // signed
    // The minimum of int32 lanes in 0..32767: their high halves are 0, so the 16-bit
    // minimum of the halves is the minimum of the lanes (SSE2 has no 32-bit one).
    static Ints MinSmall32(Ints a, Ints b) { return _mm_min_epi16(a, b); }
    template <int n>
    static Ints ShiftLeft32(Ints a) {
        return _mm_slli_epi32(a, n);
    }
    template <int n>
    static Ints ShiftRight32(Ints a) {
        return _mm_srli_epi32(a, n);
    }
    // Within each 128-bit block: 32-bit lanes of a then of b packed to 16 bits with
    // signed saturation, and the 16-bit lanes of the low (high) halves of a and b
    // interleaved.
    static Ints PackSaturate32(Ints a, Ints b) { return _mm_packs_epi32(a, b); }
    static Ints InterleaveLow16(Ints a, Ints b) { return _mm_unpacklo_epi16(a, b); }
    static Ints InterleaveHigh16(Ints a, Ints b) { return _mm_unpackhi_epi16(a, b); }
    // The bytes of the low (high) half of each 128-bit block, zero-extended to 16 bits;
    // PackUs16 of the two halves gives the block back in its order.
    static Ints WidenLow8(Ints a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
    static Ints WidenHigh8(Ints a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
    static Ints PackUs16(Ints low, Ints high) { return _mm_packus_epi16(low, high); }

    // Single-precision lanes.
    static Floats Add(Floats a, Floats b) { return _mm_add_ps(a, b); }
    static Floats Sub(Floats a, Floats b) { return _mm_sub_ps(a, b); }
    static Floats Mul(Floats a, Floats b) { return _mm_mul_ps(a, b); }
    static Floats Div(Floats a, Floats b) { return _mm_div_ps(a, b); }
    static Floats Sqrt(Floats a) { return _mm_sqrt_ps(a); }
    static Floats Max(Floats a, Floats b) { return _mm_max_ps(a, b); }
    static Floats Min(Floats a, Floats b) { return _mm_min_ps(a, b); }
    static Floats Abs(Floats a) { return _mm_andnot_ps(_mm_set1_ps(-0.0F), a); }
    // ifSet where the 32-bit mask lane is all ones, ifClear where it is zero.
    static Floats Select(Ints mask, Floats ifSet, Floats ifClear) {
        const __m128 m = _mm_castsi128_ps(mask);
        return _mm_or_ps(_mm_and_ps(m, ifSet), _mm_andnot_ps(m, ifClear));
    }
    // All-ones lanes where the comparison holds (false for NaN).
    static Ints Less(Floats a, Floats b) { return _mm_castps_si128(_mm_cmplt_ps(a, b)); }
    static Ints GreaterEqual(Floats a, Floats b) { return _mm_castps_si128(_mm_cmpge_ps(a, b)); }
    static Ints Greater(Floats a, Floats b) { return _mm_castps_si128(_mm_cmpgt_ps(a, b)); }
    static Ints Equal(Floats a, Floats b) { return _mm_castps_si128(_mm_cmpeq_ps(a, b)); }
    static Floats ToFloats(Ints a) { return _mm_cvtepi32_ps(a); }
    static Ints Truncate(Floats a) { return _mm_cvttps_epi32(a); }  // 0x80000000 out of range
    // Bit i set where 32-bit lane i of the mask has its top bit set.
    static unsigned MaskBits32(Ints mask) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(mask)));
    }
    // Double-precision lanes (kDoubles of them); masks are Doubles with all-ones lanes.
    using Doubles = __m128d;
    static constexpr size_t kDoubles = 2;
    // kDoubles int32 values as doubles (exact).
    static Doubles LoadInt32AsDoubles(const int32_t *p) {
        return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
    }
    // The kDoubles lanes truncated to int32 (0x80000000 out of range) into p[0 .. kDoubles - 1].
    static void StoreTruncated(int32_t *p, Doubles a) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_cvttpd_epi32(a));
    }
    static Doubles SetDoubles(double d) { return _mm_set1_pd(d); }
    static Doubles Add(Doubles a, Doubles b) { return _mm_add_pd(a, b); }
    static Doubles Sub(Doubles a, Doubles b) { return _mm_sub_pd(a, b); }
    static Doubles Mul(Doubles a, Doubles b) { return _mm_mul_pd(a, b); }
    static Doubles Div(Doubles a, Doubles b) { return _mm_div_pd(a, b); }
    static Doubles Abs(Doubles a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
    // The floor of lanes in [0, 2^31), where truncation is the floor; other lanes get
    // values that are not specified.
    static Doubles FloorOfPositive(Doubles a) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(a)); }
    static Doubles LessEqual(Doubles a, Doubles b) { return _mm_cmple_pd(a, b); }
    static Doubles Greater(Doubles a, Doubles b) { return _mm_cmpgt_pd(a, b); }
    static Doubles And(Doubles a, Doubles b) { return _mm_and_pd(a, b); }
    // ifSet where the mask lane is all ones, ifClear where it is zero.
    static Doubles Select(Doubles mask, Doubles ifSet, Doubles ifClear) {
        return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, ifClear));
    }
    static unsigned MaskBits64(Doubles mask) {
        return static_cast<unsigned>(_mm_movemask_pd(mask));
    }
};

#  if defined(__AVX2__)
struct Simd256 {
    using Ints = __m256i;
    using Floats = __m256;
    static constexpr size_t kBytes = 32;
    static constexpr size_t kWords = 8;

    static Ints Load(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
    static void Store(void *p, Ints v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }
    static Floats Load(const float *p) { return _mm256_loadu_ps(p); }
    static void Store(float *p, Floats v) { _mm256_storeu_ps(p, v); }
    static Ints LoadBytesAsWords(const uint8_t *p) {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
    }
    static constexpr size_t kWidenVectors = 1;
    static void LoadBytesAsWords(const uint8_t *p, Ints (&words)[kWidenVectors]) {
        words[0] = LoadBytesAsWords(p);
    }
    static void LoadByteDifferencesAsWords(const uint8_t *a, const uint8_t *b,
                                           Ints (&words)[kWidenVectors]) {
        words[0] = _mm256_sub_epi32(LoadBytesAsWords(a), LoadBytesAsWords(b));
    }
    static void StoreWordsAsBytes(uint8_t *p, Ints v) {
        const __m128i halves =
            _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(halves, halves));
    }
    // The packs work within 128-bit blocks: groups of four bytes come out in the order
    // 0 2 4 6 1 3 5 7, and the permutation puts them back.
    static Ints PackWordsToBytes(Ints a, Ints b, Ints c, Ints d) {
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        return _mm256_permutevar8x32_epi32(bytes, order);
    }

    static Ints Zero() { return _mm256_setzero_si256(); }
    static Floats ZeroFloats() { return _mm256_setzero_ps(); }
    static Ints SetBytes(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    static Ints SetWords(uint32_t w) { return _mm256_set1_epi32(static_cast<int32_t>(w)); }
    static Floats SetFloats(float f) { return _mm256_set1_ps(f); }

    static Ints And(Ints a, Ints b) { return _mm256_and_si256(a, b); }
    static Ints Or(Ints a, Ints b) { return _mm256_or_si256(a, b); }
    static Ints Xor(Ints a, Ints b) { return _mm256_xor_si256(a, b); }
    static Ints AndNot(Ints a, Ints b) { return _mm256_andnot_si256(a, b); }
    static Ints SelectBytes(Ints mask, Ints ifSet, Ints ifClear) {
        return _mm256_blendv_epi8(ifClear, ifSet, mask);
    }

    static Ints Eq8(Ints a, Ints b) { return _mm256_cmpeq_epi8(a, b); }
    static Ints Eq32(Ints a, Ints b) { return _mm256_cmpeq_epi32(a, b); }
    static Ints MinU8(Ints a, Ints b) { return _mm256_min_epu8(a, b); }
    static Ints MaxU8(Ints a, Ints b) { return _mm256_max_epu8(a, b); }
    static Ints AddSaturateU8(Ints a, Ints b) { return _mm256_adds_epu8(a, b); }
    static Ints SubSaturateU8(Ints a, Ints b) { return _mm256_subs_epu8(a, b); }
    static Ints SetHalves(uint16_t h) { return _mm256_set1_epi16(static_cast<short>(h)); }
    static Ints Eq16(Ints a, Ints b) { return _mm256_cmpeq_epi16(a, b); }
    static Ints Add16(Ints a, Ints b) { return _mm256_add_epi16(a, b); }
    static Ints Sub16(Ints a, Ints b) { return _mm256_sub_epi16(a, b); }
    static Ints Greater16(Ints a, Ints b) { return _mm256_cmpgt_epi16(a, b); }  // signed
    static Ints MulHighU16(Ints a, Ints b) { return _mm256_mulhi_epu16(a, b); }
    static Ints MulLow16(Ints a, Ints b) { return _mm256_mullo_epi16(a, b); }
    static Ints Min16(Ints a, Ints b) { return _mm256_min_epi16(a, b); }  // signed
    static Ints SubSaturateU16(Ints a, Ints b) { return _mm256_subs_epu16(a, b); }
    // Running sums over all 16 lanes: within each 128-bit half first, then the low
    // half's total added to every lane of the high half.
    static Ints PrefixSums16(Ints a) {
        a = _mm256_add_epi16(a, _mm256_slli_si256(a, 2));
        a = _mm256_add_epi16(a, _mm256_slli_si256(a, 4));
        a = _mm256_add_epi16(a, _mm256_slli_si256(a, 8));
        __m256i low = _mm256_permute2x128_si256(a, a, 0x08);  // low half moved up, zeros below
        low = _mm256_shufflehi_epi16(low, 0xFF);
        return _mm256_add_epi16(a, _mm256_unpackhi_epi64(low, low));
    }
    static Ints BroadcastLast16(Ints a) {
        const __m256i high = _mm256_shufflehi_epi16(a, 0xFF);
        return _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(high, high), 0xFF);
    }
    static unsigned MaskBits8(Ints mask) {
        return static_cast<unsigned>(_mm256_movemask_epi8(mask));
    }
    template <int n>
    static Ints ShiftLeft16(Ints a) {
        return _mm256_slli_epi16(a, n);
    }
    template <int n>
    static Ints ShiftRight16(Ints a) {
        return _mm256_srli_epi16(a, n);
    }
    static Ints Add32(Ints a, Ints b) { return _mm256_add_epi32(a, b); }
    static Ints Sub32(Ints a, Ints b) { return _mm256_sub_epi32(a, b); }
    static Ints Greater32(Ints a, Ints b) { return _mm256_cmpgt_epi32(a, b); }
    static Ints MinSmall32(Ints a, Ints b) { return _mm256_min_epi32(a, b); }
    template <int n>
    static Ints ShiftLeft32(Ints a) {
        return _mm256_slli_epi32(a, n);
    }
    template <int n>
    static Ints ShiftRight32(Ints a) {
        return _mm256_srli_epi32(a, n);
    }
    static Ints PackSaturate32(Ints a, Ints b) { return _mm256_packs_epi32(a, b); }
    static Ints InterleaveLow16(Ints a, Ints b) { return _mm256_unpacklo_epi16(a, b); }
    static Ints InterleaveHigh16(Ints a, Ints b) { return _mm256_unpackhi_epi16(a, b); }
    static Ints WidenLow8(Ints a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
    static Ints WidenHigh8(Ints a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
    static Ints PackUs16(Ints low, Ints high) { return _mm256_packus_epi16(low, high); }

    static Floats Add(Floats a, Floats b) { return _mm256_add_ps(a, b); }
    static Floats Sub(Floats a, Floats b) { return _mm256_sub_ps(a, b); }
    static Floats Mul(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
    static Floats Div(Floats a, Floats b) { return _mm256_div_ps(a, b); }
    static Floats Sqrt(Floats a) { return _mm256_sqrt_ps(a); }
    static Floats Max(Floats a, Floats b) { return _mm256_max_ps(a, b); }
    static Floats Min(Floats a, Floats b) { return _mm256_min_ps(a, b); }
    static Floats Abs(Floats a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0F), a); }
    static Floats Select(Ints mask, Floats ifSet, Floats ifClear) {
        return _mm256_blendv_ps(ifClear, ifSet, _mm256_castsi256_ps(mask));
    }
    static Ints Less(Floats a, Floats b) {
        return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ));
    }
    static Ints GreaterEqual(Floats a, Floats b) {
        return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GE_OQ));
    }
    static Ints Greater(Floats a, Floats b) {
        return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GT_OQ));
    }
    static Ints Equal(Floats a, Floats b) {
        return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_EQ_OQ));
    }
    static Floats ToFloats(Ints a) { return _mm256_cvtepi32_ps(a); }
    static Ints Truncate(Floats a) { return _mm256_cvttps_epi32(a); }
    static unsigned MaskBits32(Ints mask) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
    }
    using Doubles = __m256d;
    static constexpr size_t kDoubles = 4;
    static Doubles LoadInt32AsDoubles(const int32_t *p) {
        return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    static void StoreTruncated(int32_t *p, Doubles a) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_cvttpd_epi32(a));
    }
    static Doubles SetDoubles(double d) { return _mm256_set1_pd(d); }
    static Doubles Add(Doubles a, Doubles b) { return _mm256_add_pd(a, b); }
    static Doubles Sub(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }
    static Doubles Mul(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
    static Doubles Div(Doubles a, Doubles b) { return _mm256_div_pd(a, b); }
    static Doubles Abs(Doubles a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static Doubles FloorOfPositive(Doubles a) { return _mm256_floor_pd(a); }
    static Doubles LessEqual(Doubles a, Doubles b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static Doubles Greater(Doubles a, Doubles b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static Doubles And(Doubles a, Doubles b) { return _mm256_and_pd(a, b); }
    static Doubles Select(Doubles mask, Doubles ifSet, Doubles ifClear) {
        return _mm256_blendv_pd(ifClear, ifSet, mask);
    }
    static unsigned MaskBits64(Doubles mask) {
        return static_cast<unsigned>(_mm256_movemask_pd(mask));
    }
};
#  endif

}  // namespace
}  // namespace velmora

#endif
