// Detection of the processor's features and the process-wide kernel level.
#include "frame/cpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if VELMORA_X86_KERNELS
#  if defined(_MSC_VER)
#    include <intrin.h>
#  else
#    include <cpuid.h>
#  endif
#endif

namespace velmora {
namespace {

#if VELMORA_X86_KERNELS
// AVX2 needs the instructions (CPUID leaf 7, EBX bit 5), AVX (leaf 1, ECX bit 28) and
// the operating system saving the YMM registers (OSXSAVE, ECX bit 27, and XCR0 bits
// 1 and 2).
bool ProcessorHasAvx2() {
    unsigned leaf1[4] = {};
    unsigned leaf7[4] = {};
#  if defined(_MSC_VER)
    int info[4];
    __cpuid(info, 0);
    if (info[0] < 7) return false;
    __cpuidex(info, 1, 0);
    std::memcpy(leaf1, info, sizeof leaf1);
    __cpuidex(info, 7, 0);
    std::memcpy(leaf7, info, sizeof leaf7);
#  else
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(1, 0, leaf1[0], leaf1[1], leaf1[2], leaf1[3]);
    __cpuid_count(7, 0, leaf7[0], leaf7[1], leaf7[2], leaf7[3]);
#  endif
    const bool osxsave = (leaf1[2] >> 27) & 1u;
    const bool avx = (leaf1[2] >> 28) & 1u;
    const bool avx2 = (leaf7[1] >> 5) & 1u;
    if (!osxsave || !avx || !avx2) return false;
#  if defined(_MSC_VER)
    const unsigned long long xcr0 = _xgetbv(0);
#  else
    unsigned eax = 0;
    unsigned edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    const unsigned long long xcr0 = (static_cast<unsigned long long>(edx) << 32) | eax;
#  endif
    return (xcr0 & 0x6u) == 0x6u;
}
#endif

KernelLevel Detect() {
#if VELMORA_X86_KERNELS
    return ProcessorHasAvx2() ? KernelLevel::kAvx2 : KernelLevel::kSse2;
#else
    return KernelLevel::kPortable;
#endif
}

// VELMORA_CPU names the highest level to use; unset or unknown values leave it open.
KernelLevel EnvironmentCap() {
    const char *value = std::getenv("VELMORA_CPU");
    if (value == nullptr) return KernelLevel::kAvx2;
    for (int level = 0; level <= static_cast<int>(KernelLevel::kAvx2); ++level)
        if (std::strcmp(value, KernelLevelName(static_cast<KernelLevel>(level))) == 0)
            return static_cast<KernelLevel>(level);
    return KernelLevel::kAvx2;
}

constexpr int kUnknown = -1;
std::atomic<int> detectedAndEnvironment{kUnknown};
std::atomic<int> cap{static_cast<int>(KernelLevel::kAvx2)};

int Lower(int a, int b) { return a < b ? a : b; }

}  // namespace

KernelLevel DetectedKernelLevel() { return Detect(); }

KernelLevel ActiveKernelLevel() {
    int level = detectedAndEnvironment.load(std::memory_order_relaxed);
    if (level == kUnknown) {
        // Racing first calls compute the same value; any of them may store it.
        level = Lower(static_cast<int>(Detect()), static_cast<int>(EnvironmentCap()));
        detectedAndEnvironment.store(level, std::memory_order_relaxed);
    }
    return static_cast<KernelLevel>(Lower(level, cap.load(std::memory_order_relaxed)));
}

void SetKernelLevelCap(KernelLevel level) {
    cap.store(static_cast<int>(level), std::memory_order_relaxed);
}

const char *KernelLevelName(KernelLevel level) {
    switch (level) {
        case KernelLevel::kPlain: return "plain";
        case KernelLevel::kPortable: return "portable";
        case KernelLevel::kSse2: return "sse2";
        case KernelLevel::kAvx2: return "avx2";
    }
    return "plain";
}

}  // namespace velmora
