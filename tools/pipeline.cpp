// velmora pipeline INPUT --out DIR, velmora demo [--out DIR]: the edge-and-line
// pipeline (load, gray, extract, blur, Canny, Hough, save), stage by stage.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "explain.h"
#include "image_io.h"
#include "library.h"
#include "overlay.h"

namespace velmora::tool {
namespace {

// The fixed tuning of the run: RunPipeline uses these defaults as they stand, and no command-line
// argument changes them.
struct PipelineSettings {
    double sigma = 1.4;
    int32_t highFloor = 40;
    double highRatio = 0.8;
    double lowRatio = 0.4;
    // Both the size of the result buffer and the count handed to DetectHoughLines come from this,
    // so the two cannot disagree.
    int32_t maxLines = 8;
    int32_t angleCount = 180;  // 0 .. pi in 1 degree steps: every orientation
    double rhoTolerance = 2.0;
    int32_t voteThreshold = 60;
};

// Runs one stage and prints its name, result and time; a failed stage also says the
// check its arguments fail, where the step sets it.
bool Stage(const char *name, const std::function<Result(std::string *why)> &step) {
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    const Result result = step(&why);
    // The clock is read before anything is printed, so the time covers the step alone.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Printf("%-24s %-6s %9.3f ms\n", name, result ? "ok" : "FAILED", ms);
    if (!result)
        Fprintf(stderr, "velmora: %s failed (returned 0)%s%s\n", name, why.empty() ? "" : ": ",
                why.c_str());
    return result != 0;
}

bool Save(const std::string &dir, const char *name, const Image &image) {
    std::string error;
    if (WriteImage(dir + "/" + name, image, &error)) return true;
    Fprintf(stderr, "velmora: %s\n", error.c_str());
    return false;
}

// Expands the plane to a full image as a timed stage of its own; the && keeps Save from writing an
// image whose expansion failed.
bool SaveGray(const std::string &dir, const char *name, const GrayPlane &gray) {
    Image expanded;
    return Stage("Convert8To32",
                 [&](std::string *) { return ImageOfGray(gray, &expanded) ? 1 : 0; }) &&
           Save(dir, name, expanded);
}

// Carries one gray plane through the stages, each changing it in place, so a result has to be
// saved before the next stage overwrites it. The input itself stays untouched for the final
// picture. A failed library stage ends the run with kExitLibraryFailed, a failed save with
// kExitUsage; files already written stay in the folder.
int RunPipeline(const Image &input, const std::string &dir) {
    const PipelineSettings s;
    const Exports &v = Velmora();
    // The input goes with the stages, so the folder never holds one from another run.
    if (!Save(dir, "input.bmp", input)) return kExitUsage;
    // ConvertToGray works in place, so it gets a copy; the lines are drawn over the original
    // colours later.
    Image gray = input;
    GrayPlane plane{input.width, input.height,
                    std::vector<uint8_t>(static_cast<size_t>(input.width) * input.height)};
    // A gray file's levels go on as they are; a colour file is converted.
    if (input.isGray) Printf("%-24s %-6s (the input is gray)\n", "ConvertToGray", "skip");
    // The || chain runs the stages in order and stops at the first failure, so no stage works on
    // data an earlier one failed to produce.
    if ((!input.isGray && !Stage("ConvertToGray",
                                 [&](std::string *why) {
                                     return CallExplained(why, v.ConvertToGray,
                                                          ExplainConvertToGray, gray.pixels.data(),
                                                          gray.width, gray.height);
                                 })) ||
        !Stage("ExtractChannel",
               [&](std::string *why) {
                   return CallExplained(why, v.ExtractChannel, ExplainExtractChannel,
                                        gray.pixels.data(), gray.width, gray.height, 0,
                                        plane.bytes.data());
               }) ||
        !Stage("GaussianBlurGray", [&](std::string *why) {
            return CallExplained(why, v.GaussianBlurGray, ExplainGaussianBlurGray,
                                 plane.bytes.data(), plane.width, plane.height, s.sigma);
        }))
        return kExitLibraryFailed;
    // This must come before DetectEdgesCanny, which is given the same buffer.
    if (!SaveGray(dir, "blurred.bmp", plane)) return kExitUsage;
    if (!Stage("DetectEdgesCanny", [&](std::string *why) {
            return CallExplained(why, v.DetectEdgesCanny, ExplainDetectEdgesCanny,
                                 plane.bytes.data(), plane.width, plane.height, s.highFloor,
                                 s.highRatio, s.lowRatio);
        }))
        return kExitLibraryFailed;
    if (!SaveGray(dir, "edges.bmp", plane)) return kExitUsage;

    // DetectHoughLines takes 32-bit flags rather than bytes, so the edge plane is widened and each
    // nonzero value becomes 1: 255 turns into 1, 0 stays 0.
    std::vector<int32_t> flags(plane.bytes.begin(), plane.bytes.end());
    for (int32_t &f : flags) f = f != 0;
    std::vector<HoughLine> lines(static_cast<size_t>(s.maxLines));
    // Passed by address holding the buffer's capacity; after the call it is read as the number of
    // lines found.
    int32_t count = s.maxLines;
    if (!Stage("DetectHoughLines", [&](std::string *why) {
            return CallExplained(why, v.DetectHoughLines, ExplainDetectHoughLines, flags.data(),
                                 plane.width, plane.height, lines.data(), &count, 0.0,
                                 s.rhoTolerance, 0.0, std::acos(-1.0), s.angleCount, 0.0, 0.0, 0,
                                 s.voteThreshold);
        }))
        return kExitLibraryFailed;
    Overlay overlay;
    // With a count of 0 the overlay stays empty, and lines.bmp is still written.
    for (int32_t i = 0; i < count; ++i) {
        Printf("  line %d: theta %.4f rad, rho %.2f px, %d votes\n", i + 1, lines[i].theta,
               lines[i].rho, lines[i].votes);
        overlay.lines.push_back({lines[i].theta, lines[i].rho});
    }
    Image picture = input;
    DrawOverlay(overlay, &picture);
    if (!Save(dir, "lines.bmp", picture)) return kExitUsage;
    Printf("wrote %s/{input,blurred,edges,lines}.bmp\n", dir.c_str());
    return kExitDone;
}

// A photograph-like scene with straight edges: a gradient sky, a dark ground, a
// tilted bar, a disc, thin lines and sensor-like noise.
Image GenerateScene(int32_t width, int32_t height) {
    Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    // A fixed seed makes the scene the same on every run. It must not be 0, because the xorshift
    // steps below would then yield 0 for every pixel.
    uint32_t noise = 2463534242u;
    const double tilt = std::tan(0.35);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // The remainder is 0 to 12, so the jitter runs from -6 to 6.
            const int jitter = static_cast<int>(noise % 13) - 6;
            int r = 90 + 100 * y / height, g = 130 + 60 * y / height, b = 200 - 40 * x / width;
            // The shapes are painted in order and a later one replaces an earlier one, so the
            // posts have to follow the ground. At height 480 the ground starts at row 321.
            if (y > height * 2 / 3) r = 70, g = 60, b = 50;  // ground
            const int dx = x - width * 3 / 4, dy = y - height / 3;
            if (dx * dx + dy * dy < (height / 8) * (height / 8)) r = 250, g = 220, b = 90;  // disc
            // The vertical distance from the bar's centre line, which passes through (width / 4,
            // height / 2) and rises to the right because y grows downward. At 640x480 it crosses
            // (160, 240) and is near y = 203.5 at x = 260.
            const double along = y - (height / 2.0 - (x - width / 4.0) * tilt);
            if (x > width / 8 && x < width / 2 && std::fabs(along) < 12)
                r = 30, g = 30, b = 40;                                      // bar
            // At width 640 the posts are three pixels wide and start at x = 0, 128, 256, 384 and
            // 512. The width must be at least 5, or the remainder would divide by zero.
            if (x % (width / 5) < 3 && y > height * 2 / 3) r = g = b = 230;  // posts
            // Jitter can leave the byte range: the disc's red of 250 plus 6 is 256, which a bare
            // cast would wrap to 0.
            auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            uint8_t *p = &image.pixels[(static_cast<size_t>(y) * width + x) * 4];
            // Bytes are stored blue, green, red, then a constant 255. One jitter value serves all
            // three colours, so the noise mainly alters brightness.
            p[0] = clamp(b + jitter);
            p[1] = clamp(g + jitter);
            p[2] = clamp(r + jitter);
            p[3] = 255;
        }
    return image;
}

// Accepts only "--out DIR" from index first on; the last one wins, and without one the caller's
// default in *dir stands. An "--out" with no value after it is reported as unexpected. The folder
// is made after all arguments pass, so a bad one creates nothing.
bool OutDir(const std::vector<std::string> &args, size_t first, std::string *dir) {
    for (size_t i = first; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            *dir = args[++i];
        } else {
            Fprintf(stderr, "velmora: unexpected argument '%s'\n", args[i].c_str());
            return false;
        }
    }
    if (std::string why; !MakeFolders(*dir, &why)) {
        Fprintf(stderr, "velmora: cannot create directory '%s'\n", dir->c_str());
        return false;
    }
    return true;
}

}  // namespace

