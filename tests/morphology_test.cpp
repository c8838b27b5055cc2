// Binary erosion and dilation of gray images and of the colour channels of Image32.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/images.h"
#include "velmora.h"

namespace {

constexpr int32_t kErode = 0;
constexpr int32_t kDilate = 1;

std::vector<uint8_t> Filled(int32_t width, int32_t height, uint8_t value) {
    return std::vector<uint8_t>(static_cast<size_t>(width) * height, value);
}

uint8_t &At(std::vector<uint8_t> &image, int32_t width, int32_t x, int32_t y) {
    return image[static_cast<size_t>(y) * width + x];
}

TEST(MorphBinary, SinglePixelGrowsOrVanishes) {
    std::vector<uint8_t> image = Filled(5, 5, 0);
    At(image, 5, 2, 2) = 255;
    std::vector<uint8_t> grown = image;
    ASSERT_EQ(MorphBinary(grown.data(), 5, 5, 255, 0, kDilate), 1);
    std::vector<uint8_t> expected = Filled(5, 5, 0);
    for (int32_t y = 1; y <= 3; ++y)
        for (int32_t x = 1; x <= 3; ++x) At(expected, 5, x, y) = 255;
    EXPECT_EQ(grown, expected);  // one step only: the new pixels do not spread further

    ASSERT_EQ(MorphBinary(image.data(), 5, 5, 255 + 256, 0, kErode), 1);  // low byte of key
    EXPECT_EQ(image, Filled(5, 5, 0));
}

TEST(MorphBinary, ErosionReadsTheCopy) {
    // The frame is cleared first, but the interior still sees the frame's old 255s.
    std::vector<uint8_t> image = Filled(5, 5, 255);
    ASSERT_EQ(MorphBinary(image.data(), 5, 5, 255, 9, kErode), 1);
    std::vector<uint8_t> expected = Filled(5, 5, 9);
    for (int32_t y = 1; y <= 3; ++y)
        for (int32_t x = 1; x <= 3; ++x) At(expected, 5, x, y) = 255;
    EXPECT_EQ(image, expected);

    // A pixel that is neither key nor fill, among key neighbours only, stays; the
    // key pixels beside it touch a non-key value and take the fill.
    image = Filled(5, 5, 255);
    At(image, 5, 2, 2) = 7;
    ASSERT_EQ(MorphBinary(image.data(), 5, 5, 255, 9, kErode), 1);
    expected = Filled(5, 5, 9);
    At(expected, 5, 2, 2) = 7;
    EXPECT_EQ(image, expected);
}

TEST(MorphBinary, ImagesWithoutInterior) {
    struct Size {
        int32_t width, height;
    };
    for (const Size s : {Size{1, 1}, Size{2, 2}, Size{1, 6}, Size{6, 1}, Size{2, 7}, Size{7, 2}}) {
        std::vector<uint8_t> image = velmora::test::PatternImage(s.width, s.height, 1);
        const std::vector<uint8_t> original = image;
        ASSERT_EQ(MorphBinary(image.data(), s.width, s.height, original[0], 3, kDilate), 1);
        EXPECT_EQ(image, original) << s.width << "x" << s.height;
        ASSERT_EQ(MorphBinary(image.data(), s.width, s.height, original[0], 3, kErode), 1);
        EXPECT_EQ(image, Filled(s.width, s.height, 3)) << s.width << "x" << s.height;
    }
}

TEST(MorphBinary, InvalidArgumentsWriteNothing) {
    std::vector<uint8_t> image = Filled(3, 3, 255);
    for (auto [w, h] : {std::pair{0, 3}, {3, 0}, {-1, 3}, {3, -1}})
        EXPECT_EQ(MorphBinary(image.data(), w, h, 255, 0, kErode), 0);
    EXPECT_EQ(MorphBinary(nullptr, 3, 3, 255, 0, kErode), 0);
    EXPECT_EQ(image, Filled(3, 3, 255));
}

// On a 0/255 image with key 255 and fill 0 the interior equals a 3 x 3 square
// dilation (maximum) or erosion (minimum); dilation keeps the frame, erosion clears it.
TEST(MorphBinary, MatchesOpenCvSquareOnTheInterior) {
    const int32_t width = 37;
    const int32_t height = 23;
    std::vector<uint8_t> input = velmora::test::PatternImage(width, height, 1, 7);
    for (uint8_t &v : input) v = v % 3 == 0 ? 255 : 0;
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
    for (const int32_t mode : {kDilate, kErode}) {
        std::vector<uint8_t> image = input;
        ASSERT_EQ(MorphBinary(image.data(), width, height, 255, 0, mode), 1);
        const cv::Mat source(height, width, CV_8UC1, input.data());
        cv::Mat peer;
        if (mode == kDilate)
            cv::dilate(source, peer, kernel);
        else
            cv::erode(source, peer, kernel);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
                const uint8_t expected =
                    frame ? (mode == kDilate ? At(input, width, x, y) : 0) : peer.at<uint8_t>(y, x);
                ASSERT_EQ(At(image, width, x, y), expected) << mode << " at " << x << "," << y;
            }
    }
}

