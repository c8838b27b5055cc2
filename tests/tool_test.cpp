// End-to-end runs of the velmora program: the demo, operations on BMP and PNG files
// matched against direct calls, every BMP kind and PNG/JPEG/TIFF read and written with
// the right colours and alpha, the size cap, interrupted writes, and the messages and
// exit codes of bad input.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ordinals.h"
#include "support/images.h"
#include "support/tool_run.h"
#include "velmora.h"

namespace fs = std::filesystem;

namespace {

using velmora::test::Names;
using velmora::test::Outcome;
using velmora::test::RunTool;
using velmora::test::WindowsTool;

// Runs the built program on files made in a folder of the fixture and checks exit code, message
// and the files left behind. References come from three places: direct calls of the library,
// OpenCV's own decoding, and expected pixels computed together with the sample file. MakeBmp, with
// Put, Channel, IndexOf and RleRow below it, builds a BMP of a chosen kind and what a decoder
// should show for it, while Bgra brings OpenCV pictures into the same 4-byte, top-down form for
// comparison. Tests of refused input also check that no output file appears.
class ToolTest : public velmora::test::ToolFolderTest {
protected:
    ToolTest() : ToolFolderTest("velmora-tool-") {}

    // A PNG fixture and its pixels as the tool holds them (B, G, R, A, row 0 on top):
    // with an alpha channel (all 255), or without one.
    std::vector<uint8_t> WritePng(const std::string &name, int width, int height,
                                  bool alpha = true) {
        std::vector<uint8_t> pixels = velmora::test::PatternImage(width, height);
        // With alpha at 255 the returned pixels describe both variants of the file: a 3-channel
        // picture expanded by Bgra gets the same 255.
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        const cv::Mat bgra(height, width, CV_8UC4, pixels.data());
        cv::Mat bgr;
        cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
        cv::imwrite(Path(name), alpha ? bgra : bgr);
        return pixels;
    }
    // IMREAD_UNCHANGED keeps the file's channel count, so a 5 x 4 picture gives 80 bytes with
    // alpha and 60 without. The flat copy relies on imread returning a Mat without gaps between
    // rows; a failed read gives an empty vector.
    static std::vector<uint8_t> ReadPng(const std::string &path) {
        const cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED);
        return std::vector<uint8_t>(m.data, m.data + m.total() * m.elemSize());
    }
};

TEST_F(ToolTest, DemoWritesEveryStage) {
    const Outcome out = RunTool("demo --out " + Path("demo"));
    ASSERT_EQ(out.exitCode, 0) << out.output;
    for (const char *name : {"input.bmp", "blurred.bmp", "edges.bmp", "lines.bmp"})
        EXPECT_TRUE(fs::is_regular_file(Path("demo/") + name)) << name;
    EXPECT_NE(out.output.find("DetectHoughLines"), std::string::npos);
    EXPECT_NE(out.output.find("line 1:"), std::string::npos) << out.output;
}

TEST_F(ToolTest, ListNamesEveryExport) {
    const Outcome out = RunTool("list");
    ASSERT_EQ(out.exitCode, 0);
    // The number printed before the name has to equal the export count, which ties the last
    // ordinal to EqualizeLuminance.
    EXPECT_NE(out.output.find(std::to_string(velmora::host::ExportCount()) + "  EqualizeLuminance"),
              std::string::npos);
    EXPECT_EQ(out.output.find("not in this library"), std::string::npos) << out.output;
}

TEST_F(ToolTest, ImageOperationsMatchDirectCalls) {
    const std::vector<uint8_t> input = WritePng("in.png", 13, 7);
    struct Case {
        const char *arguments;
        Result (*direct)(std::vector<uint8_t> &);
    };
    // The lambdas capture nothing and so convert to plain function pointers. Their sizes 13 and 7
    // are written out and have to match the picture made by WritePng above.
    const std::vector<Case> cases = {
        {"ConvertToGray", [](std::vector<uint8_t> &p) { return ConvertToGray(p.data(), 13, 7); }},
        {"InvertColors", [](std::vector<uint8_t> &p) { return InvertColors(p.data(), 13, 7); }},
        {"AdjustChannelOffsets --red 40 --blue -30",
         [](std::vector<uint8_t> &p) { return AdjustChannelOffsets(p.data(), 13, 7, 40, 0, -30); }},
        {"ConvolveKernel --kernel 0,1,0,1,4,1,0,1,0 --divisor 8",
         [](std::vector<uint8_t> &p) {
             // The weights add up to 8, the same as the divisor, so flat areas keep their level
             // and only edges change.
             const double k[9] = {0, 1, 0, 1, 4, 1, 0, 1, 0};
             return ConvolveKernel(p.data(), 13, 7, k, 3, 3, 8.0);
         }},
    };
    for (const Case &c : cases) {
        // The library functions work in place, so each case starts from a fresh copy of the input.
        std::vector<uint8_t> expected = input;
        ASSERT_EQ(c.direct(expected), 1) << c.arguments;
        const std::string name(c.arguments);
        // The options are cut off the name and put after the two paths, as in "run
        // AdjustChannelOffsets in.png out.png --red 40 --blue -30".
        const Outcome out = RunTool(
            "run " + name.substr(0, name.find(' ')) + " " + Path("in.png") + " " + Path("out.png") +
            (name.find(' ') == std::string::npos ? "" : name.substr(name.find(' '))));
        ASSERT_EQ(out.exitCode, 0) << c.arguments << ": " << out.output;
        EXPECT_EQ(ReadPng(Path("out.png")), expected) << c.arguments;
    }
}

TEST_F(ToolTest, GrayOperationOnBmpMatchesDirectCall) {
    const int w = 9, h = 6;
    std::vector<uint8_t> pixels = velmora::test::PatternImage(w, h);
    const std::u16string path = velmora::test::Utf16(Path("in.bmp"));
    ASSERT_EQ(SaveBitmap32(path.c_str(), pixels.data(), w, h), 1);
    // What the tool does: gray plane, threshold, expand with a gray palette.
    std::vector<uint8_t> gray(static_cast<size_t>(w) * h);
    std::vector<uint8_t> work = pixels;
    ASSERT_EQ(ConvertToGray(work.data(), w, h), 1);
    // After ConvertToGray the plane is taken from channel 0, which gives one byte per pixel for
    // the threshold call.
    ASSERT_EQ(ExtractChannel(work.data(), w, h, 0, gray.data()), 1);
    ASSERT_EQ(ThresholdGray(gray.data(), w, h, 100, 10, 200), 1);

    const Outcome out = RunTool("run ThresholdGray " + Path("in.bmp") + " " + Path("out.bmp") +
                                " --level 100 --below 10 --above 200");
    ASSERT_EQ(out.exitCode, 0) << out.output;
    Image32 *result = nullptr;
    int32_t rw = 0, rh = 0;
    const std::u16string outPath = velmora::test::Utf16(Path("out.bmp"));
    ASSERT_EQ(LoadBitmap32(outPath.c_str(), &result, &rw, &rh), 1);
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    // Index i names the same pixel on both sides without a flip, because SaveBitmap32 wrote the
    // input and LoadBitmap32 reads the output.
    for (size_t i = 0; i < gray.size(); ++i) {
        EXPECT_EQ(result[i * 4], gray[i]) << i;
        EXPECT_EQ(result[i * 4 + 3], 255) << i;
    }
    // LoadBitmap32 hands the buffer over to the caller, who releases it with free.
    std::free(result);
}

