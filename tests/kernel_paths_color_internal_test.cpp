// Every fast kernel of the colour-space conversions against the plain one, at every kernel level
// (support/kernel_paths.h runs the cases).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "color/hsi_certified.h"
#include "color/hsi_inverse_certified.h"
#include "color/hsi_kernels.h"
#include "support/kernel_paths.h"
#include "velmora.h"

namespace velmora {
namespace {

using namespace test;

// ---- colour spaces ----

// Pixels as a BGRA image, one per entry.
std::vector<uint8_t> PixelsOf(const std::vector<std::array<uint8_t, 3>> &rgb) {
    std::vector<uint8_t> bytes;
    for (size_t n = 0; n < rgb.size(); ++n)
        for (uint8_t b : {rgb[n][2], rgb[n][1], rgb[n][0], static_cast<uint8_t>(n * 37)})
            bytes.push_back(b);
    return bytes;
}

// Colours whose luma 301 R + 586 G + 113 B or red difference 600 R - (that sum), in
// thousandths, is a whole number (the estimate must hand them to the double
// arithmetic) or one thousandth off one (it must get them right itself), in two runs so
// that most groups hold only one kind. Every gray is among the whole ones.
std::vector<uint8_t> LumaBoundaryColours() {
    std::vector<std::array<uint8_t, 3>> whole, near;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const int sum = 301 * r + 586 * g + 113 * b;
                const int luma = sum % 1000, difference = (600 * r - sum + 1000000) % 1000;
                const std::array<uint8_t, 3> colour = {uint8_t(r), uint8_t(g), uint8_t(b)};
                if (luma == 0 || difference == 0)
                    whole.push_back(colour);
                else if ((luma == 1 || luma == 999 || difference == 1 || difference == 999) &&
                         (r + g + b) % 3 == 0)
                    near.push_back(colour);
            }
    whole.insert(whole.end(), near.begin(), near.end());
    return PixelsOf(whole);
}

// Boundary colours at widths 1 to 9, so that each lands in every lane and tail.
std::vector<PathCase> LumaBoundaryCases(const std::string &name,
                                        Result (*call)(Image32 *, int32_t, int32_t),
                                        const std::vector<uint8_t> &colours) {
    const auto count = static_cast<int32_t>(colours.size() / 4);
    std::vector<PathCase> cases;
    for (int32_t width = 1; width <= 9; ++width) {
        std::vector<uint8_t> shifted(colours.begin() + (width - 1) * 4, colours.end());
        const int32_t height = (count - width + 1) / width;
        shifted.resize(static_cast<size_t>(width) * height * 4);
        cases.push_back(
            {name + " boundary colours " + std::to_string(width) + " wide",
             {Input(shifted)},
             [=](const std::vector<uint8_t *> &b) { return call(b[0], width, height); }});
    }
    return cases;
}

// (Y, U, V) colours for the inverse: those whose green value lies within 0.002 of a
// step 1 .. 255 (the estimate hands the closest to the double arithmetic and must get
// the others right), then every (Y, V) pair with U = Y for the red and blue clamps.
std::vector<uint8_t> InverseLumaBoundaryColours() {
    std::vector<std::array<uint8_t, 3>> yuv;
    for (int y = 0; y < 256; ++y)
        for (int u = 0; u < 256; ++u)
            for (int v = 0; v < 256; ++v) {
                const double green =
                    ((y - (v + y) * 0.6666667 * 0.301) - (u + y) * 0.113) * 1.70648464;
                if (green > 0.5 && green < 255.5 && std::fabs(green - std::round(green)) < 0.002)
                    yuv.push_back({uint8_t(y), uint8_t(u), uint8_t(v)});
            }
    for (int y = 0; y < 256; ++y)
        for (int v = 0; v < 256; ++v) yuv.push_back({uint8_t(y), uint8_t(y), uint8_t(v)});
    return PixelsOf(yuv);  // Y in the red slot, U in green, V in blue
}

TEST(KernelPaths, LumaConversions) {
    ExpectAllPathsAgree(InPlaceImageCases("ConvertRgbToYuv", ConvertRgbToYuv));
    ExpectAllPathsAgree(InPlaceImageCases("ConvertYuvToRgb", ConvertYuvToRgb));
    ExpectAllPathsAgree(
        LumaBoundaryCases("ConvertRgbToYuv", ConvertRgbToYuv, LumaBoundaryColours()));
    ExpectAllPathsAgree(
        LumaBoundaryCases("ConvertYuvToRgb", ConvertYuvToRgb, InverseLumaBoundaryColours()));
}

// Colours the certified RGB -> HSI must hand to the double arithmetic, or must not
// get wrong without it: every gray (the degenerate branches), the primaries and
// secondaries, and a sample of the hues near a truncation step and of the saturation
// ties, found with the kernels' own estimate.
std::vector<uint8_t> HsiBoundaryColours() {
    std::vector<std::array<uint8_t, 3>> rgb;
    for (int v = 0; v < 256; ++v) rgb.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});
    for (int r : {0, 1, 254, 255})
        for (int g : {0, 1, 254, 255})
            for (int b : {0, 1, 254, 255}) rgb.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
    size_t nearHue = 0, ties = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; b += 3) {
                const HsiEstimate e = EstimateHsi(r, g, b);
                const bool keep = (e.hueNearBoundary && nearHue++ % 2 == 0) ||
                                  (e.saturationTie && ties++ % 97 == 0);
                if (keep) rgb.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
            }
    return PixelsOf(rgb);
}