int PipelineCommand(const std::vector<std::string> &args) {
    std::string dir = "pipeline-out";
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        Printf(
            "usage: velmora pipeline INPUT [--out DIR]\n"
            "  load, gray, extract, blur, Canny, Hough; writes each stage into DIR\n");
        // Running with no arguments prints the same text but counts as a usage error, while asking
        // for help succeeds.
        return args.empty() ? kExitUsage : kExitDone;
    }
    if (!OutDir(args, 1, &dir)) return kExitUsage;
    Image input;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    // Every stage is a BMP of the input's size: one too large for a BMP is refused
    // from the header, before decoding.
    std::vector<uint8_t> bytes;
    int64_t width = 0, height = 0;
    // The bytes read by the probe are handed on to DecodeRead, so the size can be checked between
    // reading and decoding.
    int code = ProbeImage(args[0], &bytes, &width, &height, &error);
    if (code == kExitDone) {
        // An empty string means the size fits, so error serves as both the message and the test on
        // the next line.
        error = OutputSizeProblem(dir + "/input.bmp", width, height);
        code = error.empty() ? DecodeRead(args[0], bytes, &input, &error) : kExitUsage;
    }
    if (code != kExitDone) {
        Fprintf(stderr, "velmora: %s\n", error.c_str());
        return code;
    }
    // Loading does not go through Stage, so this repeats its column layout; the time covers
    // probing, the size check and decoding.
    Printf(
        "%-24s %-6s %9.3f ms  (%dx%d)\n", "load", "ok",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
        input.width, input.height);
    return RunPipeline(input, dir);
}

int DemoCommand(const std::vector<std::string> &args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        Printf(
            "usage: velmora demo [INPUT] [--out DIR]\n"
            "  the pipeline on a generated scene (or on INPUT); writes each stage into DIR\n");
        return kExitDone;
    }
    // With an image given, the demo is the pipeline on that image.
    if (!args.empty() && args[0].rfind("--", 0) != 0) {
        std::vector<std::string> pipelineArgs = args;
        // PipelineCommand would fall back to "pipeline-out", so the demo's own folder is added
        // when INPUT stands alone; further arguments go on unchanged.
        if (args.size() == 1) pipelineArgs.insert(pipelineArgs.end(), {"--out", "demo-out"});
        return PipelineCommand(pipelineArgs);
    }
    std::string dir = "demo-out";
    // There is no INPUT before the options here, so parsing starts at 0, not at 1 as in
    // PipelineCommand.
    if (!OutDir(args, 0, &dir)) return kExitUsage;
    const Image scene = GenerateScene(640, 480);
    Printf("input: generated scene %dx%d\n", scene.width, scene.height);
    return RunPipeline(scene, dir);
}

}  // namespace velmora::tool