TEST_F(ToolTest, BadInputGivesAMessageAndExitCode) {
    WritePng("in.png", 8, 8);
    std::ofstream(Path("text.png")) << "not an image";
    fs::create_directory(Path("folder.png"));
    if (!WindowsTool()) {
        // Opening a named pipe normally blocks until the other end is opened, so the tool has to
        // recognise it from its file type or the test would hang.
        ASSERT_EQ(mkfifo(Path("fifo.png").c_str(), 0600), 0);
    }
    struct Case {
        std::string arguments;
        int exitCode;
        const char *message;
    };
    const std::string in = Path("in.png"), out = Path("out.png");
    // Exit code 2 stands for a refused command line or file, and 1 for an operation that turns
    // down its arguments. The ranges in the messages are inclusive: --left 6 with --width 4 covers
    // columns 6..9, past the last column 7 of an 8 x 8 picture.
    const std::vector<Case> cases = {
        {"run InvertColors " + Path("missing.png") + " " + out, 2, "No such file or directory"},
        {"run InvertColors " + Path("text.png") + " " + out, 2, "not a supported image"},
        {"run InvertColors " + dir_.string() + " " + out, 2, "Is a directory"},
        {"run NoSuchThing " + in + " " + out, 2, "unknown operation"},
        {"run InvertColor " + in + " " + out, 2, "did you mean InvertColors?"},
        {"run medianfilter " + in + " " + out, 2,
         "did you mean MedianFilter32, MedianFilterGray or MeanFilter32?"},
        {"run AdjustContrast " + in + " " + out + " --level abc", 2, "--level needs an int, got"},
        {"run CopyRegion32 " + in + " " + out + " --height --width 4", 2,
         "velmora: --height needs a value\n"},
        {"run CopyRegion32 " + in + " " + out + " --height", 2, "--height needs a value"},
        {"run ApplyGamma " + in + " " + out + " --power abc", 2, "needs a double"},
        {"run AdjustContrast " + in + " " + out + " --level 500", 2, "outside -127..127"},
        {"run InvertColors " + in + " " + out + " --level 5", 2, "has no parameter --level"},
        {"run InvertColors " + in + " " + Path("nodir/out.png"), 2, "no directory"},
        {"run InvertColors " + in + " " + Path("out.xyz"), 2, "unknown format"},
        {"run ConvolveKernel " + in + " " + out + " --divisor 0", 1, "ConvolveKernel failed"},
        {"run ConvolveKernel " + in + " " + out + " --divisor 1e-11", 1,
         "the divisor 1e-11 counts as zero"},
        {"run MedianFilter32 " + in + " " + out + " --window-width 4", 1, "MedianFilter32 failed"},
        {"run MedianFilter32 " + in + " " + out + " --window-width 4", 1, "window width 4 is even"},
        {"run MedianFilter32 " + in + " " + out + " --window-width 9", 1,
         "not less than the image width 8"},
        {"run ConvolveKernel " + in + " " + out + " --kernel 1,2,3", 2,
         "needs rows x columns = 9 values, got 3"},
        {"run CopyRegion32 " + in + " " + out + " --left 6 --width 4", 1,
         "columns 6..9 leave the 8x8 image"},
        {"run CopyRegion8 " + in + " " + out + " --top 8", 1, "rows 8..11 leave the 8x8 image"},
        {"run DetectHoughLines " + in + " " + out + " --rho-bins 5", 1,
         "the rho range 0..0 is empty"},
        {"run FindRadialEdges " + in + " " + out + " --x-start 5 --x-end 5", 1,
         "xStart 5 is not less than xEnd 5"},
        {"run Convert16To32 " + in + " " + out, 2, "not a BMP file"},
        {"run LoadBitmap32 " + in + " " + out, 2,
         "LoadBitmap32: it reads 32-bit BMP files with 54-byte headers"},
        {"run InvertColors " + in + " " + out + " --overlay " + Path("o.png"), 2,
         "no parameter --overlay"},
        {"run InvertColors " + in + " " + Path("folder.png"), 2, "Is a directory"},
        {"run InvertColors " + in + " " + Path("fifo.png"), 2, "fifo.png': not a regular file"},
        {"run InvertColors " + Path("fifo.png") + " " + out, 2, "fifo.png': not a regular file"},
        {"--max-pixels 0 run InvertColors " + in + " " + out, 2, "--max-pixels needs a count"},
        {"frobnicate", 2, "usage"},
    };
    for (const Case &c : cases) {
        // The pipe exists only on the POSIX side, so its two cases are left out for the Windows
        // tool.
        if (WindowsTool() && c.arguments.find("fifo.png") != std::string::npos) continue;
        const Outcome result = RunTool(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << ": " << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos)
            << c.arguments << ": " << result.output;
        EXPECT_FALSE(fs::exists(out)) << c.arguments;
        // The unknown command prints the usage text, which does not begin with the tool's message
        // prefix.
        if (std::string(c.message) != "usage") {
            EXPECT_EQ(result.output.find("velmora: "), 0u)
                << "only the tool's own message: " << result.output;
        }
    }
    // Nothing but the fixtures is left behind: no partial output under any name.
    size_t files = 0;
    // is_regular_file adds 0 or 1. in.png and text.png make 2; folder.png and the named pipe are
    // entries of other types and do not count.
    for (const auto &entry : fs::directory_iterator(dir_)) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);
}

// A stage of the pipeline that the library refuses says which check failed.
TEST_F(ToolTest, PipelineNamesTheCheckOfAFailedStage) {
    // A width of 1 passes the stages before DetectHoughLines and is turned down there, so the
    // message has to name that stage and not the whole pipeline.
    WritePng("thin.png", 1, 8);
    const Outcome out = RunTool("pipeline " + Path("thin.png") + " --out " + Path("stages"));
    EXPECT_EQ(out.exitCode, 1) << out.output;
    EXPECT_NE(out.output.find("DetectHoughLines failed (returned 0): the image is 1x8; its sides "
                              "must be at least 2"),
              std::string::npos)
        << out.output;
}

// --- Sample files generated here ------------------------------------------------------

