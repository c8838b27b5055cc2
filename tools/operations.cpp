#include "operations.h"

#include <cstdio>
#include <string>
#include <type_traits>

#include "explain.h"
#include "library.h"

namespace velmora::tool {
namespace {

using P = ParamType;

// Takes doubles only, so format strings must use floating conversions such as %.0f; %d would be
// undefined. 32-bit integers pass through a double exactly. Unused arguments are ignored, and text
// beyond 127 characters is cut off.
std::string Format(const char *format, double a, double b = 0, double c = 0) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

// Shorthands for the working buffers of a run.
uint8_t *Px(Run &r) { return r.image.pixels.data(); }
// Read from the image at each use, so after NewImage these give the new size and no longer that of
// the input.
int32_t W(const Run &r) { return r.image.width; }
int32_t H(const Run &r) { return r.image.height; }
// One byte per pixel without row padding, so row y starts at GW * y.
uint8_t *Gx(Run &r) { return r.gray.bytes.data(); }
int32_t GW(const Run &r) { return r.gray.width; }
int32_t GH(const Run &r) { return r.gray.height; }

// Replaces the working image by a new one of the given size, filled with zeros.
uint8_t *NewImage(Run &r, int32_t width, int32_t height) {
    // The old pixels are lost and pointers from an earlier Px call may dangle, so a caller that
    // still needs the input copies it first. hasAlpha is left as it was.
    r.image.width = width;
    r.image.height = height;
    // The cast comes first so that the product is computed in size_t; 30000 x 30000 x 4 is 3.6
    // billion and does not fit in 32 bits.
    r.image.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    return r.image.pixels.data();
}

// Calls an export; when it returns 0, keeps the explainer's reason for the run's
// message.
template <class... Params>
Result Call(Run &r, Result (*exported)(Params...), const char *(*explain)(Params...),
            std::type_identity_t<Params>... arguments) {
    return CallExplained(&r.reason, exported, explain, arguments...);
}

// Expands the input BMP's rows with one palette converter into the working image;
// the bit depth was checked before the call.
Result ExpandPalette(Run &r, decltype(&::Convert8To32) convert,
                     decltype(&::ExplainConvert8To32) explain) {
    return Call(r, convert, explain, r.dib.rows.data(), r.dib.palette.data(), r.dib.width,
                r.dib.height, NewImage(r, r.dib.width, r.dib.height));
}

// The same for the converters without a palette.
Result ExpandDirect(Run &r, decltype(&::Convert24To32) convert,
                    decltype(&::ExplainConvert24To32) explain) {
    return Call(r, convert, explain, r.dib.rows.data(), r.dib.width, r.dib.height,
                NewImage(r, r.dib.width, r.dib.height));
}

// The depth is a template argument so that each instance has the plain signature Checked expects.
// An 8-bit file given to the 24-bit converter yields a message; a matching depth yields an empty
// string.
template <int kBits>
std::string NeedsBits(const Run &r) {
    if (r.dib.bitsPerPixel == kBits) return "";
    return "the input has " + std::to_string(r.dib.bitsPerPixel) +
           " bits per pixel; this converter takes " + std::to_string(kBits) +
           "-bit BMP files (ConvertDibTo32 takes any)";
}

// Applies a single-pixel conversion to every pixel of the image.
Result EachPixel(Run &r, decltype(&::ConvertRgbPixelToHsi) convert,
                 decltype(&::ExplainConvertRgbPixelToHsi) explain) {
    for (size_t i = 0; i < r.image.pixels.size(); i += 4)
        if (!Call(r, convert, explain, &r.image.pixels[i], &r.image.pixels[i])) return 0;
    return 1;
}

Result RegionCopy32(Run &r) {
    Image source = r.image;
    uint8_t *out = NewImage(r, r.Int("width"), r.Int("height"));
    return Call(r, Velmora().CopyRegion32, ExplainCopyRegion32, source.pixels.data(), source.width,
                source.height, out, r.Int("left"), r.Int("top"), r.Int("width"), r.Int("height"));
}

Result RegionCopy8(Run &r) {
    GrayPlane source = r.gray;
    r.gray.width = r.Int("width");
    r.gray.height = r.Int("height");
    r.gray.bytes.assign(static_cast<size_t>(r.gray.width) * r.gray.height, 0);
    return Call(r, Velmora().CopyRegion8, ExplainCopyRegion8, source.bytes.data(), source.width,
                source.height, Gx(r), r.Int("left"), r.Int("top"), r.Int("width"), r.Int("height"));
}

Result Convolve(Run &r) {
    const std::vector<double> &kernel = r.lists.at("kernel");
    return Call(r, Velmora().ConvolveKernel, ExplainConvolveKernel, Px(r), W(r), H(r),
                kernel.data(), r.Int("rows"), r.Int("columns"), r.Double("divisor"));
}

std::string KernelCount(const Run &r) {
    // The export receives a bare pointer and cannot know how many weights follow it. This count
    // keeps it from reading past the list: 3 rows x 5 columns with the 9 default weights is
    // refused. The minimum of 3 on both parameters keeps the casts from seeing negative values.
    const size_t want = static_cast<size_t>(r.Int("rows")) * static_cast<size_t>(r.Int("columns"));
    const size_t got = r.lists.at("kernel").size();
    if (got == want) return "";
    return "--kernel needs rows x columns = " + std::to_string(want) + " values, got " +
           std::to_string(got);
}

// Gives the output size from the parameters alone, so it can be judged before any pixel is
// touched.
void RegionSize(const Run &r, int64_t *w, int64_t *h) { *w = r.Int("width"), *h = r.Int("height"); }
// Must follow the same rule as Resize: a requested 1 counts as 2. A request of 1 x 40 therefore
// reports 2 x 40, the size of the buffer that is really made.
void ResizeSize(const Run &r, int64_t *w, int64_t *h) {
    *w = r.Int("width") == 1 ? 2 : r.Int("width"), *h = r.Int("height") == 1 ? 2 : r.Int("height");
}

Operation Shapes(Operation op) {
    op.findsShapes = true;
    return op;
}
Operation Sized(Operation op, void (*size)(const Run &, int64_t *, int64_t *)) {
    op.outputSize = size;
    return op;
}
Operation Checked(Operation op, std::string (*precheck)(const Run &)) {
    op.precheck = precheck;
    return op;
}
Operation LibraryReader(Operation op) {
    op.libraryReader = true;
    return op;
}
Operation FileBytes(Operation op) {
    op.fileBytes = true;
    return op;
}

Result Resize(Run &r) {
    Image source = r.image;
    // A size of 1 is raised to 2 by the export; the buffer holds the raised size.
    const int32_t w = r.Int("width") == 1 ? 2 : r.Int("width");
    const int32_t h = r.Int("height") == 1 ? 2 : r.Int("height");
    uint8_t *out = NewImage(r, w, h);
    return Call(r, Velmora().ResizeBilinear, ExplainResizeBilinear, source.pixels.data(),
                source.width, source.height, out, r.Int("width"), r.Int("height"));
}

Result ResizeRegion(Run &r) {
    Image source = r.image;
    const ResizeRect rect{r.Int("left"), r.Int("top"), r.Int("right"), r.Int("bottom")};
    const bool whole = rect.left < 0;
    uint8_t *out =
        NewImage(r, static_cast<int32_t>(r.UInt("width")), static_cast<int32_t>(r.UInt("height")));
    return Call(r, Velmora().ResizeBilinearRegion, ExplainResizeBilinearRegion,
                source.pixels.data(), static_cast<uint32_t>(source.width),
                static_cast<uint32_t>(source.height), out, r.UInt("width"), r.UInt("height"),
                whole ? nullptr : &rect);
}

Result Fit(Run &r) {
    Image source = r.image;
    uint8_t *out =
        NewImage(r, static_cast<int32_t>(r.UInt("width")), static_cast<int32_t>(r.UInt("height")));
    return Call(r, Velmora().ResizeToFit, ExplainResizeToFit, source.pixels.data(),
                static_cast<uint32_t>(source.width), static_cast<uint32_t>(source.height), out,
                r.UInt("width"), r.UInt("height"));
}

Result Histogram(Run &r) {
    int32_t bins[256];
    if (!Call(r, Velmora().ComputeHistogram, ExplainComputeHistogram, Px(r), W(r), H(r), bins,
              r.Int("channel")))
        return 0;
    for (int i = 0; i < 256; ++i) r.text += Format("%.0f %.0f\n", i, bins[i]);
    return 1;
}

Result ChannelMeans(Run &r) {
    int32_t means[3] = {};
    if (!Call(r, Velmora().ComputeChannelMeans, ExplainComputeChannelMeans, Px(r), W(r), H(r),
              means, r.Int("simple")))
        return 0;
    r.text = Format("red %.0f\ngreen %.0f\nblue %.0f\n", means[0], means[1], means[2]);
    return 1;
}

// Sobel planes are scaled into 0..255 for viewing: magnitude / 4, dx and dy as 128 + v / 8.
Result Sobel(Run &r) {
    const size_t n = r.gray.bytes.size();
    std::vector<int32_t> dx(n), dy(n), magnitude(n);
    if (!Call(r, Velmora().ComputeSobelGradients, ExplainComputeSobelGradients, Gx(r), GW(r), GH(r),
              dx.data(), dy.data(), magnitude.data()))
        return 0;
    const int plane = r.Int("plane");
    for (size_t i = 0; i < n; ++i) {
        const int32_t v = plane == 0 ? magnitude[i] / 4 : 128 + (plane == 1 ? dx[i] : dy[i]) / 8;
        r.gray.bytes[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return 1;
}

Result Hough(Run &r) {
    std::vector<int32_t> edges(r.gray.bytes.begin(), r.gray.bytes.end());
    for (int32_t &e : edges) e = e != 0;
    std::vector<HoughLine> lines(static_cast<size_t>(r.Int("capacity")));
    int32_t count = r.Int("capacity");
    if (!Call(r, Velmora().DetectHoughLines, ExplainDetectHoughLines, edges.data(), GW(r), GH(r),
              lines.data(), &count, r.Double("reserved"), r.Double("rho-tolerance"),
              r.Double("angle-start"), r.Double("angle-end"), r.Int("angle-count"),
              r.Double("rho-min"), r.Double("rho-max"), r.Int("rho-bins"), r.Int("threshold")))
        return 0;
    for (int32_t i = 0; i < count; ++i) {
        r.text += Format("theta %.6f rho %.3f votes %.0f\n", lines[i].theta, lines[i].rho,
                         lines[i].votes);
        r.overlay.lines.push_back({lines[i].theta, lines[i].rho});
    }
    return 1;
}

Result Radial(Run &r) {
    const auto count = static_cast<size_t>(r.Int("count") > 0 ? r.Int("count") : 0);
    std::vector<int32_t> xs(count), ys(count);
    if (!Call(r, Velmora().FindRadialEdges, ExplainFindRadialEdges, Gx(r), GW(r), GH(r), xs.data(),
              ys.data(), r.Int("count"), r.Int("x-start"), r.Int("x-end"), r.Int("y-first"),
              r.Int("y-last")))
        return 0;
    for (size_t i = 0; i < count; ++i) {
        r.text += Format("%.0f %.0f\n", xs[i], ys[i]);
        r.overlay.points.push_back({xs[i], ys[i]});
    }
    return 1;
}

Result Contour(Run &r) {
    if (r.Int("alpha-from-gray")) {
        GrayPlane gray;
        if (!GrayOf(r.image, &gray) ||
            !Call(r, Velmora().ThresholdGrayAuto, ExplainThresholdGrayAuto, gray.bytes.data(),
                  gray.width, gray.height, 0, 255))
            return 0;
        for (size_t i = 0; i < gray.bytes.size(); ++i) r.image.pixels[i * 4 + 3] = gray.bytes[i];
    }
    uint64_t count = static_cast<uint64_t>(r.Int("capacity"));
    std::vector<ContourPoint> points(count);
    const ContourPoint start{r.Int("start-x"), r.Int("start-y")};
    const bool automatic = start.x < 0 || start.y < 0;
    if (!Call(r, Velmora().TraceContour, ExplainTraceContour, Px(r), W(r), H(r), r.Int("key"),
              r.Int("outside"), points.data(), &count, r.Int("direction"),
              automatic ? nullptr : &start))
        return 0;
    for (uint64_t i = 0; i < count; ++i) {
        r.text += Format("%.0f %.0f\n", points[i].x, points[i].y);
        r.overlay.points.push_back({points[i].x, points[i].y});
    }
    return 1;
}

Result Pack24(Run &r) {
    r.rows24.assign((static_cast<size_t>(W(r)) * 3 + 3) / 4 * 4 * H(r), 0);
    return Call(r, Velmora().Convert32To24, ExplainConvert32To24, Px(r), W(r), H(r),
                r.rows24.data());
}

Result Demosaic(Run &r) {
    const GrayPlane mosaic = r.gray;
    r.image.hasAlpha = false;
    return Call(r, Velmora().DemosaicBayer, ExplainDemosaicBayer, mosaic.bytes.data(), mosaic.width,
                mosaic.height, NewImage(r, mosaic.width, mosaic.height));
}

Result Extract(Run &r) {
    return Call(r, Velmora().ExtractChannel, ExplainExtractChannel, Px(r), W(r), H(r),
                r.Int("channel"), Gx(r));
}

// Fields are name, type, default, description and lower limit, with an upper limit where one
// applies. Oddness and the comparison with the image size do not fit this scheme and are left to
// WindowProblem.
const std::vector<Param> kWindow = {
    {"window-width", P::Int, "3", "window width, odd, less than the image width", 1},
    {"window-height", P::Int, "3", "window height, odd, less than the image height", 1}};
// Defaults are text and may refer to the input's size: for a 100x60 image, w/2 and h/2 give a
// 50x30 region at the top left corner.
const std::vector<Param> kRegion = {{"left", P::Int, "0", "first column", 0},
                                    {"top", P::Int, "0", "first row", 0},
                                    {"width", P::Int, "w/2", "region width", 1},
                                    {"height", P::Int, "h/2", "region height", 1}};
// The upper limit is 2^32 - 1, so all 32 bits of a colour can be given. Red is the low byte:
// 0x0000FF is pure red.
const std::vector<Param> kTwoColors = {
    {"below", P::Color, "0x000000", "PackedColor (0xBBGGRR) below the level", 0, 4294967295.0},
    {"above", P::Color, "0xFFFFFF", "PackedColor (0xBBGGRR) at or above the level", 0,
     4294967295.0}};
// Gray planes hold bytes, so both values are limited to 0..255.
const std::vector<Param> kTwoBytes = {
    {"below", P::Int, "0", "value below the level", 0, 255},
    {"above", P::Int, "255", "value at or above the level", 0, 255}};

// The first list is taken by value and extended, so shared lists such as kTwoColors stay
// unchanged. The operation's own parameters come before the shared ones.
std::vector<Param> Join(std::vector<Param> a, const std::vector<Param> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Operation> BuildOperations() {
    return {
        {"BinarizeByBrightness", "two colours by the mean of R, G, B against a level", Work::Image,
         Join({{"level", P::Int, "128", "level compared with (B + G + R) / 3"}}, kTwoColors),
         [](Run &r) {
             return Call(r, Velmora().BinarizeByBrightness, ExplainBinarizeByBrightness, Px(r),
                         W(r), H(r), r.Int("level"), r.Color("below"), r.Color("above"));
         }},
        {"AddRandomNoise",
         "uniform random noise added to R, G, B",
         Work::Image,
         {{"level", P::Int, "32", "width of the noise interval"}},
         [](Run &r) {
             return Call(r, Velmora().AddRandomNoise, ExplainAddRandomNoise, Px(r), W(r), H(r),
                         r.Int("level"));
         }},
        {"AddRandomColorDots",
         "pixels replaced by random colours",
         Work::Image,
         {{"level", P::Int, "10", "sets the probability that a pixel is replaced"}},
         [](Run &r) {
             return Call(r, Velmora().AddRandomColorDots, ExplainAddRandomColorDots, Px(r), W(r),
                         H(r), r.Int("level"));
         }},
        {"ConvertToGrayWeighted",
         "gray from caller weights into R, G, B",
         Work::Image,
         {{"red", P::Double, "0.301", "weight of red"},
          {"green", P::Double, "0.586", "weight of green"},
          {"blue", P::Double, "0.113", "weight of blue"}},
         [](Run &r) {
             return Call(r, Velmora().ConvertToGrayWeighted, ExplainConvertToGrayWeighted, Px(r),
                         W(r), H(r), r.Double("red"), r.Double("green"), r.Double("blue"));
         }},
        {"ConvertToGray",
         "gray with the weights 0.301, 0.586, 0.113",
         Work::Image,
         {},
         [](Run &r) {
             return Call(r, Velmora().ConvertToGray, ExplainConvertToGray, Px(r), W(r), H(r));
         }},
        {"ApplyPseudoColor",
         "gray level onto a four-segment colour ramp",
         Work::Image,
         {},
         [](Run &r) {
             return Call(r, Velmora().ApplyPseudoColor, ExplainApplyPseudoColor, Px(r), W(r), H(r));
         }},
        {"AdjustChannelOffsets",
         "signed offsets added to R, G, B, clamped",
         Work::Image,
         {{"red", P::Int, "0", "offset of red"},
          {"green", P::Int, "0", "offset of green"},
          {"blue", P::Int, "0", "offset of blue"}},
         [](Run &r) {
             return Call(r, Velmora().AdjustChannelOffsets, ExplainAdjustChannelOffsets, Px(r),
                         W(r), H(r), r.Int("red"), r.Int("green"), r.Int("blue"));
         }},
        {"AdjustContrast",
         "contrast raised (> 0) or lowered (< 0)",
         Work::Image,
         {{"level", P::Int, "32", "contrast level", -127, 127}},
         [](Run &r) {
             return Call(r, Velmora().AdjustContrast, ExplainAdjustContrast, Px(r), W(r), H(r),
                         r.Int("level"));
         }},
        {"InvertColors",
         "negative of R, G, B",
         Work::Image,
         {},
         [](Run &r) {
             return Call(r, Velmora().InvertColors, ExplainInvertColors, Px(r), W(r), H(r));
         }},
        {"ApplyGamma",
         "power-law mapping of R, G, B",
         Work::Image,
         {{"power", P::Double, "0.5", "the exponent"}},
         [](Run &r) {
             return Call(r, Velmora().ApplyGamma, ExplainApplyGamma, Px(r), W(r), H(r),
                         r.Double("power"));
         }},
        {"KeepDominantChannel",
         "largest of R, G, B to 255, the others to 0",
         Work::Image,
         {},
         [](Run &r) {
             return Call(r, Velmora().KeepDominantChannel, ExplainKeepDominantChannel, Px(r), W(r),
                         H(r));
         }},
        {"AutoWhiteBalance",
         "white balance from the channel means",
         Work::Image,
         {},
         [](Run &r) {
             return Call(r, Velmora().AutoWhiteBalance, ExplainAutoWhiteBalance, Px(r), W(r), H(r));
         }},
        {"ConvertRgbToHsi",
         "RGB to HSI on 0..240 scales",
         Work::Image,
         {},
         [](Run &r) {
             return Call(r, Velmora().ConvertRgbToHsi, ExplainConvertRgbToHsi, Px(r), W(r), H(r));
         }},
        {"ConvertHsiToRgb",
         "HSI back to RGB",
         Work::Image,
         {},
         [](Run &r) {
             return Call(r, Velmora().ConvertHsiToRgb, ExplainConvertHsiToRgb, Px(r), W(r), H(r));
         }},
        {"ConvertRgbToYuv",
         "RGB to luma and colour differences",
         Work::Image,
         {},
         [](Run &r) {
             return Call(r, Velmora().ConvertRgbToYuv, ExplainConvertRgbToYuv, Px(r), W(r), H(r));
         }},
        {"ConvertYuvToRgb",
         "luma and colour differences back to RGB",
         Work::Image,
         {},
         [](Run &r) {
             return Call(r, Velmora().ConvertYuvToRgb, ExplainConvertYuvToRgb, Px(r), W(r), H(r));
         }},
        {"ComputeChannelMeans",
         "means of R, G, B (text)",
         Work::Image,
         {{"simple", P::Int, "0", "1: one pass over nonzero values; 0: automatic two passes"}},
         ChannelMeans,
         Output::Text},
        Sized({"CopyRegion32", "copy of a rectangle of the image", Work::Image, kRegion,
               RegionCopy32},
              RegionSize),
        Checked({"ConvolveKernel",
                 "correlation with a kernel, divided by a divisor",
                 Work::Image,
                 {{"kernel", P::DoubleList, "1,2,1,2,4,2,1,2,1",
                   "rows x columns weights, comma separated"},
                  {"rows", P::Int, "3", "kernel rows, odd, at least 3", 3},
                  {"columns", P::Int, "3", "kernel columns, odd, at least 3", 3},
                  {"divisor", P::Double, "16", "every weighted sum is divided by it"}},
                 Convolve},
                KernelCount),
        Sized({"ResizeBilinear",
               "integer bilinear resampling",
               Work::Image,
               {{"width", P::Int, "w/2", "destination width", 1},
                {"height", P::Int, "h/2", "destination height", 1}},
               Resize},
              ResizeSize),
        Sized(
            {"ResizeBilinearRegion",
             "floating bilinear resampling (sizes 2..8192)",
             Work::Image,
             {{"width", P::UInt, "w/2", "destination width", 2, 8192},
              {"height", P::UInt, "h/2", "destination height", 2, 8192},
              {"left", P::Int, "-1", "rectangle to update (inclusive); -1: the whole destination"},
              {"top", P::Int, "0", "rectangle top"},
              {"right", P::Int, "0", "rectangle right (inclusive)"},
              {"bottom", P::Int, "0", "rectangle bottom (inclusive)"}},
             ResizeRegion},
            RegionSize),
        Sized({"ResizeToFit",
               "aspect-preserving resampling into a frame with black bars",
               Work::Image,
               {{"width", P::UInt, "w/2", "frame width", 2, 8192},
                {"height", P::UInt, "h/2", "frame height", 2, 8192}},
               Fit},
              RegionSize),
        {"ComputeHistogram",
         "256-bin histogram (text)",
         Work::Image,
         {{"channel", P::Int, "0", "0 gray, 1 red, 2 green, 3 blue", 0, 3}},
         Histogram,
         Output::Text},
        {"DetectEdgesCanny",
         "Canny edges of the gray plane",
         Work::Gray,
         {{"high-floor", P::Int, "0", "smallest value of the high threshold"},
          {"high-ratio", P::Double, "0.7", "share of candidates at or below the high threshold"},
          {"low-ratio", P::Double, "0.4", "low threshold = high threshold x low ratio"}},
         [](Run &r) {
             return Call(r, Velmora().DetectEdgesCanny, ExplainDetectEdgesCanny, Gx(r), GW(r),
                         GH(r), r.Int("high-floor"), r.Double("high-ratio"), r.Double("low-ratio"));
         }},
        {"MedianFilter32", "median filter of B, G, R, A", Work::Image, kWindow,
         [](Run &r) {
             return Call(r, Velmora().MedianFilter32, ExplainMedianFilter32, Px(r), W(r), H(r),
                         r.Int("window-width"), r.Int("window-height"));
         }},
        {"MeanFilter32", "mean filter of B, G, R, A", Work::Image, kWindow,
         [](Run &r) {
             return Call(r, Velmora().MeanFilter32, ExplainMeanFilter32, Px(r), W(r), H(r),
                         r.Int("window-width"), r.Int("window-height"));
         }},
        {"GaussianBlurGray",
         "Gaussian blur of the gray plane",
         Work::Gray,
         {{"sigma", P::Double, "1.4", "standard deviation in pixels", 1e-9}},
         [](Run &r) {
             return Call(r, Velmora().GaussianBlurGray, ExplainGaussianBlurGray, Gx(r), GW(r),
                         GH(r), r.Double("sigma"));
         }},
        {"ComputeSobelGradients",
         "Sobel planes of the gray plane, scaled for viewing",
         Work::Gray,
         {{"plane", P::Int, "0", "0 magnitude / 4, 1 dx / 8 + 128, 2 dy / 8 + 128", 0, 2}},
         Sobel},
        Shapes({"DetectHoughLines",
                "Hough lines of the gray plane's nonzero pixels (text)",
                Work::Gray,
                {{"capacity", P::Int, "10", "most lines to extract", 1, 100000},
                 {"reserved", P::Double, "0", "unused, must not be negative", 0},
                 {"rho-tolerance", P::Double, "2", "sets the averaging window and wiped band", 0},
                 {"angle-start", P::Double, "0", "first angle, radians", 0},
                 {"angle-end", P::Double, "3.14159265358979", "last angle, radians", 0},
                 {"angle-count", P::Int, "0", "angle steps; 0: 90 steps over 0..pi/2", 0, 100000},
                 {"rho-min", P::Double, "0", "smallest rho"},
                 {"rho-max", P::Double, "0", "largest rho"},
                 {"rho-bins", P::Int, "0", "rho bins; below 1: one per pixel over +-diagonal", -1,
                  1000000},
                 {"threshold", P::Int, "10", "fewest votes of a line"}},
                Hough,
                Output::Text}),
        {"ConvertDibTo32",
         "the row converters on a BMP's raw rows, any depth",
         Work::Dib,
         {},
         [](Run &r) {
             return Call(r, Velmora().ConvertDibTo32, ExplainConvertDibTo32, r.dib.rows.data(),
                         r.dib.palette.data(), r.dib.width, r.dib.height, r.dib.bitsPerPixel,
                         NewImage(r, r.dib.width, r.dib.height));
         }},
        Checked(
            {"Convert24To32",
             "24-bit BMP rows to Image32",
             Work::Dib,
             {},
             [](Run &r) { return ExpandDirect(r, Velmora().Convert24To32, ExplainConvert24To32); }},
            NeedsBits<24>),
        Checked(
            {"Convert16To32",
             "16-bit BMP rows to Image32 (fields unscaled)",
             Work::Dib,
             {},
             [](Run &r) { return ExpandDirect(r, Velmora().Convert16To32, ExplainConvert16To32); }},
            NeedsBits<16>),
        Checked(
            {"Convert8To32",
             "8-bit palette BMP rows to Image32",
             Work::Dib,
             {},
             [](Run &r) { return ExpandPalette(r, Velmora().Convert8To32, ExplainConvert8To32); }},
            NeedsBits<8>),
        Checked(
            {"Convert4To32",
             "4-bit palette BMP rows to Image32",
             Work::Dib,
             {},
             [](Run &r) { return ExpandPalette(r, Velmora().Convert4To32, ExplainConvert4To32); }},
            NeedsBits<4>),
        Checked(
            {"Convert2To32",
             "2-bit palette BMP rows to Image32",
             Work::Dib,
             {},
             [](Run &r) { return ExpandPalette(r, Velmora().Convert2To32, ExplainConvert2To32); }},
            NeedsBits<2>),
        Checked(
            {"Convert1To32",
             "1-bit palette BMP rows to Image32",
             Work::Dib,
             {},
             [](Run &r) { return ExpandPalette(r, Velmora().Convert1To32, ExplainConvert1To32); }},
            NeedsBits<1>),
        {"Convert32To24",
         "Image32 to 24-bit rows (written as a 24-bit BMP)",
         Work::Image,
         {},
         Pack24,
         Output::Bmp24},
        {"BinarizeAuto", "gray, automatic level, two colours", Work::Image, kTwoColors,
         [](Run &r) {
             return Call(r, Velmora().BinarizeAuto, ExplainBinarizeAuto, Px(r), W(r), H(r),
                         r.Color("below"), r.Color("above"));
         }},
        {"ExtractChannel",
         "one channel into a gray plane",
         Work::Gray,
         {{"channel", P::Int, "0", "0 red, 1 green, 2 blue, 3 alpha", 0, 3}},
         Extract},
        {"MorphBinary",
         "erosion or dilation of the gray plane's key pixels",
         Work::Gray,
         {{"key", P::Int, "255", "foreground value", 0, 255},
          {"fill", P::Int, "0", "background value of erosion", 0, 255},
          {"mode", P::Int, "0", "0 erosion, 1 dilation", 0, 1}},
         [](Run &r) {
             return Call(r, Velmora().MorphBinary, ExplainMorphBinary, Gx(r), GW(r), GH(r),
                         r.Int("key"), r.Int("fill"), r.Int("mode"));
         }},
        {"MorphChannels",
         "erosion or dilation of R, G and B",
         Work::Image,
         {{"keys", P::Color, "0xFFFFFF", "PackedColor of the keys", 0, 4294967295.0},
          {"fills", P::Color, "0x000000", "PackedColor of the fills", 0, 4294967295.0},
          {"mode", P::Int, "0", "0 erosion, 1 dilation", 0, 1}},
         [](Run &r) {
             return Call(r, Velmora().MorphChannels, ExplainMorphChannels, Px(r), W(r), H(r),
                         r.Color("keys"), r.Color("fills"), r.Int("mode"));
         }},
        {"ThresholdGray", "two-level threshold of the gray plane", Work::Gray,
         Join({{"level", P::Int, "128", "level"}}, kTwoBytes),
         [](Run &r) {
             return Call(r, Velmora().ThresholdGray, ExplainThresholdGray, Gx(r), GW(r), GH(r),
                         r.Int("level"), r.Int("below"), r.Int("above"));
         }},
        {"ThresholdGrayAuto", "threshold of the gray plane at an automatic level", Work::Gray,
         kTwoBytes,
         [](Run &r) {
             return Call(r, Velmora().ThresholdGrayAuto, ExplainThresholdGrayAuto, Gx(r), GW(r),
                         GH(r), r.Int("below"), r.Int("above"));
         }},
        Shapes({"FindRadialEdges",
                "strongest gradient along rays from a blob's centroid (text)",
                Work::Gray,
                {{"count", P::Int, "32", "number of rays", 3, 100000},
                 {"x-start", P::Int, "0", "first column of the region", 0},
                 {"x-end", P::Int, "w-1", "column bound of the region", 0},
                 {"y-first", P::Int, "0", "first row of the region", 0},
                 {"y-last", P::Int, "h-1", "row bound of the region", 0}},
                Radial,
                Output::Text}),
        {"MedianFilterGray", "median filter of the gray plane", Work::Gray, kWindow,
         [](Run &r) {
             return Call(r, Velmora().MedianFilterGray, ExplainMedianFilterGray, Gx(r), GW(r),
                         GH(r), r.Int("window-width"), r.Int("window-height"));
         }},
        {"ConvertHsiPixelToRgb",
         "HSI to RGB, pixel by pixel",
         Work::Image,
         {},
         [](Run &r) {
             return EachPixel(r, Velmora().ConvertHsiPixelToRgb, ExplainConvertHsiPixelToRgb);
         }},
        {"ConvertRgbPixelToHsi",
         "RGB to HSI, pixel by pixel",
         Work::Image,
         {},
         [](Run &r) {
             return EachPixel(r, Velmora().ConvertRgbPixelToHsi, ExplainConvertRgbPixelToHsi);
         }},
        Shapes({"TraceContour",
                "border of the region whose alpha is key (text)",
                Work::Image,
                {{"key", P::Int, "255", "region label", 0, 255},
                 {"outside", P::Int, "0", "label of positions outside the image", 0, 255},
                 {"capacity", P::Int, "100000", "most points", 1, 10000000},
                 {"direction", P::Int, "0", "start direction 0..7 (with a start point)", 0, 7},
                 {"start-x", P::Int, "-1", "start column; -1: automatic start"},
                 {"start-y", P::Int, "-1", "start row; -1: automatic start"},
                 {"alpha-from-gray", P::Int, "1",
                  "1: label alpha 255/0 by an automatic gray threshold", 0, 1}},
                Contour,
                Output::Text}),
        FileBytes({"SaveBitmap32",
                   "writes the image as a 32-bit BMP (OUTPUT .bmp)",
                   Work::Image,
                   {},
                   [](Run &) -> Result { return 1; }}),
        Sized({"CopyRegion8", "copy of a rectangle of the gray plane", Work::Gray, kRegion,
               RegionCopy8},
              RegionSize),
        {"EqualizeHistogramRgb",
         "histogram equalisation of R, G, B",
         Work::Image,
         {},
         [](Run &r) {
             return Call(r, Velmora().EqualizeHistogramRgb, ExplainEqualizeHistogramRgb, Px(r),
                         W(r), H(r));
         }},
        LibraryReader(FileBytes({"LoadBitmap32",
                                 "reads a 32-bit BMP (INPUT) and writes it to OUTPUT",
                                 Work::Image,
                                 {},
                                 [](Run &) -> Result { return 1; }})),
        {"DemosaicBayer",
         "gray plane as a green-red / blue-green mosaic to colour",
         Work::Gray,
         {},
         Demosaic,
         Output::Image},
        {"SharpenUnsharpMask",
         "unsharp-mask sharpening",
         Work::Image,
         {},
         [](Run &r) {
             return Call(r, Velmora().SharpenUnsharpMask, ExplainSharpenUnsharpMask, Px(r), W(r),
                         H(r));
         }},
        {"EqualizeLuminance",
         "equalisation of the luma plane",
         Work::Image,
         {},
         [](Run &r) {
             return Call(r, Velmora().EqualizeLuminance, ExplainEqualizeLuminance, Px(r), W(r),
                         H(r));
         }},
    };
}

}  // namespace

const std::vector<Operation> &Operations() {
    // Built during the first call and then kept unchanged. The shared parameter lists above must
    // already be constructed by then, so this must not be called from another file's static
    // initialiser.
    static const std::vector<Operation> operations = BuildOperations();
    return operations;
}

const Operation *FindOperation(const std::string &name) {
    // A linear search with an exact, case-sensitive comparison. The returned pointer refers into
    // the static table and stays valid until the program ends; an unknown name gives null, which
    // callers have to test.
    for (const Operation &op : Operations())
        if (name == op.name) return &op;
    return nullptr;
}

}  // namespace velmora::tool
