// Every fast kernel of the pixel formats and the demosaicing against the plain one, at every kernel
// level (support/kernel_paths.h runs the cases).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/kernel_paths.h"
#include "velmora.h"

namespace velmora {
namespace {

using namespace test;

// ---- pixel formats ----

// Demosaicing takes even sizes; odd ones fail alike on every path.
std::vector<PathCase> DemosaicCases() {
    const Size sizes[] = {{2, 2},  {2, 6},  {8, 2},   {16, 4},  {18, 6}, {34, 4},
                          {36, 8}, {64, 6}, {66, 10}, {98, 12}, {15, 4}, {16, 5}};
    std::vector<PathCase> cases;
    for (Size s : sizes)
        for (Pattern p : kPatterns)
            cases.push_back(
                {Named({"DemosaicBayer", SizeName(s), PatternName(p)}),
                 {Input(PatternBytes(s, 1, p)), Input(PatternBytes(s, 4, Pattern::kRandom, 11))},
                 [=](const std::vector<uint8_t *> &b) {
                     return DemosaicBayer(b[0], s.width, s.height, b[1]);
                 }});
    return cases;
}

TEST(KernelPaths, Demosaic) { ExpectAllPathsAgree(DemosaicCases()); }

// Bytes of a packed row of `width` pixels of `bits` each, padded to 4.
size_t PackedRowBytes(int32_t width, int32_t bits) {
    const size_t used = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8;
    return (used + 3) & ~size_t{3};
}

std::vector<PathCase> PixelFormatCases() {
    std::vector<PathCase> cases;
    const std::vector<uint8_t> palette = RandomBytes(256 * 4, 21);
    for (Size s : kSizes) {
        for (int32_t bits : {1, 2, 4, 8, 16, 24, 32, 12}) {
            // 16-bit rows carry no padding; the others are padded to 4 bytes.
            const size_t sourceBytes = bits == 16   ? Bytes(s, 2)
                                       : bits == 12 ? 16
                                                    : PackedRowBytes(s.width, bits) * s.height;
            cases.push_back(
                {Named({"ConvertDibTo32", SizeName(s), std::to_string(bits)}),
                 {Input(RandomBytes(sourceBytes, 22)), Input(palette), Output(Bytes(s, 4))},
                 [=](const std::vector<uint8_t *> &b) {
                     return ConvertDibTo32(b[0], reinterpret_cast<uint32_t *>(b[1]), s.width,
                                           s.height, bits, b[2]);
                 }});
        }
        // Packing onto the source itself: writes stay behind the reads on every path.
        cases.push_back({Named({"Convert32To24 in place", SizeName(s)}),
                         {Input(RandomBytes(Bytes(s, 4), 25))},
                         [=](const std::vector<uint8_t *> &b) {
                             return Convert32To24(b[0], s.width, s.height, b[0]);
                         }});
        cases.push_back(
            {Named({"Convert32To24", SizeName(s)}),
             {Input(RandomBytes(Bytes(s, 4), 23)), Output(PackedRowBytes(s.width, 24) * s.height)},
             [=](const std::vector<uint8_t *> &b) {
                 return Convert32To24(b[0], s.width, s.height, b[1]);
             }});
        for (int32_t type = 0; type <= 4; ++type)
            cases.push_back({Named({"ExtractChannel", SizeName(s), std::to_string(type)}),
                             {Input(RandomBytes(Bytes(s, 4), 24)), Output(Bytes(s, 1))},
                             [=](const std::vector<uint8_t *> &b) {
                                 return ExtractChannel(b[0], s.width, s.height, type, b[1]);
                             }});
    }
    // Every 16-bit value once, in rows whose widths put each in every vector lane.
    std::vector<uint8_t> values;
    for (uint32_t v = 0; v < 65536; ++v)
        values.insert(values.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    for (int32_t width : {4096, 4095, 17})
        cases.push_back({Named({"Convert16To32 every value", std::to_string(width), "wide"}),
                         {Input(values), Output(Bytes({width, 65536 / width}, 4))},
                         [=](const std::vector<uint8_t *> &b) {
                             return Convert16To32(b[0], width, 65536 / width, b[1]);
                         }});
    return cases;
}

TEST(KernelPaths, PixelFormats) { ExpectAllPathsAgree(PixelFormatCases()); }

// Outputs of 12 MiB and more are written with streaming stores from the first 64-byte
// line boundary of each row on: rows that start anywhere in a line (an odd width,
// destinations 4 and 36 bytes in), rows that are not 4-byte aligned (1 byte in), an
// output of exactly 12 MiB and one a row smaller; 32 to 24 bits also in place.
TEST(KernelPaths, LargePixelFormats) {
    std::vector<PathCase> cases;
    for (Size s : {Size{1777, 1800}, Size{1024, 3072}, Size{1024, 3071}})
        for (size_t offset : {0, 1, 4, 36}) {
            if (s.width == 1024 && offset != 0 && offset != 36) continue;
            cases.push_back({Named({"Convert24To32", SizeName(s), "into a destination",
                                    std::to_string(offset), "bytes in"}),
                             {Input(RandomBytes(PackedRowBytes(s.width, 24) * s.height, 26)),
                              Output(Bytes(s, 4) + offset)},
                             [=](const std::vector<uint8_t *> &b) {
                                 return Convert24To32(b[0], s.width, s.height, b[1] + offset);
                             }});
        }
    for (Size s : {Size{1777, 2400}, Size{2048, 2048}, Size{2048, 2047}}) {
        for (size_t offset : {0, 1, 4, 35}) {
            if (s.width == 2048 && offset != 0 && offset != 35) continue;
            cases.push_back({Named({"Convert32To24", SizeName(s), "into a destination",
                                    std::to_string(offset), "bytes in"}),
                             {Input(RandomBytes(Bytes(s, 4), 27)),
                              Output(PackedRowBytes(s.width, 24) * s.height + offset)},
                             [=](const std::vector<uint8_t *> &b) {
                                 return Convert32To24(b[0], s.width, s.height, b[1] + offset);
                             }});
        }
        cases.push_back({Named({"Convert32To24 in place", SizeName(s)}),
                         {Input(RandomBytes(Bytes(s, 4), 28))},
                         [=](const std::vector<uint8_t *> &b) {
                             return Convert32To24(b[0], s.width, s.height, b[0]);
                         }});
    }
    ExpectAllPathsAgree(cases);
}

// 256 gray-ramp entries (i in blue, green and red) with the given alpha, one entry
// changed where `broken` is not -1.
std::vector<uint8_t> RampPalette(uint8_t alpha, int broken, uint32_t changed) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        const uint8_t entry[4] = {v, v, v, alpha};
        bytes.insert(bytes.end(), entry, entry + 4);
        if (i == broken) std::memcpy(&bytes[4 * static_cast<size_t>(i)], &changed, 4);
    }
    return bytes;
}

// 8-bit rows through palettes that are gray ramps wholly, in part, or not from entry 0,
// with indices whose largest grows from row to row (so a break in the ramp is met
// partway down the image) and random ones; widths around the sixteen-pixel step.
TEST(KernelPaths, GrayRampPalettes) {
    struct Palette {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    const Palette palettes[] = {
        {"opaque ramp", RampPalette(255, -1, 0)},
        {"clear ramp", RampPalette(0, -1, 0)},
        {"ramp, alpha 0x80", RampPalette(0x80, -1, 0)},
        {"ramp broken at 0", RampPalette(255, 0, 0xFF000001u)},
        {"ramp broken at 90", RampPalette(255, 90, 0xFF5A5A5Bu)},
        {"ramp, alpha of 200 differs", RampPalette(255, 200, 0x7FC8C8C8u)},
        {"ramp broken at 255", RampPalette(255, 255, 0xFFFFFEFFu)},
    };
    std::vector<PathCase> cases;
    for (const Palette &palette : palettes)
        for (int32_t width : {1, 3, 15, 16, 17, 31, 32, 33, 100}) {
            const int32_t height = 12;
            const size_t stride = PackedRowBytes(width, 8);
            std::vector<uint8_t> growing = RandomBytes(stride * height, 31);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    uint8_t &index = growing[static_cast<size_t>(y) * stride + x];
                    index = static_cast<uint8_t>(index % (y * 24 + 1));
                }
            for (const auto &[kind, source] :
                 {std::pair{"growing", growing},
                  std::pair{"random", RandomBytes(stride * height, 32)}})
                cases.push_back(
                    {Named({"Convert8To32", palette.name, kind, std::to_string(width)}),
                     {Input(source), Input(palette.bytes), Output(Bytes({width, height}, 4))},
                     [=](const std::vector<uint8_t *> &b) {
                         return Convert8To32(b[0], reinterpret_cast<uint32_t *>(b[1]), width,
                                             height, b[2]);
                     }});
        }
    ExpectAllPathsAgree(cases);
}

}  // namespace
}  // namespace velmora
