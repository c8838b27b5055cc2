// One valid call of each export on small images, with the buffers it
// works on. The allocation-failure test replays each call with the n-th allocation
// failing; the concurrency test runs all of them from several threads at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/images.h"
#include "velmora.h"

namespace velmora::test {

using Buffers = std::vector<std::vector<uint8_t>>;

// Views a byte buffer as an array of T without copying. The pointer holds only until the vector is
// resized or destroyed, and nothing checks the length, so each entry must size its buffer in bytes
// for the T it asks for.
template <class T>
T *As(std::vector<uint8_t> &bytes) {
    return reinterpret_cast<T *>(bytes.data());
}

// Copies the raw object bytes, so T must be trivially copyable and the byte order is the machine's
// own. A vector holding the one int32_t 4 becomes four bytes, which As<int32_t> reads back as 4.
template <class T>
std::vector<uint8_t> BytesOf(const std::vector<T> &values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// One replayable case. The buffers are the starting state and the call writes into whatever it is
// handed, so a caller that replays a case passes a fresh copy each time. Entries are filled by
// position, so reordering these fields breaks each entry in the catalogue, and the indices a call
// uses must match the order of its buffers.
struct ExportCall {
    int ordinal;
    // Not owned: the catalogue points it at string literals, which outlive each copy of the entry.
    const char *name;
    Buffers buffers;  // the call's buffers as they are before it
    // Reaches the buffers only through its argument, never through a captured pointer, so one
    // entry can run on several independent copies.
    std::function<Result(Buffers &)> call;
    // Whether `after` is a state the buffers may be left in by a failed call, given
    // the state before and the state after a successful call. Unset: unchanged.
    std::function<bool(const Buffers &before, const Buffers &after, const Buffers &success)>
        failedStateAllowed;
    // Kept last so that an entry can leave it out and get true; an entry that sets it has to write
    // an empty failedStateAllowed first.
    bool deterministic = true;  // false for the exports that draw random numbers
};

namespace detail {

// The entries below rely on these sizes. Blob needs at least 18 columns and 15 rows, the copied
// regions must fit inside, and the bitmap header stores each size in a single byte, so both must
// stay below 256.
constexpr int kWidth = 24;
constexpr int kHeight = 20;
// 480 pixels. Widening the first factor makes the product a size_t, so buffer sizes derived from
// it are computed in that type as well.
constexpr size_t kPixels = size_t{kWidth} * kHeight;

// The fixed seed gives the same bytes on every call, so separate catalogues start from equal
// images.
inline std::vector<uint8_t> Gray() { return PatternImage(kWidth, kHeight, 1, 7); }
// The fourth byte of each pixel is patterned like the other three rather than constant, so an
// export that disturbs it changes the buffer visibly.
inline std::vector<uint8_t> Color(uint32_t seed = 3) {
    return PatternImage(kWidth, kHeight, 4, seed);
}

// Widens each char to one 16-bit unit, which is right for ASCII paths only. The extra unit stays
// zero and ends the string: a path of 5 characters takes 12 bytes.
inline std::vector<uint8_t> Path(const std::string &file) {
    const std::u16string wide(file.begin(), file.end());
    std::vector<uint8_t> bytes((wide.size() + 1) * sizeof(char16_t), 0);
    std::memcpy(bytes.data(), wide.data(), wide.size() * sizeof(char16_t));
    return bytes;
}

// The count is in bytes, so room for 32-bit values needs a factor of 4 at the call.
inline std::vector<uint8_t> Zeros(size_t count) { return std::vector<uint8_t>(count, 0); }

// Padded rows of `bits` per pixel, filled with a pattern.
inline std::vector<uint8_t> PackedRows(int bits) {
    // Rounds up to whole bytes first, then to a multiple of four. At 1 bit per pixel, 24 pixels
    // give 3 bytes, padded to 4, so 80 bytes in all; at 24 bits the row is 72 bytes and needs no
    // padding.
    const size_t row = (static_cast<size_t>(kWidth) * bits + 7) / 8;
    const size_t padded = (row + 3) / 4 * 4;
    std::vector<uint8_t> bytes(padded * kHeight);
    // The step 29 is odd, so any 256 consecutive bytes hold each value once. The 480 bytes of the
    // 8-bit image therefore use every palette index. Padding bytes get the pattern too.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 29 + 5);
    return bytes;
}

// The multiplier is odd, so all entries differ even after the product is cut to 32 bits, and a
// lookup with the wrong index gives a different colour. Entry 0 is zero, entry 1 is 0x01030507 and
// entry 255 wraps to 0x020201F9.
inline std::vector<uint8_t> Palette(size_t entries) {
    std::vector<uint32_t> palette(entries);
    for (size_t i = 0; i < entries; ++i) palette[i] = static_cast<uint32_t>(i * 0x01030507u);
    return BytesOf(palette);
}

// A gray blob on black, for the edge and contour analyses.
inline std::vector<uint8_t> Blob() {
    // The blob is 12 columns by 10 rows, 120 pixels of value 200. It leaves 6 columns free at the
    // left and right and 5 rows at the top and bottom, so its whole outline lies away from the
    // image border.
    std::vector<uint8_t> gray(kPixels, 0);
    for (int y = 5; y < 15; ++y)
        for (int x = 6; x < 18; ++x) gray[static_cast<size_t>(y) * kWidth + x] = 200;
    return gray;
}

// Looks only at which values occur, not where or how often; an empty buffer passes.
inline bool AllBytesIn(const std::vector<uint8_t> &bytes, std::initializer_list<uint8_t> allowed) {
    for (const uint8_t b : bytes)
        if (std::find(allowed.begin(), allowed.end(), b) == allowed.end()) return false;
    return true;
}

inline bool AllZero(const std::vector<uint8_t> &bytes) { return AllBytesIn(bytes, {0}); }

}  // namespace detail

// The catalogue; file exports use `scratchPrefix` + a suffix as their files, so
// callers running several catalogues at once give each its own prefix.
inline std::vector<ExportCall> ExportCalls(const std::string &scratchPrefix) {
    using namespace detail;
    // Entries are added in ordinal order, 1 to 55. Building the list also writes the bitmap that
    // the load entry reads, so that file has to stay in place until the last replay is done.
    std::vector<ExportCall> calls;
    // Builds the entry for an export that takes just an image and its size. The function pointer
    // is captured by value because the parameter is gone once the entry has been returned.
    const auto image = [](int ordinal, const char *name,
                          Result (*op)(Image32 *, int32_t, int32_t)) {
        return ExportCall{ordinal,
                          name,
                          {Color()},
                          [op](Buffers &b) { return op(b[0].data(), kWidth, kHeight); },
                          {}};
    };
    // The empty last initializer leaves failedStateAllowed unset, here and in the other entries
    // that end this way: after a failure every buffer must hold exactly its starting bytes.
    calls.push_back({1,
                     "BinarizeByBrightness",
                     {Color()},
                     [](Buffers &b) {
                         return BinarizeByBrightness(b[0].data(), kWidth, kHeight, 128, 0x0000FFu,
                                                     0xFF0000u);
                     },
                     {}});
    // With random output two successful runs may differ, so the final false tells callers not to
    // compare their bytes. A failed run must still leave the image unchanged.
    calls.push_back({2,
                     "AddRandomNoise",
                     {Color()},
                     [](Buffers &b) { return AddRandomNoise(b[0].data(), kWidth, kHeight, 20); },
                     {},
                     false});
    calls.push_back(
        {3,
         "AddRandomColorDots",
         {Color()},
         [](Buffers &b) { return AddRandomColorDots(b[0].data(), kWidth, kHeight, 40); },
         {},
         false});
    // The three weights add up to 1.
    calls.push_back({4,
                     "ConvertToGrayWeighted",
                     {Color()},
                     [](Buffers &b) {
                         return ConvertToGrayWeighted(b[0].data(), kWidth, kHeight, 0.5, 0.3, 0.2);
                     },
                     {}});
    calls.push_back(image(5, "ConvertToGray", ConvertToGray));
    calls.push_back(image(6, "ApplyPseudoColor", ApplyPseudoColor));
    // One offset raises, one lowers, and 300 exceeds the range of a byte, so adding it to any
    // channel value passes 255.
    calls.push_back({7,
                     "AdjustChannelOffsets",
                     {Color()},
                     [](Buffers &b) {
                         return AdjustChannelOffsets(b[0].data(), kWidth, kHeight, 10, -20, 300);
                     },
                     {}});
    calls.push_back({8,
                     "AdjustContrast",
                     {Color()},
                     [](Buffers &b) { return AdjustContrast(b[0].data(), kWidth, kHeight, 40); },
                     {}});
    calls.push_back(image(9, "InvertColors", InvertColors));
    calls.push_back({10,
                     "ApplyGamma",
                     {Color()},
                     [](Buffers &b) { return ApplyGamma(b[0].data(), kWidth, kHeight, 2.0); },
                     {}});
    calls.push_back(image(11, "KeepDominantChannel", KeepDominantChannel));
    calls.push_back(image(12, "AutoWhiteBalance", AutoWhiteBalance));
    calls.push_back(image(13, "ConvertRgbToHsi", ConvertRgbToHsi));
    // The input is the same colour pattern, not the result of the entry before it. Each entry
    // starts from its own buffers, so they can run alone or in any order.
    calls.push_back(image(14, "ConvertHsiToRgb", ConvertHsiToRgb));
    calls.push_back(image(15, "ConvertRgbToYuv", ConvertRgbToYuv));
    calls.push_back(image(16, "ConvertYuvToRgb", ConvertYuvToRgb));
    // The 12 result bytes are room for three int32_t values.
    calls.push_back({17,
                     "ComputeChannelMeans",
                     {Color(), Zeros(12)},
                     [](Buffers &b) {
                         return ComputeChannelMeans(b[0].data(), kWidth, kHeight, As<int32_t>(b[1]),
                                                    0);
                     },
                     {}});
    // The destination holds exactly 10 x 8 pixels, 320 bytes. With the offsets 3 and 2 the region
    // ends well inside the 24 x 20 image.
    calls.push_back({18,
                     "CopyRegion32",
                     {Color(), Zeros(10 * 8 * 4)},
                     [](Buffers &b) {
                         return CopyRegion32(b[0].data(), kWidth, kHeight, b[1].data(), 3, 2, 10,
                                             8);
                     },
                     {}});
    {
        std::vector<double> kernel(15);
        // The cast comes before the subtraction because i % 4 is unsigned and would wrap below
        // zero. The coefficients repeat -1, 0, 1, 2 and the 15 of them add up to 6, so the kernel
        // mixes signs without cancelling out.
        for (size_t i = 0; i < kernel.size(); ++i) kernel[i] = static_cast<double>(i % 4) - 1.0;
        // The 15 coefficients match the 3 x 5 size passed below; changing one means changing the
        // other. The kernel is a buffer of the entry, so after a failure it is compared like the
        // image.
        calls.push_back({19,
                         "ConvolveKernel",
                         {Color(), BytesOf(kernel)},
                         [](Buffers &b) {
                             return ConvolveKernel(b[0].data(), kWidth, kHeight, As<double>(b[1]),
                                                   3, 5, 15.0);
                         },
                         {}});
    }
    // Going from 24 x 20 to 31 x 17 enlarges one direction and shrinks the other within one call.
    calls.push_back({20,
                     "ResizeBilinear",
                     {Color(), Zeros(31 * 17 * 4)},
                     [](Buffers &b) {
                         return ResizeBilinear(b[0].data(), kWidth, kHeight, b[1].data(), 31, 17);
                     },
                     {}});
    // The rectangle is laid over four int32_t values, so this entry depends on ResizeRect
    // consisting of just those, in that order. A change to the struct has to be matched here.
    calls.push_back({21,
                     "ResizeBilinearRegion",
                     {Color(), Zeros(30 * 15 * 4), BytesOf(std::vector<int32_t>{2, 1, 20, 10})},
                     [](Buffers &b) {
                         return ResizeBilinearRegion(b[0].data(), kWidth, kHeight, b[1].data(), 30,
                                                     15, As<ResizeRect>(b[2]));
                     },
                     {}});
    // The output has room for the full 32 x 32 box, though a 24 x 20 image cannot fill a square
    // without being distorted.
    calls.push_back(
        {22,
         "ResizeToFit",
         {Color(), Zeros(32 * 32 * 4)},
         [](Buffers &b) { return ResizeToFit(b[0].data(), kWidth, kHeight, b[1].data(), 32, 32); },
         {}});
    // 1024 bytes are 256 counters of int32_t, one for each byte value.
    calls.push_back({23,
                     "ComputeHistogram",
                     {Color(), Zeros(1024)},
                     [](Buffers &b) {
                         return ComputeHistogram(b[0].data(), kWidth, kHeight, As<int32_t>(b[1]),
                                                 0);
                     },
                     {}});
    // The blob's value 200 is not among 0, 128 and 255, so the untouched image needs its own test.
    // For the same reason an image only partly replaced by the map, with some 200 left in it, is
    // rejected.
    calls.push_back(
        {24,
         "DetectEdgesCanny",
         {Blob()},
         [](Buffers &b) { return DetectEdgesCanny(b[0].data(), kWidth, kHeight, 0, 0.7, 0.4); },
         [](const Buffers &before, const Buffers &after, const Buffers &) {
             // Untouched, or a candidate map traced in part.
             return after == before || AllBytesIn(after[0], {0, 128, 255});
         }});
    calls.push_back({25,
                     "MedianFilter32",
                     {Color()},
                     [](Buffers &b) { return MedianFilter32(b[0].data(), kWidth, kHeight, 3, 5); },
                     {}});
    calls.push_back({26,
                     "MeanFilter32",
                     {Color()},
                     [](Buffers &b) { return MeanFilter32(b[0].data(), kWidth, kHeight, 5, 3); },
                     {}});
    calls.push_back({27,
                     "GaussianBlurGray",
                     {Gray()},
                     [](Buffers &b) { return GaussianBlurGray(b[0].data(), kWidth, kHeight, 1.0); },
                     {}});
    // Each plane holds one int32_t per pixel, 1920 bytes. In either accepted state the gray input
    // must be intact.
    calls.push_back({28,
                     "ComputeSobelGradients",
                     {Gray(), Zeros(kPixels * 4), Zeros(kPixels * 4), Zeros(kPixels * 4)},
                     [](Buffers &b) {
                         return ComputeSobelGradients(b[0].data(), kWidth, kHeight,
                                                      As<int32_t>(b[1]), As<int32_t>(b[2]),
                                                      As<int32_t>(b[3]));
                     },
                     [](const Buffers &before, const Buffers &after, const Buffers &) {
                         // The planes are cleared before the working memory is obtained.
                         return after == before || (after[0] == before[0] && AllZero(after[1]) &&
                                                    AllZero(after[2]) && AllZero(after[3]));
                     }});
    {
        // One full row (6) and one full column (15) are set, crossing at a single pixel: 24 + 20 -
        // 1 = 43 edge pixels, forming two straight lines.
        std::vector<int32_t> edges(kPixels, 0);
        for (int x = 0; x < kWidth; ++x) edges[static_cast<size_t>(6) * kWidth + x] = 1;
        for (int y = 0; y < kHeight; ++y) edges[static_cast<size_t>(y) * kWidth + 15] = 1;
        // The fill is not zero, so cleared records can be told from untouched ones when a failure
        // is judged.
        std::vector<uint8_t> records(4 * sizeof(HoughLine), 0x5A);
        // The count of 4 passed through the third buffer equals the number of records allocated
        // above, and the two must change together. After a failure the edges and the count must be
        // unchanged, and the records either wholly untouched or wholly zero.
        calls.push_back({29,
                         "DetectHoughLines",
                         {BytesOf(edges), records, BytesOf(std::vector<int32_t>{4})},
                         [](Buffers &b) {
                             return DetectHoughLines(As<int32_t>(b[0]), kWidth, kHeight,
                                                     As<HoughLine>(b[1]), As<int32_t>(b[2]), 0.0,
                                                     1.0, 0.0, 0.0, 0, 0.0, 0.0, 0, 5);
                         },
                         [](const Buffers &before, const Buffers &after, const Buffers &) {
                             // The records are cleared before the tables are allocated.
                             return after[0] == before[0] && after[2] == before[2] &&
                                    (after[1] == before[1] || AllZero(after[1]));
                         }});
    }
    // Pixels of 24 bits hold their colour directly, so no palette is passed.
    calls.push_back({30,
                     "ConvertDibTo32",
                     {PackedRows(24), Zeros(kPixels * 4)},
                     [](Buffers &b) {
                         return ConvertDibTo32(b[0].data(), nullptr, kWidth, kHeight, 24,
                                               b[1].data());
                     },
                     {}});
    calls.push_back(
        {31,
         "Convert24To32",
         {PackedRows(24), Zeros(kPixels * 4)},
         [](Buffers &b) { return Convert24To32(b[0].data(), kWidth, kHeight, b[1].data()); },
         {}});
    calls.push_back(
        {32,
         "Convert16To32",
         {PackedRows(16), Zeros(kPixels * 4)},
         [](Buffers &b) { return Convert16To32(b[0].data(), kWidth, kHeight, b[1].data()); },
         {}});
    using PaletteConversion =
        Result (*)(const uint8_t *, const uint32_t *, int32_t, int32_t, Image32 *);
    // Entries share the buffer order source, palette, destination. The palette has 2 to the power
    // of bits entries, 256 at 8 bits and 2 at 1 bit, so no index that a packed pixel can hold lies
    // beyond its end.
    const auto palette = [](int ordinal, const char *name, int bits, PaletteConversion op) {
        return ExportCall{ordinal,
                          name,
                          {PackedRows(bits), Palette(size_t{1} << bits), Zeros(kPixels * 4)},
                          [op](Buffers &b) {
                              return op(b[0].data(), As<uint32_t>(b[1]), kWidth, kHeight,
                                        b[2].data());
                          },
                          {}};
    };
    calls.push_back(palette(33, "Convert8To32", 8, Convert8To32));
    calls.push_back(palette(34, "Convert4To32", 4, Convert4To32));
    calls.push_back(palette(35, "Convert2To32", 2, Convert2To32));
    calls.push_back(palette(36, "Convert1To32", 1, Convert1To32));
    // The output size comes from the helper that pads source rows, so it follows the same
    // four-byte row rule; only the size of that image is used.
    calls.push_back(
        {37,
         "Convert32To24",
         {Color(), Zeros(PackedRows(24).size())},
         [](Buffers &b) { return Convert32To24(b[0].data(), kWidth, kHeight, b[1].data()); },
         {}});
    calls.push_back({38,
                     "BinarizeAuto",
                     {Color()},
                     [](Buffers &b) {
                         return BinarizeAuto(b[0].data(), kWidth, kHeight, 0x000000u, 0xFFFFFFu);
                     },
                     [](const Buffers &before, const Buffers &after, const Buffers &) {
                         // A failure after the gray conversion leaves the image gray.
                         std::vector<uint8_t> gray = before[0];
                         // This check runs an export itself, so it belongs after the injected
                         // failure has been switched off. If the conversion failed here, the copy
                         // would keep its colours and a correctly gray image would be rejected.
                         ConvertToGray(gray.data(), kWidth, kHeight);
                         return after == before || after[0] == gray;
                     }});
    calls.push_back(
        {39,
         "ExtractChannel",
         {Color(), Zeros(kPixels)},
         [](Buffers &b) { return ExtractChannel(b[0].data(), kWidth, kHeight, 1, b[1].data()); },
         {}});
    {
        std::vector<uint8_t> binary = Blob();
        // Turns the blob's 200 into 255, so the image holds only the two values, 255 and 0, that
        // the call is given.
        for (uint8_t &v : binary) v = v != 0 ? 255 : 0;
        calls.push_back(
            {40,
             "MorphBinary",
             {binary},
             [](Buffers &b) { return MorphBinary(b[0].data(), kWidth, kHeight, 255, 0, 1); },
             {}});
    }
    // The check goes byte by byte. The fourth byte of a pixel may never change; any other byte
    // must hold its old value or the one a successful run gives. If a byte was 60 and success
    // makes it 40, then 60 and 40 pass and 50 fails. A channel written only in part passes as
    // well.
    calls.push_back(
        {41,
         "MorphChannels",
         {Color()},
         [](Buffers &b) { return MorphChannels(b[0].data(), kWidth, kHeight, 0x0000FFu, 0u, 1); },
         [](const Buffers &before, const Buffers &after, const Buffers &success) {
             // Channels written back before the failure keep their new values.
             for (size_t i = 0; i < after[0].size(); ++i)
                 if (after[0][i] != before[0][i] && (i % 4 == 3 || after[0][i] != success[0][i]))
                     return false;
             return true;
         }});
    calls.push_back(
        {42,
         "ThresholdGray",
         {Gray()},
         [](Buffers &b) { return ThresholdGray(b[0].data(), kWidth, kHeight, 100, 0, 255); },
         {}});
    calls.push_back(
        {43,
         "ThresholdGrayAuto",
         {Gray()},
         [](Buffers &b) { return ThresholdGrayAuto(b[0].data(), kWidth, kHeight, 0, 255); },
         {}});
    // Both result arrays have room for 8 int32_t values, matching the 8 in the call. The bounds
    // are inclusive, hence the minus one, and cover the whole image.
    calls.push_back({44,
                     "FindRadialEdges",
                     {Blob(), Zeros(8 * 4), Zeros(8 * 4)},
                     [](Buffers &b) {
                         return FindRadialEdges(b[0].data(), kWidth, kHeight, As<int32_t>(b[1]),
                                                As<int32_t>(b[2]), 8, 0, kWidth - 1, 0,
                                                kHeight - 1);
                     },
                     {}});
    calls.push_back(
        {45,
         "MedianFilterGray",
         {Gray()},
         [](Buffers &b) { return MedianFilterGray(b[0].data(), kWidth, kHeight, 3, 3); },
         {}});
    // Input and output are separate four-byte pixels. The braces list the byte values themselves,
    // not a size and a fill.
    calls.push_back({46,
                     "ConvertHsiPixelToRgb",
                     {{200, 100, 50, 9}, Zeros(4)},
                     [](Buffers &b) { return ConvertHsiPixelToRgb(b[0].data(), b[1].data()); },
                     {}});
    calls.push_back({47,
                     "ConvertRgbPixelToHsi",
                     {{30, 20, 10, 9}, Zeros(4)},
                     [](Buffers &b) { return ConvertRgbPixelToHsi(b[0].data(), b[1].data()); },
                     {}});
    {
        std::vector<uint8_t> labels = Color();
        const std::vector<uint8_t> blob = Blob();
        // Overwrites only the fourth byte of each pixel with the label, 1 inside the blob and 0
        // outside, and keeps the colours. The first labelled pixel is 5 * 24 + 6 = 126, which is
        // byte 507.
        for (size_t i = 0; i < kPixels; ++i) labels[i * 4 + 3] = blob[i] != 0 ? 1 : 0;
        // The capacity passed as uint64_t must equal the number of points allocated. The outer
        // ring of the 12 x 10 blob has 2 * (12 + 10) - 4 = 40 pixels, far fewer than 200.
        calls.push_back(
            {48,
             "TraceContour",
             {labels, Zeros(200 * sizeof(ContourPoint)), BytesOf(std::vector<uint64_t>{200})},
             [](Buffers &b) {
                 return TraceContour(b[0].data(), kWidth, kHeight, 1, 0, As<ContourPoint>(b[1]),
                                     As<uint64_t>(b[2]), 0, nullptr);
             },
             {}});
    }
    // Both buffers are inputs, so they must be unchanged after a failure. The comparison covers
    // memory only; it says nothing about the file on disk.
    calls.push_back({49,
                     "SaveBitmap32",
                     {Path(scratchPrefix + "_save.bmp"), Color()},
                     [](Buffers &b) {
                         return SaveBitmap32(As<VelmoraPathChar>(b[0]), b[1].data(), kWidth,
                                             kHeight);
                     },
                     {}});
    calls.push_back({50,
                     "CopyRegion8",
                     {Gray(), Zeros(5 * 7)},
                     [](Buffers &b) {
                         return CopyRegion8(b[0].data(), kWidth, kHeight, b[1].data(), 1, 1, 5, 7);
                     },
                     {}});
    calls.push_back(image(51, "EqualizeHistogramRgb", EqualizeHistogramRgb));
    {
        // A 32-bit bitmap of the colour pattern for the reader.
        const std::string file = scratchPrefix + "_load.bmp";
        const std::vector<uint8_t> pixels = Color();
        // The remaining bytes are zero, which also supplies the upper bytes of the fields that are
        // set below through their lowest byte alone.
        uint8_t header[54] = {'B', 'M'};
        const uint32_t fileSize = 54 + static_cast<uint32_t>(pixels.size());
        // Copied bytewise because offset 2 is not aligned for a 32-bit store. The size is 54 +
        // 1920 = 1974, stored in the machine's byte order, while the format expects little-endian.
        std::memcpy(header + 2, &fileSize, 4);
        // Pixel data starts at 54, after the 14-byte file header and the 40-byte info header.
        // Width and height are at 18 and 22, the plane count at 26 and the bits per pixel at 28.
        // Rows of 96 bytes need no padding.
        header[10] = 54, header[14] = 40, header[18] = kWidth, header[22] = kHeight;
        header[26] = 1, header[28] = 32;
        if (FILE *out = std::fopen(file.c_str(), "wb")) {
            std::fwrite(header, 1, sizeof header, out);
            std::fwrite(pixels.data(), 1, pixels.size(), out);
            // Closing flushes the data, so the file is complete before any replay opens it.
            std::fclose(out);
        }
        // Buffers: path, handed-out flag (0xEE before, then 1 for a buffer and 0 for
        // null), width, height, a copy of the loaded pixels.
        calls.push_back(
            {52,
             "LoadBitmap32",
             {Path(file),
              {0xEE},
              BytesOf(std::vector<int32_t>{-1}),
              BytesOf(std::vector<int32_t>{-1}),
              Zeros(kPixels * 4)},
             [](Buffers &b) {
                 // Starts as null so that a call which stores nothing leaves a pointer that can be
                 // tested and freed below.
                 Image32 *loaded = nullptr;
                 const Result result = LoadBitmap32(As<VelmoraPathChar>(b[0]), &loaded,
                                                    As<int32_t>(b[2]), As<int32_t>(b[3]));
                 // The width buffer starts at -1, so any other value means the sizes were stored.
                 // Only then is the flag replaced; otherwise it keeps 0xEE and the state still
                 // equals the one before the call.
                 if (*As<int32_t>(b[2]) != -1) b[1][0] = loaded != nullptr ? 1 : 0;
                 // The pixels are copied only when the reported size matches the buffer, 24 * 20 *
                 // 4 = 1920 bytes, so an unexpected size cannot overrun it. The success test comes
                 // first because the sizes may still be -1.
                 if (result == 1 && loaded != nullptr &&
                     size_t(*As<int32_t>(b[2])) * size_t(*As<int32_t>(b[3])) * 4 == b[4].size())
                     std::memcpy(b[4].data(), loaded, b[4].size());
                 // The caller owns the loaded image, and every path reaches this line, so repeated
                 // replays do not pile up memory. Freeing null does nothing. The pixels must have
                 // been copied out before this point.
                 std::free(loaded);
                 return result;
             },
             [](const Buffers &before, const Buffers &after, const Buffers &success) {
                 // Either nothing was stored, or the sizes and a null buffer.
                 return after == before || (after[1][0] == 0 && after[2] == success[2] &&
                                            after[3] == success[3] && after[4] == before[4]);
             }});
    }
    // The output starts as a colour pattern instead of zeros, so clearing or partly writing it
    // before a failure shows up as a change.
    calls.push_back(
        {53,
         "DemosaicBayer",
         {Gray(), Color()},
         [](Buffers &b) { return DemosaicBayer(b[0].data(), kWidth, kHeight, b[1].data()); },
         {}});
    calls.push_back(image(54, "SharpenUnsharpMask", SharpenUnsharpMask));
    calls.push_back(image(55, "EqualizeLuminance", EqualizeLuminance));
    // The calls capture nothing or a function pointer by value, and the buffers are owned by the
    // entries, so the list remains valid after the locals used to build it are gone.
    return calls;
}

}  // namespace velmora::test
