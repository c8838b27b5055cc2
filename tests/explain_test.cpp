// The explainer of argument checks against the exports' own result codes: over
// grids and tables of arguments, each explainer gives a reason exactly when its
// export returns 0 (for the few exports that can fail on their data as well, a
// reason at least means 0). Buffers are sized for the largest sizes of each grid,
// so every accepted call stays inside them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "explain.h"
#include "support/platform.h"
#include "velmora.h"

namespace {

using velmora::test::AsPath;
using velmora::test::NativePath;
using velmora::test::PathString;
using velmora::test::ProcessId;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Every demands agreement both ways: a result of 0 needs a reason and any other result needs none.
// ArgumentsOnly leaves a 0 without a reason unjudged.
enum class Covers { Every, ArgumentsOnly };

// Calls the explainer, then the export, with the same arguments; the reason is
// taken first, since a failing check leaves every buffer as it was.
template <class... Params>
void Agree(const char *name, Result (*exported)(Params...), const char *(*explain)(Params...),
           Covers covers, std::type_identity_t<Params>... arguments) {
    const char *why = explain(arguments...);
    // Null, the explainer's answer for accepted arguments, becomes the empty string. An explainer
    // that returned an empty string would therefore count as giving no reason.
    const std::string reason = why == nullptr ? "" : why;
    const Result result = exported(arguments...);
    // Under ArgumentsOnly an empty reason skips the check, whatever the export returned. A reason
    // given for a call that succeeds fails in both modes.
    if (covers == Covers::Every || !reason.empty()) {
        EXPECT_EQ(result == 0, !reason.empty())
            << name << " returned " << result << ", reason '" << reason << "'";
    }
}

// One name yields the printed label, the export and, by pasting, its Explain function. Both
// functions must have identical parameter lists, or Params cannot be deduced. The arguments take
// no part in deduction, so literals such as 100 or nullptr simply convert to the parameter types.
#define AGREE(name, ...) Agree(#name, name, Explain##name, Covers::Every, __VA_ARGS__)
#define AGREE_ON_ARGUMENTS(name, ...) \
  Agree(#name, name, Explain##name, Covers::ArgumentsOnly, __VA_ARGS__)

// Every argument of a type: null pointers, sizes 2, doubles 1.
template <class T>
T NullOr2() {
    // The choice is made at compile time because returning nullptr would not compile for an
    // integer T, nor returning 2 for a pointer T.
    if constexpr (std::is_pointer_v<T>)
        return nullptr;
    else if constexpr (std::is_floating_point_v<T>)
        return 1.0;
    else
        return 2;
}

// Builds the whole argument list from the parameter types, so it fits any signature without a
// table of calls. Unlike Agree it fixes the outcome: an export and an explainer that both accepted
// null would agree with each other, yet fail here.
template <class... Params>
void ExpectNullsRefused(const char *name, Result (*exported)(Params...),
                        const char *(*explain)(Params...)) {
    const char *why = explain(NullOr2<Params>()...);
    EXPECT_EQ(exported(NullOr2<Params>()...), 0) << name;
    EXPECT_NE(why, nullptr) << name;
}

TEST(Explainer, EveryExportOfTheRegistryRefusesNullBuffersWithAReason) {
// The included list expands this macro once for each of its entries, and only the name is used. A
// new entry is covered without an edit here, but it does not compile until a global Explain
// function with the same parameters exists.
#define VELMORA_EXPORT(ordinal, name, group, kinds) \
  ExpectNullsRefused(#name, ::name, ::Explain##name);
#include "frame/export_registry.inc"
#undef VELMORA_EXPORT
}

// The tests that loop over these sides size their buffers for 5 by 5, so a larger side here means
// larger buffers there.
const std::vector<int32_t> kSides = {-1, 0, 1, 2, 3, 5};

// The buffers are not refilled between calls, so an export may see pixels an earlier one changed.
// That is harmless because only result codes are compared, not pixels.
TEST(Explainer, ImageChecksAgree) {
    std::vector<uint8_t> image(5 * 5 * 4, 90), gray(5 * 5, 90);
    uint8_t *px = image.data();
    uint8_t *g = gray.data();
    int32_t histogram[256], means[3];
    for (int32_t w : kSides)
        for (int32_t h : kSides) {
            // Agree's message names the export and its result but not the arguments, so the trace
            // supplies the size that failed.
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            AGREE(BinarizeByBrightness, px, w, h, 100, 0u, 0xFFFFFFu);
            AGREE(BinarizeAuto, px, w, h, 0u, 0xFFFFFFu);
            AGREE(AddRandomNoise, px, w, h, 4);
            AGREE(AddRandomColorDots, px, w, h, 4);
            AGREE(ConvertToGray, px, w, h);
            AGREE(ApplyPseudoColor, px, w, h);
            AGREE(AdjustChannelOffsets, px, w, h, 1, 2, 3);
            AGREE(AdjustContrast, px, w, h, 20);
            AGREE(InvertColors, px, w, h);
            AGREE(KeepDominantChannel, px, w, h);
            AGREE(AutoWhiteBalance, px, w, h);
            AGREE(ConvertRgbToHsi, px, w, h);
            AGREE(ConvertHsiToRgb, px, w, h);
            AGREE(ConvertRgbToYuv, px, w, h);
            AGREE(ConvertYuvToRgb, px, w, h);
            AGREE(EqualizeHistogramRgb, px, w, h);
            AGREE(SharpenUnsharpMask, px, w, h);
            AGREE(EqualizeLuminance, px, w, h);
            AGREE(ThresholdGray, g, w, h, 100, 0, 255);
            AGREE(ThresholdGrayAuto, g, w, h, 0, 255);
            AGREE(MorphBinary, g, w, h, 90, 0, 0);
            AGREE(MorphChannels, px, w, h, 0xFFFFFFu, 0u, 1);
            AGREE(DetectEdgesCanny, g, w, h, 0, 0.7, 0.4);
            AGREE(GaussianBlurGray, g, w, h, 1.0);
            for (int32_t simple : {0, 1}) AGREE(ComputeChannelMeans, px, w, h, means, simple);
            // Channels -1 and 4 lie just outside the four bytes of a pixel, one on each side.
            for (int32_t channel : {-1, 0, 3, 4})
                AGREE(ComputeHistogram, px, w, h, histogram, channel);
        }
    // Pixel counts beyond what an export hands on are refused before any pixel is read.
    for (int32_t side : {46341, 65536, kMax}) {
        SCOPED_TRACE(side);
        // The squares are chosen for what a 32-bit product would make of them: 46341 squared is
        // 2147488281, just past 2^31 - 1, 65536 squared wraps to 0, and kMax squared wraps to 1,
        // which would pass for a one-pixel image. The buffers hold 25 pixels, so an accepted call
        // would run far outside them.
        AGREE(BinarizeAuto, px, side, side, 0u, 0xFFFFFFu);
        AGREE(ThresholdGrayAuto, g, side, side, 0, 255);
        AGREE(EqualizeHistogramRgb, px, side, side);
        AGREE(SharpenUnsharpMask, px, side, side);
        AGREE(EqualizeLuminance, px, side, side);
        AGREE(DetectEdgesCanny, g, side, side, 0, 0.7, 0.4);
        AGREE(ComputeHistogram, px, side, side, histogram, 0);
        AGREE(ComputeChannelMeans, px, side, side, means, 0);
    }
    // 23171 squared is 536895241 pixels, which fits in int32, but four times that is 2147580964
    // bytes, which does not. A side of 23170 would still fit, so this is the smallest square that
    // separates a byte limit from a pixel limit.
    AGREE(SharpenUnsharpMask, px, 23171, 23171);  // 4 bytes a pixel: beyond 2^31 - 1 bytes
    AGREE(GaussianBlurGray, g, kMax, kMax, 1.0);
}

TEST(Explainer, NumberChecksAgree) {
    std::vector<uint8_t> image(4 * 4 * 4, 120), gray(12 * 12, 60);
    // The rows cover sums that are negative, zero, infinite and NaN; infinity with minus infinity
    // sums to NaN although no weight is NaN. The tiny pair differs in its reciprocal: 1 / 1e-310
    // overflows to infinity, while 1 / 1e-300 stays finite.
    const double kWeights[][3] = {{0.3, 0.6, 0.1}, {2, 0, 0},    {-1, 0, 0},       {0, 0, 0},
                                  {kNaN, 1, 1},    {kInf, 1, 1}, {kInf, -kInf, 0}, {1e-310, 0, 0},
                                  {1e-300, 0, 0},  {-kInf, 0, 1}};
    for (const auto &w : kWeights)
        AGREE(ConvertToGrayWeighted, image.data(), 4, 4, w[0], w[1], w[2]);
    // NaN makes every ordered comparison false, so "power <= 0" lets it through where "!(power >
    // 0)" stops it. The explainer and the export have to treat it alike. Negative zero compares
    // equal to zero.
    for (double power : {-1.0, 0.0, -0.0, 0.5, 1.0, 2.0, kNaN, kInf})
        AGREE(ApplyGamma, image.data(), 4, 4, power);
    // The small values probe squaring: 1e-170 squared underflows to 0, while 1e-160 squared is
    // about 1e-320, still above zero as a subnormal. At the other end 1e300 squared overflows to
    // infinity.
    for (double sigma : {-1.0, -0.0, 0.0, kNaN, kInf, -kInf, 5e-324, 1e-170, 1e-160, 0.3, 1.0, 2.5,
                         1e5, 1e9, 1e300})
        AGREE(GaussianBlurGray, gray.data(), 12, 12, sigma);
    // The nine pairs include equal thresholds, high below low, and NaN on either side or both.
    for (double high : {0.2, 0.8, kNaN})
        for (double low : {0.2, 0.8, kNaN})
            AGREE(DetectEdgesCanny, gray.data(), 12, 12, 3, high, low);
}

TEST(Explainer, WindowAndKernelChecksAgree) {
    const std::vector<int32_t> windows = {-1, 0, 1, 2, 3, 4, 5, 7};
    std::vector<uint8_t> image(5 * 5 * 4, 7), gray(5 * 5, 7);
    // Holds 25 coefficients for the largest kernel tried, 5 by 5.
    std::vector<double> kernel(25, 1.0);
    for (int32_t w : kSides)
        for (int32_t h : kSides) {
            for (int32_t ww : windows)
                for (int32_t wh : windows) {
                    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " window " +
                                 std::to_string(ww) + "x" + std::to_string(wh));
                    AGREE(MedianFilter32, image.data(), w, h, ww, wh);
                    AGREE(MeanFilter32, image.data(), w, h, ww, wh);
                    AGREE(MedianFilterGray, gray.data(), w, h, ww, wh);
                }
            // Divisors close to zero, of both signs, check that both sides draw the line for "too
            // small" at the same place and not just at exactly 0.0.
            for (int32_t rows : {1, 2, 3, 4, 5})
                for (int32_t columns : {1, 2, 3, 5})
                    for (double divisor : {0.0, 1e-11, -1e-10, 1e-9, 25.0, kNaN}) {
                        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
                        AGREE(ConvolveKernel, image.data(), w, h, kernel.data(), rows, columns,
                              divisor);
                    }
        }
    // Just the kernel is null here and the rest is usable. The registry test nulls every pointer
    // at once, so it cannot show that this one is checked by itself.
    AGREE(ConvolveKernel, image.data(), 5, 5, static_cast<const double *>(nullptr), 3, 3, 1.0);
}

TEST(Explainer, RegionCopyChecksAgree) {
    std::vector<uint8_t> source(5 * 5 * 4, 1), destination(6 * 6 * 4);
    const std::vector<int32_t> values = {-1, 0, 1, 2, 4, 5};
    for (int32_t sw : kSides)
        for (int32_t sh : {-1, 0, 1, 3})
            for (int32_t left : values)
                for (int32_t top : values)
                    for (int32_t rw : values)
                        for (int32_t rh : {-1, 0, 1, 3, 4}) {
                            AGREE(CopyRegion32, source.data(), sw, sh, destination.data(), left,
                                  top, rw, rh);
                            AGREE(CopyRegion8, source.data(), sw, sh, destination.data(), left, top,
                                  rw, rh);
                        }
    AGREE(CopyRegion32, source.data(), 5, 5, nullptr, 0, 0, 1, 1);
    // The left edge plus the width is 2^32 - 2, which wraps to -2 in 32 bits and would look as if
    // it ended inside the 5-pixel source.
    AGREE(CopyRegion8, source.data(), 5, 5, destination.data(), kMax, 0, kMax, 1);
}

TEST(Explainer, ResamplingChecksAgree) {
    std::vector<uint8_t> source(9000 * 3 * 4, 50), destination(9000 * 3 * 4);
    uint8_t *s = source.data();
    uint8_t *d = destination.data();
    for (int32_t sw : {-1, 0, 1, 2, 3})
        for (int32_t sh : {-1, 0, 1, 3})
            for (int32_t dw : {-1, 0, 1, 2, 3})
                for (int32_t dh : {-1, 0, 1, 3}) AGREE(ResizeBilinear, s, sw, sh, d, dw, dh);
    AGREE(ResizeBilinear, s, 3, 3, d, kMax, kMax);
    const ResizeRect rect{0, 0, 1, 1};
    const std::vector<uint32_t> widths = {0, 1, 2, 3, 8192, 8193};
    for (uint32_t sw : widths)
        for (uint32_t sh : {1u, 2u, 3u})
            for (uint32_t dw : widths)
                for (uint32_t dh : {1u, 2u, 3u, 8193u}) {
                    SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " to " +
                                 std::to_string(dw) + "x" + std::to_string(dh));
                    // A destination height of 8193 relies on refusal at the large widths: 8192 by
                    // 8193 is 67117056 pixels, against the 27000 the buffer holds.
                    AGREE(ResizeBilinearRegion, s, sw, sh, d, dw, dh, nullptr);
                    AGREE(ResizeBilinearRegion, s, sw, sh, d, dw, dh, &rect);
                    // A frame may be larger than the sides it is scaled to: the buffer
                    // holds 8193 x 3 pixels.
                    if (dh > 3) continue;
                    AGREE(ResizeToFit, s, sw, sh, d, dw, dh);
                    // Swapping the sides puts 0, 8192 and 8193 into the heights, which the loops
                    // above otherwise keep to 1, 2 and 3 for this export. The pixel counts stay
                    // the same, so the buffers still suffice.
                    AGREE(ResizeToFit, s, sh, sw, d, dh, dw);
                }
    AGREE(ResizeToFit, nullptr, 3, 3, d, 3, 3);
    AGREE(ResizeBilinearRegion, s, 3, 3, nullptr, 3, 3, nullptr);
}

TEST(Explainer, RowConverterChecksAgree) {
    std::vector<uint8_t> rows(4 * 4 * 4, 3), destination(4 * 4 * 4);
    std::vector<uint32_t> palette(256, 0x11223344u);
    for (int32_t w : {-1, 0, 1, 4})
        for (int32_t h : {-1, 0, 1, 4}) {
            // The palette has an entry for each 8-bit index. The null one goes through every depth
            // as well, so both sides must agree on which depths need a palette.
            for (const uint32_t *p : {palette.data(), static_cast<uint32_t *>(nullptr)}) {
                for (int32_t bits : {0, 1, 2, 3, 4, 8, 16, 24, 32, 48})
                    AGREE(ConvertDibTo32, rows.data(), p, w, h, bits, destination.data());
                AGREE(Convert8To32, rows.data(), p, w, h, destination.data());
                AGREE(Convert4To32, rows.data(), p, w, h, destination.data());
                AGREE(Convert2To32, rows.data(), p, w, h, destination.data());
                AGREE(Convert1To32, rows.data(), p, w, h, destination.data());
            }
            AGREE(Convert24To32, rows.data(), w, h, destination.data());
            AGREE(Convert16To32, rows.data(), w, h, destination.data());
            AGREE(Convert32To24, rows.data(), w, h, destination.data());
            for (int32_t channel : {-1, 0, 3, 4})
                AGREE(ExtractChannel, rows.data(), w, h, channel, destination.data());
            AGREE(DemosaicBayer, rows.data(), w, h, destination.data());
            // Replaces width 4 with 3, an odd width greater than 1, since the mosaic needs even
            // sides. For the other widths it repeats the call above.
            AGREE(DemosaicBayer, rows.data(), w == 4 ? 3 : w, h, destination.data());
        }
    uint8_t pixel[4] = {10, 20, 30, 0};
    AGREE(ConvertRgbPixelToHsi, pixel, pixel);
    AGREE(ConvertHsiPixelToRgb, pixel, nullptr);
}

TEST(Explainer, AnalysisChecksAgree) {
    std::vector<uint8_t> gray(8 * 8, 0);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) gray[y * 8 + x] = 200;
    std::vector<int32_t> dx(64), dy(64), magnitude(64), xs(8), ys(8);
    for (int32_t w : {-1, 0, 1, 8})
        for (int32_t h : {-1, 0, 1, 8})
            AGREE(ComputeSobelGradients, gray.data(), w, h, dx.data(), dy.data(), magnitude.data());
    // The radial search's region, every bound inside, on and past the image's edges.
    const std::vector<int32_t> bounds = {-1, 0, 3, 7, 8};
    // xs and ys hold 8 entries, the largest count tried.
    for (int32_t count : {2, 3, 8})
        for (int32_t x0 : bounds)
            for (int32_t x1 : bounds)
                for (int32_t y0 : bounds)
                    for (int32_t y1 : bounds)
                        AGREE(FindRadialEdges, gray.data(), 8, 8, xs.data(), ys.data(), count, x0,
                              x1, y0, y1);

