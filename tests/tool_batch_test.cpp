// The velmora program on many files and with chains: `run A + B` against A and B run
// one at a time through files, refused chains, and `velmora batch` against `velmora
// run` file by file, with failed files, outputs that would replace inputs, usage
// errors and a stop request in the middle.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "support/images.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

using velmora::test::Names;
using velmora::test::Outcome;
using velmora::test::RunTool;
using velmora::test::WindowsTool;

// Starts the built program as a separate process and judges it by exit code, messages and the
// bytes of the files it leaves. The tests share one pattern: write pictures into the fixture's
// folder, run one command, then compare its result with a reference that the single-operation
// `run` or the demo makes in the same folder. Files are compared as raw byte strings, so encoder
// settings and headers have to match as well as pixels. Most runs go through RunTool; the stop
// test forks the program itself because it needs the process id.
std::string Bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ToolBatchTest : public velmora::test::ToolFolderTest {
protected:
    ToolBatchTest() : ToolFolderTest("velmora-batch-") {}

    // An opaque PNG (or BMP) picture with edges and texture.
    void WriteImage(const std::string &name, int width, int height, uint32_t seed = 1) {
        std::vector<uint8_t> pixels = velmora::test::PatternImage(width, height, 4, seed);
        // Byte 3 of each 4-byte pixel is the alpha; the loop visits 3, 7, 11 and so on, and leaves
        // the colours as the pattern made them.
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        // imwrite creates no folders, so the parent of a name such as "in/a.png" has to exist
        // first. For a folder that is already there the call does nothing.
        fs::create_directories(fs::path(Path(name)).parent_path());
        // The Mat only points at the vector's memory, so `pixels` has to stay alive and unresized
        // until imwrite returns.
        cv::imwrite(Path(name), cv::Mat(height, width, CV_8UC4, pixels.data()));
    }
};

TEST_F(ToolBatchTest, ChainsMatchTheOperationsRunOneAtATime) {
    WriteImage("in.png", 38, 30);  // even sides for the mosaic
    const std::vector<uint8_t> levels = velmora::test::PatternImage(38, 30, 1, 5);
    // The Mat constructor takes a non-const pointer; the cast is harmless here because imwrite
    // only reads the levels.
    cv::imwrite(Path("gray.png"), cv::Mat(30, 38, CV_8UC1, const_cast<uint8_t *>(levels.data())));
    // Each step's output is the next one's input; PNG keeps every byte of it.
    const std::vector<std::vector<std::string>> chains = {
        {"InvertColors", "MedianFilter32 --window-width 5"},
        {"AdjustContrast --level 40", "GaussianBlurGray --sigma 2"},      // image to gray
        {"ThresholdGray --level 100", "MeanFilter32 --window-height 5"},  // gray to image
        {"ExtractChannel --channel 2", "ApplyGamma --power 0.5", "InvertColors"},
        {"CopyRegion32 --left 3", "ResizeBilinear",
         "KeepDominantChannel"},  // sizes from each input
        {"DemosaicBayer", "ConvertRgbToYuv"},
        {"ConvolveKernel --kernel 0,0,0,0,2,0,0,0,0 --divisor 1", "BinarizeAuto"},
        {"InvertColors", "ComputeHistogram --channel 2"},  // ends in text
        {"GaussianBlurGray", "DetectHoughLines --threshold 5"},
    };
    // Nine chains on two sources make 18 comparisons, so chains that begin with a gray operation
    // also meet a colour file and the other way round.
    for (const char *source : {"in.png", "gray.png"})
        for (const std::vector<std::string> &chain : chains) {
            // rfind with start position 0 can match only at the beginning, which makes it a prefix
            // test. The last operation alone decides between a text and a picture result.
            const bool text = chain.back().rfind("ComputeHistogram", 0) == 0 ||
                              chain.back().rfind("DetectHoughLines", 0) == 0;
            const std::string ext = text ? ".txt" : ".png";
            // `previous` names the input of the coming step: first the source, then the file just
            // written. After the loop it is the final result of the separate runs.
            std::string joined, previous = Path(source);
            for (size_t i = 0; i < chain.size(); ++i) {
                joined += (i ? " + " : "") + chain[i];
                // Only the last step takes the chain's own extension. A two-step chain ending in
                // ComputeHistogram writes step0.png and then step1.txt.
                const std::string step =
                    Path("step" + std::to_string(i) + (i + 1 == chain.size() ? ext : ".png"));
                // "MedianFilter32 --window-width 5" splits into the name and " --window-width 5".
                // The parameters keep their leading space, so they can follow the output path
                // directly; without a space find gives npos and the whole text is the name.
                const std::string name = chain[i].substr(0, chain[i].find(' '));
                const std::string params =
                    chain[i].size() > name.size() ? chain[i].substr(name.size()) : "";
                const Outcome one = RunTool("run " + name + " " + previous + " " + step + params);
                // A failed step has to end the test here, since the following step would read a
                // file that was not written, or one left by an earlier chain.
                ASSERT_EQ(one.exitCode, 0) << chain[i] << ": " << one.output;
                previous = step;
            }
            const Outcome all =
                RunTool("run " + joined + " " + Path(source) + " " + Path("all" + ext));
            ASSERT_EQ(all.exitCode, 0) << joined << ": " << all.output;
            EXPECT_EQ(Bytes(Path("all" + ext)), Bytes(previous)) << joined << " on " << source;
        }
}

