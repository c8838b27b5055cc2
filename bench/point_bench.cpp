// Point operations against memcpy and OpenCV.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "velmora.h"

namespace {

std::vector<uint8_t> Scene(int width, int height) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 4096) & 0xFF);
    return bytes;
}

void BM_Memcpy(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> src = Scene(w, h), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}

void BM_ConvertToGray(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<uint8_t> src = Scene(w, h);
    std::vector<uint8_t> work = src;
    for (auto _ : state) {
        std::memcpy(work.data(), src.data(), src.size());
        ConvertToGray(work.data(), w, h);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_OpenCV_CvtColorBgra2Gray(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> src = Scene(w, h);
    cv::Mat in(h, w, CV_8UC4, src.data()), out;
    for (auto _ : state) {
        cv::cvtColor(in, out, cv::COLOR_BGRA2GRAY);
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

BENCHMARK(BM_Memcpy)->Args({1920, 1080})->Args({640, 480});
BENCHMARK(BM_ConvertToGray)->Args({1920, 1080})->Args({640, 480});
BENCHMARK(BM_OpenCV_CvtColorBgra2Gray)->Args({1920, 1080})->Args({640, 480});
