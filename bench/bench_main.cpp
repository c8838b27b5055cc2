// velmora_bench: each export next to its closest OpenCV counterpart, one thread,
// with memcpy baselines of the same bytes.
//
//   velmora_bench [--image=PATH] [--print-kernel-level] [Google Benchmark flags]
//
// --image reads the scene from a picture (any format OpenCV reads), scaled to each
// standard size, instead of generating it. --print-kernel-level prints the kernel
// level the library runs at (the detected one, lowered by VELMORA_CPU) and the
// detected one, and exits; every run also records both in its context.
#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "frame/cpu.h"
#include "scene.h"

namespace {

// Takes --image=PATH out of argv; returns false when the file cannot be read.
bool TakeImageFlag(int &argc, char **argv) {
    const char *const flag = "--image=";
    int kept = 1;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            const std::string path = argv[i] + std::strlen(flag);
            if (!bench::UseImageFile(path)) {
                std::fprintf(stderr, "velmora_bench: cannot read the image %s\n", path.c_str());
                ok = false;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return ok;
}

// Takes --print-kernel-level out of argv; returns whether it was there.
bool TakePrintLevelFlag(int &argc, char **argv) {
    int kept = 1;
    bool found = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--print-kernel-level") == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return found;
}

}  // namespace

int main(int argc, char **argv) {
    const char *active = velmora::KernelLevelName(velmora::ActiveKernelLevel());
    const char *detected = velmora::KernelLevelName(velmora::DetectedKernelLevel());
    if (TakePrintLevelFlag(argc, argv)) {
        std::printf("%s (detected %s)\n", active, detected);
        return 0;
    }
    benchmark::AddCustomContext("kernel_level", active);
    benchmark::AddCustomContext("detected_kernel_level", detected);
    // The library is single-threaded; OpenCV is held to one thread to match.
    cv::setNumThreads(1);
    if (!TakeImageFlag(argc, argv)) return 1;
    // Image32 and IntPlane rows copy 4 bytes per pixel, Gray8 rows 1, the Sobel
    // planes 12 (three IntPlanes); the resamplers that enlarge write 9, 16 or 28 bytes
    // per source pixel.
    bench::RegisterCopyBaselines({1, 4, 9, 12, 16, 28});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