    // Hough: from valid arguments, one argument at a time through its values.
    std::vector<int32_t> edges(8 * 8, 0);
    for (int i = 0; i < 8; ++i) edges[i * 8 + 3] = 1;
    std::vector<HoughLine> lines(4);
    struct Hough {
        int32_t capacity = 4, width = 8, height = 8;
        double reserved = 0, tolerance = 2, angleStart = 0, angleEnd = 3.14159;
        int32_t angles = 0;
        double rhoMin = 0, rhoMax = 0;
        int32_t bins = 0;
    };
    // Starts with one case of pure defaults, the baseline call that the others depart from.
    std::vector<Hough> cases(1);
    // Field is deduced from both the member and the list, so the literals must have the member's
    // exact type: a double member needs -1.0, as -1 would not compile. Each value adds two cases,
    // the second with 16 bins and a rhoMax of 10.
    const auto vary = [&]<class Field>(Field Hough::*field, std::initializer_list<Field> values) {
        for (auto v : values) {
            Hough c;
            c.*field = v;
            cases.push_back(c);
            c.bins = 16;  // with a set rho range too
            c.rhoMax = 10;
            cases.push_back(c);
        }
    };
    vary(&Hough::capacity, {-1, 0, 1});
    vary(&Hough::width, {0, 1, 2});
    vary(&Hough::height, {0, 1, 2});
    vary(&Hough::reserved, {-1.0, kNaN});
    vary(&Hough::tolerance, {-1.0, 0.0});
    vary(&Hough::angleStart, {-0.5, 1.0});
    vary(&Hough::angleEnd, {-0.5, 0.0});
    vary(&Hough::angles, {-1, 3});
    // With rhoMax at 10, a minimum of 10 leaves an empty range and -10 a span of 20. With rhoMax
    // left at 0, a minimum of 10 lies above the maximum.
    vary(&Hough::rhoMin, {10.0, -10.0});
    vary(&Hough::bins, {-1, 1, 4});
    for (const Hough &c : cases) {
        // The count goes in by pointer as the capacity, and the plane is a copy, so every case
        // starts from the same state whatever an earlier call wrote.
        int32_t count = c.capacity;
        std::vector<int32_t> plane = edges;
        AGREE(DetectHoughLines, plane.data(), c.width, c.height, lines.data(), &count, c.reserved,
              c.tolerance, c.angleStart, c.angleEnd, c.angles, c.rhoMin, c.rhoMax, c.bins, 1);
    }

