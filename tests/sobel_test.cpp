// Sobel gradient planes: signs, frame, rounding, and agreement with OpenCV.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::GuardedArray;

// Every valid derivative of 8-bit pixels lies within -1020..1020, so this value can't pass for a
// computed gradient, and being nonzero it also fails the zero-frame check.
constexpr int32_t kStale = 0x5A5A5A5A;

// The three output planes, pre-filled with a stale value between guard zones, so an
// unwritten entry or a write outside a plane shows.
struct Planes {
    int32_t width, height;
    GuardedArray<int32_t> dx, dy, magnitude;

    Planes(int32_t w, int32_t h)
        : width(w),
          height(h),
          dx(Count(w, h), kStale),
          dy(Count(w, h), kStale),
          magnitude(Count(w, h), kStale) {}
    // The cast comes first so that the product is formed in size_t, not int32_t. A negative size
    // would turn into a huge count, so tests build planes with positive sizes only.
    static size_t Count(int32_t w, int32_t h) { return static_cast<size_t>(w) * h; }
    // Planes are row-major without padding: in a 3 x 3 plane, (1, 1) is entry 1 * 3 + 1 = 4.
    // Coordinates aren't checked here.
    size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * width + x; }
    int32_t Dx(int32_t x, int32_t y) const { return dx[Index(x, y)]; }
    int32_t Dy(int32_t x, int32_t y) const { return dy[Index(x, y)]; }
    int32_t Mag(int32_t x, int32_t y) const { return magnitude[Index(x, y)]; }

    // Needs width * height bytes in pixels, one per pixel. The status is returned rather than
    // checked, so callers assert 1 before they read the planes.
    Result Run(const std::vector<uint8_t> &pixels) {
        return ComputeSobelGradients(pixels.data(), width, height, dx.data(), dy.data(),
                                     magnitude.data());
    }
    bool GuardsIntact() const {
        return dx.GuardsIntact() && dy.GuardsIntact() && magnitude.GuardsIntact();
    }
    // Looks only at the one-pixel border and ignores interior entries. An entry left at kStale
    // fails here just as a wrong gradient does.
    bool FrameIsZero() const {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
                if (frame && (Dx(x, y) != 0 || Dy(x, y) != 0 || Mag(x, y) != 0)) return false;
            }
        return true;
    }
};

TEST(ComputeSobelGradients, FailedChecksWriteNothing) {
    const std::vector<uint8_t> pixels(9, 100);
    Planes p(3, 3);
    // The planes are valid and shared by all calls below. Each call spoils a single argument, so a
    // result of 0 can be put down to that argument.
    int32_t *dx = p.dx.data(), *dy = p.dy.data(), *mag = p.magnitude.data();
    EXPECT_EQ(ComputeSobelGradients(pixels.data(), 3, 3, nullptr, dy, mag), 0);
    EXPECT_EQ(ComputeSobelGradients(pixels.data(), 3, 3, dx, nullptr, mag), 0);
    EXPECT_EQ(ComputeSobelGradients(pixels.data(), 3, 3, dx, dy, nullptr), 0);
    EXPECT_EQ(ComputeSobelGradients(nullptr, 3, 3, dx, dy, mag), 0);
    for (auto [w, h] : {std::pair{0, 3}, {3, 0}, {-1, 3}, {3, -1}})
        EXPECT_EQ(ComputeSobelGradients(pixels.data(), w, h, dx, dy, mag), 0);
    // Nothing refills the planes between the calls, so one check at the end covers a write by any
    // of them.
    EXPECT_TRUE(p.dx.Holds(kStale));
    EXPECT_TRUE(p.dy.Holds(kStale));
    EXPECT_TRUE(p.magnitude.Holds(kStale));
}

TEST(ComputeSobelGradients, ImagesWithoutInteriorGiveZeroPlanes) {
    // One side is at most 2 in each size, so no pixel has neighbours on all four sides.
    for (auto [w, h] : {std::pair{1, 1}, {2, 5}, {5, 2}, {1, 7}, {7, 1}, {2, 2}}) {
        Planes p(w, h);
        ASSERT_EQ(p.Run(velmora::test::PatternImage(w, h, 1)), 1) << w << "x" << h;
        EXPECT_TRUE(p.FrameIsZero()) << w << "x" << h;  // here every entry is frame
        EXPECT_TRUE(p.GuardsIntact()) << w << "x" << h;
    }
}

// Columns 0..k-1 at `left`, the rest at `right` (or rows, when horizontal).
std::vector<uint8_t> StepImage(int32_t w, int32_t h, int32_t k, bool horizontal, uint8_t first,
                               uint8_t second) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            pixels[static_cast<size_t>(y) * w + x] = ((horizontal ? y : x) < k) ? first : second;
    return pixels;
}

TEST(ComputeSobelGradients, StepEdgesInBothDirectionsAndPolarities) {
    struct Case {
        bool horizontal;
        uint8_t first, second;
        int32_t derivative;
    };
    const Case cases[] = {
        {false, 0, 255, 1020},
        {false, 255, 0, -1020},  // dark left / bright left
        {true, 0, 255, 1020},
        {true, 255, 0, -1020},  // dark above / bright above
    };
    // With k = 4 the edge falls between columns 3 and 4, or rows 3 and 4, which are interior lines
    // at both w = 9 and h = 7.
    const int32_t w = 9, h = 7, k = 4;
    for (const Case &c : cases) {
        Planes p(w, h);
        ASSERT_EQ(p.Run(StepImage(w, h, k, c.horizontal, c.first, c.second)), 1);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t across = c.horizontal ? y : x;
                const bool interior = x > 0 && y > 0 && x < w - 1 && y < h - 1;
                // Only windows that straddle the step respond. At across = 3 the window covers
                // 2..4 and the difference is (1 + 2 + 1) * 255 = 1020; across = 4 gives the same,
                // while across = 2 sees 1..3, all one value.
                const bool beside = interior && (across == k - 1 || across == k);
                const int32_t along = beside ? c.derivative : 0;
                EXPECT_EQ(c.horizontal ? p.Dy(x, y) : p.Dx(x, y), along) << x << "," << y;
                EXPECT_EQ(c.horizontal ? p.Dx(x, y) : p.Dy(x, y), 0) << x << "," << y;
                // The magnitude drops the sign, so both polarities expect 1020.
                EXPECT_EQ(p.Mag(x, y), beside ? 1020 : 0) << x << "," << y;
            }
        EXPECT_TRUE(p.GuardsIntact());
    }
}

