// Packed DIB rows to and from Image32, and channel extraction.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::Image32Of;
using velmora::test::PatternImage;

// Checks the converters between packed DIB rows and 32-bit pixels, and the channel extraction,
// against bytes that the tests work out themselves. The helpers build palettes and packed source
// rows, and the converters write into a Destination, which is filled with this value and lies
// between guard zones. A write outside the image therefore shows in the guards, and a byte that
// should have been left alone shows by no longer holding the sentinel. Palette and 16-bit rows
// also go through ConvertDibTo32, which must give the same bytes as the converter for that depth.
constexpr uint8_t kSentinel = 0xA5;

// Rounds the row's bits up to whole bytes and then to a multiple of 4. Width 3 at 4 bits is 12
// bits, so 2 bytes and a stride of 4; width 9 at 24 bits is 27 bytes and a stride of 28.
size_t Stride(int width, int bits) {
    return ((static_cast<size_t>(width) * bits + 7) / 8 + 3) / 4 * 4;
}

// A destination of exactly `bytes` sentinel bytes between guard zones.
struct Destination : velmora::test::GuardedBuffer {
    explicit Destination(size_t bytes) : GuardedBuffer(bytes, kSentinel) {}
};

// Palette entries with distinct bytes in every lane, alpha included.
std::vector<uint32_t> TestPalette(size_t entries) {
    std::vector<uint32_t> palette(entries);
    // Entry 1, for example, has the values 4, 7, 254 and 16 from the lowest byte to the highest,
    // so swapped lanes or a forced alpha would show.
    for (size_t i = 0; i < entries; ++i)
        palette[i] = static_cast<uint32_t>(i * 3 + 1) | (static_cast<uint32_t>(i * 5 + 2) << 8) |
                     (static_cast<uint32_t>(255 - i) << 16) |
                     (static_cast<uint32_t>(i * 7 + 9) << 24);
    return palette;
}

// Index of pixel (x, y) in the palette tests: varied, covering every value.
unsigned IndexAt(int x, int y, int bits) {
    // The modulo keeps the index within the depth: at 4 bits, pixel (2, 1) gives 14 + 3 + 1 = 18,
    // which becomes 2. The x / 2 term makes the step between neighbours uneven.
    return static_cast<unsigned>(x * 7 + y * 3 + x / 2) % (1u << bits);
}

// Packs IndexAt into DIB rows, most significant bits first. Padding bytes hold 0xFF
// so that reading them as pixels would pick wrong entries.
std::vector<uint8_t> PackIndices(int width, int height, int bits) {
    const size_t stride = Stride(width, bits);
    std::vector<uint8_t> rows(stride * height, 0xFF);
    for (int y = 0; y < height; ++y) {
        uint8_t *row = &rows[y * stride];
        // Clears only the bytes that carry pixels, because the loop below ORs the indices in. The
        // padding after them keeps its 0xFF.
        std::memset(row, 0, (static_cast<size_t>(width) * bits + 7) / 8);
        for (int x = 0; x < width; ++x) {
            const int bit = x * bits;
            // Pixel 0 takes the highest bits of a byte. At 2 bits, pixel 1 starts at bit 2 and is
            // shifted left by 8 - 2 - 2 = 4, which puts it in bits 5 and 4.
            row[bit / 8] |= static_cast<uint8_t>(IndexAt(x, y, bits) << (8 - bits - bit % 8));
        }
    }
    return rows;
}

using PaletteConverter = Result (*)(const uint8_t *, const uint32_t *, int32_t, int32_t, Image32 *);

// Pairs a depth with its converter, so that the palette tests can run the same checks on each
// depth.
struct PaletteDepth {
    int bits;
    PaletteConverter convert;
};

const PaletteDepth kPaletteDepths[] = {
    {1, Convert1To32}, {2, Convert2To32}, {4, Convert4To32}, {8, Convert8To32}};

