// Point operations on 32-bit images: gray conversion, binarisation, tone maps,
// colour effects, noise and channel means.
#include <algorithm>
#include <cmath>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "scene.h"
#include "velmora.h"

namespace bench {
namespace {

// An in-place export on the restored scene.
Body Restored32(Result (*call)(Image32 *, int32_t, int32_t)) {
    // The function pointer is captured by value, so the returned Body keeps working after
    // Restored32 has returned. The exports report success as 1; with another result the step
    // returns false and TimeRestored marks the benchmark as failed.
    return [call](benchmark::State &s, int w, int h) {
        TimeRestored(s, SceneBgra(w, h),
                     [call](cv::Mat &work) { return call(work.data, work.cols, work.rows) == 1; });
    };
}

// OpenCV's way to a point map: fill a 256-entry table per channel (alpha kept), then
// cv::LUT. The table is filled inside the timed loop, as the library's call has to
// derive its mapping from the arguments too.
template <class Map>
Body OpenCvLut(Map map) {
    return [map](benchmark::State &s, int w, int h) {
        // A table with as many channels as the image gives each colour its own mapping in a single
        // cv::LUT pass. It is allocated once per run, outside the timed loop, so the loop pays for
        // filling it but not for the allocation.
        cv::Mat table(1, 256, CV_8UC4);
        TimeRestored(s, SceneBgra(w, h), [&](cv::Mat &work) {
            auto *entry = table.ptr<cv::Vec4b>();
            // map receives the value and the channel in memory order: 0 blue, 1 green, 2 red. With
            // the kOffsets mapping, entry 250 becomes 255, 240, 255, 250: blue reaches 255, green
            // drops by 10, red stops at 255 and alpha maps to itself.
            for (int v = 0; v < 256; ++v)
                entry[v] = cv::Vec4b(map(v, 0), map(v, 1), map(v, 2), static_cast<uint8_t>(v));
            cv::LUT(work, table, work);
            return true;
        });
    };
}

// The clamp comes before the cast because converting a double that does not fit uint8_t is
// undefined. -10 gives 0, 275 gives 255, and a fraction is cut off, not rounded.
uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// The index is the channel number that OpenCvLut hands to its map, so the order must stay that of
// the pixel bytes.
constexpr int kOffsets[3] = {5, -10, 20};  // blue, green, red
constexpr int kContrast = 40;
constexpr double kGamma = 2.2;

// Values up to level become 0, values from 255 - level become 255, and the range between is
// stretched over the byte. At level 40 the divisor is 175 / 255.0 = 0.686, so 41 gives 1, 127
// gives 126 and 214 gives 253. The 255.0 keeps the division in floating point; in integers 175 /
// 255 would be 0.
uint8_t Contrast(int v) {
    const int level = kContrast;
    if (v <= level) return 0;
    if (v >= 255 - level) return 255;
    return static_cast<uint8_t>((v - level) / ((255 - 2 * level) / 255.0));
}

// The library's four-segment ramp as a colour map, so OpenCV maps to the same colours.
cv::Mat PseudoColorMap() {
    // cv::applyColorMap takes a user map of 256 entries with one or three 8-bit channels.
    cv::Mat map(256, 1, CV_8UC3);
    for (int m = 0; m < 256; ++m) {
        // t runs 0, 4, .. 252 inside each segment of 64 values, so 254 - t falls from 254 to 2 and
        // t + 2 rises from 2 to 254; neither leaves the byte. For m = 70, t is 24 and the colour
        // is blue 230, green 26, red 0.
        const int t = 4 * (m % 64);
        cv::Vec3b bgr;
        if (m < 64)
            bgr = {255, static_cast<uint8_t>(254 - t), 0};
        else if (m < 128)
            bgr = {static_cast<uint8_t>(254 - t), static_cast<uint8_t>(t + 2), 0};
        else if (m < 192)
            bgr = {0, 255, static_cast<uint8_t>(t + 2)};
        else
            bgr = {0, static_cast<uint8_t>(254 - t), 255};
        map.at<cv::Vec3b>(m) = bgr;
    }
    return map;
}

void OpenCvBinarize(benchmark::State &s, int w, int h, int type) {
    // gray outlives the iterations: the first conversion allocates it and later ones reuse the
    // buffer, as its size and type already match.
    cv::Mat gray;
    TimeRestored(s, SceneBgra(w, h), [&](cv::Mat &work) {
        cv::cvtColor(work, gray, cv::COLOR_BGRA2GRAY);
        // cv::threshold compares with >, so 127 turns 128 and above into 255, the same cut as a
        // level of 128 that itself counts as bright. When type includes THRESH_OTSU, the 127 is
        // ignored and the level comes from the histogram.
        cv::threshold(gray, gray, 127, 255, type);
        return true;
    });
}

void OpenCvThreshold(benchmark::State &s, int w, int h, int type) {
    TimeRestored(s, SceneGray(w, h), [type](cv::Mat &work) {
        cv::threshold(work, work, 127, 255, type);
        return true;
    });
}

// The initialiser runs Register as a side effect of static initialisation, so the rows exist
// without a call from elsewhere. Register may therefore rely only on objects that are ready this
// early, which is why the size list in scene.cpp is a function-local static.
const bool kRegistered = [] {
    // The values follow the field order of Row. The flag after the bytes per pixel is only
    // reported, not enforced, so it must be true exactly when the bodies use TimeRestored and
    // false when they use Time.
    Register({
        {"ConvertToGrayWeighted", "weights 0.299, 0.587, 0.114", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 return ConvertToGrayWeighted(work.data, work.cols, work.rows, 0.299, 0.587,
                                              0.114) == 1;
             });
         },
         "cv::transform with a 1x4 weight matrix, one channel out",
         [](benchmark::State &s, int w, int h) {
             // The weights stand in BGRA order, the reverse of the library's arguments, and the 0
             // keeps alpha out of the sum. A pixel 10, 20, 30 gives 1.14 + 11.74 + 8.97 = 21.85,
             // rounded to 22.
             const cv::Matx14f weights(0.114f, 0.587f, 0.299f, 0.0f);
             cv::Mat gray;
             TimeRestored(s, SceneBgra(w, h), [&](cv::Mat &work) {
                 cv::transform(work, gray, weights);
                 return true;
             });
         }},
        {"ConvertToGray", "in place", 4, true, Restored32(ConvertToGray),
         "cv::cvtColor(BGRA2GRAY), one channel out",
         [](benchmark::State &s, int w, int h) {
             cv::Mat gray;
             TimeRestored(s, SceneBgra(w, h), [&](cv::Mat &work) {
                 cv::cvtColor(work, gray, cv::COLOR_BGRA2GRAY);
                 return true;
             });
         }},
        {"BinarizeByBrightness", "level 128, black / white", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 return BinarizeByBrightness(work.data, work.cols, work.rows, 128, 0x000000u,
                                             0xFFFFFFu) == 1;
             });
         },
         "cv::cvtColor(BGRA2GRAY) + cv::threshold(BINARY), one channel out",
         [](benchmark::State &s, int w, int h) { OpenCvBinarize(s, w, h, cv::THRESH_BINARY); }},
        {"BinarizeAuto", "black / white", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 return BinarizeAuto(work.data, work.cols, work.rows, 0x000000u, 0xFFFFFFu) == 1;
             });
         },
         "cv::cvtColor(BGRA2GRAY) + cv::threshold(BINARY | OTSU), one channel out",
         [](benchmark::State &s, int w, int h) {
             OpenCvBinarize(s, w, h, cv::THRESH_BINARY | cv::THRESH_OTSU);
         }},
        {"ThresholdGray", "level 128, 0 / 255", 1, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneGray(w, h), [](cv::Mat &work) {
                 return ThresholdGray(work.data, work.cols, work.rows, 128, 0, 255) == 1;
             });
         },
         "cv::threshold(BINARY) in place",
         [](benchmark::State &s, int w, int h) { OpenCvThreshold(s, w, h, cv::THRESH_BINARY); }},
        {"ThresholdGrayAuto", "0 / 255", 1, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneGray(w, h), [](cv::Mat &work) {
                 return ThresholdGrayAuto(work.data, work.cols, work.rows, 0, 255) == 1;
             });
         },
         "cv::threshold(BINARY | OTSU) in place",
         [](benchmark::State &s, int w, int h) {
             OpenCvThreshold(s, w, h, cv::THRESH_BINARY | cv::THRESH_OTSU);
         }},
        {"AdjustChannelOffsets", "offsets red 20, green -10, blue 5", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 // The export takes red first, while kOffsets starts with blue, hence the
                 // descending indices.
                 return AdjustChannelOffsets(work.data, work.cols, work.rows, kOffsets[2],
                                             kOffsets[1], kOffsets[0]) == 1;
             });
         },
         "cv::LUT (table filled per call)",
         OpenCvLut([](int v, int c) { return Byte(v + kOffsets[c]); })},
        {"AdjustContrast", "level 40", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 return AdjustContrast(work.data, work.cols, work.rows, kContrast) == 1;
             });
         },
         "cv::LUT (table filled per call)", OpenCvLut([](int v, int) { return Contrast(v); })},
        {"InvertColors", "in place", 4, true, Restored32(InvertColors),
         "cv::LUT (table filled per call)",
         OpenCvLut([](int v, int) { return static_cast<uint8_t>(255 - v); })},
        {"ApplyGamma", "power 2.2", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 return ApplyGamma(work.data, work.cols, work.rows, kGamma) == 1;
             });
         },
         "cv::LUT (table filled per call)", OpenCvLut([](int v, int) {
             // Dividing by the power of 255 scales the result to 0..1 before it is stretched to
             // the byte again. The cast truncates: 128 gives 55.98 and so 55.
             return static_cast<uint8_t>(std::pow(v, kGamma) / std::pow(255.0, kGamma) * 255.0);
         })},
        {"ApplyPseudoColor", "in place", 4, true, Restored32(ApplyPseudoColor),
         "cv::cvtColor(BGRA2BGR) + cv::applyColorMap (the same ramp), 3 channels out",
         [](benchmark::State &s, int w, int h) {
             const cv::Mat map = PseudoColorMap();
             cv::Mat bgr, out;
             TimeRestored(s, SceneBgra(w, h), [&](cv::Mat &work) {
                 // cv::applyColorMap accepts one or three channels, so alpha has to go first; it
                 // then reduces the colours to gray and looks that up in the map.
                 cv::cvtColor(work, bgr, cv::COLOR_BGRA2BGR);
                 cv::applyColorMap(bgr, out, map);
                 return true;
             });
         }},
        {"KeepDominantChannel", "in place", 4, true, Restored32(KeepDominantChannel), nullptr,
         nullptr},
        {"AddRandomNoise", "level 32", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 return AddRandomNoise(work.data, work.cols, work.rows, 32) == 1;
             });
         },
         "cv::randu into a 16-bit plane + saturating cv::add",
         [](benchmark::State &s, int w, int h) {
             cv::Mat noise(h, w, CV_16SC4);
             TimeRestored(s, SceneBgra(w, h), [&](cv::Mat &work) {
                 // The upper bound is exclusive, so the colours get -16..15, and alpha, drawn from
                 // 0 up to but excluding 1, gets 0 and stays unchanged. The plane is signed 16-bit
                 // because bytes could not hold the negative values.
                 cv::randu(noise, cv::Scalar(-16, -16, -16, 0), cv::Scalar(16, 16, 16, 1));
                 // The inputs differ in depth, so the output depth must be named. The sum
                 // saturates: 250 + 15 gives 255 and 5 - 16 gives 0.
                 cv::add(work, noise, work, cv::noArray(), CV_8U);
                 return true;
             });
         }},
        {"AddRandomColorDots", "level 16", 4, true,
         [](benchmark::State &s, int w, int h) {
             TimeRestored(s, SceneBgra(w, h), [](cv::Mat &work) {
                 return AddRandomColorDots(work.data, work.cols, work.rows, 16) == 1;
             });
         },
         nullptr, nullptr},
        {"ComputeChannelMeans", "automatic (two passes)", 4, false,
         [](benchmark::State &s, int w, int h) {
             // The call reads the cached scene directly, without a working copy, as the means
             // leave the pixels unchanged; that is why this row uses Time.
             const cv::Mat &scene = SceneBgra(w, h);
             int32_t means[3];
             Time(s, [&] { return ComputeChannelMeans(scene.data, w, h, means, 0) == 1; });
         },
         "cv::mean (all values)",
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             Time(s, [&] {
                 // Without this the result would be discarded and the compiler could drop the work
                 // being measured.
                 benchmark::DoNotOptimize(cv::mean(scene));
                 return true;
             });
         }},
        {"ComputeChannelMeans_simple", "simple (one pass, level 1)", 4, false,
         [](benchmark::State &s, int w, int h) {
             // The same export with its simple argument set to 1; the suffix in the row name keeps
             // the two sets of benchmarks apart.
             const cv::Mat &scene = SceneBgra(w, h);
             int32_t means[3];
             Time(s, [&] { return ComputeChannelMeans(scene.data, w, h, means, 1) == 1; });
         },
         "cv::mean (all values)",
         [](benchmark::State &s, int w, int h) {
             const cv::Mat &scene = SceneBgra(w, h);
             Time(s, [&] {
                 benchmark::DoNotOptimize(cv::mean(scene));
                 return true;
             });
         }},
        {"AutoWhiteBalance", "in place", 4, true, Restored32(AutoWhiteBalance), nullptr, nullptr},
    });
    return true;
}();

}  // namespace
}  // namespace bench
