// ConvertToGrayWeighted, ConvertToGray: weighted gray written to R, G and B.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "frame/constants.h"
#include "frame/export.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

struct GrayWeights {
    double red, green, blue;
};

// One pixel word in, one out: the channels are taken from the word and the gray
// is written back with one store that keeps alpha, so the loop vectorises. The
// double arithmetic is the formula's own, in its order.
inline uint32_t GrayWord(uint32_t word, GrayWeights w) {
    const auto channel = [word](size_t slot) {
        return static_cast<double>((word >> (8 * slot)) & 0xFFu);
    };
    const double gray =
        (channel(kGreen) * w.green + channel(kRed) * w.red) + channel(kBlue) * w.blue;
    const auto value = static_cast<uint8_t>(static_cast<int32_t>(gray));
    const uint32_t grayBytes = (uint32_t{value} << (8 * kBlue)) |
                               (uint32_t{value} << (8 * kGreen)) | (uint32_t{value} << (8 * kRed));
    return (word & kAlphaWordMask) | grayBytes;
}

void GrayRows(uint8_t *pixels, int32_t width, int32_t height, GrayWeights w) {
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = pixels + static_cast<size_t>(y) * rowBytes;
        for (size_t x = 0; x < rowBytes; x += kBytesPerPixel)
            StoreWord(row + x, GrayWord(LoadWord(row + x), w));
    }
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ConvertToGrayWeighted(Image32 *pixels, int32_t width,
                                                    int32_t height, double weightRed,
                                                    double weightGreen, double weightBlue) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        GrayWeights w{weightRed < 0.0 ? 0.0 : weightRed, weightGreen < 0.0 ? 0.0 : weightGreen,
                      weightBlue < 0.0 ? 0.0 : weightBlue};
        const double sum = (w.red + w.green) + w.blue;
        if (!(sum > 0.0)) return 0;  // also a NaN sum: there is nothing to normalise by
        const double k = 1.0 / sum;
        w.red *= k;
        w.green *= k;
        w.blue *= k;
        // An infinite weight, or weights so small that 1 / sum overflows, leave no
        // finite normalised weights: every gray would be NaN or infinite, which has no
        // integer value to store. Such weights are refused like a sum of 0.
        if (!std::isfinite(w.red) || !std::isfinite(w.green) || !std::isfinite(w.blue)) return 0;
        if (width > 0 && height > 0) GrayRows(pixels, width, height, w);
        return 1;
    });
}

extern "C" VELMORA_API Result ConvertToGray(Image32 *pixels, int32_t width, int32_t height) {
    return ConvertToGrayWeighted(pixels, width, height, kGrayWeightRed, kGrayWeightGreen,
                                 kGrayWeightBlue);
}
