// Luminance equalisation through OpenCV's YCrCb conversions.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::Bgra;
using velmora::test::Image32Of;
using velmora::test::PatternImage;
using velmora::test::UniformImage32;

using velmora::test::Size;

// The size matrix, and small odd sizes.
const std::vector<Size> kSizes =
    velmora::test::SizeMatrixWith({{7, 1}, {1, 7}, {2, 2}, {5, 3}, {3, 5}, {17, 9}});

// ---- EqualizeLuminance ---------------------------------------------------------

// The luma equalisation written out step by step: histogram, probabilities,
// cumulative sums from level 0, then cumulative * 255 + 0.5 truncated. OpenCV serves
// only as the peer for the colour conversions.
std::vector<uint8_t> EqualizeReference(const std::vector<uint8_t> &image, int width, int height) {
    cv::Mat bgra = cv::Mat(height, width, CV_8UC4, const_cast<uint8_t *>(image.data())).clone();
    cv::Mat bgr, ycrcb;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
    const size_t count = static_cast<size_t>(width) * height;
    double histogram[256] = {}, probability[256], cumulative[256];
    for (size_t i = 0; i < count; ++i) histogram[ycrcb.data[i * 3]] += 1.0;
    for (int v = 0; v < 256; ++v) probability[v] = histogram[v] / (width * height);
    double sum = 0.0;
    for (int v = 0; v < 256; ++v) cumulative[v] = sum = sum + probability[v];
    for (size_t i = 0; i < count; ++i)
        ycrcb.data[i * 3] =
            static_cast<uint8_t>(static_cast<int>(cumulative[ycrcb.data[i * 3]] * 255.0 + 0.5));
    cv::cvtColor(ycrcb, bgr, cv::COLOR_YCrCb2BGR);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return std::vector<uint8_t>(bgra.data, bgra.data + count * 4);
}

TEST(EqualizeLuminance, GrayLevelsFollowTheCumulativeDistribution) {
    // A neutral gray keeps Cr = Cb = 128, so its luma is its level: 10, 10, 20, 30
    // have cumulative 0.5, 0.75, 1.0 and map to 128, 191 (191.75 truncated), 255.
    std::vector<uint8_t> image =
        Image32Of({{10, 10, 10, 0}, {20, 20, 20, 1}, {10, 10, 10, 254}, {30, 30, 30, 255}});
    ASSERT_EQ(EqualizeLuminance(image.data(), 2, 2), 1);
    EXPECT_EQ(image, Image32Of({{128, 128, 128, 255},
                                {191, 191, 191, 255},
                                {128, 128, 128, 255},
                                {255, 255, 255, 255}}));
}

TEST(EqualizeLuminance, UniformImageTakesFullLumaAndKeepsChroma) {
    const std::vector<Bgra> colours = {
        {0, 0, 0, 0}, {100, 100, 100, 7}, {0, 0, 255, 255}, {200, 30, 90, 128}, {12, 240, 60, 1}};
    for (const Bgra &colour : colours) {
        // Expected: the colour's own Cr and Cb with luma 255, back in BGR.
        cv::Mat bgr(1, 1, CV_8UC3, cv::Scalar(colour.b, colour.g, colour.r)), ycrcb;
        cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
        ycrcb.at<cv::Vec3b>(0, 0)[0] = 255;
        cv::cvtColor(ycrcb, bgr, cv::COLOR_YCrCb2BGR);
        const cv::Vec3b e = bgr.at<cv::Vec3b>(0, 0);
        const Bgra expected = {e[0], e[1], e[2], 255};
        for (const Size s : {Size{1, 1}, Size{4, 3}}) {
            std::vector<uint8_t> image = UniformImage32(colour, s.width, s.height);
            ASSERT_EQ(EqualizeLuminance(image.data(), s.width, s.height), 1);
            EXPECT_EQ(image, UniformImage32(expected, s.width, s.height))
                << int(colour.b) << "," << int(colour.g) << "," << int(colour.r);
        }
    }
    // Neutral grays have no chroma: they all become white.
    std::vector<uint8_t> gray = UniformImage32({77, 77, 77, 3}, 3, 2);
    ASSERT_EQ(EqualizeLuminance(gray.data(), 3, 2), 1);
    EXPECT_EQ(gray, UniformImage32({255, 255, 255, 255}, 3, 2));
}

TEST(EqualizeLuminance, MatchesTheStepByStepReference) {
    for (const Size s : kSizes) {
        for (uint32_t seed : {1u, 2u}) {
            std::vector<uint8_t> image = PatternImage(s.width, s.height, 4, seed);
            const std::vector<uint8_t> expected = EqualizeReference(image, s.width, s.height);
            ASSERT_EQ(EqualizeLuminance(image.data(), s.width, s.height), 1);
            EXPECT_EQ(image, expected) << s.width << "x" << s.height << " seed " << seed;
            for (size_t i = 3; i < image.size(); i += 4) ASSERT_EQ(image[i], 255) << i;
        }
    }
}

// ---- Arguments -------------------------------------------------------------------

TEST(EqualizeLuminance, FailedChecksWriteNothing) {
    std::vector<uint8_t> image = Image32Of({{1, 2, 3, 4}, {5, 6, 7, 8}});
    const std::vector<uint8_t> original = image;
    {
        const auto run = &EqualizeLuminance;
        EXPECT_EQ(run(nullptr, 1, 1), 0);
        for (auto [w, h] : velmora::test::EmptySizes())
            EXPECT_EQ(run(image.data(), w, h), 0) << w << "x" << h;
        // Byte counts of 2^31 and more, and pixel counts beyond int32, fail before the
        // (two-pixel) buffer is read or written.
        for (auto [w, h] : {std::pair{65536, 8192},
                            {8192, 65536},
                            {46341, 46341},
                            {INT32_MAX, INT32_MAX},
                            {INT32_MAX, 1}})
            EXPECT_EQ(run(image.data(), w, h), 0) << w << "x" << h;
        EXPECT_EQ(image, original);
    }
}

}  // namespace
