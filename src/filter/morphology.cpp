// MorphBinary, MorphChannels: one step of binary erosion or dilation over the eight
// neighbours, on a Gray8 image whose foreground is one key value, or on the red, green
// and blue channels of an Image32 with a key and fill per channel.
//
// The plain path takes the literal steps: a copy of the whole image, the frame,
// then every interior pixel against its neighbours in the copy; MorphChannels calls
// ExtractChannel and MorphBinary for each channel. The fast path keeps only the
// unchanged rows above and at the current one (the row below is not written yet), and
// does all three channels of an Image32 in one pass, each byte lane with its own key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "filter/morphology_kernels.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

namespace velmora {

namespace {

// Every neighbour is tested with no early exit and every byte stored, which gives the
// same answer and lets compilers vectorise the loop.
template <bool erode>
void MorphBytes(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                size_t begin, size_t end, size_t stride, const MorphLanes &lanes) {
    for (size_t i = begin; i < end; ++i) {
        const size_t lane = i % kMorphPatternBytes;
        const uint8_t key = lanes.key[lane];
        const auto test = [key](uint8_t n) -> uint8_t { return erode ? n != key : n == key; };
        const uint8_t hit = test(above[i - stride]) | test(above[i]) | test(above[i + stride]) |
                            test(row[i - stride]) | test(row[i + stride]) |
                            test(below[i - stride]) | test(below[i]) | test(below[i + stride]);
        out[i] = hit != 0 && lanes.active[lane] != 0 ? lanes.target[lane] : out[i];
    }
}

}  // namespace

void MorphRowPortable(uint8_t *out, const uint8_t *above, const uint8_t *row, const uint8_t *below,
                      size_t begin, size_t end, size_t stride, const MorphLanes &lanes) {
    if (lanes.erode)
        MorphBytes<true>(out, above, row, below, begin, end, stride, lanes);
    else
        MorphBytes<false>(out, above, row, below, begin, end, stride, lanes);
}

void MorphTwoRowsPortable(uint8_t *out0, uint8_t *out1, const uint8_t *const rows[4], size_t begin,
                          size_t end, size_t stride, const MorphLanes &lanes) {
    MorphRowPortable(out0, rows[0], rows[1], rows[2], begin, end, stride, lanes);
    MorphRowPortable(out1, rows[1], rows[2], rows[3], begin, end, stride, lanes);
}

// Copies of the rows, then the two-row kernel: the copy of row y + 1 is the save.
void MorphTwoRowsInPlacePortable(const uint8_t *above, uint8_t *row0, uint8_t *row1,
                                 const uint8_t *below, uint8_t *save, uint8_t *scratch,
                                 size_t begin, size_t end, size_t rowBytes, size_t stride,
                                 const MorphLanes &lanes) {
    std::memcpy(scratch, row0, rowBytes);
    std::memcpy(save, row1, rowBytes);
    const uint8_t *const rows[4] = {above, scratch, save, below};
    MorphTwoRowsPortable(row0, row1, rows, begin, end, stride, lanes);
}

// Two calls of the two-row kernel. The first saves row y + 1 in `scratch`, which is
// then the row above the second pair, whose call saves row y + 3 in `save` and may
// use `above`, no longer needed.
void MorphFourRowsInPlacePortable(uint8_t *above, uint8_t *const rows[4], const uint8_t *below,
                                  uint8_t *save, uint8_t *scratch, size_t begin, size_t end,
                                  size_t rowBytes, size_t stride, const MorphLanes &lanes) {
    MorphTwoRowsInPlacePortable(above, rows[0], rows[1], rows[2], scratch, save, begin, end,
                                rowBytes, stride, lanes);
    MorphTwoRowsInPlacePortable(scratch, rows[2], rows[3], below, save, above, begin, end, rowBytes,
                                stride, lanes);
}

namespace {

constexpr int32_t kErosion = 0;

// ---- the plain path ----

// Erosion sets the one-pixel frame to the fill value.
void FillFramePlain(uint8_t *image, size_t width, size_t height, uint8_t fill) {
    std::fill_n(image, width, fill);
    for (size_t y = 1; y + 1 < height; ++y) {
        image[y * width] = fill;
        image[y * width + width - 1] = fill;
    }
    std::fill_n(image + (height - 1) * width, width, fill);
}

// The neighbours in raster order; the first that passes the test decides.
bool NeighbourPasses(const uint8_t *copy, size_t width, size_t x, size_t y, uint8_t key,
                     bool erode) {
    for (size_t ny = y - 1; ny <= y + 1; ++ny)
        for (size_t nx = x - 1; nx <= x + 1; ++nx) {
            if (nx == x && ny == y) continue;
            const uint8_t n = copy[ny * width + nx];
            if (erode ? n != key : n == key) return true;
        }
    return false;
}

void MorphBinaryPlain(uint8_t *image, size_t width, size_t height, uint8_t key, uint8_t fill,
                      bool erode) {
    const size_t count = width * height;
    const auto copy = std::make_unique_for_overwrite<uint8_t[]>(count);
    std::copy_n(image, count, copy.get());
    if (erode) FillFramePlain(image, width, height, fill);
    const uint8_t target = erode ? fill : key;
    for (size_t y = 1; y + 1 < height; ++y)
        for (size_t x = 1; x + 1 < width; ++x) {
            uint8_t &pixel = image[y * width + x];
            if (pixel == target) continue;
            if (NeighbourPasses(copy.get(), width, x, y, key, erode)) pixel = target;
        }
}

// Channel types 0, 1, 2 of ExtractChannel, with their byte in the pixel; byte i of
// the PackedColor values belongs to channel type i.
constexpr size_t kChannelByte[] = {kRed, kGreen, kBlue};

Result MorphChannelsPlain(Image32 *pixels, int32_t width, int32_t height, PackedColor keys,
                          PackedColor fills, int32_t mode) {
    const size_t count = PixelCount(width, height);
    const auto plane = std::make_unique_for_overwrite<uint8_t[]>(count);
    for (int32_t channel = 0; channel < 3; ++channel) {
        if (ExtractChannel(pixels, width, height, channel, plane.get()) == 0) return 0;
        const int32_t shift = 8 * channel;
        const auto key = static_cast<int32_t>((keys >> shift) & 0xFF);
        const auto fill = static_cast<int32_t>((fills >> shift) & 0xFF);
        if (MorphBinary(plane.get(), width, height, key, fill, mode) == 0) return 0;
        uint8_t *lane = pixels + kChannelByte[channel];
        for (size_t i = 0; i < count; ++i, lane += kBytesPerPixel) *lane = plane[i];
    }
    return 1;
}

// ---- the fast path ----

const KernelTable<MorphRowKernel> kMorphRows = {
    .plain = MorphRowPortable,
    .sse2 = VELMORA_SSE2_KERNEL(MorphRowSse2),
    .avx2 = VELMORA_AVX2_KERNEL(MorphRowAvx2),
};

const KernelTable<MorphTwoRowsInPlaceKernel> kMorphTwoRowsInPlace = {
    .plain = MorphTwoRowsInPlacePortable,
    .sse2 = VELMORA_SSE2_KERNEL(MorphTwoRowsInPlaceSse2),
    .avx2 = VELMORA_AVX2_KERNEL(MorphTwoRowsInPlaceAvx2),
};

const KernelTable<MorphFourRowsInPlaceKernel> kMorphFourRowsInPlace = {
    .plain = MorphFourRowsInPlacePortable,
    .sse2 = VELMORA_SSE2_KERNEL(MorphFourRowsInPlaceSse2),
    .avx2 = VELMORA_AVX2_KERNEL(MorphFourRowsInPlaceAvx2),
};

// Lanes of a Gray8 image: every byte keyed alike.
MorphLanes GrayLanes(uint8_t key, uint8_t fill, bool erode) {
    MorphLanes lanes{erode, {}, {}, {}};
    std::fill_n(lanes.key, kMorphPatternBytes, key);
    std::fill_n(lanes.target, kMorphPatternBytes, erode ? fill : key);
    std::fill_n(lanes.active, kMorphPatternBytes, uint8_t{0xFF});
    return lanes;
}

// Lanes of an Image32: red, green and blue keyed by bytes 0, 1, 2 of the PackedColor
// values; alpha takes no part.
MorphLanes ColorLanes(PackedColor keys, PackedColor fills, bool erode) {
    MorphLanes lanes{erode, {}, {}, {}};
    for (size_t i = 0; i < kMorphPatternBytes; ++i) {
        const size_t slot = i % kBytesPerPixel;
        if (slot == kAlpha) continue;
        const size_t channel = slot == kRed ? 0 : slot == kGreen ? 1 : 2;
        const auto key = static_cast<uint8_t>((keys >> (8 * channel)) & 0xFF);
        const auto fill = static_cast<uint8_t>((fills >> (8 * channel)) & 0xFF);
        lanes.key[i] = key;
        lanes.target[i] = erode ? fill : key;
        lanes.active[i] = 0xFF;
    }
    return lanes;
}

// The frame pixels' active bytes become their target (the fill, in erosion).
void FillFrameLanes(uint8_t *image, size_t width, size_t height, size_t stride,
                    const MorphLanes &lanes) {
    const size_t rowBytes = width * stride;
    const auto fillPixel = [&](uint8_t *pixel) {
        for (size_t b = 0; b < stride; ++b)
            if (lanes.active[b] != 0) pixel[b] = lanes.target[b];
    };
    for (size_t y = 0; y < height; ++y) {
        uint8_t *row = image + y * rowBytes;
        if (y == 0 || y + 1 == height) {
            for (size_t x = 0; x < width; ++x) fillPixel(row + x * stride);
        } else {
            fillPixel(row);
            fillPixel(row + rowBytes - stride);
        }
    }
}

// One pass over the image with three saved rows. Interior rows go four at a time,
// then two, rewritten in place from the saved copy of the row above them and from the
// rows below as they still are: the kernels keep each vector's new bytes until the
// next vector's inputs are read, and save the last row as they read it for the pass
// after (the last single row works from copies). So every neighbour test sees the
// unchanged image, as with a whole copy; the frame is filled last, for the same
// reason.
void MorphFast(uint8_t *image, size_t width, size_t height, size_t stride,
               const MorphLanes &lanes) {
    const size_t rowBytes = width * stride;
    const auto saved = std::make_unique_for_overwrite<uint8_t[]>(3 * rowBytes);
    uint8_t *above = saved.get();
    uint8_t *first = above + rowBytes;
    uint8_t *second = first + rowBytes;
    const auto rowAt = [&](size_t y) { return image + y * rowBytes; };
    if (width >= 3 && height >= 3) {
        const MorphFourRowsInPlaceKernel fourRows = SelectKernel(kMorphFourRowsInPlace);
        const MorphTwoRowsInPlaceKernel twoRows = SelectKernel(kMorphTwoRowsInPlace);
        std::memcpy(above, image, rowBytes);
        size_t y = 1;
        for (; y + 4 < height; y += 4) {
            uint8_t *const rows[4] = {rowAt(y), rowAt(y + 1), rowAt(y + 2), rowAt(y + 3)};
            fourRows(above, rows, rowAt(y + 4), second, first, stride, rowBytes - stride, rowBytes,
                     stride, lanes);
            std::swap(above, second);  // the copy of row y + 3 is above row y + 4
        }
        for (; y + 2 < height; y += 2) {
            twoRows(above, rowAt(y), rowAt(y + 1), rowAt(y + 2), second, first, stride,
                    rowBytes - stride, rowBytes, stride, lanes);
            std::swap(above, second);  // the copy of row y + 1 is above row y + 2
        }
        if (y + 1 < height) {  // one interior row left
            std::memcpy(first, rowAt(y), rowBytes);
            SelectKernel(kMorphRows)(rowAt(y), above, first, rowAt(y + 1), stride,
                                     rowBytes - stride, stride, lanes);
        }
    }
    if (lanes.erode) FillFrameLanes(image, width, height, stride, lanes);
}

void MorphBinaryFast(uint8_t *image, size_t width, size_t height, uint8_t key, uint8_t fill,
                     bool erode) {
    MorphFast(image, width, height, 1, GrayLanes(key, fill, erode));
}

// The fast path skips the calls of ExtractChannel and MorphBinary: with the checks
// of MorphChannels passed, ExtractChannel of types 0..2 into the scratch cannot fail,
// and MorphBinary fails only when its copy cannot be allocated. The channels do not
// depend on each other, so one pass over all three gives the same bytes. Its single
// allocation comes first: when it fails the image is unchanged.
Result MorphChannelsFast(Image32 *pixels, int32_t width, int32_t height, PackedColor keys,
                         PackedColor fills, int32_t mode) {
    MorphFast(pixels, static_cast<size_t>(width), static_cast<size_t>(height), kBytesPerPixel,
              ColorLanes(keys, fills, mode == kErosion));
    return 1;
}

using MorphBinaryPath = void (*)(uint8_t *image, size_t width, size_t height, uint8_t key,
                                 uint8_t fill, bool erode);
using MorphChannelsPath = Result (*)(Image32 *pixels, int32_t width, int32_t height,
                                     PackedColor keys, PackedColor fills, int32_t mode);

const KernelTable<MorphBinaryPath> kMorphBinaryPaths = {
    .plain = MorphBinaryPlain,
    .portable = MorphBinaryFast,
};

const KernelTable<MorphChannelsPath> kMorphChannelsPaths = {
    .plain = MorphChannelsPlain,
    .portable = MorphChannelsFast,
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result MorphBinary(Gray8 *pixels, int32_t width, int32_t height, int32_t key,
                                          int32_t fill, int32_t mode) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width < 1 || height < 1) return 0;
        const auto w = static_cast<size_t>(width);
        const auto h = static_cast<size_t>(height);
        const bool erode = mode == kErosion;
        SelectKernel(kMorphBinaryPaths)(pixels, w, h, LowByte(key), LowByte(fill), erode);
        return 1;
    });
}

extern "C" VELMORA_API Result MorphChannels(Image32 *pixels, int32_t width, int32_t height,
                                            PackedColor keys, PackedColor fills, int32_t mode) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        return SelectKernel(kMorphChannelsPaths)(pixels, width, height, keys, fills, mode);
    });
}