void Put(std::vector<uint8_t> &b, size_t at, uint32_t v, int bytes) {
    // Grows the buffer with zeros and does not shrink it, so fields can be set in any order and
    // gaps stay zero. Calling it with at = b.size() appends.
    if (b.size() < at + bytes) b.resize(at + bytes, 0);
    // Writes the low byte first, as BMP and little-endian TIFF store numbers: 0x1234 in 2 bytes
    // becomes 34 12. `bytes` must not exceed 4, since v has 32 bits.
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The unnamed stream is closed at the end of the statement, so the file is complete before the
// tool is started. An existing file is replaced.
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// One kind of BMP file. The picture is 9 x 5 (every row needs padding at some depth);
// `expected` is what a correct decoder shows: B, G, R and, with alpha, A.
struct BmpKind {
    const char *name;
    int bits;
    // MakeBmp also takes 6, which differs from 3 in that a fourth mask, the alpha, follows a
    // 40-byte header.
    uint32_t compression;  // 0 none, 1 RLE8, 3 bit fields
    uint32_t headerSize;   // 12 (OS/2), 40, 108 (V4), 124 (V5)
    // Stored as a negative height, with the rows in picture order instead of bottom row first.
    bool topDown;
    uint32_t masks[4];  // red, green, blue, alpha with bit fields
    bool opencvAgrees;  // OpenCV's own decode shows the same colours
};

// With 9 pixels a row takes 27 bytes at 24 bits and is padded to 28; at 16 bits 18 become 20, and
// at 8 bits 9 become 12.
constexpr int kW = 9, kH = 5;

// Takes one colour field out of the packed pixel v and stretches it to 0..255. A mask of 0 has to
// return early: it has no lowest set bit, so the search for the shift would not end.
uint8_t Channel(uint32_t v, uint32_t mask) {
    if (mask == 0) return 255;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // The count of set bits is the field's width only if the mask is one unbroken block, which
    // holds for the masks in the table of kinds.
    const int bits = __builtin_popcount(mask);
    if (bits > 8) {  // wider fields: rounded to the nearest of 256 levels
        // Adding max / 2 before dividing rounds to the nearest level: 32768 of a 16-bit field
        // gives (32768 * 255 + 32767) / 65535 = 128. The 64-bit type leaves room for the product
        // with fields wider than 24 bits.
        const uint64_t max = mask >> shift;
        return static_cast<uint8_t>((((v & mask) >> shift) * 255 + max / 2) / max);
    }
    // The field's bits repeated down to 8 bits: the full range, 31 of 5 bits -> 255.
    uint32_t out = ((v & mask) >> shift) << (8 - bits);
    // A 5-bit 17 is first moved up to 10001000, then 10001000 >> 5 = 100 is merged in, giving
    // 10001100 = 140. A 1-bit field needs three rounds, at 1, 2 and 4 filled bits, to turn 1 into
    // 255.
    for (int filled = bits; filled < 8; filled *= 2) out |= out >> filled;
    return static_cast<uint8_t>(out);
}

// Palette index of pixel (x, y): runs of three equal pixels around three that differ,
// so RLE8 uses both encoded and absolute runs.
int IndexOf(int x, int y, int entries) {
    // With 6 entries row 0 is 0 0 0 3 4 5 1 1 1 and row 4 is 4 4 4 1 2 3 5 5 5. The remainder
    // keeps the index inside smaller palettes, such as the 2 entries of a 1-bit file.
    const int v = x < 3 ? y : x < 6 ? x + y : y + 1;
    return v % entries;
}

std::vector<uint8_t> RleRow(const std::vector<uint8_t> &indices) {
    // Row 0 0 0 3 4 5 1 1 1 becomes 3 0, then 0 3 3 4 5 0, then 3 1, then 0 0: a run, three
    // literals with a filler byte, a run and the end of the line.
    std::vector<uint8_t> out;
    for (size_t x = 0; x < indices.size();) {
        size_t run = 1;
        while (x + run < indices.size() && indices[x + run] == indices[x]) ++run;
        if (run >= 2) {
            out.insert(out.end(), {static_cast<uint8_t>(run), indices[x]});
            x += run;
            continue;
        }
        size_t literal = 1;
        // A literal stretch stops before a pixel that equals its right neighbour, because a run
        // starts there. The last pixel of the row has no neighbour and is taken in.
        while (x + literal < indices.size() && (x + literal + 1 >= indices.size() ||
                                                indices[x + literal] != indices[x + literal + 1]))
            ++literal;
        // After a zero byte the values 1 and 2 are commands (end of bitmap, move), not literal
        // counts. Shorter stretches are therefore written as runs of length 1.
        if (literal < 3) {
            out.insert(out.end(), {1, indices[x]});
            ++x;
            continue;
        }
        out.insert(out.end(), {0, static_cast<uint8_t>(literal)});
        out.insert(out.end(), indices.begin() + x, indices.begin() + x + literal);
        // Literal data has to fill whole 16-bit words, so an odd count gets one filler byte that
        // is not part of the count.
        if (literal % 2) out.push_back(0);
        x += literal;
    }
    out.insert(out.end(), {0, 0});
    return out;
}

// Builds the file and fills `expected` (top-down, 4 bytes a pixel).
std::vector<uint8_t> MakeBmp(const BmpKind &k, std::vector<uint8_t> *expected, bool *hasAlpha) {
    const bool os2 = k.headerSize == 12;
    // At most six palette entries: 2 for 1-bit, 4 for 2-bit and 6 for 4-bit and 8-bit files. Kinds
    // above 8 bits have no palette.
    const int entries = k.bits <= 8 ? std::min(1 << k.bits, 6) : 0;
    std::vector<uint32_t> palette;
    // Blue sits in the lowest byte, then green, then red, the order in which the file stores them.
    // Entry 1 is blue 50, green 220, red 115.
    for (int i = 0; i < entries; ++i)
        palette.push_back(uint32_t(40 * i + 10) | uint32_t(255 - 35 * i) << 8 |
                          uint32_t(90 + 25 * i) << 16);
    uint32_t masks[4] = {k.masks[0], k.masks[1], k.masks[2], k.masks[3]};
    // A 16-bit file without masks is 5-5-5 by definition, with the top bit unused; filling in
    // these masks lets it share the packing code below.
    if (k.compression == 0 && k.bits == 16)
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x1F, masks[3] = 0;
    const bool fields = k.compression == 3 || k.compression == 6;
    *hasAlpha = fields && masks[3] != 0;
    // Starts fully opaque, so the palette and 24-bit branches need to set only the three colours.
    expected->assign(kW * kH * 4, 255);
    std::vector<std::vector<uint8_t>> rows(kH);  // file rows, top of the picture first
    for (int y = 0; y < kH; ++y) {
        std::vector<uint8_t> indices;
        for (int x = 0; x < kW; ++x) {
            uint8_t *e = &(*expected)[(y * kW + x) * 4];
            if (k.bits <= 8) {
                const int index = IndexOf(x, y, entries);
                indices.push_back(static_cast<uint8_t>(index));
                for (int c = 0; c < 3; ++c) e[c] = static_cast<uint8_t>(palette[index] >> (8 * c));
                continue;
            }
            // The formulas differ per channel and depend on the position, so swapped channels or
            // flipped rows change the picture. The results stay within a byte: blue reaches 167,
            // red 208, and green goes down to 155.
            const uint32_t b = 20 * x + 7, g = 255 - 23 * y - x, r = 30 * y + 11 * x,
                           a = x % 2 ? 255 : 40 + 20 * x + y;
            if (k.bits == 24 || (k.bits == 32 && k.compression == 0)) {
                e[0] = uint8_t(b), e[1] = uint8_t(g), e[2] = uint8_t(r);
                rows[y].insert(rows[y].end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
                // The byte varies from pixel to pixel while `expected` stays at 255, so a reader
                // that took it for alpha would be noticed.
                if (k.bits == 32) rows[y].push_back(uint8_t(a));  // padding, not alpha
                continue;
            }
            // Direct colour through masks: scale 8-bit values into each field.
            uint32_t v = 0;
            // Same order as the masks, red first, which is the reverse of the B, G, R order in
            // `expected`.
            const uint32_t values[4] = {r, g, b, a};
            for (int c = 0; c < 4; ++c) {
                if (masks[c] == 0) continue;
                int shift = 0;
                while (!((masks[c] >> shift) & 1)) ++shift;
                // Blue 87 in a 5-bit field becomes 87 * 31 / 255 = 10, shifted into place. The
                // final mask keeps the value from touching neighbouring fields.
                v |= (((values[c] & 255) * (masks[c] >> shift) / 255) << shift) & masks[c];
            }
            // The expected colours are read back from the packed value, not from r, g and b,
            // because the field drops precision: blue 87, stored as 10 of 31, can come back only
            // as 82.
            e[2] = Channel(v, masks[0]), e[1] = Channel(v, masks[1]), e[0] = Channel(v, masks[2]);
            e[3] = *hasAlpha ? Channel(v, masks[3]) : 255;
            for (int i = 0; i < k.bits / 8; ++i) rows[y].push_back(uint8_t(v >> (8 * i)));
        }
        if (k.bits <= 8 && k.compression == 1) {
            rows[y] = RleRow(indices);
        } else if (k.bits <= 8) {
            // The leftmost pixel takes the highest bits of a byte. At 4 bits pixel 0 is shifted by
            // 4 and pixel 1 by 0; nine pixels need (9 * 4 + 7) / 8 = 5 bytes.
            rows[y].assign((kW * k.bits + 7) / 8, 0);
            for (int x = 0; x < kW; ++x)
                rows[y][x * k.bits / 8] |= uint8_t(indices[x] << (8 - k.bits - (x * k.bits) % 8));
        }
        // Rows are filled up to a multiple of 4 bytes. RLE8 rows are left alone, since they end
        // with their own code.
        if (k.compression != 1) rows[y].resize((rows[y].size() + 3) / 4 * 4, 0);
    }
    std::vector<uint8_t> f;
    // The file size at 2 and the pixel offset at 10 stay zero for now, since they are known only
    // after the later parts have been added.
    Put(f, 0, 'B' | 'M' << 8, 2);
    Put(f, 14, k.headerSize, 4);
    if (os2) {
        Put(f, 18, kW, 2), Put(f, 20, kH, 2), Put(f, 22, 1, 2), Put(f, 24, k.bits, 2);
    } else {
        Put(f, 18, kW, 4), Put(f, 22, static_cast<uint32_t>(k.topDown ? -kH : kH), 4);
        Put(f, 26, 1, 2), Put(f, 28, k.bits, 2), Put(f, 30, k.compression, 4);
        Put(f, 46, static_cast<uint32_t>(entries), 4);
        // Longer headers hold all four masks themselves, from offset 54. With a 40-byte header the
        // masks follow it, three for compression 3 and four for 6.
        if (fields && k.headerSize > 40)
            for (int c = 0; c < 4; ++c) Put(f, 54 + 4 * c, masks[c], 4);
    }
    // Brings the header to its full length before anything is added at f.size(); otherwise the
    // masks or the palette would begin inside it.
    f.resize(14 + k.headerSize, 0);
    if (fields && k.headerSize == 40)
        for (int c = 0; c < (k.compression == 6 ? 4 : 3); ++c) Put(f, f.size(), masks[c], 4);
    // An OS/2 palette entry is 3 bytes long, the others have a fourth byte, which is zero here.
    for (uint32_t entry : palette) Put(f, f.size(), entry, os2 ? 3 : 4);
    // The 12-byte header has no field for the number of entries, so an 8-bit file needs all 256:
    // 18 bytes of colours and 750 of zeros.
    if (os2 && entries > 0)
        f.resize(f.size() + 3 * ((1 << k.bits) - entries), 0);  // OS/2: always 2^bits
    // Everything before the pixels is in place now. For the 8-bit kind this is 14 + 40 + 6 * 4 =
    // 78.
    Put(f, 10, static_cast<uint32_t>(f.size()), 4);
    for (int i = 0; i < kH; ++i) {
        // Bottom-up files begin with picture row 4, top-down ones with row 0.
        const auto &row = rows[k.topDown ? i : kH - 1 - i];
        f.insert(f.end(), row.begin(), row.end());
    }
    // The RLE8 data closes with the end-of-bitmap code, after the end-of-line code of its last
    // row.
    if (k.compression == 1) f.insert(f.end(), {0, 1});
    Put(f, 2, static_cast<uint32_t>(f.size()), 4);
    return f;
}

// The 4-byte pixels of an 8-bit image read with OpenCV (alpha 255 when it has none).
std::vector<uint8_t> Bgra(const cv::Mat &m) {
    cv::Mat eight = m, bgra;
    // 65535 / 257 = 255, so the division maps the full 16-bit range onto 8 bits, with rounding to
    // the nearest level.
    if (m.depth() == CV_16U) m.convertTo(eight, CV_8U, 1.0 / 257.0);
    if (eight.channels() == 1)
        cv::cvtColor(eight, bgra, cv::COLOR_GRAY2BGRA);
    else if (eight.channels() == 3)
        cv::cvtColor(eight, bgra, cv::COLOR_BGR2BGRA);
    else
        bgra = eight;
    return std::vector<uint8_t>(bgra.data, bgra.data + bgra.total() * 4);
}

TEST_F(ToolTest, EveryBmpKindShowsItsColoursAndAlpha) {
    const std::vector<BmpKind> kinds = {
        {"1-bit", 1, 0, 40, false, {}, true},
        {"2-bit", 2, 0, 40, false, {}, false},
        {"4-bit", 4, 0, 40, false, {}, true},
        {"8-bit", 8, 0, 40, false, {}, true},
        {"8-bit RLE8", 8, 1, 40, false, {}, true},
        {"8-bit OS/2", 8, 0, 12, false, {}, true},
        {"4-bit top-down", 4, 0, 40, true, {}, true},
        {"16-bit 5-5-5", 16, 0, 40, false, {}, false},
        {"16-bit 5-6-5 bit fields", 16, 3, 40, false, {0xF800, 0x07E0, 0x001F, 0}, false},
        {"16-bit 4-4-4-4 V4", 16, 3, 108, false, {0x0F00, 0x00F0, 0x000F, 0xF000}, false},
        {"24-bit", 24, 0, 40, false, {}, true},
        {"24-bit OS/2", 24, 0, 12, false, {}, true},
        {"24-bit V5 top-down", 24, 0, 124, true, {}, true},
        {"32-bit, fourth byte padding", 32, 0, 40, false, {}, true},
        {"32-bit V5, fourth byte padding", 32, 0, 124, false, {}, true},
        {"32-bit bit fields", 32, 3, 40, false, {0xFF0000, 0xFF00, 0xFF, 0}, false},
        {"32-bit V4 bit fields with alpha",
         32,
         3,
         108,
         false,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         false},
        {"32-bit V5 bit fields, other order",
         32,
         3,
         124,
         true,
         {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
         false},
        {"32-bit Adobe 56-byte header with alpha",
         32,
         3,
         56,
         false,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         false},
        {"16-bit alpha bit fields", 16, 6, 40, false, {0x7C00, 0x03E0, 0x001F, 0x8000}, false},
        {"32-bit V5 10-10-10-2 bit fields",
         32,
         3,
         124,
         false,
         {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
         false},
        {"32-bit with a 16-bit red field", 32, 3, 40, false, {0xFFFF0000, 0xFF00, 0xFF, 0}, false},
        {"16-bit 4-3-9 bit fields", 16, 3, 40, false, {0xF000, 0x0E00, 0x01FF, 0}, false},
    };
    for (const BmpKind &k : kinds) {
        std::vector<uint8_t> expected;
        bool hasAlpha = false;
        // The sample and its expected pixels come from one call, and the same in.bmp is
        // overwritten for the next kind.
        WriteBytes(Path("in.bmp"), MakeBmp(k, &expected, &hasAlpha));
        // Checks the generator against a second decoder, so that an error in MakeBmp does not pass
        // as one of the tool. Where the flag is false the samples rest on MakeBmp alone.
        if (k.opencvAgrees) {
            const cv::Mat own = cv::imread(Path("in.bmp"), cv::IMREAD_COLOR);
            ASSERT_FALSE(own.empty()) << k.name;
            EXPECT_EQ(Bgra(own), expected) << k.name << ": the sample and OpenCV disagree";
        }
        for (const char *out : {"out.png", "out.tif"}) {
            if (WindowsTool() && std::string(out) == "out.tif") continue;
            // Without options AdjustChannelOffsets is expected to leave the pixels as they are, so
            // the output shows what the reader decoded.
            const Outcome result =
                RunTool("run AdjustChannelOffsets " + Path("in.bmp") + " " + Path(out));
            ASSERT_EQ(result.exitCode, 0) << k.name << ": " << result.output;
            const cv::Mat written = cv::imread(Path(out), cv::IMREAD_UNCHANGED);
            // Four channels are allowed only where the file declares an alpha field; a padding
            // byte passed on as alpha would show up here.
            EXPECT_EQ(written.channels(), hasAlpha ? 4 : 3) << k.name << " " << out;
            EXPECT_EQ(Bgra(written), expected) << k.name << " " << out;
        }
    }
}

TEST_F(ToolTest, PngJpegTiffKeepColoursAndAlpha) {
    struct Case {
        const char *input;
        int type;
        const char *output;
    };
    const std::vector<Case> cases = {
        {"gray.png", CV_8UC1, "out.png"}, {"bgr.png", CV_8UC3, "out.png"},
        {"bgra.png", CV_8UC4, "out.png"}, {"bgra16.png", CV_16UC4, "out.tif"},
        {"bgr.jpg", CV_8UC3, "out.png"},  {"gray.jpg", CV_8UC1, "out.tif"},
        {"bgr.tif", CV_8UC3, "out.tif"},  {"bgra.tif", CV_8UC4, "out.png"},
        {"bgra.png", CV_8UC4, "out.bmp"}, {"bgr.png", CV_8UC3, "out.bmp"},
    };
    // Taken by value because the output name may be changed below for the Windows tool.
    for (Case c : cases) {
        // The Windows tool writes PNG where the case writes TIFF, and reads no TIFF.
        if (WindowsTool() && std::string(c.input).ends_with(".tif")) continue;
        if (WindowsTool() && std::string(c.output) == "out.tif") c.output = "out.png";
        const int channels = CV_MAT_CN(c.type);
        cv::Mat picture(kH, kW, c.type);
        const std::vector<uint8_t> pattern = velmora::test::PatternImage(kW, kH, 4);
        for (int i = 0; i < kW * kH * channels; ++i) {
            // The pattern has 4 bytes per pixel whatever the picture has. With 3 channels i = 7 is
            // pixel 2, channel 1, at pattern index 9.
            const uint8_t v = pattern[i / channels * 4 + i % channels];
            if (CV_MAT_DEPTH(c.type) == CV_16U)
                picture.ptr<uint16_t>()[i] = static_cast<uint16_t>(v * 257 + 3);
            else
                picture.data[i] = v;
        }
        ASSERT_TRUE(cv::imwrite(Path(c.input), picture));
        // The reference is OpenCV's reading of the file, not `picture`, since JPEG has already
        // changed the pixels when it was written.
        const cv::Mat own = cv::imread(Path(c.input), cv::IMREAD_UNCHANGED);
        const Outcome result =
            RunTool("run AdjustChannelOffsets " + Path(c.input) + " " + Path(c.output));
        ASSERT_EQ(result.exitCode, 0) << c.input << ": " << result.output;
        std::vector<uint8_t> got;
        int gotChannels = 0;
        if (std::string(c.output) == "out.bmp" && channels == 4) {
            // Alpha: 32-bit pixels under a V4 header whose bit fields declare it.
            std::ifstream file(Path(c.output), std::ios::binary);
            const std::vector<uint8_t> bmp(std::istreambuf_iterator<char>(file), {});
            // The 14-byte file header and the 108-byte V4 header end at 122; the check has to come
            // before the copies from fixed offsets.
            ASSERT_GT(bmp.size(), 122u);
            uint32_t fields[7];
            // memcpy is used because offsets such as 10 and 14 are not aligned for 32-bit reads.
            // The seven values are pixel offset, header size, compression and the four masks.
            std::memcpy(fields, &bmp[10], 4);
            std::memcpy(fields + 1, &bmp[14], 4);
            std::memcpy(fields + 2, &bmp[30], 4);
            std::memcpy(fields + 3, &bmp[54], 16);
            EXPECT_EQ(std::vector<uint32_t>(fields, fields + 7),
                      (std::vector<uint32_t>{122, 108, 3, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}));
            // Reading from the last stored row back to the first gives the top-down order of the
            // reference. A row is 9 * 4 = 36 bytes and needs no padding.
            for (int y = kH - 1; y >= 0; --y)  // rows bottom-up
                got.insert(got.end(), bmp.begin() + 122 + y * kW * 4,
                           bmp.begin() + 122 + (y + 1) * kW * 4);
            gotChannels = 4;
        } else if (std::string(c.output) == "out.bmp") {
            // The library's own reader: the fourth byte is padding, opaque.
            Image32 *pixels = nullptr;
            int32_t w = 0, h = 0;
            const std::u16string path = velmora::test::Utf16(Path(c.output));
            ASSERT_EQ(LoadBitmap32(path.c_str(), &pixels, &w, &h), 1);
            got.assign(pixels, pixels + w * h * 4);
            std::free(pixels);
            // LoadBitmap32 gives the rows in file order, bottom one first, so they are turned over
            // before the comparison with OpenCV's top-down rows.
            std::vector<uint8_t> flipped(got.size());
            for (int y = 0; y < h; ++y)
                std::memcpy(&flipped[y * w * 4], &got[(h - 1 - y) * w * 4], w * 4);
            got = flipped;
            gotChannels = channels == 4 ? 4 : 3;
        } else {
            const cv::Mat written = cv::imread(Path(c.output), cv::IMREAD_UNCHANGED);
            got = Bgra(written);
            gotChannels = written.channels();
        }
        EXPECT_EQ(gotChannels, channels == 4 ? 4 : 3) << c.input;
        if (WindowsTool() && std::string(c.input).ends_with(".jpg")) {
            // Another JPEG decoder (stb_image): its IDCT and colour conversion round
            // differently in the last bit.
            const std::vector<uint8_t> reference = Bgra(own);
            ASSERT_EQ(got.size(), reference.size()) << c.input;
            int largest = 0;
            for (size_t i = 0; i < got.size(); ++i)
                largest = std::max(largest, std::abs(int{got[i]} - int{reference[i]}));
            EXPECT_LE(largest, 1) << c.input << " -> " << c.output;
            // Leaves out the exact comparison below, which a difference of 1 would fail.
            continue;
        }
        EXPECT_EQ(got, Bgra(own)) << c.input << " -> " << c.output;
    }
}

// Names outside ASCII (and outside any ANSI code page on Windows) for inputs, outputs,
// output folders and in messages.
TEST_F(ToolTest, NamesOutsideAsciiKeepTheirCharacters) {
    const std::vector<uint8_t> input = WritePng("caf_日本.png", 5, 4, false);  // opaque
    std::vector<uint8_t> inverted = input;
    ASSERT_EQ(InvertColors(inverted.data(), 5, 4), 1);
    for (const char *output : {"出力_é.png", "出力_é.bmp"}) {
        const Outcome out =
            RunTool("run InvertColors " + Path("caf_日本.png") + " " + Path(output));
        ASSERT_EQ(out.exitCode, 0) << output << ": " << out.output;
        ASSERT_TRUE(fs::is_regular_file(Path(output))) << output;
    }
    EXPECT_EQ(Bgra(cv::imread(Path("出力_é.png"), cv::IMREAD_UNCHANGED)), inverted);
    // An opaque picture is written with 32-bit pixels after 54 bytes of headers: 54 + 5 * 4 * 4 =
    // 134 bytes.
    EXPECT_EQ(fs::file_size(Path("出力_é.bmp")), 54u + 5 * 4 * 4);
    const Outcome missing = RunTool("run InvertColors " + Path("無し_ü.png") + " " + Path("o.png"));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.output.find("無し_ü.png': No such file or directory"), std::string::npos)
        << missing.output;
    ASSERT_EQ(RunTool("demo --out " + Path("デモ")).exitCode, 0);
    EXPECT_TRUE(fs::is_regular_file(Path("デモ/lines.bmp")));
    // A batch over a folder, and a chain, write under the names they list and make.
    fs::create_directories(dir_ / "入力");
    fs::copy_file(Path("caf_日本.png"), dir_ / "入力" / "写真_ü.png");
    const Outcome batch = RunTool("batch InvertColors + ConvertToGray --out " + Path("出力") +
                                  " -j 2 " + Path("入力"));
    ASSERT_EQ(batch.exitCode, 0) << batch.output;
    EXPECT_TRUE(fs::is_regular_file(Path("出力/写真_ü.png"))) << batch.output;
    EXPECT_NE(batch.output.find("写真_ü.png"), std::string::npos) << batch.output;
}

TEST_F(ToolTest, LoadBitmap32KeepsTheFilesBytes) {
    std::vector<uint8_t> pixels = velmora::test::PatternImage(6, 3);  // alpha bytes vary
    const std::u16string in = velmora::test::Utf16(Path("in.bmp"));
    ASSERT_EQ(SaveBitmap32(in.c_str(), pixels.data(), 6, 3), 1);
    const Outcome result = RunTool("run LoadBitmap32 " + Path("in.bmp") + " " + Path("out.bmp"));
    // The alpha bytes of this input vary, so the byte comparison below would fail if they were
    // replaced by 255 on the way through.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::ifstream a(Path("in.bmp"), std::ios::binary), b(Path("out.bmp"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
              std::string(std::istreambuf_iterator<char>(b), {}));
}

TEST_F(ToolTest, BadFilesAreRefusedWithTheirReason) {
    std::vector<uint8_t> expected;
    bool alpha = false;
    // MakeBmp needs somewhere to put the expected pixels and the alpha flag; this test does not
    // use either.
    const std::vector<uint8_t> eightBit =
        MakeBmp({"", 8, 0, 40, false, {}, false}, &expected, &alpha);
    const std::vector<uint8_t> fields =
        MakeBmp({"", 16, 3, 40, false, {0xF800, 0x07E0, 0x001F, 0}, false}, &expected, &alpha);
    const std::vector<uint8_t> rle8 = MakeBmp({"", 8, 1, 40, false, {}, false}, &expected, &alpha);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *message;
        const char *operation = "InvertColors";
    };
    // Takes and returns the bytes by value, so the base samples stay intact and patches can be
    // nested.
    auto patched = [](std::vector<uint8_t> b, size_t at, uint32_t v, int n) {
        Put(b, at, v, n);
        return b;
    };
    // Used only to shorten; a size past the end would add zeros instead.
    auto cut = [](std::vector<uint8_t> b, size_t size) {
        b.resize(size);
        return b;
    };
    cv::Mat picture(40, 40, CV_8UC3, cv::Scalar(10, 200, 30));
    // Noise compresses badly, so both encoded files are long and the cuts below fall into the
    // compressed picture data.
    cv::randu(picture, 0, 255);
    std::vector<uint8_t> jpeg, png;
    cv::imencode(".jpg", picture, jpeg);
    cv::imencode(".png", picture, png);
    // The patches hit header fields: 14 header size, 18 width, 28 bit depth, 30 compression, 46
    // palette entries, 58 green mask. 0x0FE0 shares bit 0x0800 with the red mask 0xF800. The index
    // messages name 4 because the file starts with the bottom row, whose first pixel is palette
    // entry 4.
    const std::vector<Case> cases = {
        {"rle4.bmp", patched(patched(eightBit, 28, 4, 2), 30, 2, 4),
         "RLE4-compressed BMP files are not supported"},
        {"index.bmp", patched(eightBit, 46, 3, 4), "palette index 4 past the palette's 3 entries"},
        {"header.bmp", patched(eightBit, 14, 20, 4), "unsupported BMP header of 20 bytes"},
        {"jpeginbmp.bmp", patched(eightBit, 30, 4, 4), "unsupported BMP compression 4"},
        {"short.bmp", cut(eightBit, eightBit.size() - 5), "truncated pixel data"},
        {"masks.bmp", patched(fields, 58, 0x0FE0, 4), "unsupported bit-field masks"},
        {"width.bmp", patched(eightBit, 18, 0, 4), "bad image size 0 x 5"},
        {"depth.bmp", patched(eightBit, 28, 12, 2), "unsupported bit depth 12"},
        {"rle8index.bmp", patched(rle8, 46, 2, 4), "palette index 4 past the palette's 2 entries"},
        {"rle8cut.bmp", cut(rle8, rle8.size() - 12), "corrupt RLE8 pixel data"},
        {"rle8.bmp", rle8, "the row converters take uncompressed rows", "ConvertDibTo32"},
        {"depth24.bmp", MakeBmp({"", 24, 0, 40, false, {}, false}, &expected, &alpha),
         "the input has 24 bits per pixel; this converter takes 16-bit", "Convert16To32"},
        {"cut.jpg", cut(jpeg, jpeg.size() / 2), "truncated JPEG"},
        {"cut.png", cut(png, png.size() - 30), "truncated PNG"},
        {"empty.png", {}, "not a supported image"},
    };
    for (const Case &c : cases) {
        WriteBytes(Path(c.name), c.bytes);
        const Outcome result =
            RunTool(std::string("run ") + c.operation + " " + Path(c.name) + " " + Path("out.png"));
        EXPECT_EQ(result.exitCode, 2) << c.name << ": " << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos)
            << c.name << ": " << result.output;
        // The first newline has to be the last character, so a decoder library that prints
        // warnings of its own would fail this.
        EXPECT_EQ(result.output.find('\n'), result.output.size() - 1)
            << c.name << ": one line, no codec chatter: " << result.output;
        EXPECT_FALSE(fs::exists(Path("out.png"))) << c.name;
    }
}

