// CPU features and kernel dispatch. This header is the only place in the library
// that names compiler or CPU macros; everything else asks it.
//
// A computation has a plain kernel (portable C++, the export's steps as written)
// and, where it pays, faster kernels that give the same bytes. Kernels are ranked by
// level; an export picks, on every call, the highest level that both exists for it
// and is allowed now:
//   plain     the literal steps (window filters cut every window with the region copy)
//   portable  cheaper exact methods in portable C++ (sliding histograms, box sums)
//   sse2      SSE2, the x86-64 baseline
//   avx2      AVX2, when the processor and the operating system support it
// The allowed level is the detected one, lowered by VELMORA_CPU=plain|portable|sse2
// (read once, at the first call) and by SetKernelLevelCap, which tests and
// benchmarks use to run every path in one process.
#pragma once

#include <cstdint>

// x86-64 kernels are compiled unless the build disables them (VELMORA_SIMD=OFF).
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(VELMORA_NO_SIMD)
#  define VELMORA_X86_KERNELS 1
#else
#  define VELMORA_X86_KERNELS 0
#endif

// The entry of one instruction set in a kernel table: the kernel where the build
// compiles that set's files, nullptr (the next lower level) where it does not, so a
// table names its SSE2 and AVX2 kernels without a preprocessor block:
//   .sse2 = VELMORA_SSE2_KERNEL(GrayRunSse2), .avx2 = VELMORA_AVX2_KERNEL(GrayRunAvx2)
#if VELMORA_X86_KERNELS
#  define VELMORA_SSE2_KERNEL(kernel) kernel
#  define VELMORA_AVX2_KERNEL(kernel) kernel
#else
#  define VELMORA_SSE2_KERNEL(kernel) nullptr
#  define VELMORA_AVX2_KERNEL(kernel) nullptr
#endif

namespace velmora {

enum class KernelLevel : int { kPlain = 0, kPortable = 1, kSse2 = 2, kAvx2 = 3 };

// What this processor and build can run (ignores every cap).
KernelLevel DetectedKernelLevel();

// The level kernels are chosen at now: detected, lowered by VELMORA_CPU and the cap.
KernelLevel ActiveKernelLevel();

// Lowers the allowed level process-wide (kAvx2 removes the cap). Not meant to be
// changed while other threads run exports.
void SetKernelLevelCap(KernelLevel cap);

// Short lower-case name of a level: "plain", "portable", "sse2", "avx2".
const char *KernelLevelName(KernelLevel level);

// The kernels of one computation; a missing level is nullptr and falls back to the
// next lower one. `plain` is always present. Every export picks its code through such
// a table: where a fast path is a different composition rather than another kernel
// of the same step (a row at a time instead of whole planes, a histogram instead of a
// scratch copy), the table holds the two paths as functions of one signature, the
// literal one at `plain` and the other at `portable`, and the levels above inherit it.
template <class Fn>
struct KernelTable {
    Fn plain;
    Fn portable = nullptr;
    Fn sse2 = nullptr;
    Fn avx2 = nullptr;
};

// The kernel of `table` at `level`, or at the highest present level below it.
template <class Fn>
Fn KernelAt(const KernelTable<Fn> &table, KernelLevel level) {
    if (level >= KernelLevel::kAvx2 && table.avx2 != nullptr) return table.avx2;
    if (level >= KernelLevel::kSse2 && table.sse2 != nullptr) return table.sse2;
    if (level >= KernelLevel::kPortable && table.portable != nullptr) return table.portable;
    return table.plain;
}

// The kernel an export runs now.
template <class Fn>
Fn SelectKernel(const KernelTable<Fn> &table) {
    return KernelAt(table, ActiveKernelLevel());
}

}  // namespace velmora