// Each colour channel behaves as MorphBinary on that channel with its own key and
// fill; alpha is never touched.
TEST(MorphChannels, EachChannelWithItsOwnKey) {
    const int32_t width = 11;
    const int32_t height = 9;
    std::vector<uint8_t> image = velmora::test::PatternImage(width, height, 4, 3);
    for (size_t i = 0; i < image.size(); ++i)
        if (i % 4 != 3) image[i] = image[i] % 2 == 0 ? 200 : static_cast<uint8_t>(i);
    const PackedColor keys = 0xEEC8C8C8;   // every channel 200; bits 24-31 ignored
    const PackedColor fills = 0x00332211;  // red 0x11, green 0x22, blue 0x33
    const size_t count = static_cast<size_t>(width) * height;
    for (const int32_t mode : {kErode, kDilate}) {
        std::vector<uint8_t> result = image;
        ASSERT_EQ(MorphChannels(result.data(), width, height, keys, fills, mode), 1);
        const struct {
            size_t byte;
            int32_t fill;
        } lanes[] = {{2, 0x11}, {1, 0x22}, {0, 0x33}};
        for (const auto &lane : lanes) {
            std::vector<uint8_t> plane(count);
            for (size_t i = 0; i < count; ++i) plane[i] = image[i * 4 + lane.byte];
            ASSERT_EQ(MorphBinary(plane.data(), width, height, 200, lane.fill, mode), 1);
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(result[i * 4 + lane.byte], plane[i]) << mode << " byte " << lane.byte;
        }
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(result[i * 4 + 3], image[i * 4 + 3]);
    }
}

TEST(MorphChannels, RedKeyGrowsWhileZeroKeysGrowZeros) {
    // Red 255 only at (2, 2); green 0 only at (4, 4); blue 0 nowhere but (0, 0).
    const int32_t size = 7;
    std::vector<uint8_t> image;
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            const uint8_t red = (x == 2 && y == 2) ? 255 : 10;
            const uint8_t green = (x == 4 && y == 4) ? 0 : 20;
            const uint8_t blue = (x == 0 && y == 0) ? 0 : 30;
            image.insert(image.end(), {blue, green, red, static_cast<uint8_t>(x + 16 * y)});
        }
    ASSERT_EQ(MorphChannels(image.data(), size, size, 0x0000FF, 0, kDilate), 1);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            const uint8_t *p = &image[(static_cast<size_t>(y) * size + x) * 4];
            const bool nearRed = x >= 1 && x <= 3 && y >= 1 && y <= 3;
            const bool nearGreen = x >= 3 && x <= 5 && y >= 3 && y <= 5;
            // The zero at (0, 0) sits in the frame but still reaches (1, 1).
            const bool nearBlue = (x == 0 && y == 0) || (x == 1 && y == 1);
            EXPECT_EQ(p[2], nearRed ? 255 : 10) << x << "," << y;
            EXPECT_EQ(p[1], nearGreen ? 0 : 20) << x << "," << y;
            EXPECT_EQ(p[0], nearBlue ? 0 : 30) << x << "," << y;
            EXPECT_EQ(p[3], x + 16 * y);
        }
}

TEST(MorphChannels, InvalidArgumentsWriteNothing) {
    std::vector<uint8_t> image = velmora::test::PatternImage(3, 3);
    const std::vector<uint8_t> original = image;
    for (auto [w, h] : {std::pair{0, 3}, {3, 0}, {-2, 3}, {3, -2}})
        EXPECT_EQ(MorphChannels(image.data(), w, h, 0, 0, kErode), 0);
    EXPECT_EQ(MorphChannels(nullptr, 3, 3, 0, 0, kErode), 0);
    EXPECT_EQ(image, original);
}

}  // namespace