TEST(ComputeSobelGradients, SingleBrightPixel) {
    // The 3 x 3 neighbourhood of (3, 2) spans columns 2..4 and rows 1..3, clear of the frame, so
    // the formula below holds for the whole plane without a frame case.
    const int32_t w = 7, h = 6, x0 = 3, y0 = 2;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h, 0);
    pixels[static_cast<size_t>(y0) * w + x0] = 255;
    Planes p(w, h);
    ASSERT_EQ(p.Run(pixels), 1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t ox = x - x0, oy = y - y0;
            const bool near = ox >= -1 && ox <= 1 && oy >= -1 && oy <= 1;
            // The bright pixel sits to the right of column x0-1 (dx > 0) and below
            // row y0-1 (dy > 0); the weight is 2 on the centre line, 1 on the diagonals.
            const int32_t dx = near ? -ox * (oy == 0 ? 510 : 255) : 0;
            const int32_t dy = near ? -oy * (ox == 0 ? 510 : 255) : 0;
            EXPECT_EQ(p.Dx(x, y), dx) << x << "," << y;
            EXPECT_EQ(p.Dy(x, y), dy) << x << "," << y;
        }
    EXPECT_EQ(p.Mag(x0 - 1, y0 - 1), 361);  // 255 * sqrt(2) = 360.62
    EXPECT_EQ(p.Mag(x0 + 1, y0 + 1), 361);
    EXPECT_EQ(p.Mag(x0 - 1, y0), 510);
    EXPECT_EQ(p.Mag(x0, y0 + 1), 510);
    // Both kernels have weight 0 at their centre, so the bright pixel doesn't affect its own
    // gradient.
    EXPECT_EQ(p.Mag(x0, y0), 0);
}

TEST(ComputeSobelGradients, MagnitudeIsRoundedHalfUp) {
    // dx + dy is even for every image, so the gradients here are chosen among the
    // reachable ones. On a flat 3 x 3 image, raising p(2,2) by c adds (c, c) and
    // raising p(2,0) by e adds (e, -e) at the centre.
    struct Case {
        int32_t dx, dy, magnitude;
    };
    const Case cases[] = {
        {6, 8, 10}, {1, 1, 1}, {2, 2, 3}, {4, 2, 4}, {-6, 8, 10}, {3, -5, 6}, {0, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> pixels(9, 100);
        // Solves c + e = dx and c - e = dy. For (3, -5), c = -1 and e = 4 give pixels 99 and 104,
        // and sqrt(34) = 5.83 rounds to 6. A new case needs dx + dy even, or the halving
        // truncates, and both pixels must stay within 0..255.
        pixels[2 * 3 + 2] = static_cast<uint8_t>(100 + (c.dx + c.dy) / 2);
        pixels[0 * 3 + 2] = static_cast<uint8_t>(100 + (c.dx - c.dy) / 2);
        Planes p(3, 3);
        ASSERT_EQ(p.Run(pixels), 1);
        EXPECT_EQ(p.Dx(1, 1), c.dx);
        EXPECT_EQ(p.Dy(1, 1), c.dy);
        EXPECT_EQ(p.Mag(1, 1), c.magnitude) << c.dx << "," << c.dy;
    }
}

TEST(ComputeSobelGradients, InteriorMatchesOpenCvAndFrameIsZero) {
    for (auto [w, h] : velmora::test::SizeMatrixWith({{3, 3}, {4, 11}, {17, 9}, {64, 33}})) {
        const std::vector<uint8_t> pixels = velmora::test::PatternImage(w, h, 1, 7);
        Planes p(w, h);
        ASSERT_EQ(p.Run(pixels), 1);
        // The matrix wraps the vector's memory without copying, so pixels must outlive it. The
        // const_cast only satisfies the constructor, as Sobel just reads its source.
        const cv::Mat src(h, w, CV_8UC1, const_cast<uint8_t *>(pixels.data()));
        cv::Mat gx, gy;
        // A signed 16-bit result keeps negative derivatives, which an 8-bit one would clamp to 0.
        cv::Sobel(src, gx, CV_16S, 1, 0, 3);
        cv::Sobel(src, gy, CV_16S, 0, 1, 3);
        // OpenCV extrapolates beyond the border and can give nonzero values there, so only the
        // interior is compared. Sizes below 3 skip these loops and rely on the frame check.
        for (int32_t y = 1; y < h - 1; ++y)
            for (int32_t x = 1; x < w - 1; ++x) {
                ASSERT_EQ(p.Dx(x, y), gx.at<int16_t>(y, x))
                    << w << "x" << h << " " << x << "," << y;
                ASSERT_EQ(p.Dy(x, y), gy.at<int16_t>(y, x))
                    << w << "x" << h << " " << x << "," << y;
            }
        EXPECT_TRUE(p.FrameIsZero()) << w << "x" << h;
        EXPECT_TRUE(p.GuardsIntact()) << w << "x" << h;
    }
}

}  // namespace
