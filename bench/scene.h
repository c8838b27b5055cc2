// Shared frame of the benchmarks: the input scene, the registration of rows and the
// timing loops that every subsystem's bench file uses.
//
// Each export gets one row, registered for both standard sizes as
//   <Export>/velmora/<W>x<H>    the library call
//   <Export>/opencv/<W>x<H>     its closest OpenCV counterpart, when a fair one exists
// and every row names the memcpy baseline it is set against:
//   memcpy/<N>B/<W>x<H>         a plain copy of N bytes per pixel of the input
// bench/report reads these names, the labels and the counters "copy_bpp" and
// "restored" from the JSON output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

namespace bench {

// Body of one benchmark: times its work at the given input size.
using Body = std::function<void(benchmark::State &, int width, int height)>;

struct Row {
    const char *exportName;
    const char *setting;    // the arguments of the library call, shown in the report
    int copyBytesPerPixel;  // the memcpy baseline: the larger of the bytes read and written
    bool restored;          // each iteration first restores the input, on both sides
    Body velmora;
    const char *counterpart;  // nullptr when OpenCV has nothing fair to compare with
    Body opencv;
};

// Registers a row's benchmarks for every standard size.
void Register(const std::vector<Row> &rows);

// Registers the memcpy baselines of the given bytes per pixel for every standard size.
void RegisterCopyBaselines(const std::vector<int> &bytesPerPixel);

// Reads the scene from an image file instead of generating it (scaled to each size).
// Returns false when the file cannot be read.
bool UseImageFile(const std::string &path);

// The photograph-like scene: smooth gradients, hard edges, texture and noise.
// Alpha is 255. The results are cached per size.
const cv::Mat &SceneBgra(int width, int height);  // CV_8UC4, B G R A
const cv::Mat &SceneGray(int width, int height);  // CV_8UC1

inline size_t Bytes(const cv::Mat &m) { return m.total() * m.elemSize(); }

// Puts the pristine input back before an in-place call.
inline void Restore(cv::Mat &work, const cv::Mat &pristine) {
    std::memcpy(work.data, pristine.data, Bytes(pristine));
}

// Times step(), which returns false when the call failed.
template <class Step>
void Time(benchmark::State &state, Step step) {
    for (auto _ : state) {
        if (!step()) {
            state.SkipWithError("the call failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}

// Times step(work) on a copy of pristine that is restored before every step. Both
// sides of a restored row use this, so both pay the same copy.
template <class Step>
void TimeRestored(benchmark::State &state, const cv::Mat &pristine, Step step) {
    cv::Mat work = pristine.clone();
    for (auto _ : state) {
        Restore(work, pristine);
        if (!step(work)) {
            state.SkipWithError("the call failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}

}  // namespace bench
