// Pixel formats, channel extraction, BMP files and Bayer demosaicing.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "scene.h"
#include "velmora.h"

namespace bench {
namespace {

// Rounds up to the next multiple of 4 and leaves exact multiples alone: 4098 bytes (1366 pixels of
// 3 bytes) become 4101 / 4 * 4 = 4100, while 1920 stays 1920.
size_t PaddedRowBytes(size_t bytes) { return (bytes + 3) / 4 * 4; }

// Packed rows padded to 4 bytes, as a device-independent bitmap holds them.
struct PackedRows {
    // Holds rowBytes * height bytes. The Convert exports receive this buffer without a stride,
    // whereas the OpenCV bodies are given rowBytes explicitly.
    std::vector<uint8_t> bytes;
    size_t rowBytes = 0;  // with padding
};

// Drops the alpha channel with OpenCV, then copies row by row, because the Mat's rows are w * 3
// bytes long and the padded ones can be longer. The padding keeps the zeros from assign.
PackedRows Rows24(int w, int h) {
    cv::Mat bgr;
    cv::cvtColor(SceneBgra(w, h), bgr, cv::COLOR_BGRA2BGR);
    PackedRows rows{{}, PaddedRowBytes(static_cast<size_t>(w) * 3)};
    rows.bytes.assign(rows.rowBytes * h, 0);
    for (int y = 0; y < h; ++y)
        std::memcpy(&rows.bytes[y * rows.rowBytes], bgr.ptr(y), static_cast<size_t>(w) * 3);
    return rows;
}

// Palette indices of `bits` bits from the gray scene, most significant bits first.
PackedRows RowsOfIndices(int w, int h, int bits) {
    const cv::Mat &gray = SceneGray(w, h);
    // The bits of a row are first rounded up to whole bytes, then padded: 5 pixels of 4 bits are
    // 20 bits, 3 bytes, and 4 with padding.
    PackedRows rows{{}, PaddedRowBytes((static_cast<size_t>(w) * bits + 7) / 8)};
    // The zero fill is required, since the loop below only ORs bits into the bytes.
    rows.bytes.assign(rows.rowBytes * h, 0);
    for (int y = 0; y < h; ++y) {
        uint8_t *row = &rows.bytes[y * rows.rowBytes];
        for (int x = 0; x < w; ++x) {
            // Keeps the top bits of the gray value, so the index is always below 2^bits: with 2
            // bits, 200 >> 6 = 3.
            const int index = gray.at<uint8_t>(y, x) >> (8 - bits);
            const size_t bit = static_cast<size_t>(x) * bits;
            // Places the index from the top of the byte down. With 2 bits, pixel 1 starts at bit 2
            // and is shifted by 8 - 2 - 2 = 4, pixel 3 by 0. The bit count must divide 8 (1, 2, 4
            // or 8), or an index would straddle two bytes and the shift would go negative.
            row[bit / 8] |= static_cast<uint8_t>(index << (8 - bits - bit % 8));
        }
    }
    return rows;
}

// A gray ramp of 2^bits entries, opaque; entry bytes B, G, R, A in memory.
std::vector<uint32_t> GrayPalette(int bits) {
    const int n = 1 << bits;
    std::vector<uint32_t> palette(n);
    for (int i = 0; i < n; ++i) {
        // Spreads the entries over the full range, the last one being exactly 255: 2 bits give 0,
        // 85, 170, 255. At least one bit is needed, as n - 1 is the divisor.
        const uint32_t v = static_cast<uint32_t>(i * 255 / (n - 1));
        palette[i] = v | v << 8 | v << 16 | 0xFF000000u;
    }
    return palette;
}

// Covers the palette formats of 1 to 8 bits. The bits given here must be those the export expects,
// because they fix both the packing of the rows and the length of the palette; the export itself
// is not told them.
Body Indexed(int bits,
             Result (*convert)(const uint8_t *, const uint32_t *, int32_t, int32_t, uint8_t *)) {
    return [bits, convert](benchmark::State &s, int w, int h) {
        const PackedRows rows = RowsOfIndices(w, h, bits);
        const std::vector<uint32_t> palette = GrayPalette(bits);
        cv::Mat out(h, w, CV_8UC4);
        Time(s, [&] { return convert(rows.bytes.data(), palette.data(), w, h, out.data) == 1; });
    };
}

// cv::cvtColor from a source of the given type and row stride into BGRA.
Body OpenCvToBgra(int type, int code, PackedRows (*make)(int, int)) {
    return [type, code, make](benchmark::State &s, int w, int h) {
        // Not const, because the Mat constructor below takes a non-const pointer. The Mat borrows
        // this memory without copying it, so rows must outlive it.
        PackedRows rows = make(w, h);
        const cv::Mat in(h, w, type, rows.bytes.data(), rows.rowBytes);
        cv::Mat out(h, w, CV_8UC4);
        Time(s, [&] {
            // The last argument asks for 4 output channels, which matches out, so its buffer is
            // reused in each iteration.
            cv::cvtColor(in, out, code, 4);
            return true;
        });
    };
}

// Copies the converted image in one block, which works because a Mat newly allocated by cvtColor
// is continuous. The rows are tight at w * 2 bytes, a multiple of 4 whenever the width is even:
// 640 pixels give 1280.
PackedRows Rows16(int w, int h) {
    cv::Mat bgr565;
    cv::cvtColor(SceneBgra(w, h), bgr565, cv::COLOR_BGRA2BGR565);
    return {std::vector<uint8_t>(bgr565.data, bgr565.data + Bytes(bgr565)),
            static_cast<size_t>(w) * 2};
}

// With 8 bits the shifts in RowsOfIndices are zero, so the rows are the gray values themselves
// plus padding. This wrapper gives them the signature OpenCvToBgra expects.
PackedRows Rows8(int w, int h) { return RowsOfIndices(w, h, 8); }

// ---- BMP files --------------------------------------------------------------------

// A file in the temporary folder, named for this process, removed when done.
struct TempFile {
    // The destructor removes whatever lies at this path, so a copy of the object would delete the
    // file as well; keep one object for each file.
    std::string path;
    explicit TempFile(const char *name)
        : path((std::filesystem::temp_directory_path() /
                ("velmora_bench_" + std::to_string(getpid()) + "_" + name + ".bmp"))
                   .string()) {}
    ~TempFile() {
        // The overload taking an error_code reports failure without throwing, which a destructor
        // needs. A file that was never written is no problem either.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    // The exports' path type (wchar_t on Windows, char16_t elsewhere); ASCII names here.
    std::basic_string<VelmoraPathChar> Utf16() const { return {path.begin(), path.end()}; }
};

// ---- Bayer mosaic -----------------------------------------------------------------

// The library's layout: even rows green, red; odd rows blue, green.
cv::Mat Mosaic(const cv::Mat &bgra) {
    cv::Mat mosaic(bgra.size(), CV_8UC1);
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x) {
            const cv::Vec4b p = bgra.at<cv::Vec4b>(y, x);
            // Chooses the BGRA byte to keep. Pixels (0, 0) and (1, 0) take 1 and 2, green and red;
            // (0, 1) and (1, 1) take 0 and 1, blue and green.
            const int channel = y % 2 == 0 ? (x % 2 == 0 ? 1 : 2) : (x % 2 == 0 ? 0 : 1);
            mosaic.at<uint8_t>(y, x) = p[channel];
        }
    return mosaic;
}

// OpenCV's four Bayer codes are named from a different corner of the pattern and are
// easy to mix up. The code used is the one that rebuilds a known scene best from its
// mosaic in the library's layout; Checked() confirms it before timing.
constexpr int kBayerCode = cv::COLOR_BayerGB2BGRA;

// Rebuilds the mosaic with each of the four codes and returns the one with the smallest summed
// absolute difference from the scene. Alpha does not affect the ranking, because it adds the same
// error for each code.
int BestBayerCode() {
    const cv::Mat &scene = SceneBgra(640, 480);
    const cv::Mat mosaic = Mosaic(scene);
    // Leaves out a two-pixel border, where demosaicing lacks neighbours on one side and the error
    // says little about the layout.
    const cv::Rect inner(2, 2, scene.cols - 4, scene.rows - 4);
    int best = -1;
    double bestError = 0;
    for (const int code : {cv::COLOR_BayerBG2BGRA, cv::COLOR_BayerGB2BGRA, cv::COLOR_BayerRG2BGRA,
                           cv::COLOR_BayerGR2BGRA}) {
        cv::Mat rebuilt;
        cv::cvtColor(mosaic, rebuilt, code);
        const double error = cv::norm(rebuilt(inner), scene(inner), cv::NORM_L1);
        // The negative start value makes the first code the initial best. On a tie the earlier
        // code stays.
        if (best < 0 || error < bestError) {
            best = code;
            bestError = error;
        }
    }
    return best;
}

// The function-local static runs the comparison on the first call only and keeps the answer, so
// the cost arises only if the Bayer counterpart is actually run.
bool BayerCodeChecked() {
    static const bool matches = BestBayerCode() == kBayerCode;
    return matches;
}

const bool kRegistered = [] {
    Register({
        {"ConvertDibTo32", "24 bits per pixel", 4, false,
         [](benchmark::State &s, int w, int h) {
             const PackedRows rows = Rows24(w, h);
             cv::Mat out(h, w, CV_8UC4);
             Time(s, [&] {
                 // The palette argument is null because 24-bit pixels carry their colours
                 // directly.
                 return ConvertDibTo32(rows.bytes.data(), nullptr, w, h, 24, out.data) == 1;
             });
         },
         "cv::cvtColor(BGR2BGRA)", OpenCvToBgra(CV_8UC3, cv::COLOR_BGR2BGRA, Rows24)},
        {"Convert24To32", "", 4, false,
         [](benchmark::State &s, int w, int h) {
             const PackedRows rows = Rows24(w, h);
             cv::Mat out(h, w, CV_8UC4);
             Time(s, [&] { return Convert24To32(rows.bytes.data(), w, h, out.data) == 1; });
         },
         "cv::cvtColor(BGR2BGRA)", OpenCvToBgra(CV_8UC3, cv::COLOR_BGR2BGRA, Rows24)},
        {"Convert16To32", "", 4, false,
         [](benchmark::State &s, int w, int h) {
             const PackedRows rows = Rows16(w, h);
             cv::Mat out(h, w, CV_8UC4);
             Time(s, [&] { return Convert16To32(rows.bytes.data(), w, h, out.data) == 1; });
         },
         "cv::cvtColor(BGR5652BGRA), which also rescales the fields",
         OpenCvToBgra(CV_8UC2, cv::COLOR_BGR5652BGRA, Rows16)},
        {"Convert8To32", "gray palette", 4, false, Indexed(8, Convert8To32),
         "cv::cvtColor(GRAY2BGRA)", OpenCvToBgra(CV_8UC1, cv::COLOR_GRAY2BGRA, Rows8)},
        {"Convert4To32", "gray palette", 4, false, Indexed(4, Convert4To32), nullptr, nullptr},
        {"Convert2To32", "gray palette", 4, false, Indexed(2, Convert2To32), nullptr, nullptr},
        {"Convert1To32", "gray palette", 4, false, Indexed(1, Convert1To32), nullptr, nullptr},
        {"Convert32To24", "", 4, false,
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             std::vector<uint8_t> out(PaddedRowBytes(static_cast<size_t>(w) * 3) * h);
             Time(s, [&] { return Convert32To24(scene.data, w, h, out.data()) == 1; });
         },
         "cv::cvtColor(BGRA2BGR)",
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             std::vector<uint8_t> bytes(PaddedRowBytes(static_cast<size_t>(w) * 3) * h);
             // Wraps the padded buffer so that OpenCV writes the same row layout as the export.
             // cvtColor keeps this memory only while size and type match the result; with a
             // mismatch it would allocate its own and the padding would be lost.
             cv::Mat out(h, w, CV_8UC3, bytes.data(), PaddedRowBytes(static_cast<size_t>(w) * 3));
             Time(s, [&] {
                 cv::cvtColor(scene, out, cv::COLOR_BGRA2BGR);
                 return true;
             });
         }},
        {"ExtractChannel", "red", 4, false,
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             cv::Mat out(h, w, CV_8UC1);
             // The export counts red as channel 0, while in OpenCV's B, G, R, A order it is index
             // 2, hence the different numbers in the two bodies.
             Time(s, [&] { return ExtractChannel(scene.data, w, h, 0, out.data) == 1; });
         },
         "cv::extractChannel",
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             cv::Mat out(h, w, CV_8UC1);
             Time(s, [&] {
                 cv::extractChannel(scene, out, 2);
                 return true;
             });
         }},
        {"SaveBitmap32", "to the temporary folder", 4, false,
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             // Lives until the body returns, so each iteration rewrites the same file, which is
             // removed afterwards.
             const TempFile file("save");
             const auto path = file.Utf16();
             Time(s, [&] { return SaveBitmap32(path.c_str(), scene.data, w, h) == 1; });
         },
         "cv::imwrite (.bmp, 32 bits)",
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             const TempFile file("imwrite");
             Time(s, [&] { return cv::imwrite(file.path, scene); });
         }},
        {"LoadBitmap32", "from the temporary folder, buffer freed", 4, false,
         [](benchmark::State &s, int w, int h) {
             const TempFile file("load");
             const auto path = file.Utf16();
             // The file is written once, outside the timing. SkipWithError does not leave the body
             // by itself, so the return is needed; the file object is still cleaned up.
             if (!SaveBitmap32(path.c_str(), SceneBgra(w, h).data, w, h)) {
                 s.SkipWithError("the file could not be written");
                 return;
             }
             Time(s, [&] {
                 Image32 *pixels = nullptr;
                 int32_t width = 0, height = 0;
                 const Result ok = LoadBitmap32(path.c_str(), &pixels, &width, &height);
                 // Freed inside the timed call, since each load hands over a new buffer and the
                 // memory would otherwise grow with the iterations. Freeing a null pointer does
                 // nothing.
                 std::free(pixels);
                 return ok == 1;
             });
         },
         "cv::imread(IMREAD_UNCHANGED) of the same 32-bit file (OpenCV drops its alpha)",
         [](benchmark::State &s, int w, int h) {
             const TempFile file("imread");
             if (!cv::imwrite(file.path, SceneBgra(w, h))) {
                 s.SkipWithError("the file could not be written");
                 return;
             }
             // imread signals failure with an empty Mat, not an exception. The temporary is
             // released within the timed call, like the buffer in the export's body.
             Time(s, [&] { return !cv::imread(file.path, cv::IMREAD_UNCHANGED).empty(); });
         }},
        {"DemosaicBayer", "green-red / blue-green mosaic", 4, false,
         [](benchmark::State &s, int w, int h) {
             const cv::Mat mosaic = Mosaic(SceneBgra(w, h));
             cv::Mat out(h, w, CV_8UC4, cv::Scalar::all(255));
             Time(s, [&] { return DemosaicBayer(mosaic.data, w, h, out.data) == 1; });
         },
         "cv::cvtColor(BayerGB2BGRA), the code of the same layout",
         [](benchmark::State &s, int w, int h) {
             // The check runs before the timing and stops the row with an error rather than
             // compare two different layouts.
             if (!BayerCodeChecked()) {
                 s.SkipWithError(
                     "BayerGB2BGRA does not rebuild the scene best: the layout check failed");
                 return;
             }
             const cv::Mat mosaic = Mosaic(SceneBgra(w, h));
             cv::Mat out(h, w, CV_8UC4);
             Time(s, [&] {
                 cv::cvtColor(mosaic, out, kBayerCode);
                 return true;
             });
         }},
    });
    return true;
}();

}  // namespace
}  // namespace bench
