// Edge, line and shape analysis: Sobel, Canny, Hough, radial edges, contours and
// binary morphology.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "scene.h"
#include "velmora.h"

namespace bench {
namespace {

// OpenCV's Canny thresholds on the L2 gradient, in the library's low / high proportion.
constexpr double kCannyHigh = 150.0, kCannyLow = 60.0;
// Used together with the two ratios below as the settings of DetectEdgesCanny; the row's text
// spells out all three values, so a change here needs the same change there.
constexpr int32_t kCannyFloor = 32;
// OpenCV's pair follows the low ratio: 60 / 150 = 0.4. Changing kCannyLowRatio alone would leave
// the two detectors with different hysteresis proportions.
constexpr double kCannyHighRatio = 0.7, kCannyLowRatio = 0.4;

// Both the length of the line buffer and the count handed to DetectHoughLines; the two must stay
// equal, or the call would be told of more room than there is.
constexpr int32_t kHoughCapacity = 32;
constexpr double kHoughRhoTolerance = 2.0;
// Sizes both coordinate arrays and is passed as their length.
constexpr int kRayCount = 360;

// Both Hough sides vote on the same edge pixels: OpenCV's Canny of the scene.
cv::Mat EdgeMask(int w, int h) {
    cv::Mat edges;
    // The arguments after the thresholds are a 3x3 Sobel aperture and the L2 gradient norm. The
    // result holds 255 on edges and 0 elsewhere, which EdgeFlags relies on when it scales.
    cv::Canny(SceneGray(w, h), edges, kCannyLow, kCannyHigh, 3, true);
    return edges;
}

// The edge mask as a plane of flags (1 on edges), the library's input.
cv::Mat EdgeFlags(int w, int h) {
    cv::Mat flags;
    // 255 * (1 / 255) rounds to 1 and 0 stays 0. CV_32S is needed because the mask is later read
    // through ptr<int32_t>().
    EdgeMask(w, h).convertTo(flags, CV_32S, 1.0 / 255.0);
    return flags;
}

// A line must gather votes from a fifth of the image height to count.
int HoughThreshold(int h) { return h / 5; }

// A blob with a wavy outline in the middle of the image: the region the contour
// tracers follow. 255 inside, 0 outside.
cv::Mat BlobMask(int w, int h) {
    cv::Mat mask(h, w, CV_8UC1);
    // The radius depends on the height alone. For 640x480 it is 144 around (320, 240), and the
    // wave moves the limit between 122.4 and 165.6, well inside the image.
    const double cx = w / 2.0, cy = h / 2.0, radius = 0.3 * h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // At the exact centre both arguments are 0 and atan2 gives 0; the distance there is 0
            // as well, so the centre counts as inside.
            const double angle = std::atan2(y - cy, x - cx);
            // Five full sine periods per turn give five lobes of plus or minus 15 %, so the
            // outline has concave stretches as well as convex ones.
            const double limit = radius * (1.0 + 0.15 * std::sin(5.0 * angle));
            mask.at<uint8_t>(y, x) = std::hypot(x - cx, y - cy) <= limit ? 255 : 0;
        }
    return mask;
}

// The scene with the blob marked as alpha 1 (key), alpha 0 elsewhere.
cv::Mat BlobImage(int w, int h) {
    // SceneBgra returns a reference, and copying a cv::Mat shares its pixels. Without clone() the
    // alpha written below would end up in the scene used by other benchmarks.
    cv::Mat image = SceneBgra(w, h).clone();
    const cv::Mat mask = BlobMask(w, h);
    // Only byte 3 of each pixel changes; B, G and R keep the scene's values. The mask's 255
    // becomes 1, the key value that the TraceContour row passes.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.at<cv::Vec4b>(y, x)[3] = mask.at<uint8_t>(y, x) ? 1 : 0;
    return image;
}

cv::Mat BinaryGray(int w, int h) {
    cv::Mat binary;
    // Strictly above the threshold counts: 127 becomes 0 and 128 becomes 255.
    cv::threshold(SceneGray(w, h), binary, 127, 255, cv::THRESH_BINARY);
    return binary;
}

// Each byte of B, G, R (and A) 0 or 255.
cv::Mat BinaryBgra(int w, int h) {
    cv::Mat binary;
    // On a 4-channel image the threshold applies to each channel separately, so one pixel can mix
    // 0 and 255, and alpha is thresholded too.
    cv::threshold(SceneBgra(w, h), binary, 127, 255, cv::THRESH_BINARY);
    return binary;
}

// The lambda runs while the namespace's variables are initialized, so the rows are registered
// without main naming this group. The variable exists only to trigger that call.
const bool kRegistered = [] {
    // A row holds the name, the setting text, bytes per pixel, whether the input is restored
    // between calls, the library body, the counterpart's text and its body. The flag is true
    // exactly where the bodies use TimeRestored; the two must change together.
    Register({
        {"ComputeSobelGradients", "dx, dy and magnitude planes", 12, false,
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &gray = SceneGray(w, h);
             // One element per pixel in each plane, allocated before timing so that the
             // allocations are not measured.
             std::vector<int32_t> dx(gray.total()), dy(gray.total()), magnitude(gray.total());
             Time(s, [&] {
                 return ComputeSobelGradients(gray.data, w, h, dx.data(), dy.data(),
                                              magnitude.data()) == 1;
             });
         },
         "cv::Sobel dx and dy (float) + cv::magnitude",
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &gray = SceneGray(w, h);
             cv::Mat dx, dy, magnitude;
             Time(s, [&] {
                 // Float output keeps negative gradients, which an 8-bit destination would clip to
                 // 0, and cv::magnitude accepts only floating-point input.
                 cv::Sobel(gray, dx, CV_32F, 1, 0, 3);
                 cv::Sobel(gray, dy, CV_32F, 0, 1, 3);
                 cv::magnitude(dx, dy, magnitude);
                 return true;
             });
         }},
        {"DetectEdgesCanny", "floor 32, high ratio 0.7, low ratio 0.4", 1, true,
         [](benchmark::State &s, int w, int h) {
             // The detector overwrites its input, so each call has to start from a fresh copy of
             // the gray scene rather than from the previous edge image.
             TimeRestored(s, SceneGray(w, h), [](cv::Mat &work) {
                 return DetectEdgesCanny(work.data, work.cols, work.rows, kCannyFloor,
                                         kCannyHighRatio, kCannyLowRatio) == 1;
             });
         },
         "cv::Canny, thresholds 60 / 150 on the L2 gradient",
         [](benchmark::State &s, int w, int h) {
             cv::Mat edges;
             // cv::Canny leaves its input alone; the restore is kept so that both sides carry the
             // same copy cost.
             TimeRestored(s, SceneGray(w, h), [&](cv::Mat &work) {
                 cv::Canny(work, edges, kCannyLow, kCannyHigh, 3, true);
                 return true;
             });
         }},
        {"DetectHoughLines", "default angles (0..pi/2) and rho bins, up to 32 lines", 4, true,
         [](benchmark::State &s, int w, int h) {
             std::vector<HoughLine> lines(kHoughCapacity);
             TimeRestored(s, EdgeFlags(w, h), [&](cv::Mat &work) {
                 // Set again for every call, because the function receives its address and may
                 // leave another value in it.
                 int32_t count = kHoughCapacity;
                 return DetectHoughLines(work.ptr<int32_t>(), work.cols, work.rows, lines.data(),
                                         &count, 0.0, kHoughRhoTolerance, 0.0, 0.0, 0, 0.0, 0.0, 0,
                                         HoughThreshold(h)) == 1;
             });
         },
         "cv::HoughLines, rho 1, theta pi/180 over 0..pi/2, the same vote threshold",
         [](benchmark::State &s, int w, int h) {
             const cv::Mat edges = EdgeMask(w, h);
             std::vector<cv::Vec2f> lines;
             // The restored plane is ignored on purpose: OpenCV reads the 8-bit mask made above,
             // and the flags are copied only to match the library side's restore cost.
             TimeRestored(s, EdgeFlags(w, h), [&](cv::Mat &) {
                 // Steps of one pixel and one degree; the two zeros select the classical transform
                 // instead of the multi-scale one. HoughThreshold keeps the vote limit equal on
                 // both sides, 96 for a height of 480.
                 cv::HoughLines(edges, lines, 1.0, CV_PI / 180.0, HoughThreshold(h), 0, 0, 0.0,
                                CV_PI / 2.0);
                 return true;
             });
         }},
        {"FindRadialEdges", "360 rays over the central half", 1, false,
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &gray = SceneGray(w, h);
             std::vector<int32_t> xs(kRayCount), ys(kRayCount);
             Time(s, [&] {
                 // The bounds cut a quarter off each side: for 640x480, x runs from 160 to 480 and
                 // y from 120 to 360.
                 return FindRadialEdges(gray.data, w, h, xs.data(), ys.data(), kRayCount, w / 4,
                                        3 * w / 4, h / 4, 3 * h / 4) == 1;
             });
         },
         nullptr, nullptr},
        {"TraceContour", "outline of one blob in alpha, automatic start", 4, false,
         [](benchmark::State &s, int w, int h) {
             const cv::Mat image = BlobImage(w, h);
             // Room for 8960 points at 640x480, against a circumference of about 905 for the
             // blob's mean circle. The cast makes the product a size_t.
             std::vector<ContourPoint> points(static_cast<size_t>(8) * (w + h));
             Time(s, [&] {
                 // Starts at the full capacity on each call, since the call gets a pointer to it
                 // and a leftover value could shrink the room offered next time.
                 uint64_t count = points.size();
                 return TraceContour(image.data, w, h, 1, 0, points.data(), &count, 0, nullptr) ==
                        1;
             });
         },
         "cv::findContours(RETR_EXTERNAL, CHAIN_APPROX_NONE) of the blob mask",
         [](benchmark::State &s, int w, int h) {
             const cv::Mat mask = BlobMask(w, h);
             std::vector<std::vector<cv::Point>> contours;
             Time(s, [&] {
                 // Only outer outlines are collected, with every boundary pixel kept instead of
                 // straight runs being reduced to their end points.
                 cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
                 return true;
             });
         }},
        {"MorphBinary", "erosion of a 0 / 255 image, key 255", 1, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, BinaryGray(w, h), [](cv::Mat &work) {
                 return MorphBinary(work.data, work.cols, work.rows, 255, 0, 0) == 1;
             });
         },
         "cv::erode 3x3",
         [](benchmark::State &s, int w, int h) {
             cv::Mat out;
             TimeRestored(s, BinaryGray(w, h), [&](cv::Mat &work) {
                 // An empty kernel makes OpenCV use a 3x3 rectangle, anchored at its centre.
                 cv::erode(work, out, cv::Mat());
                 return true;
             });
         }},
        {"MorphChannels", "erosion of 0 / 255 channels, keys 255", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, BinaryBgra(w, h), [](cv::Mat &work) {
                 // The key packs three bytes of 255, one for each colour channel.
                 return MorphChannels(work.data, work.cols, work.rows, 0xFFFFFFu, 0u, 0) == 1;
             });
         },
         "cv::erode 3x3, 4 channels",
         [](benchmark::State &s, int w, int h) {
             cv::Mat out;
             TimeRestored(s, BinaryBgra(w, h), [&](cv::Mat &work) {
                 cv::erode(work, out, cv::Mat());
                 return true;
             });
         }},
    });
    return true;
}();

}  // namespace
}  // namespace bench