TEST_F(ToolTest, SizesPastTheCapAreRefusedBeforeWork) {
    // A PNG that claims 32000 x 32000 in a few bytes, a 32-bit BMP header of 2^27 pixels.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0,
                                13,   'I', 'H', 'D', 'R',  0,    0,    0x7D, 0, 0, 0,
                                0x7D, 0,   8,   2,   0,    0,    0,    0,    0, 0, 0};
    // 0x7D00 is 32000, so the header claims 1024000000 pixels although the file is only 33 bytes
    // long and has no picture data.
    WriteBytes(Path("huge.png"), png);
    std::vector<uint8_t> bmp;
    Put(bmp, 0, 'B' | 'M' << 8, 2), Put(bmp, 10, 54, 4), Put(bmp, 14, 40, 4),
        Put(bmp, 18, 16384, 4);
    // The last Put makes the file 58 bytes long: the headers and a single pixel of the 134217728
    // that are claimed.
    Put(bmp, 22, 8192, 4), Put(bmp, 26, 1, 2), Put(bmp, 28, 32, 2), Put(bmp, 54, 0, 4);
    WriteBytes(Path("huge.bmp"), bmp);
    WritePng("in.png", 20, 20);
    std::ofstream(Path("sparse.png")).close();
    fs::resize_file(Path("sparse.png"), uint64_t{700} << 20);  // sparse: no disk used
    // 9000 x 8000: within a raised cap, but past what a BMP file holds.
    png[18] = 0x23, png[19] = 0x28, png[22] = 0x1F, png[23] = 0x40;
    // The changed bytes give 0x2328 = 9000 and 0x1F40 = 8000, together 72000000 pixels. That is
    // exactly the raised cap used below, so only the limit of the BMP output is left to refuse it.
    png.insert(png.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    WriteBytes(Path("wide.png"), png);
    // A gray TIFF that gives its width twice, 60000 and then 4, over 4000 rows: libtiff
    // took the first (960 MB allocated), the header check the second.
    std::vector<uint8_t> tiff;
    Put(tiff, 0, 'I' | 'I' << 8, 2), Put(tiff, 2, 42, 2), Put(tiff, 4, 8, 4), Put(tiff, 8, 9, 2);
    const uint32_t entries[][3] = {{256, 4, 60000}, {256, 4, 4}, {257, 4, 4000},
                                   {258, 3, 8},     {259, 3, 1}, {262, 3, 1},
                                   {273, 4, 122},   {277, 3, 1}, {279, 4, 16}};
    // Nine entries of 12 bytes start at offset 10 and end at 118. The 4 bytes after them are the
    // next directory's offset, which puts the samples at 122. Types 3 and 4 are 2-byte and 4-byte
    // values.
    for (size_t i = 0; i < 9; ++i) {
        const auto [tag, type, value] = entries[i];
        Put(tiff, 10 + 12 * i, tag, 2), Put(tiff, 12 + 12 * i, type, 2);
        Put(tiff, 14 + 12 * i, 1, 4), Put(tiff, 18 + 12 * i, value, type == 3 ? 2 : 4);
    }
    // One write at offset 137 extends the file to 138 bytes; the resize in Put fills everything
    // between with zeros.
    Put(tiff, 122 + 15, 0, 1);  // no next directory, then 16 bytes of samples
    WriteBytes(Path("twice.tif"), tiff);
    struct Case {
        std::string arguments;
        const char *message;
        // Raising the cap cannot help with 32000 x 32000 pixels, since that is past the largest
        // value --max-pixels takes, so the hint must not appear there.
        const char *absent = nullptr;  // a hint that would not help
    };
    const std::string in = Path("in.png"), raised = "--max-pixels 72000000 ";
    // In the last case 8192 x 8192 = 67108864 pixels just fit the raised cap and are one more than
    // a BMP file may hold.
    const std::vector<Case> cases = {
        {"run InvertColors " + Path("huge.png") + " " + Path("out.png"),
         "32000 x 32000 pixels is more than the cap of 67108863 pixels (and than 268435456, the "
         "most --max-pixels allows)",
         "raises it"},
        {raised + "run InvertColors " + Path("wide.png") + " " + Path("out.bmp"),
         "a BMP file holds at most 67108863 pixels; this image has 72000000"},
        {raised + "run DetectHoughLines " + Path("wide.png") + " " + Path("out.txt") +
             " --overlay " + Path("out.bmp"),
         "a BMP file holds at most 67108863 pixels; this image has 72000000"},
        {"run InvertColors " + Path("huge.bmp") + " " + Path("out.png"),
         "16384 x 8192 pixels is more than the cap of 67108863"},
        {"run ConvertDibTo32 " + Path("huge.bmp") + " " + Path("out.png"), "more than the cap"},
        {"run InvertColors " + Path("sparse.png") + " " + Path("out.png"),
         "the file is larger than any image within the cap"},
        {"run InvertColors " + Path("twice.tif") + " " + Path("out.png"),
         "corrupt TIFF (its image size is given twice)"},
        {"--max-pixels 100 run InvertColors " + in + " " + Path("out.png"),
         "20 x 20 pixels is more than the cap of 100 pixels (--max-pixels N raises it)"},
        {"run ResizeBilinear " + in + " " + Path("out.png") + " --width 60000 --height 60000",
         "the output of 60000 x 60000 pixels is more than the cap"},
        {"run CopyRegion32 " + in + " " + Path("out.png") + " --width 100000 --height 100000",
         "the output of 100000 x 100000"},
        {"--max-pixels 67108864 run ResizeBilinear " + in + " " + Path("out.bmp") +
             " --width 8192 --height 8192",
         "a BMP file holds at most 67108863 pixels; this image has 67108864"},
    };
    for (const Case &c : cases) {
        // The time shows whether the size was checked before any decoding or resizing; the exit
        // code alone would be the same either way.
        const auto start = std::chrono::steady_clock::now();
        const Outcome result = RunTool(c.arguments);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(result.exitCode, 2) << c.arguments << ": " << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos)
            << c.arguments << ": " << result.output;
        if (c.absent != nullptr) {
            EXPECT_EQ(result.output.find(c.absent), std::string::npos) << result.output;
        }
        EXPECT_LT(seconds, 5.0) << c.arguments << ": refused only after work";
        EXPECT_FALSE(fs::exists(Path("out.png")) || fs::exists(Path("out.bmp")) ||
                     fs::exists(Path("out.txt")))
            << c.arguments;
    }
}

