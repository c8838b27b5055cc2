/*
 * Keeps the pixel cap in one variable that every caller in the process shares.
 */
#include "pixel_cap.h"

namespace velmora::tool {
namespace {
int64_t maxPixels = kMaxPixels;
}  // namespace

int64_t MaxPixels() { return maxPixels; }
void SetMaxPixels(int64_t pixels) { maxPixels = pixels; }

}  // namespace velmora::tool