TEST(PaletteRows, EveryPaddingCaseOfEveryDepth) {
    for (const PaletteDepth &depth : kPaletteDepths) {
        const std::vector<uint32_t> palette = TestPalette(size_t{1} << depth.bits);
        // The widths cover rows that end inside a byte as well as different amounts of padding: at
        // 8 bits, widths 1 to 4 leave 3, 2, 1 and 0 padding bytes.
        for (int width = 1; width <= 17; ++width)
            for (int height : {1, 2, 3}) {
                const std::vector<uint8_t> source = PackIndices(width, height, depth.bits);
                std::vector<uint8_t> expected;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const uint32_t entry = palette[IndexAt(x, y, depth.bits)];
                        // The expected pixel is the palette entry's four bytes in memory order,
                        // with its alpha unchanged.
                        const auto *lanes = reinterpret_cast<const uint8_t *>(&entry);
                        expected.insert(expected.end(), lanes, lanes + 4);
                    }
                Destination out(expected.size());
                ASSERT_EQ(depth.convert(source.data(), palette.data(), width, height, out.data()),
                          1);
                EXPECT_EQ(out.bytes(), expected)
                    << depth.bits << " bits, " << width << "x" << height;
                EXPECT_TRUE(out.GuardsIntact())
                    << depth.bits << " bits, " << width << "x" << height;
                // The same rows through the general entry point, into a buffer of their own, so
                // that its result and its guards are checked separately.
                Destination viaDib(expected.size());
                ASSERT_EQ(ConvertDibTo32(source.data(), palette.data(), width, height, depth.bits,
                                         viaDib.data()),
                          1);
                EXPECT_EQ(viaDib.bytes(), out.bytes()) << depth.bits << " bits, width " << width;
                EXPECT_TRUE(viaDib.GuardsIntact()) << depth.bits << " bits, width " << width;
            }
    }
}

// A palette may hold only the entries its indices use: 4-bit and 2-bit images whose
// indices stay below the palette's size, in rows long enough for the vector steps. The
// palette is its own allocation, so an address sanitizer run catches any read past it.
TEST(PaletteRows, ShortPaletteIsReadOnlyUpToTheLargestIndex) {
    struct Short {
        int bits;
        size_t entries;
    };
    // Each palette has fewer entries than its depth can address: 3 of 16 at 4 bits, and 1 or 3 of
    // 4 at 2 bits.
    for (const Short c : {Short{4, 3}, Short{2, 1}, Short{2, 3}}) {
        const std::vector<uint32_t> palette = TestPalette(c.entries);
        for (int width : {32, 33, 64, 97}) {
            const int height = 2;
            const size_t stride = Stride(width, c.bits);
            // The rows start at zero because the indices are ORed in. Padding and unused bits then
            // stand for index 0, which even the one-entry palette has.
            std::vector<uint8_t> source(stride * height, 0);
            std::vector<uint8_t> expected;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // The same pattern as IndexAt, but taken modulo the number of entries, so that
                    // no index reaches past the short palette.
                    const auto index = static_cast<unsigned>(x * 7 + y * 3 + x / 2) % c.entries;
                    const int bit = x * c.bits;
                    source[y * stride + bit / 8] |=
                        static_cast<uint8_t>(index << (8 - c.bits - bit % 8));
                    const auto *lanes = reinterpret_cast<const uint8_t *>(&palette[index]);
                    expected.insert(expected.end(), lanes, lanes + 4);
                }
            Destination out(expected.size());
            const auto convert = c.bits == 4 ? Convert4To32 : Convert2To32;
            ASSERT_EQ(convert(source.data(), palette.data(), width, height, out.data()), 1);
            EXPECT_EQ(out.bytes(), expected) << c.bits << " bits, width " << width;
        }
    }
}

// The same for 8-bit rows through a gray ramp (entry i holds i in blue, green and red),
// which has a path of its own: palettes of 1, 3 and 200 entries, the largest index
// growing from row to row up to the last entry.
TEST(PaletteRows, ShortGrayRampIsReadOnlyUpToTheLargestIndex) {
    for (const uint32_t entries : {1u, 3u, 200u}) {
        std::vector<uint32_t> palette(entries);
        // Entry 2 is 0xFF020202: equal colour bytes that match the index, with full alpha.
        for (uint32_t i = 0; i < entries; ++i) palette[i] = i * 0x010101u | 0xFF000000u;
        for (int width : {16, 33, 100}) {
            const int height = 5;
            const size_t stride = Stride(width, 8);
            std::vector<uint8_t> source(stride * height, 0);
            std::vector<uint8_t> expected;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // The limit rises from 0 in the first row to the last entry in the fifth: with
                    // 200 entries the rows allow up to 0, 49, 99, 149 and 199. A palette bound
                    // taken from the first rows alone would be too small for the later ones.
                    const uint32_t largest =
                        (entries - 1) * static_cast<uint32_t>(y) / (height - 1);
                    // At width 100 with 200 entries the last row does reach the last entry: x = 85
                    // gives 595 + 4 = 599, and 599 % 200 is 199.
                    const uint32_t index = static_cast<uint32_t>(x * 7 + y) % (largest + 1);
                    source[y * stride + x] = static_cast<uint8_t>(index);
                    const auto *lanes = reinterpret_cast<const uint8_t *>(&palette[index]);
                    expected.insert(expected.end(), lanes, lanes + 4);
                }
            Destination out(expected.size());
            ASSERT_EQ(Convert8To32(source.data(), palette.data(), width, height, out.data()), 1);
            EXPECT_EQ(out.bytes(), expected) << entries << " entries, width " << width;
        }
    }
}

