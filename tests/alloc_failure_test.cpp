// Exhaustion of memory: every export is called with the n-th allocation failing,
// for n = 1, 2, ... until the call gets through without reaching an n-th
// allocation. Each failed call must return 0, leave the caller's buffers untouched
// or in a state its entry's failedStateAllowed accepts (support/export_calls.h), and
// leak nothing (the asan preset runs this binary with LeakSanitizer).
//
// Allocations that fail:
//   - global operator new / new[] in all their forms (throwing, nothrow, aligned),
//     replaced below; being global, the replacements also serve the shared
//     libraries of the process (the support library, OpenCV's internal buffers);
//   - malloc as called by the library itself: this binary links the library's
//     objects with -Wl,--wrap=malloc, so their calls reach __wrap_malloc;
//   - OpenCV image data, through a cv::MatAllocator installed as OpenCV's default.
// Allocations made inside other shared libraries by plain malloc (the C runtime's
// own buffers of fopen, OpenCV's cv::fastMalloc outside cv::Mat) are not failed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "frame/cpu.h"
#include "ordinals.h"
#include "support/export_calls.h"
#include "support/platform.h"

extern "C" void *__real_malloc(size_t size);

namespace {

// The failure plan: when armed, allocation number `gFailAt` (counting from 1)
// fails; `gReached` tells whether the call got that far.
bool gArmed = false;
long gCount = 0;
long gFailAt = 0;
bool gReached = false;

bool AllocationFails() {
    if (!gArmed) return false;
    if (++gCount != gFailAt) return false;
    gReached = true;
    return true;
}

void *Allocate(size_t size) {
    if (AllocationFails()) return nullptr;
    return __real_malloc(size == 0 ? 1 : size);
}

void *AllocateAligned(size_t size, size_t alignment) {
    if (AllocationFails()) return nullptr;
    return velmora::test::AlignedAllocate(size, alignment);
}

// OpenCV's image data, failing like its own allocator does (cv::Exception).
class FailingMatAllocator : public cv::MatAllocator {
public:
    cv::UMatData *allocate(int dims, const int *sizes, int type, void *data, size_t *step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        if (AllocationFails()) CV_Error(cv::Error::StsNoMem, "injected allocation failure");
        // OpenCV's own allocator takes the data block first and then its record with
        // operator new; failing that second step leaks the block inside OpenCV. The
        // whole image allocation fails above instead, and the delegate runs unarmed.
        const bool armed = gArmed;
        gArmed = false;
        cv::UMatData *block = nullptr;
        try {
            block =
                cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
        } catch (...) {
            gArmed = armed;
            throw;
        }
        gArmed = armed;
        return block;
    }
    bool allocate(cv::UMatData *data, cv::AccessFlag flags,
                  cv::UMatUsageFlags usage) const override {
        return cv::Mat::getStdAllocator()->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData *data) const override {
        cv::Mat::getStdAllocator()->deallocate(data);
    }
};

}  // namespace

extern "C" void *__wrap_malloc(size_t size) {
    if (AllocationFails()) return nullptr;
    return __real_malloc(size);
}

void *operator new(size_t size) {
    if (void *block = Allocate(size)) return block;
    throw std::bad_alloc();
}
void *operator new[](size_t size) {
    if (void *block = Allocate(size)) return block;
    throw std::bad_alloc();
}
void *operator new(size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void *operator new(size_t size, std::align_val_t alignment) {
    if (void *block = AllocateAligned(size, static_cast<size_t>(alignment))) return block;
    throw std::bad_alloc();
}
void *operator new[](size_t size, std::align_val_t alignment) {
    if (void *block = AllocateAligned(size, static_cast<size_t>(alignment))) return block;
    throw std::bad_alloc();
}
void *operator new(size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return AllocateAligned(size, static_cast<size_t>(alignment));
}
void *operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return AllocateAligned(size, static_cast<size_t>(alignment));
}
// The blocks come from __real_malloc (aligned ones from the platform's aligned
// allocation), so free (or its aligned counterpart) is their match; GCC cannot see
// that through the replacement and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, size_t) noexcept { std::free(block); }
void operator delete[](void *block, size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete(void *block, std::align_val_t) noexcept { velmora::test::AlignedFree(block); }
void operator delete[](void *block, std::align_val_t) noexcept {
    velmora::test::AlignedFree(block);
}
void operator delete(void *block, size_t, std::align_val_t) noexcept {
    velmora::test::AlignedFree(block);
}
void operator delete[](void *block, size_t, std::align_val_t) noexcept {
    velmora::test::AlignedFree(block);
}
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept {
    velmora::test::AlignedFree(block);
}
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept {
    velmora::test::AlignedFree(block);
}
#pragma GCC diagnostic pop

namespace {

using velmora::test::Buffers;
using velmora::test::ExportCall;

class AllocationFailure : public testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        static FailingMatAllocator allocator;
        cv::Mat::setDefaultAllocator(&allocator);
        // The failure plan counts allocations of the whole process: OpenCV's worker
        // threads would draw the failing number at random and throw where nothing
        // catches it. One thread keeps the count in the order of the call.
        cv::setNumThreads(1);
    }
};

