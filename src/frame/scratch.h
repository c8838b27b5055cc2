// Whole-image scratch blocks. The C allocator keeps freed blocks for the next call
// up to a limit (32 MiB for glibc on 64-bit systems); a larger block is mapped afresh
// by each call, which then touches every page of it for the first time: at 4 KiB a
// page, those page faults cost more than the work on a 3840 x 2160 image. A
// LargeScratch block of that size is aligned to 2 MiB and, on Linux, asks for
// transparent huge pages, which take one fault per 2 MiB. Smaller blocks stay with
// the allocator, which reuses them. Both come from operator new[], so they fail with
// std::bad_alloc like any other scratch.
#pragma once

#include <cstddef>
#include <limits>
#include <new>

#if defined(__linux__)
#  include <sys/mman.h>
#endif

namespace velmora {

template <class T>
class LargeScratch {
public:
    // count values, uninitialised; a count whose bytes do not fit size_t fails as an
    // allocation does.
    explicit LargeScratch(size_t count) : huge_(count >= kHugeFrom / sizeof(T)) {
        if (count > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = count * sizeof(T);
        if (!huge_) {
            block_ = ::operator new[](bytes);
            return;
        }
        block_ = ::operator new[](bytes, kHugeAlignment);
#if defined(__linux__)
        // Advice only: where the system has no huge pages the block works as it is.
        static_cast<void>(madvise(block_, bytes, MADV_HUGEPAGE));
#endif
    }
    ~LargeScratch() {
        if (huge_)
            ::operator delete[](block_, kHugeAlignment);
        else
            ::operator delete[](block_);
    }
    LargeScratch(const LargeScratch &) = delete;
    LargeScratch &operator=(const LargeScratch &) = delete;

    T *get() const { return static_cast<T *>(block_); }

private:
    static constexpr size_t kHugeFrom = size_t{32} << 20;
    static constexpr std::align_val_t kHugeAlignment{size_t{1} << 21};
    bool huge_;
    void *block_;
};

}  // namespace velmora