// Between two gray operations the plane itself is handed on, as the pipeline command
// does; through a file the next run would make a new gray plane of the expanded one,
// and ConvertToGray does not give every level back (15, 15, 15 becomes 14).
TEST_F(ToolBatchTest, GrayPlanesPassBetweenOperationsAsInThePipeline) {
    // The demo supplies both sides of the check: input.bmp feeds the chain and edges.bmp is the
    // reference. The options below have to give the same blur and edges as the demo's stages, or
    // the bytes differ.
    ASSERT_EQ(RunTool("demo --out " + Path("demo")).exitCode, 0);
    const Outcome chained = RunTool(
        "run GaussianBlurGray --sigma 1.4 + DetectEdgesCanny --high-floor 40 "
        "--high-ratio 0.8 --low-ratio 0.4 " +
        Path("demo/input.bmp") + " " + Path("edges.bmp"));
    ASSERT_EQ(chained.exitCode, 0) << chained.output;
    EXPECT_EQ(Bytes(Path("edges.bmp")), Bytes(Path("demo/edges.bmp")));
}

TEST_F(ToolBatchTest, ChainsThatCannotConnectAreRefusedNamingBoth) {
    WriteImage("in.png", 16, 16);
    const std::string files = " " + Path("in.png") + " " + Path("out.png");
    struct Case {
        const char *chain;
        const char *message;
    };
    // The first four chains join operations whose output and input do not fit. The others break
    // the syntax, an operation name, a parameter name and a value count: a kernel of two values
    // where 3 x 3 = 9 are needed.
    const Case cases[] = {
        {"ComputeHistogram + InvertColors", "InvertColors cannot follow ComputeHistogram"},
        {"Convert32To24 + InvertColors", "InvertColors cannot follow Convert32To24"},
        {"InvertColors + Convert8To32", "Convert8To32 cannot follow InvertColors"},
        {"GaussianBlurGray + LoadBitmap32", "LoadBitmap32 cannot follow GaussianBlurGray"},
        {"InvertColors + + InvertColors", "a lone + stands between two operations"},
        {"InvertColors + NoSuchThing", "unknown operation 'NoSuchThing'"},
        {"InvertColors + GaussianBlurGray --sgma 2", "has no parameter --sgma"},
        {"InvertColors + ConvolveKernel --kernel 1,2", "needs rows x columns = 9 values"},
    };
    for (const Case &c : cases) {
        const Outcome result = RunTool(std::string("run ") + c.chain + files);
        EXPECT_EQ(result.exitCode, 2) << c.chain << ": " << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos)
            << c.chain << ": " << result.output;
        // All cases name the same out.png, so a file left by one of them would fail the later ones
        // too.
        EXPECT_FALSE(fs::exists(Path("out.png"))) << c.chain;
    }
    // Help needs no files, and --sigma belongs to the second operation, so the text has to cover
    // more than the first one of the chain.
    const Outcome help = RunTool("run InvertColors + GaussianBlurGray --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--sigma"), std::string::npos) << help.output;
}