// Runs `call` on a fresh copy of its buffers with allocation `failAt` failing (0:
// none); reports whether that allocation was reached.
Result RunWithFailure(const ExportCall &call, Buffers &buffers, long failAt, bool *reached) {
    gCount = 0;
    gFailAt = failAt;
    gReached = false;
    gArmed = true;
    const Result result = call.call(buffers);
    gArmed = false;
    *reached = gReached;
    return result;
}

TEST_P(AllocationFailure, EveryFailedAllocationGivesZeroAndKeepsTheBuffers) {
    const int ordinal = GetParam();
    const std::string prefix =
        testing::TempDir() + "velmora_alloc_" + std::to_string(velmora::test::ProcessId());
    std::vector<ExportCall> calls = velmora::test::ExportCalls(prefix);
    const ExportCall &call = calls[static_cast<size_t>(ordinal - 1)];
    ASSERT_EQ(call.ordinal, ordinal);

    Buffers success = call.buffers;
    bool reached = false;
    ASSERT_EQ(RunWithFailure(call, success, 0, &reached), 1) << call.name;

    for (long failAt = 1;; ++failAt) {
        ASSERT_LT(failAt, 100000) << call.name << ": too many allocations";
        Buffers after = call.buffers;
        const Result result = RunWithFailure(call, after, failAt, &reached);
        if (!reached) {
            EXPECT_EQ(result, 1) << call.name << " after " << failAt - 1 << " allocations";
            if (call.deterministic) {
                EXPECT_EQ(after, success) << call.name;
            }
            break;
        }
        EXPECT_EQ(result, 0) << call.name << ", allocation " << failAt << " failing";
        const bool allowed = call.failedStateAllowed
                                 ? call.failedStateAllowed(call.buffers, after, success)
                                 : after == call.buffers;
        EXPECT_TRUE(allowed) << call.name << ", allocation " << failAt
                             << " failing, left the caller's buffers changed";
    }
    std::remove((prefix + "_save.bmp").c_str());
    std::remove((prefix + "_load.bmp").c_str());
}

// ResizeToFit's fast paths resample landscape and square sources straight into the
// frame; they still allocate the scratch image the literal steps allocate, so that at
// every kernel level a failed allocation gives 0 and leaves the frame untouched.
TEST_F(AllocationFailure, ResizeToFitFailsAtEveryLevelWhenItsScratchCannotBeHad) {
    struct Source {
        int width, height;
    };
    for (const Source source : {Source{24, 20}, Source{20, 20}, Source{20, 24}}) {
        const std::vector<uint8_t> pixels(size_t{4} * source.width * source.height, 77);
        for (int level = 0; level <= static_cast<int>(velmora::DetectedKernelLevel()); ++level) {
            velmora::SetKernelLevelCap(static_cast<velmora::KernelLevel>(level));
            std::vector<uint8_t> frame(32 * 32 * 4, 9);
            gCount = 0;
            gFailAt = 1;
            gReached = false;
            gArmed = true;
            const Result result =
                ResizeToFit(pixels.data(), source.width, source.height, frame.data(), 32, 32);
            gArmed = false;
            velmora::SetKernelLevelCap(velmora::KernelLevel::kAvx2);
            const std::string name =
                std::to_string(source.width) + "x" + std::to_string(source.height) + " at " +
                velmora::KernelLevelName(static_cast<velmora::KernelLevel>(level));
            EXPECT_TRUE(gReached) << name;
            EXPECT_EQ(result, 0) << name;
            EXPECT_EQ(frame, std::vector<uint8_t>(32 * 32 * 4, 9)) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllExports, AllocationFailure, testing::Range(1, 56),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(velmora::host::ExportName(info.param));
                         });

}  // namespace
