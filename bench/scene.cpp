// The benchmark scene and the registration of rows.
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace bench {
namespace {

const std::vector<cv::Size> &StandardSizes() {
    // Built on first use, so the list is ready even when Register is called from another file's
    // static initialiser. The rows and the memcpy baselines share it, which gives each row a
    // baseline of the same size.
    static const std::vector<cv::Size> sizes{{640, 480}, {1920, 1080}, {3840, 2160}};
    return sizes;
}

std::string SizeName(cv::Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Getter and setter in one: UseImageFile assigns through the reference. While the path is empty,
// SceneBgra generates its picture.
std::string &ImageFile() {
    static std::string path;
    return path;
}

// Deterministic noise, the same on every machine.
struct XorShift {
    // The state must not be 0, since the shifts and XORs map 0 to itself. Starting from 1, the
    // first result is 270369.
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

uint8_t ClampByte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Sky and ground gradients, a soft sun, textured ground: the smooth part.
void PaintBackground(cv::Mat &bgr) {
    const int w = bgr.cols, h = bgr.rows;
    // Positions are fractions of the size, so the composition is the same at each resolution. The
    // sun's radius depends on the width alone, which keeps it round.
    const double horizon = 0.58 * h, sunX = 0.78 * w, sunY = 0.2 * h, sunR = 0.07 * w;
    for (int y = 0; y < h; ++y) {
        auto *row = bgr.ptr<cv::Vec3b>(y);
        for (int x = 0; x < w; ++x) {
            const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
            double b, g, r;
            if (y < horizon) {
                const double t = y / horizon;
                b = 235 - 60 * t;
                g = 170 + 40 * t - 20 * u;
                r = 90 + 110 * t + 30 * u;
                // d is the distance from the sun's centre in radii. Inside the disc the glow is 1;
                // outside it fades exponentially, to about 0.08 at two radii.
                const double d = std::hypot(x - sunX, y - sunY) / sunR;
                const double glow = d < 1.0 ? 1.0 : std::exp(-2.5 * (d - 1.0));
                b += 20 * glow;
                g += 80 * glow;
                r += 120 * glow;
            } else {
                const double t = (y - horizon) / (h - horizon);
                // Two sine waves of amplitude 18 and 10 keep the grain within -28..28. The same
                // amount goes to all three channels, so the texture varies the brightness rather
                // than each colour separately.
                const double grain = 18 * std::sin(x * 0.21 + 6 * std::sin(y * 0.045)) +
                                     10 * std::sin(x * 0.05 * (1 + t) + y * 0.37);
                b = 40 + 30 * t + grain;
                g = 95 + 50 * v + 30 * u + grain;
                r = 70 + 60 * t + grain;
            }
            // The clamp is needed: at the sun's centre red reaches about 90 + 38 + 23 + 120 = 271.
            row[x] = cv::Vec3b(ClampByte(b), ClampByte(g), ClampByte(r));
        }
    }
}

// Buildings with window grids, a road, poles and trees: the hard edges.
void PaintShapes(cv::Mat &bgr) {
    const int w = bgr.cols, h = bgr.rows;
    auto px = [w](double f) { return static_cast<int>(f * w); };
    auto py = [h](double f) { return static_cast<int>(f * h); };
    const int horizon = py(0.58);
    struct Building {
        double left, right, top;
        cv::Scalar color;
    };
    const Building buildings[] = {{0.04, 0.16, 0.30, {90, 100, 120}},
                                  {0.14, 0.27, 0.18, {130, 125, 110}},
                                  {0.30, 0.38, 0.36, {70, 80, 150}},
                                  {0.41, 0.55, 0.25, {160, 150, 140}},
                                  {0.58, 0.66, 0.40, {60, 70, 60}}};
    // Painting order matters where buildings overlap: the second starts at 0.14 of the width,
    // before the first ends at 0.16, and covers that strip.
    for (const Building &b : buildings) {
        const cv::Point a(px(b.left), py(b.top)), z(px(b.right), horizon);
        cv::rectangle(bgr, a, z, b.color, cv::FILLED, cv::LINE_8);
        // Windows scale with the image but keep a minimum size: at width 640 the step is 5 and the
        // window 2 pixels, at 3840 they are 32 and 16.
        const int step = std::max(4, w / 120), size = std::max(2, step / 2);
        // The bounds keep windows inside the wall. One step right or down raises (x + y) / step by
        // exactly 1, so every third window of a row or column is lit. cv::rectangle includes both
        // corners, hence the - 1.
        for (int y = a.y + step; y + size < z.y; y += step)
            for (int x = a.x + size; x + size < z.x; x += step)
                cv::rectangle(
                    bgr, cv::Point(x, y), cv::Point(x + size - 1, y + size - 1),
                    ((x + y) / step) % 3 ? cv::Scalar(40, 50, 55) : cv::Scalar(120, 220, 240),
                    cv::FILLED, cv::LINE_8);
    }
    const int thick = std::max(2, w / 320);
    // LINE_8 draws without antialiasing, which keeps the edges hard.
    cv::line(bgr, {px(0.45), horizon}, {px(0.05), h - 1}, {60, 60, 60}, thick, cv::LINE_8);
    cv::line(bgr, {px(0.55), horizon}, {px(0.95), h - 1}, {60, 60, 60}, thick, cv::LINE_8);
    cv::line(bgr, {px(0.5), horizon}, {px(0.5), h - 1}, {230, 230, 230}, thick / 2 + 1, cv::LINE_8);
    for (double f : {0.70, 0.80, 0.90})
        cv::line(bgr, {px(f), py(0.35)}, {px(f), horizon + py(0.05)}, {30, 30, 30}, thick,
                 cv::LINE_8);
    cv::line(bgr, {px(0.68), py(0.37)}, {px(0.92), py(0.39)}, {20, 20, 20}, 1, cv::LINE_8);
    for (int i = 0; i < 6; ++i) {
        const cv::Point centre(px(0.08 + 0.16 * i), horizon + py(0.12 + 0.05 * (i % 3)));
        cv::ellipse(bgr, centre, {px(0.035), py(0.07)}, 10.0 * i, 0, 360,
                    cv::Scalar(30, 110 + 15 * i, 40), cv::FILLED, cv::LINE_8);
    }
}

void AddNoise(cv::Mat &bgr) {
    // Each call starts from the same nonzero seed, so a given size gets identical noise each time.
    XorShift rng{0x9E3779B9u};
    for (int y = 0; y < bgr.rows; ++y) {
        uint8_t *p = bgr.ptr<uint8_t>(y);
        for (int i = 0; i < bgr.cols * 3; ++i) {
            // The remainder 0..12 becomes -6..6. The cast has to come before the subtraction,
            // which would wrap in unsigned arithmetic.
            const int n = static_cast<int>(rng.Next() % 13) - 6;
            p[i] = static_cast<uint8_t>(std::clamp(p[i] + n, 0, 255));
        }
    }
}

cv::Mat Generate(int width, int height) {
    cv::Mat bgr(height, width, CV_8UC3);
    // The order matters: the new matrix is uninitialised until the background fills it, the shapes
    // cover parts of that, and the noise goes last so that flat shapes get it too.
    PaintBackground(bgr);
    PaintShapes(bgr);
    AddNoise(bgr);
    return bgr;
}

cv::Mat FromFile(int width, int height) {
    const cv::Mat picture = cv::imread(ImageFile(), cv::IMREAD_COLOR);
    cv::Mat bgr;
    // The picture is stretched to the requested size without keeping its proportions. INTER_AREA
    // averages source pixels when shrinking, which avoids aliasing.
    cv::resize(picture, bgr, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    return bgr;
}

}  // namespace

bool UseImageFile(const std::string &path) {
    if (cv::imread(path, cv::IMREAD_COLOR).empty()) return false;
    // Stored only after a successful read, so a failure leaves the earlier source in place. Sizes
    // already in SceneBgra's cache are not rebuilt; the path has to be set before the first scene
    // is requested.
    ImageFile() = path;
    return true;
}

const cv::Mat &SceneBgra(int width, int height) {
    static std::map<std::pair<int, int>, cv::Mat> cache;
    // A std::map keeps references to its elements valid when others are inserted, so callers may
    // hold the returned scene while further sizes are added.
    cv::Mat &scene = cache[{width, height}];
    if (scene.empty()) {
        const cv::Mat bgr = ImageFile().empty() ? Generate(width, height) : FromFile(width, height);
        cv::cvtColor(bgr, scene, cv::COLOR_BGR2BGRA);
    }
    return scene;
}

const cv::Mat &SceneGray(int width, int height) {
    static std::map<std::pair<int, int>, cv::Mat> cache;
    cv::Mat &gray = cache[{width, height}];
    if (gray.empty()) cv::cvtColor(SceneBgra(width, height), gray, cv::COLOR_BGRA2GRAY);
    return gray;
}

// Builds "<export>/<side>/<W>x<H>" by appending (GCC 12 misreports operator+ chains here).
std::string RowName(const char *exportName, const char *side, cv::Size size) {
    std::string name(exportName);
    name.append("/").append(side).append("/").append(SizeName(size));
    return name;
}

void Register(const std::vector<Row> &rows) {
    for (const Row &row : rows) {
        for (const cv::Size size : StandardSizes()) {
            // row is captured by value because the benchmarks run after Register has returned and
            // the caller's list is gone.
            benchmark::RegisterBenchmark(RowName(row.exportName, "velmora", size).c_str(),
                                         [row, size](benchmark::State &state) {
                                             state.SetLabel(row.setting);
                                             row.velmora(state, size.width, size.height);
                                             // The counters are set after the body, outside its
                                             // timed loop.
                                             state.counters["copy_bpp"] = row.copyBytesPerPixel;
                                             state.counters["restored"] = row.restored ? 1 : 0;
                                         });
            // Without a counterpart the opencv Body is empty, and calling it would throw.
            if (row.counterpart == nullptr) continue;
            benchmark::RegisterBenchmark(RowName(row.exportName, "opencv", size).c_str(),
                                         [row, size](benchmark::State &state) {
                                             state.SetLabel(row.counterpart);
                                             row.opencv(state, size.width, size.height);
                                         });
        }
    }
}

constexpr size_t kCopyOffset = 64;

void RegisterCopyBaselines(const std::vector<int> &bytesPerPixel) {
    for (const int bpp : bytesPerPixel)
        for (const cv::Size size : StandardSizes()) {
            const std::string bytes = std::to_string(bpp) + "B";
            benchmark::RegisterBenchmark(
                RowName("memcpy", bytes.c_str(), size).c_str(),
                [bpp, size](benchmark::State &state) {
                    // The cast comes first so that the whole product is computed in size_t.
                    const size_t bytes = static_cast<size_t>(size.width) * size.height * bpp;
                    // The destination starts a cache line past a page boundary: with both
                    // blocks page aligned, the C library's copy of some sizes (307,200 bytes
                    // among them) ran ten times slower than its bandwidth, on this AMD.
                    std::vector<uint8_t> source(bytes, 0x5A), destination(bytes + kCopyOffset);
                    // Both vectors have been written in full by now, so first-touch page faults
                    // stay outside the timing.
                    for (auto _ : state) {
                        std::memcpy(destination.data() + kCopyOffset, source.data(), bytes);
                        // Makes the compiler treat the copied bytes as observed; otherwise it
                        // could remove the copy.
                        benchmark::ClobberMemory();
                    }
                    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
                });
        }
}

}  // namespace bench