TEST(PaletteRows, WorkedLayouts) {
    // 4 bits, width 3: row bytes 0x12 0x30 plus two padding bytes; row 1 starts at byte 4.
    const uint8_t nibbles[] = {0x12, 0x3F, 0xEE, 0xEE, 0x45, 0x6F, 0xEE, 0xEE};
    std::vector<uint32_t> palette(16);
    // All four bytes of entry i are i, so the first byte of an output pixel tells which index was
    // read. The low half of 0x3F lies past width 3 and must not appear.
    for (uint32_t i = 0; i < 16; ++i) palette[i] = 0x01010101u * i;
    Destination out(3 * 2 * 4);
    ASSERT_EQ(Convert4To32(nibbles, palette.data(), 3, 2, out.data()), 1);
    const std::vector<uint8_t> indices = {1, 2, 3, 4, 5, 6};
    for (size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(out[i * 4], indices[i]) << i;

    // 1 bit, width 10: two row bytes plus two padding bytes; bit 7 of byte 0 is pixel 0.
    const uint8_t bits[] = {0x80, 0x40, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0xFF};
    // On a little-endian machine the first byte in memory is the lowest one, so a clear bit gives
    // 0x44 and a set bit 0xDD.
    const uint32_t two[] = {0x11223344, 0xAABBCCDD};
    Destination mono(10 * 2 * 4);
    ASSERT_EQ(Convert1To32(bits, two, 10, 2, mono.data()), 1);
    for (int i = 0; i < 20; ++i) {
        // Pixel 9 is bit 6 of byte 1 (0x40). Pixel 18 is x = 8 in row 1, which is bit 7 of byte 5
        // (0x80), as row 1 starts at byte 4.
        const bool set = i == 0 || i == 9 || i == 18;
        EXPECT_EQ(mono[i * 4], set ? 0xDD : 0x44) << i;
    }

    // An 8-bit entry whose bytes are 0, 0, 255, 128 is copied as it lies: alpha 128.
    const uint8_t entryBytes[4] = {0, 0, 255, 128};
    uint32_t entry = 0;
    std::memcpy(&entry, entryBytes, 4);
    // The other entries stay zero, so looking up any index but 200 would give a black pixel with
    // alpha 0.
    std::vector<uint32_t> gray(256, 0);
    gray[200] = entry;
    const uint8_t index[4] = {200, 0xEE, 0xEE, 0xEE};
    Destination pixel(4);
    ASSERT_EQ(Convert8To32(index, gray.data(), 1, 1, pixel.data()), 1);
    EXPECT_EQ(pixel.bytes(), (std::vector<uint8_t>{0, 0, 255, 128}));
}

TEST(DirectColorRows, TwentyFourBitPaddingAndZeroAlpha) {
    for (int width = 1; width <= 9; ++width)
        for (int height : {1, 2, 3}) {
            const size_t stride = Stride(width, 24);
            // The padding keeps 0xEE. A converter that took rows as width * 3 bytes would carry it
            // into the next row's pixels: at width 1 the second row starts at byte 4, not 3.
            std::vector<uint8_t> source(stride * height, 0xEE);
            std::vector<uint8_t> expected;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    uint8_t *p = &source[y * stride + x * 3];
                    p[0] = static_cast<uint8_t>(x + 10 * y);
                    p[1] = static_cast<uint8_t>(100 + x);
                    p[2] = static_cast<uint8_t>(200 + y);
                    // Pixels from 24-bit rows get alpha 0, whereas those from 16-bit rows below
                    // get 255.
                    expected.insert(expected.end(), {p[0], p[1], p[2], 0});
                }
            Destination out(expected.size());
            ASSERT_EQ(Convert24To32(source.data(), width, height, out.data()), 1);
            EXPECT_EQ(out.bytes(), expected) << width << "x" << height;
            EXPECT_TRUE(out.GuardsIntact()) << width << "x" << height;
        }
}