TEST_F(ToolTest, AKilledRunLeavesNothingBehind) {
    if (WindowsTool()) GTEST_SKIP() << "POSIX signals";
    WritePng("in.png", 64, 48, false);  // opaque: the output goes through SaveBitmap32
    const int side = 3000;
    // 54 + 3000 * 3000 * 4 = 36000054 bytes for a finished file.
    const uint64_t complete = 54 + uint64_t{side} * side * 4;
    // The delays are meant to hit different moments of the run. Where the kill lands depends on
    // the machine, so the checks accept both a finished and an unfinished run.
    for (int delayMs : {30, 80, 150, 300, 600}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string width = std::to_string(side);
            execl(VELMORA_TOOL_PATH, "velmora", "run", "ResizeBilinear", Path("in.png").c_str(),
                  Path("big.bmp").c_str(), "--width", width.c_str(), "--height", width.c_str(),
                  nullptr);
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // SIGKILL cannot be caught, so the tool gets no chance to clean up: an output that is not
        // finished must not show in the folder in the first place.
        kill(child, SIGKILL);
        int status = 0;
        // The folder is listed only after the process has ended; before that it could still
        // change.
        waitpid(child, &status, 0);
        const std::vector<std::string> names = Names(dir_);
        const bool finished = names == std::vector<std::string>{"big.bmp", "in.png"};
        EXPECT_TRUE(finished || names == std::vector<std::string>{"in.png"})
            << delayMs << " ms: " << names.size() << " files";
        if (finished) {
            EXPECT_EQ(fs::file_size(Path("big.bmp")), complete) << delayMs << " ms";
        }
        // Lets the next round start with in.png alone. Removing a file that is not there is no
        // error.
        fs::remove(Path("big.bmp"));
    }
}

