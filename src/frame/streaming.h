// When a kernel's output is written with streaming stores, which send whole cache lines
// to memory without first reading the lines they overwrite.
#pragma once

#include <cstddef>

namespace velmora {

// Outputs of at least this many bytes, together with their input, no longer stay in
// the caches, and streaming stores write them faster (measured on an AMD EPYC with a
// 32 MiB third-level cache: a 3840 x 2160 Image32 copy 30 % faster, 1920 x 1080 as fast
// or slower). Smaller outputs keep plain stores, which leave them in the cache for the
// caller.
constexpr size_t kStreamingStoreBytes = size_t{12} << 20;

}  // namespace velmora