TEST(DirectColorRows, SixteenBitFieldsUnscaledTopFieldToBlue) {
    // Three values per row, two rows, no padding between rows (6 bytes each).
    const uint16_t values[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000, 0x8421};
    // The 12 bytes hold both rows back to back, so row 1 starts at byte 6. Stride would give 8
    // bytes for this width, which is why it is not used here.
    std::vector<uint8_t> source(sizeof values);
    for (size_t i = 0; i < 6; ++i) {
        // Each value is stored low byte first.
        source[2 * i] = static_cast<uint8_t>(values[i] & 0xFF);
        source[2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
    }
    Destination out(6 * 4);
    ASSERT_EQ(Convert16To32(source.data(), 3, 2, out.data()), 1);
    // The top five bits go to the first byte, the middle six to the second and the low five to the
    // third, without scaling to 255. 0x8421 splits into 10000, 100001 and 00001, which gives 16,
    // 33 and 1.
    EXPECT_EQ(out.bytes(), Image32Of({{31, 63, 31, 255},
                                      {31, 0, 0, 255},
                                      {0, 63, 0, 255},
                                      {0, 0, 31, 255},
                                      {0, 0, 0, 255},
                                      {16, 33, 1, 255}}));
    EXPECT_TRUE(out.GuardsIntact());
    Destination viaDib(6 * 4);
    // Direct colour depths need no palette, so a null one must be accepted here.
    ASSERT_EQ(ConvertDibTo32(source.data(), nullptr, 3, 2, 16, viaDib.data()), 1);
    EXPECT_EQ(viaDib.bytes(), out.bytes());
    EXPECT_TRUE(viaDib.GuardsIntact());
}

TEST(DirectColorRows, ThirtyTwoToTwentyFourAndBack) {
    for (int width = 1; width <= 9; ++width)
        for (int height : {1, 3}) {
            const std::vector<uint8_t> image = PatternImage(width, height);
            const size_t stride = Stride(width, 24);
            // Sized by the padded stride, so that the padding bytes belong to the buffer and can
            // be checked below.
            Destination packed(stride * height);
            ASSERT_EQ(Convert32To24(image.data(), width, height, packed.data()), 1);
            EXPECT_TRUE(packed.GuardsIntact());
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(packed[y * stride + x * 3 + c], image[(y * width + x) * 4 + c]);
                // At width 1 the stride is 4, so one byte per row must still hold the sentinel.
                for (size_t pad = width * 3; pad < stride; ++pad)  // padding is not written
                    EXPECT_EQ(packed[y * stride + pad], kSentinel) << width;
            }
            Destination restored(image.size());
            // The way back reads the rows just packed, whose padding still holds the sentinel, so
            // a wrong row step would bring 0xA5 into the pixels.
            ASSERT_EQ(ConvertDibTo32(packed.data(), nullptr, width, height, 24, restored.data()),
                      1);
            std::vector<uint8_t> expected = image;
            // Alpha is dropped on the way to 24 bits and comes back as 0, so the round trip
            // restores only the three colour bytes.
            for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 0;
            EXPECT_EQ(restored.bytes(), expected) << width << "x" << height;
            EXPECT_TRUE(restored.GuardsIntact());
        }
}

TEST(ConvertDibTo32, ThirtyTwoBitsIsAPlainCopyAndOtherDepthsFail) {
    const std::vector<uint8_t> image = PatternImage(5, 3);
    Destination out(image.size());
    ASSERT_EQ(ConvertDibTo32(image.data(), nullptr, 5, 3, 32, out.data()), 1);
    EXPECT_EQ(out.bytes(), image);
    EXPECT_TRUE(out.GuardsIntact());
    const std::vector<uint32_t> palette = TestPalette(256);
    // One buffer serves all the failing calls and is checked once at the end, so a write by any of
    // them is caught there.
    Destination untouched(image.size());
    // A full palette is passed, which leaves the depth as the only reason to fail. The list
    // includes neighbours of valid depths, such as 3, 31 and 33, as well as zero and a negative
    // one.
    for (int bits : {0, 3, 12, 15, 31, 33, -8})
        EXPECT_EQ(ConvertDibTo32(image.data(), palette.data(), 5, 3, bits, untouched.data()), 0)
            << bits;
    // The palette converters make their own palette check.
    EXPECT_EQ(ConvertDibTo32(image.data(), nullptr, 5, 3, 8, untouched.data()), 0);
    EXPECT_EQ(ConvertDibTo32(image.data(), nullptr, 5, 3, 1, untouched.data()), 0);
    EXPECT_TRUE(untouched.Holds(kSentinel));
}