TEST_F(ToolBatchTest, BatchWritesWhatRunWritesAndGoesOnPastAFailure) {
    WriteImage("in/a.png", 40, 30, 1);
    WriteImage("in/b.png", 23, 41, 2);
    WriteImage("in/c.bmp", 31, 17, 3);
    WriteImage("other/d.png", 19, 19, 4);
    // bad.png is picked up because of its extension and then fails on its content, while notes.txt
    // is passed over. The missing path fails as well, which gives 4 done (a, b, c, d) and 2
    // failed.
    std::ofstream(Path("in/bad.png")) << "not an image";
    std::ofstream(Path("in/notes.txt")) << "not an image name, not an input";
    const std::string chain = "InvertColors + GaussianBlurGray --sigma 1.5 ";
    const Outcome batch =
        RunTool("batch " + chain + "-j 3 --out " + Path("out") + " " + Path("in") + " " +
                Path("other/d.png") + " " + Path("missing.png"));
    EXPECT_EQ(batch.exitCode, 1) << batch.output;
    EXPECT_NE(batch.output.find("bad.png: cannot read"), std::string::npos) << batch.output;
    EXPECT_NE(batch.output.find("missing.png': No such file or directory"), std::string::npos)
        << batch.output;
    EXPECT_NE(batch.output.find("batch: 4 done, 2 failed"), std::string::npos) << batch.output;
    EXPECT_NE(batch.output.find("done " + Path("in/b.png") + " -> " + Path("out") + "/b.png"),
              std::string::npos)
        << batch.output;
    // Comparing the whole list also shows that neither bad.png nor notes.txt led to an output.
    EXPECT_EQ(Names(Path("out")), (std::vector<std::string>{"a.png", "b.png", "c.bmp", "d.png"}));
    for (const char *name : {"in/a.png", "in/b.png", "in/c.bmp", "other/d.png"}) {
        const std::string out = Path("out/") + fs::path(name).filename().string();
        // "single" has no extension to choose a format by, so this run is refused with 2. The
        // extension of the input is then added, for example single.bmp for in/c.bmp, to match the
        // format that batch kept.
        ASSERT_EQ(RunTool("run " + chain + Path(name) + " " + Path("single")).exitCode, 2)
            << "no format of its own";
        const std::string single = Path("single") + fs::path(name).extension().string();
        ASSERT_EQ(RunTool("run " + chain + Path(name) + " " + single).exitCode, 0) << name;
        EXPECT_EQ(Bytes(out), Bytes(single)) << name;
    }
    // --format names the outputs' kind; --quiet leaves only the failures.
    const Outcome quiet =
        RunTool("batch InvertColors --quiet --format bmp --out " + Path("bmp") + " " + Path("in"));
    EXPECT_EQ(quiet.exitCode, 1);
    // The summary line contains "done" too, so this covers it along with the lines for finished
    // files.
    EXPECT_EQ(quiet.output.find("done"), std::string::npos) << quiet.output;
    EXPECT_NE(quiet.output.find("bad.png"), std::string::npos) << quiet.output;
    EXPECT_EQ(Names(Path("bmp")), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
    // A text result goes to NAME.txt.
    ASSERT_EQ(
        RunTool("batch ComputeHistogram --out " + Path("text") + " " + Path("in/a.png")).exitCode,
        0);
    ASSERT_EQ(RunTool("run ComputeHistogram " + Path("in/a.png") + " " + Path("a.txt")).exitCode,
              0);
    EXPECT_EQ(Bytes(Path("text/a.txt")), Bytes(Path("a.txt")));
}

TEST_F(ToolBatchTest, BatchNeverWritesOverAnInput) {
    WriteImage("in/a.png", 12, 12, 1);
    WriteImage("in/b.png", 12, 12, 2);
    WriteImage("in/a.bmp", 12, 12, 3);
    const std::string before = Bytes(Path("in/a.png"));
    // Into the inputs' own folder under their own names.
    const Outcome same = RunTool("batch InvertColors --out " + Path("in") + " " + Path("in"));
    EXPECT_EQ(same.exitCode, 1) << same.output;
    EXPECT_NE(same.output.find("is an input; not written over"), std::string::npos) << same.output;
    EXPECT_EQ(Bytes(Path("in/a.png")), before);
    // Under another name that reaches the same file (a hard link).
    fs::create_directories(Path("out"));
    // out/b.png and in/a.png are now one file under two names. The output for in/b.png would land
    // on the other input although the paths differ, so comparing names is not enough to notice it.
    fs::create_hard_link(Path("in/a.png"), Path("out/b.png"));
    const Outcome linked = RunTool("batch InvertColors --out " + Path("out") + " " +
                                   Path("in/b.png") + " " + Path("in/a.png"));
    EXPECT_EQ(linked.exitCode, 1) << linked.output;
    EXPECT_NE(linked.output.find("out/b.png' is an input"), std::string::npos) << linked.output;
    EXPECT_EQ(Bytes(Path("in/a.png")), before);
    // Two inputs of one name: the first is written, the second refused.
    const Outcome twice = RunTool("batch InvertColors --format png --out " + Path("png") + " " +
                                  Path("in/a.bmp") + " " + Path("in/a.png"));
    EXPECT_EQ(twice.exitCode, 1) << twice.output;
    EXPECT_NE(twice.output.find("is also the output of '" + Path("in/a.bmp")), std::string::npos)
        << twice.output;
}

TEST_F(ToolBatchTest, BatchUsageErrorsExitWithTwo) {
    WriteImage("in/a.png", 8, 8);
    fs::create_directories(Path("empty"));
    // The spaces at both ends let this piece stand between any two parts of a command.
    const std::string out = " --out " + Path("out") + " ";
    const std::string cases[] = {
        "batch InvertColors " + Path("in"),
        "batch InvertColors -j 0" + out + Path("in"),
        "batch InvertColors --format gif" + out + Path("in"),
        "batch InvertColors" + out,
        "batch InvertColors" + out + Path("empty"),
        "batch NoSuchThing" + out + Path("in"),
        "batch InvertColors --level 3" + out + Path("in"),
        "batch ComputeHistogram + InvertColors" + out + Path("in"),
        "batch DetectHoughLines --overlay " + Path("o.png") + out + Path("in"),
    };
    for (const std::string &arguments : cases) {
        const Outcome result = RunTool(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments << ": " << result.output;
        // Position 0 means the message is the first thing printed, with no other text before it.
        EXPECT_EQ(result.output.find("velmora: "), 0u) << arguments << ": " << result.output;
    }
    EXPECT_FALSE(fs::exists(Path("out/a.png")));
}

// A stop request lets no worker start another file and commits nothing that was
// running: every output there is complete, and the summary counts them.
TEST_F(ToolBatchTest, AStoppedBatchLeavesOnlyCompleteOutputs) {
    if (WindowsTool()) GTEST_SKIP() << "POSIX signals";
    WriteImage("in/0.png", 160, 120);
    // All 40 inputs are copies of one picture, so a single expected.png can be compared with
    // whichever outputs get written.
    for (int i = 1; i < 40; ++i)
        fs::copy_file(Path("in/0.png"), Path("in/" + std::to_string(i) + ".png"));
    ASSERT_EQ(RunTool("run MedianFilter32 --window-width 15 --window-height 15 " +
                      Path("in/0.png") + " " + Path("expected.png"))
                  .exitCode,
              0);
    int link[2];
    // The pipe has to exist before the fork so that both processes hold its ends.
    ASSERT_EQ(pipe(link), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(link[1], STDOUT_FILENO);
        dup2(link[1], STDERR_FILENO);
        execl(VELMORA_TOOL_PATH, "velmora", "batch", "MedianFilter32", "--window-width", "15",
              "--window-height", "15", "-j", "2", "--out", Path("out").c_str(), Path("in").c_str(),
              nullptr);
        // Reached only if execl fails. _exit keeps the child from running the test program's own
        // exit handlers, and 127 cannot be mistaken for the expected 128 + SIGTERM.
        _exit(127);
    }
    // read reports the end of the stream only when no write end is open, so the parent has to
    // close its copy or the draining loop below would not finish.
    close(link[1]);
    std::string output;
    char buffer[4096];
    // Waits until one file is reported before the signal goes out. The search covers all text so
    // far, so a word split between two reads is still found; the summary's "done," does not match
    // because of the comma.
    for (ssize_t n; output.find("done ") == std::string::npos &&
                    (n = read(link[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    kill(child, SIGTERM);
    // Reading to the end takes in the summary and keeps the child from blocking on a full pipe
    // before waitpid.
    for (ssize_t n; (n = read(link[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    close(link[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The program has to catch the signal and exit by itself; death by the signal would fail here.
    // With SIGTERM being 15 the code is 143.
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << output;
    const std::vector<std::string> written = Names(Path("out"));
    EXPECT_GE(written.size(), 1u);
    EXPECT_LT(written.size(), 40u) << "the batch went on after the request";
    // Written and unwritten files have to add up to 40: with 5 outputs the text is "batch: 5 done,
    // 0 failed, 35 not written (stopped".
    EXPECT_NE(output.find("batch: " + std::to_string(written.size()) + " done, 0 failed, " +
                          std::to_string(40 - written.size()) + " not written (stopped"),
              std::string::npos)
        << output;
    const std::string expected = Bytes(Path("expected.png"));
    for (const std::string &name : written) EXPECT_EQ(Bytes(Path("out/" + name)), expected) << name;
}

}  // namespace