TEST_F(ToolTest, StaleTemporariesOfDeadRunsAreRemoved) {
    if (WindowsTool()) GTEST_SKIP() << "POSIX process ids";
    WritePng("in.png", 8, 8);
    // The child exits at once and is waited for, which leaves an id that belongs to no process.
    // Without the wait it would remain as a zombie and its id would still count as in use.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string stale = Path(".out.png.velmora-partial-" + std::to_string(gone));
    // The test's own id is certain to be alive while the tool runs.
    const std::string live = Path(".out.png.velmora-partial-" + std::to_string(getpid()));
    WriteBytes(stale, {1, 2, 3});
    WriteBytes(live, {1, 2, 3});
    const Outcome result = RunTool("run InvertColors " + Path("in.png") + " " + Path("out.png"));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live)) << "a running process's file is left alone";
}

TEST_F(ToolTest, AFailedOverlayLeavesNoMainOutput) {
    WritePng("in.png", 16, 16);
    // The main output is valid and only the overlay's extension is unknown, so the overlay has to
    // be checked before lines.txt is put in place.
    const Outcome result = RunTool("run DetectHoughLines " + Path("in.png") + " " +
                                   Path("lines.txt") + " --overlay " + Path("overlay.xyz"));
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("unknown format"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(Path("lines.txt")));
}