TEST(ExtractChannel, EachLaneInMemoryOrder) {
    const std::vector<uint8_t> image = Image32Of({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
    // Types 0, 1 and 2 pick the third, second and first byte of each pixel, and type 3 the fourth.
    // Type 0 on these pixels therefore gives 3, 7 and 11.
    const std::vector<std::vector<uint8_t>> lanes = {{3, 7, 11}, {2, 6, 10}, {1, 5, 9}, {4, 8, 12}};
    for (int32_t type = 0; type < 4; ++type) {
        Destination out(3);
        ASSERT_EQ(ExtractChannel(image.data(), 3, 1, type, out.data()), 1);
        EXPECT_EQ(out.bytes(), lanes[type]) << type;
        EXPECT_TRUE(out.GuardsIntact());
    }
    Destination untouched(3);
    // 4 and -1 are the nearest values outside the valid types 0 to 3.
    EXPECT_EQ(ExtractChannel(image.data(), 3, 1, 4, untouched.data()), 0);
    EXPECT_EQ(ExtractChannel(image.data(), 3, 1, -1, untouched.data()), 0);
    EXPECT_TRUE(untouched.Holds(kSentinel));
}

TEST(FormatArguments, FailedChecksWriteNothing) {
    const std::vector<uint8_t> source(64, 0x11);
    const std::vector<uint32_t> palette = TestPalette(256);
    const uint8_t *s = source.data();
    const uint32_t *pal = palette.data();
    // Shared by all the calls below, each of which must fail before it writes. The check at the
    // end covers them together.
    Destination out(64);
    uint8_t *d = out.data();
    for (auto [w, h] : velmora::test::EmptySizes()) {
        EXPECT_EQ(ConvertDibTo32(s, pal, w, h, 8, d), 0);
        EXPECT_EQ(Convert24To32(s, w, h, d), 0);
        EXPECT_EQ(Convert16To32(s, w, h, d), 0);
        for (const PaletteDepth &depth : kPaletteDepths)
            EXPECT_EQ(depth.convert(s, pal, w, h, d), 0);
        EXPECT_EQ(Convert32To24(s, w, h, d), 0);
        EXPECT_EQ(ExtractChannel(s, w, h, 0, d), 0);
    }
    // A size of 1 x 1 is valid, so from here on the null pointer is the only reason to fail. Each
    // call passes one null, which tests each pointer check by itself.
    EXPECT_EQ(ConvertDibTo32(nullptr, pal, 1, 1, 32, d), 0);
    EXPECT_EQ(ConvertDibTo32(s, pal, 1, 1, 32, nullptr), 0);
    EXPECT_EQ(Convert24To32(nullptr, 1, 1, d), 0);
    EXPECT_EQ(Convert24To32(s, 1, 1, nullptr), 0);
    EXPECT_EQ(Convert16To32(nullptr, 1, 1, d), 0);
    EXPECT_EQ(Convert16To32(s, 1, 1, nullptr), 0);
    for (const PaletteDepth &depth : kPaletteDepths) {
        EXPECT_EQ(depth.convert(nullptr, pal, 1, 1, d), 0);
        EXPECT_EQ(depth.convert(s, nullptr, 1, 1, d), 0);
        EXPECT_EQ(depth.convert(s, pal, 1, 1, nullptr), 0);
    }
    EXPECT_EQ(Convert32To24(nullptr, 1, 1, d), 0);
    EXPECT_EQ(Convert32To24(s, 1, 1, nullptr), 0);
    EXPECT_EQ(ExtractChannel(nullptr, 1, 1, 0, d), 0);
    EXPECT_EQ(ExtractChannel(s, 1, 1, 0, nullptr), 0);
    EXPECT_TRUE(out.Holds(kSentinel));
}

}  // namespace