    // A contour follow fails on what it finds as well (a start without neighbours, a
    // full capacity), so here a reason means 0, and the valid calls succeed.
    std::vector<uint8_t> image(4 * 4 * 4, 255);
    std::vector<ContourPoint> points(64);
    const ContourPoint start{1, 1};
    for (int32_t w : {-1, 0, 4})
        for (int32_t direction : {-1, 0, 7, 8})
            for (const ContourPoint *from : {&start, static_cast<const ContourPoint *>(nullptr)}) {
                // Set again for each call because it is passed by pointer and may come back
                // changed.
                uint64_t count = points.size();
                AGREE_ON_ARGUMENTS(TraceContour, image.data(), w, 4, 255, 0, points.data(), &count,
                                   direction, from);
            }
    uint64_t count = points.size();
    // The grid above would also pass if the export always returned 0 and the explainer stayed
    // silent. These two checks pin a valid call, with a null start, to success and no reason.
    EXPECT_EQ(TraceContour(image.data(), 4, 4, 255, 0, points.data(), &count, 0, nullptr), 1);
    EXPECT_EQ(ExplainTraceContour(image.data(), 4, 4, 255, 0, points.data(), &count, 0, nullptr),
              nullptr);
}

TEST(Explainer, FileChecksAgree) {
    // The process id in the folder name keeps test processes running at the same time from sharing
    // or deleting each other's file.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velmora_explain_" + std::to_string(ProcessId()));
    std::filesystem::create_directories(folder);
    const PathString file = NativePath(folder / "a.bmp");
    std::vector<uint8_t> image(3 * 2 * 4, 9);
    for (int32_t w : {-1, 0, 1, 3})
        for (int32_t h : {-1, 0, 2}) AGREE(SaveBitmap32, file.c_str(), image.data(), w, h);
    AGREE(SaveBitmap32, file.c_str(), image.data(), 8192, 8192);  // 2^26 pixels: checked first
    // 0xD800 is a high surrogate with no low surrogate after it, so the name is not well-formed
    // UTF-16 and has no valid UTF-8 form.
    const char16_t loneSurrogate[] = {u'a', 0xD800, u'.', u'b', 0};
    AGREE(SaveBitmap32, AsPath(loneSurrogate), image.data(), 3, 2);
    AGREE(SaveBitmap32, nullptr, image.data(), 3, 2);

    // Loading also fails on files it cannot read, which no argument shows.
    Image32 *pixels = nullptr;
    int32_t width = 0, height = 0;
    AGREE_ON_ARGUMENTS(LoadBitmap32, AsPath(loneSurrogate), &pixels, &width, &height);
    AGREE_ON_ARGUMENTS(LoadBitmap32, file.c_str(), nullptr, &width, &height);
    AGREE_ON_ARGUMENTS(LoadBitmap32, file.c_str(), &pixels, &width, nullptr);
    // Needs the file left by the 3 by 2 save above, the last one in the grid to succeed, so here
    // the strict both-ways comparison can be used.
    AGREE(LoadBitmap32, file.c_str(), &pixels, &width, &height);
    // The loaded pixels belong to the caller. If loading failed and left the pointer null, free
    // does nothing.
    std::free(pixels);
    // Agree uses EXPECT, which does not end the test, so the folder is removed even after a
    // mismatch.
    std::filesystem::remove_all(folder);
}

}  // namespace
