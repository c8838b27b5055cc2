// Calls on distinct buffers may run on several threads at once. Each thread runs
// every export on its own copy of the buffers, all threads released together and
// starting with the HSI-to-RGB conversions, whose first calls compute the shared
// constants; the deterministic results must agree across threads. The tsan preset
// runs this test under ThreadSanitizer; any report fails it.
//
// OpenCV's own thread pool is not instrumented, so the process runs OpenCV's
// parallel loops on the calling thread (cv::setNumThreads(0)); the two OpenCV
// exports are still called from all threads at once.
#include <algorithm>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "support/export_calls.h"
#include "support/platform.h"

namespace {

using velmora::test::Buffers;
using velmora::test::ExportCall;

// The buffers a call leaves, less the file path of the bitmap exports, which names
// a different file on each thread.
Buffers WithoutPath(const ExportCall &call, Buffers buffers) {
    if (call.ordinal == 49 || call.ordinal == 52) buffers.erase(buffers.begin());
    return buffers;
}

constexpr int kThreads = 6;
constexpr int kRounds = 2;

struct ThreadRun {
    std::vector<ExportCall> calls;
    std::vector<Buffers> results;
    std::vector<Result> codes;
};

TEST(Concurrency, AllExportsFromSeveralThreadsAtOnce) {
    cv::setNumThreads(0);
    std::vector<ThreadRun> runs(kThreads);
    for (int t = 0; t < kThreads; ++t)
        runs[t].calls = velmora::test::ExportCalls(testing::TempDir() + "velmora_threads_" +
                                                   std::to_string(velmora::test::ProcessId()) +
                                                   "_" + std::to_string(t));
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ThreadRun &run = runs[t];
            // The lazily computed constants first, then the rest in an order of the
            // thread's own, so different exports overlap.
            std::vector<size_t> order;
            for (size_t i = 0; i < run.calls.size(); ++i) order.push_back(i);
            std::rotate(order.begin(), order.begin() + (t * 7) % order.size(), order.end());
            std::stable_partition(order.begin(), order.end(), [&](size_t i) {
                return run.calls[i].ordinal == 14 || run.calls[i].ordinal == 46;
            });
            run.results.resize(run.calls.size());
            run.codes.assign(run.calls.size(), -1);
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round)
                for (const size_t i : order) {
                    const ExportCall &call = run.calls[i];
                    Buffers buffers = call.buffers;
                    run.codes[i] = call.call(buffers);
                    run.results[i] = std::move(buffers);
                }
        });
    for (std::thread &thread : threads) thread.join();

    for (size_t i = 0; i < runs[0].calls.size(); ++i) {
        const ExportCall &call = runs[0].calls[i];
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(runs[t].codes[i], 1) << call.name << " on thread " << t;
            if (call.deterministic) {
                EXPECT_EQ(WithoutPath(call, runs[t].results[i]),
                          WithoutPath(call, runs[0].results[i]))
                    << call.name << " on thread " << t;
            }
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        const std::string prefix = testing::TempDir() + "velmora_threads_" +
                                   std::to_string(velmora::test::ProcessId()) + "_" +
                                   std::to_string(t);
        std::remove((prefix + "_save.bmp").c_str());
        std::remove((prefix + "_load.bmp").c_str());
    }
}

}  // namespace
