// velmora_bench: each export next to its closest OpenCV counterpart, one thread.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

int main(int argc, char **argv) {
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