TEST_F(ToolTest, HelpShowsWholeRangesAndOverlayOnlyWhereItApplies) {
    const Outcome list = RunTool("list");
    std::stringstream lines(list.output);
    std::string line;
    int withOverlay = 0;
    // Each line starts with the ordinal and the name; the stream splits at spaces and the rest of
    // the line is ignored. Help is then asked for each listed operation.
    while (std::getline(lines, line)) {
        std::stringstream words(line);
        std::string ordinal, name;
        words >> ordinal >> name;
        const Outcome help = RunTool("run " + name + " --help");
        ASSERT_EQ(help.exitCode, 0) << name;
        // "e+" would come from a bound printed in scientific notation, such as 1e+07 for 10000000.
        EXPECT_EQ(help.output.find("e+"), std::string::npos) << help.output;
        withOverlay += help.output.find("--overlay") != std::string::npos;
    }
    EXPECT_EQ(withOverlay, 3) << "DetectHoughLines, FindRadialEdges, TraceContour";
    EXPECT_NE(RunTool("run TraceContour --help").output.find("(1..10000000)"), std::string::npos);
}

TEST_F(ToolTest, NamesInAnyCaseAndShortHelp) {
    const std::vector<uint8_t> input = WritePng("in.png", 5, 4);
    const Outcome run = RunTool("run invertCOLORS " + Path("in.png") + " " + Path("out.png"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<uint8_t> expected = input;
    ASSERT_EQ(InvertColors(expected.data(), 5, 4), 1);
    // This input was written with alpha, so ReadPng returns four channels and can be compared
    // directly without Bgra.
    EXPECT_EQ(ReadPng(Path("out.png")), expected);
    for (const char *arguments : {"-h", "run -h", "run medianfilter32 -h", "list -h"}) {
        const Outcome help = RunTool(arguments);
        EXPECT_EQ(help.exitCode, 0) << arguments << ": " << help.output;
        EXPECT_NE(help.output.find("usage: velmora"), std::string::npos) << help.output;
    }
}

TEST_F(ToolTest, VersionNamesTheProjectKernelLevelAndOpenCv) {
    const Outcome plain = RunTool("--version");
    ASSERT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.output.rfind("velmora 1.", 0), 0u) << plain.output;
    EXPECT_NE(plain.output.find(std::string("OpenCV ") + CV_VERSION), std::string::npos)
        << plain.output;
    // The second argument sets a variable in the tool's environment, and the reported kernel level
    // has to follow it.
    const Outcome capped = RunTool("--version", "VELMORA_CPU=plain");
    EXPECT_NE(capped.output.find("kernel level plain"), std::string::npos) << capped.output;
}

TEST_F(ToolTest, DemoOnAPictureReplacesTheFolderContents) {
    ASSERT_EQ(RunTool("demo --out " + Path("d")).exitCode, 0);
    WritePng("photo.png", 40, 30);
    // The second run goes into the folder that the first one filled, so the size 40 x 30 proves
    // that input.bmp was replaced.
    const Outcome out = RunTool("demo " + Path("photo.png") + " --out " + Path("d"));
    ASSERT_EQ(out.exitCode, 0) << out.output;
    EXPECT_NE(out.output.find("{input,blurred,edges,lines}.bmp"), std::string::npos) << out.output;
    const cv::Mat input = cv::imread(Path("d/input.bmp"), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(input.cols, 40);
    EXPECT_EQ(input.rows, 30);
}

TEST_F(ToolTest, GrayFilesKeepTheirLevelsInGrayOperations) {
    // Level 13 is one that ConvertToGray lowers (to 12) on a pixel of three 13s.
    const cv::Mat gray(4, 6, CV_8UC1, cv::Scalar(13));
    cv::Mat colour;
    cv::cvtColor(gray, colour, cv::COLOR_GRAY2BGR);
    struct Case {
        const char *name;
        // Refers to the two local pictures above instead of copying them; they outlive the list.
        const cv::Mat &picture;
        int expected;  // ThresholdGray --level 13: 255 for 13, 0 for 12
    };
    const std::vector<Case> cases = {
        {"gray.png", gray, 255},   {"gray.tif", gray, 255}, {"gray.jpg", gray, 255},
        {"gray.pgm", gray, 255},   {"gray.bmp", gray, 255},  // 8 bits, gray palette
        {"colour.png", colour, 0},                           // colour: ConvertToGray
    };
    for (const Case &c : cases) {
        if (WindowsTool() && std::string(c.name).ends_with(".tif")) continue;
        ASSERT_TRUE(cv::imwrite(Path(c.name), c.picture)) << c.name;
        const Outcome out =
            RunTool("run ThresholdGray " + Path(c.name) + " " + Path("out.png") + " --level 13");
        ASSERT_EQ(out.exitCode, 0) << c.name << ": " << out.output;
        const cv::Mat result = cv::imread(Path("out.png"), cv::IMREAD_GRAYSCALE);
        // The comparison gives a mask that is nonzero where a pixel differs, so a count of 0 means
        // that the whole picture has the expected level.
        EXPECT_EQ(cv::countNonZero(result != c.expected), 0) << c.name;
    }
    const Outcome help = RunTool("run ThresholdGray --help");
    EXPECT_NE(help.output.find("a gray file's own levels"), std::string::npos) << help.output;
    // The pipeline too: a gray file's blurred stage starts from its own levels.
    for (const char *name : {"gray.png", "colour.png"}) {
        const Outcome pipeline = RunTool("pipeline " + Path(name) + " --out " + Path("stages"));
        ASSERT_EQ(pipeline.exitCode, 0) << pipeline.output;
        // The run of spaces belongs to the match: it is the gap between the stage name and its
        // status in the tool's output.
        const bool skipped =
            pipeline.output.find("ConvertToGray            skip") != std::string::npos;
        EXPECT_EQ(skipped, std::string(name) == "gray.png") << pipeline.output;
    }
}

TEST_F(ToolTest, OtherFormatsAndEncoderSettings) {
    const std::vector<uint8_t> input = WritePng("in.png", 13, 7, false);
    std::vector<uint8_t> inverted = input;
    ASSERT_EQ(InvertColors(inverted.data(), 13, 7), 1);
    const cv::Mat bgra(7, 13, CV_8UC4, inverted.data());
    cv::Mat bgr, plain;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    // Written by the tool and read back by OpenCV, lossless formats only.
    for (const char *name : {"out.ppm", "out.pnm", "out.pam", "out.webp"}) {
        if (WindowsTool() && std::string(name).ends_with(".webp")) continue;
        const Outcome out = RunTool("run InvertColors " + Path("in.png") + " " + Path(name));
        ASSERT_EQ(out.exitCode, 0) << name << ": " << out.output;
        EXPECT_EQ(Bgra(cv::imread(Path(name), cv::IMREAD_UNCHANGED)), inverted) << name;
    }
    // Read by the tool: files written by OpenCV.
    cv::cvtColor(cv::Mat(7, 13, CV_8UC4, const_cast<uint8_t *>(input.data())), plain,
                 cv::COLOR_BGRA2BGR);
    for (const char *name : {"in.ppm", "in.webp"}) {
        if (WindowsTool() && std::string(name).ends_with(".webp")) continue;
        // The comparison below is exact, which works for in.webp because OpenCV writes WebP
        // without loss when no quality is given.
        ASSERT_TRUE(cv::imwrite(Path(name), plain));
        const Outcome out = RunTool("run InvertColors " + Path(name) + " " + Path("out.png"));
        ASSERT_EQ(out.exitCode, 0) << name << ": " << out.output;
        // An opaque input has to give three channels, 13 * 7 * 3 = 273 bytes, with no alpha added.
        EXPECT_EQ(ReadPng(Path("out.png")).size(), 13u * 7 * 3) << name;
        EXPECT_EQ(Bgra(cv::imread(Path("out.png"), cv::IMREAD_UNCHANGED)), inverted) << name;
    }
    // PGM holds gray only; a cut PPM is refused.
    const Outcome colour = RunTool("run InvertColors " + Path("in.png") + " " + Path("c.pgm"));
    EXPECT_EQ(colour.exitCode, 2);
    EXPECT_NE(colour.output.find("PGM holds gray images"), std::string::npos) << colour.output;
    std::ifstream ppmFile(Path("in.ppm"), std::ios::binary);
    std::vector<uint8_t> ppm(std::istreambuf_iterator<char>(ppmFile), {});
    // The samples are at the end of the file, so dropping 4 bytes removes the last pixel and one
    // byte of the pixel before it while the header stays whole.
    ppm.resize(ppm.size() - 4);
    WriteBytes(Path("cut.ppm"), ppm);
    const Outcome cut = RunTool("run InvertColors " + Path("cut.ppm") + " " + Path("o.png"));
    EXPECT_EQ(cut.exitCode, 2);
    EXPECT_NE(cut.output.find("truncated PNM"), std::string::npos) << cut.output;
    // --quality and --compression reach the encoders; --help lists the formats.
    cv::Mat noisy(64, 64, CV_8UC3);
    cv::randu(noisy, 0, 255);
    cv::GaussianBlur(noisy, noisy, cv::Size(9, 9), 3);  // compressible, with detail
    ASSERT_TRUE(cv::imwrite(Path("noisy.png"), noisy));
    // Runs the tool with the given options placed before the command and returns the size of the
    // file it wrote.
    auto size = [&](const std::string &options, const char *name) {
        const Outcome out =
            RunTool(options + " run InvertColors " + Path("noisy.png") + " " + Path(name));
        EXPECT_EQ(out.exitCode, 0) << out.output;
        return fs::file_size(Path(name));
    };
    EXPECT_LT(size("--quality 10", "low.jpg"), size("", "default.jpg"));
    EXPECT_LT(size("--compression 9", "small.png"), size("--compression 0", "large.png"));
    // Neither a nor b exists, so the message has to come from checking the option before any file
    // is opened.
    EXPECT_NE(RunTool("run InvertColors a b --quality 0").output.find("--quality needs a quality"),
              std::string::npos);
    const Outcome help = RunTool("--help");
    EXPECT_NE(help.output.find(WindowsTool() ? ".ppm .pnm .pam" : ".ppm .pnm .pam .webp"),
              std::string::npos)
        << help.output;
}

// The tool run as an unprivileged user when the test runs as root (root may write any
// file, so a read-only one would prove nothing), its messages collected in a file.
Outcome RunToolUnprivileged(const fs::path &dir, const std::string &arguments) {
    // The log lies in the test folder because the unprivileged user can write there. It is removed
    // at the end so that it does not count as a leftover.
    const std::string log = (dir / "tool.log").string();
    const bool root = getuid() == 0;
    if (root) {
        // lchown changes a link itself; chown would go to the target and fail for the dangling
        // link. The walk is repeated on each call because the test, running as root, adds files
        // between calls.
        for (const auto &entry : fs::recursive_directory_iterator(dir))
            if (lchown(entry.path().c_str(), 65534, 65534) != 0) return {-1, "lchown failed"};
        if (chown(dir.c_str(), 65534, 65534) != 0) return {-1, "chown failed"};
    }
    const pid_t child = fork();
    if (child == 0) {
        // The order matters: after setuid the process has lost the right to change its groups. It
        // happens in the child only, so the test itself stays root.
        if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        const std::string command =
            std::string(VELMORA_TOOL_PATH) + " " + arguments + " >" + log + " 2>&1";
        // The shell is there for the redirection and splits the arguments at spaces. Codes 126 and
        // 127 mark a failed setup and differ from those the tests expect.
        execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(log);
    // A run ended by a signal has no exit code and is reported as -1.
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                    std::string(std::istreambuf_iterator<char>(in), {})};
    fs::remove(log);
    return outcome;
}

TEST_F(ToolTest, OutputsFollowSymlinksAndRespectReadOnlyFiles) {
    // velmora.exe under wine: wine, as root too, takes a file without write permission
    // for one with the read-only attribute, and reaches a file through a Unix link.
    auto run = [&](const std::string &arguments) {
        return WindowsTool() ? RunTool(arguments) : RunToolUnprivileged(dir_, arguments);
    };
    const std::vector<uint8_t> input = WritePng("in.png", 6, 5, false);
    std::vector<uint8_t> inverted = input;
    ASSERT_EQ(InvertColors(inverted.data(), 6, 5), 1);
    fs::create_directories(dir_ / "real");
    // Three bytes that are no picture, so reading a full PNG through the link later proves that
    // the target was rewritten.
    WriteBytes(Path("real/old.png"), {1, 2, 3});
    fs::create_symlink("real/old.png", dir_ / "link.png");             // to a file
    fs::create_symlink("link.png", dir_ / "chain.png");                // to a link
    fs::create_symlink(dir_ / "real/new.png", dir_ / "dangling.png");  // to no file yet
    for (const char *link : {"link.png", "chain.png", "dangling.png"}) {
        // Wine shows a Unix link to no file as no file at all, so velmora.exe cannot tell
        // it from a new name (on Windows such a link is refused).
        if (WindowsTool() && std::string(link) == "dangling.png") continue;
        const Outcome out = run("run InvertColors " + Path("in.png") + " " + Path(link));
        ASSERT_EQ(out.exitCode, 0) << link << ": " << out.output;
        // Moving a finished file onto the link's own name would turn the link into a plain file;
        // the tool has to write to the target instead.
        EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link << " was replaced";
        EXPECT_EQ(ReadPng(Path(link)).size(), 6u * 5 * 3) << link;
        EXPECT_EQ(Bgra(cv::imread(Path(link), cv::IMREAD_UNCHANGED)), inverted) << link;
    }
    if (!WindowsTool()) {
        EXPECT_TRUE(fs::is_regular_file(dir_ / "real/new.png"));
    }

    // A read-only file, named or behind a link, is left as it is, with the system's
    // reason ("Access denied" from FormatMessageW under wine, "Access is denied" on
    // Windows).
    WriteBytes(Path("locked.png"), {1, 2, 3});
    fs::permissions(Path("locked.png"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink("locked.png", dir_ / "to-locked.png");
    for (const char *name : {"locked.png", "to-locked.png"}) {
        const Outcome out = run("run InvertColors " + Path("in.png") + " " + Path(name));
        EXPECT_EQ(out.exitCode, 2) << name << ": " << out.output;
        const std::string reason = WindowsTool() ? "Access" : "Permission denied";
        // The message has to show the name as it was given, to-locked.png and not the file it
        // leads to.
        EXPECT_NE(out.output.find("cannot write '" + Path(name) + "': " + reason),
                  std::string::npos)
            << out.output;
        // locked.png still has the 3 bytes written above, whether it was named directly or reached
        // through the link.
        EXPECT_EQ(fs::file_size(Path("locked.png")), 3u) << name;
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "to-locked.png"));
}

}  // namespace
