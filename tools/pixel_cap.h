// The tool's bound on image sizes: one cap for every image it reads, every image an
// operation makes and every file it writes.
#pragma once

#include <cstdint>

namespace velmora::tool {

// SaveBitmap32 writes fewer than 2^26 pixels (its byte count must fit a signed 32-bit
// integer), so the default cap stops just below that and every result can be saved.
constexpr int64_t kMaxPixels = (int64_t{1} << 26) - 1;
// --max-pixels may raise the cap up to this (1 GiB of Image32) for PNG, JPEG and TIFF.
constexpr int64_t kHighestMaxPixels = int64_t{1} << 28;

// The cap in force: kMaxPixels unless --max-pixels changed it.
int64_t MaxPixels();
void SetMaxPixels(int64_t pixels);

}  // namespace velmora::tool