// Every width from 1 to 17 of the boundary colours, so that each lands in every lane
// and in the scalar tails.
std::vector<PathCase> HsiBoundaryCases() {
    const std::vector<uint8_t> colours = HsiBoundaryColours();
    const auto count = static_cast<int32_t>(colours.size() / 4);
    std::vector<PathCase> cases;
    for (int32_t shift = 0; shift < 17; ++shift) {
        std::vector<uint8_t> rotated(colours.begin() + shift * 4, colours.end());
        rotated.insert(rotated.end(), colours.begin(), colours.begin() + shift * 4);
        const int32_t width = shift + 1;
        const int32_t height = count / width;
        rotated.resize(static_cast<size_t>(width) * height * 4);
        cases.push_back({"ConvertRgbToHsi boundary colours " + std::to_string(width) + " wide",
                         {Input(rotated)},
                         [=](const std::vector<uint8_t *> &b) {
                             return ConvertRgbToHsi(b[0], width, height);
                         }});
    }
    return cases;
}

// The pixel export on each pixel of an image, into a separate output.
std::vector<PathCase> PixelExportCases(const std::string &name,
                                       Result (*call)(const uint8_t *, uint8_t *),
                                       std::vector<uint8_t> pixels) {
    const size_t bytes = pixels.size();
    return {{name + " per pixel",
             {Input(std::move(pixels)), Output(bytes)},
             [=](const std::vector<uint8_t *> &b) {
                 Result all = 1;
                 for (size_t i = 0; i < bytes; i += 4) all &= call(b[0] + i, b[1] + i);
                 return all;
             }}};
}

// Every HSI pixel, all 2^24 of them (alpha from the position), in sixteen images of
// 2^20 pixels, one per range of 16 hue bytes, 1021 wide so that rows end mid-vector:
// each grid of exact ties (grays, the steps whose cosine ratio is rational, I = 8 mod 16)
// and every near-tie of the certified HSI -> RGB estimate is among them.
std::vector<PathCase> AllHsiPixelCases() {
    constexpr int32_t kWidth = 1021;
    constexpr int32_t kPixels = 1 << 20;
    std::vector<PathCase> cases;
    for (int32_t hueBlock = 0; hueBlock < 16; ++hueBlock) {
        std::vector<uint8_t> bytes(static_cast<size_t>(kPixels) * 4);
        for (int32_t n = 0; n < kPixels; ++n) {
            uint8_t *p = &bytes[static_cast<size_t>(n) * 4];
            p[0] = static_cast<uint8_t>(n);                          // S
            p[1] = static_cast<uint8_t>(n >> 8);                     // I
            p[2] = static_cast<uint8_t>(hueBlock * 16 + (n >> 16));  // H
            p[3] = static_cast<uint8_t>(n * 7);
        }
        const int32_t height = kPixels / kWidth;
        bytes.resize(static_cast<size_t>(kWidth) * height * 4 + 4 * 17);  // a tail of 17
        cases.push_back({"ConvertHsiToRgb every pixel, hues from " + std::to_string(hueBlock * 16),
                         {Input(bytes)},
                         [=](const std::vector<uint8_t *> &b) {
                             // The image, then its 17 spare pixels as one short row.
                             const Result image = ConvertHsiToRgb(b[0], kWidth, height);
                             const size_t tail = static_cast<size_t>(kWidth) * height * 4;
                             return image + ConvertHsiToRgb(b[0] + tail, 17, 1);
                         }});
    }
    return cases;
}

// Undecided HSI pixels of the estimate (the kernel recomputes them in double and
// reuses the last result for a repeat) in runs of 1 to 9, every third run with its
// alpha changing inside the run, every fifth broken by a decided pixel.
std::vector<PathCase> RepeatedUndecidedHsiCases() {
    const SectorRatioTable ratios = SectorRatios(SectorCosines());
    std::vector<uint8_t> bytes;
    size_t found = 0, run = 0;
    for (int32_t h = 0; h < 256; ++h)
        for (int32_t s = 0; s < 256; ++s)
            for (int32_t i = 0; i < 256; i += 3) {
                const InverseEstimate e = EstimateInverse(s, i, ratios.scaledRatio[h % kHueSteps]);
                const bool undecided =
                    !InverseDecided(e.y) || !InverseDecided(e.z) || !InverseDecided(e.x);
                if (!undecided || found++ % 61 != 0) continue;
                for (size_t k = 0; k < 1 + run % 9; ++k) {
                    const auto alpha = static_cast<uint8_t>(run % 3 == 0 ? k : run);
                    for (int32_t v : {s, i, h, static_cast<int32_t>(alpha)})
                        bytes.push_back(static_cast<uint8_t>(v));
                    if (run % 5 == 0 && k == 1)
                        for (uint8_t v : {100, 50, 7, 0}) bytes.push_back(v);
                }
                ++run;
            }
    const auto count = static_cast<int32_t>(bytes.size() / 4);
    return {{"ConvertHsiToRgb repeated undecided pixels",
             {Input(bytes)},
             [=](const std::vector<uint8_t *> &b) { return ConvertHsiToRgb(b[0], count, 1); }}};
}

TEST(KernelPaths, HsiConversions) {
    ExpectAllPathsAgree(RepeatedUndecidedHsiCases());
    ExpectAllPathsAgree(AllHsiPixelCases());
    ExpectAllPathsAgree(InPlaceImageCases("ConvertRgbToHsi", ConvertRgbToHsi));
    ExpectAllPathsAgree(InPlaceImageCases("ConvertHsiToRgb", ConvertHsiToRgb));
    ExpectAllPathsAgree(HsiBoundaryCases());
    ExpectAllPathsAgree(
        PixelExportCases("ConvertRgbPixelToHsi", ConvertRgbPixelToHsi, HsiBoundaryColours()));
    ExpectAllPathsAgree(
        PixelExportCases("ConvertHsiPixelToRgb", ConvertHsiPixelToRgb, RandomBytes(4 * 4096, 11)));
    // Failed checks and the unchecked empty sizes.
    std::vector<PathCase> arguments;
    for (Size s : {Size{0, 3}, Size{3, 0}, Size{-2, 5}})
        for (auto call : {ConvertRgbToHsi, ConvertHsiToRgb})
            arguments.push_back(
                {"empty " + SizeName(s),
                 {Input(RandomBytes(64, 3))},
                 [=](const std::vector<uint8_t *> &b) { return call(b[0], s.width, s.height); }});
    ExpectAllPathsAgree(arguments);
}

// The hue estimate over its whole input domain, the pairs (2R - G - B, G - B), against
// a long-double reference: the measured bound the filter relies on.
TEST(KernelPaths, HueEstimateStaysWithinItsBound) {
    const long double pi = 3.141592653589793238462643383279502884L;
    float worst = 0.0f;
    for (int across = -255; across <= 255; ++across)
        for (int greenOverBlue = -255; greenOverBlue <= 255; ++greenOverBlue) {
            // A colour with R - B = across and G - B = greenOverBlue, if there is one.
            const int blue = std::max(0, -std::min(across, greenOverBlue));
            const int red = blue + across, green = blue + greenOverBlue;
            if (red > 255 || green > 255 || (across == 0 && greenOverBlue == 0)) continue;
            const long double theta =
                std::atan2(std::sqrt(3.0L) * std::abs(greenOverBlue),
                           static_cast<long double>(2 * across - greenOverBlue));
            long double hue = theta * 120.0L / pi;
            if (greenOverBlue < 0) hue = 240.0L - hue;
            const auto error = static_cast<float>(
                std::fabs(static_cast<long double>(HueEstimate(red, green, blue)) - (hue + 0.5L)));
            worst = std::max(worst, error);
        }
    EXPECT_LE(worst, kHueEstimateError);
    EXPECT_GT(kHueMargin, kHueEstimateError + 1e-11f);
}

// The HSI -> RGB estimate over its whole input domain, every hue step, S and I, against
// the double values each channel truncates: the bound the filter's margin relies on.
TEST(KernelPaths, InverseHsiEstimateStaysWithinItsBound) {
    const SectorCosineTable cosines = SectorCosines();
    const SectorRatioTable ratios = SectorRatios(cosines);
    ASSERT_TRUE(ratios.usable);
    double worst = 0.0;
    for (int32_t step = 0; step < kHueSteps; ++step)
        for (int32_t saturation = 0; saturation < 256; ++saturation)
            for (int32_t intensity = 0; intensity < 256; ++intensity) {
                const double s = saturation / 240.0, i = intensity / 240.0;
                const double x = (1.0 - s) * i;
                const double y =
                    ((s * cosines.ofAngle[step]) / cosines.ofComplement[step] + 1.0) * i;
                const double z = i * 3.0 - (y + x);
                const InverseEstimate e =
                    EstimateInverse(saturation, intensity, ratios.scaledRatio[step]);
                for (auto [value, estimate] : {std::pair{y, e.y}, {z, e.z}, {x, e.x}})
                    worst = std::max(worst, std::fabs((value * 255.0 + 0.5) - estimate));
            }
    EXPECT_LE(worst, kInverseErrorBound);
    EXPECT_GT(0.5 - static_cast<double>(0.5f - kInverseMargin), kInverseErrorBound);
}

}  // namespace
}  // namespace velmora
