// End-to-end runs of the velmora program: the demo, operations on BMP and PNG files
// matched against direct calls, and the messages and exit codes of bad input.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "support/images.h"
#include "support/platform.h"
#include "velmora.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitCode;
    std::string output;  // stdout and stderr together
};

Outcome RunTool(const std::string &arguments) {
    const std::string command = std::string(VELMORA_TOOL_PATH) + " " + arguments + " 2>&1";
    Outcome outcome{-1, ""};
    outcome.exitCode = velmora::test::RunCommand(command, &outcome.output);
    return outcome;
}

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("velmora-tool-" + std::to_string(velmora::test::ProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    // A PNG fixture and its pixels as the tool holds them (B, G, R, A, row 0 on top).
    std::vector<uint8_t> WritePng(const std::string &name, int width, int height) {
        std::vector<uint8_t> pixels = velmora::test::PatternImage(width, height);
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        cv::imwrite(Path(name), cv::Mat(height, width, CV_8UC4, pixels.data()));
        return pixels;
    }
    static std::vector<uint8_t> ReadPng(const std::string &path) {
        const cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED);
        return std::vector<uint8_t>(m.data, m.data + m.total() * m.elemSize());
    }

    fs::path dir_;
};

TEST_F(ToolTest, DemoWritesEveryStage) {
    const Outcome out = RunTool("demo --out " + Path("demo"));
    ASSERT_EQ(out.exitCode, 0) << out.output;
    for (const char *name : {"input.bmp", "blurred.bmp", "edges.bmp", "lines.bmp"})
        EXPECT_TRUE(fs::is_regular_file(Path("demo/") + name)) << name;
    EXPECT_NE(out.output.find("DetectHoughLines"), std::string::npos);
    EXPECT_NE(out.output.find("line 1:"), std::string::npos) << out.output;
}

TEST_F(ToolTest, ListNamesEveryExport) {
    const Outcome out = RunTool("list");
    ASSERT_EQ(out.exitCode, 0);
    EXPECT_NE(out.output.find("55  EqualizeLuminance"), std::string::npos);
    EXPECT_EQ(out.output.find("not in this library"), std::string::npos) << out.output;
}

TEST_F(ToolTest, ImageOperationsMatchDirectCalls) {
    const std::vector<uint8_t> input = WritePng("in.png", 13, 7);
    struct Case {
        const char *arguments;
        Result (*direct)(std::vector<uint8_t> &);
    };
    const std::vector<Case> cases = {
        {"ConvertToGray", [](std::vector<uint8_t> &p) { return ConvertToGray(p.data(), 13, 7); }},
        {"InvertColors", [](std::vector<uint8_t> &p) { return InvertColors(p.data(), 13, 7); }},
        {"AdjustChannelOffsets --red 40 --blue -30",
         [](std::vector<uint8_t> &p) { return AdjustChannelOffsets(p.data(), 13, 7, 40, 0, -30); }},
        {"ConvolveKernel --kernel 0,1,0,1,4,1,0,1,0 --divisor 8",
         [](std::vector<uint8_t> &p) {
             const double k[9] = {0, 1, 0, 1, 4, 1, 0, 1, 0};
             return ConvolveKernel(p.data(), 13, 7, k, 3, 3, 8.0);
         }},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> expected = input;
        ASSERT_EQ(c.direct(expected), 1) << c.arguments;
        const std::string name(c.arguments);
        const Outcome out =
            RunTool("run " + name.substr(0, name.find(' ')) + " " + Path("in.png") + " " +
                    Path("out.png") + (name.find(' ') == std::string::npos ? "" : name.substr(name.find(' '))));
        ASSERT_EQ(out.exitCode, 0) << c.arguments << ": " << out.output;
        EXPECT_EQ(ReadPng(Path("out.png")), expected) << c.arguments;
    }
}

TEST_F(ToolTest, GrayOperationOnBmpMatchesDirectCall) {
    const int w = 9, h = 6;
    std::vector<uint8_t> pixels = velmora::test::PatternImage(w, h);
    const std::u16string path = velmora::test::Utf16(Path("in.bmp"));
    ASSERT_EQ(SaveBitmap32(velmora::test::AsPath(path), pixels.data(), w, h), 1);
    // What the tool does: gray plane, threshold, expand with a gray palette.
    std::vector<uint8_t> gray(static_cast<size_t>(w) * h);
    std::vector<uint8_t> work = pixels;
    ASSERT_EQ(ConvertToGray(work.data(), w, h), 1);
    ASSERT_EQ(ExtractChannel(work.data(), w, h, 0, gray.data()), 1);
    ASSERT_EQ(ThresholdGray(gray.data(), w, h, 100, 10, 200), 1);

    const Outcome out = RunTool("run ThresholdGray " + Path("in.bmp") + " " + Path("out.bmp") +
                                " --level 100 --below 10 --above 200");
    ASSERT_EQ(out.exitCode, 0) << out.output;
    Image32 *result = nullptr;
    int32_t rw = 0, rh = 0;
    const std::u16string outPath = velmora::test::Utf16(Path("out.bmp"));
    ASSERT_EQ(LoadBitmap32(velmora::test::AsPath(outPath), &result, &rw, &rh), 1);
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    for (size_t i = 0; i < gray.size(); ++i) {
        EXPECT_EQ(result[i * 4], gray[i]) << i;
        EXPECT_EQ(result[i * 4 + 3], 255) << i;
    }
    std::free(result);
}

TEST_F(ToolTest, BadInputGivesAMessageAndExitCode) {
    WritePng("in.png", 8, 8);
    std::ofstream(Path("text.png")) << "not an image";
    struct Case {
        std::string arguments;
        int exitCode;
        const char *message;
    };
    const std::string in = Path("in.png"), out = Path("out.png");
    const std::vector<Case> cases = {
        {"run InvertColors " + Path("missing.png") + " " + out, 2, "no such file"},
        {"run InvertColors " + Path("text.png") + " " + out, 2, "not a supported image"},
        {"run InvertColors " + dir_.string() + " " + out, 2, "not a file"},
        {"run NoSuchThing " + in + " " + out, 2, "unknown operation"},
        {"run ApplyGamma " + in + " " + out + " --power abc", 2, "needs a double"},
        {"run AdjustContrast " + in + " " + out + " --level 500", 2, "outside -127..127"},
        {"run InvertColors " + in + " " + out + " --level 5", 2, "has no parameter --level"},
        {"run InvertColors " + in + " " + Path("nodir/out.png"), 2, "no directory"},
        {"run InvertColors " + in + " " + Path("out.xyz"), 2, "unknown format"},
        {"run ConvolveKernel " + in + " " + out + " --divisor 0", 1, "ConvolveKernel failed"},
        {"run MedianFilter32 " + in + " " + out + " --window-width 4", 1, "MedianFilter32 failed"},
        {"frobnicate", 2, "usage"},
    };
    for (const Case &c : cases) {
        const Outcome result = RunTool(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << ": " << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << ": " << result.output;
        EXPECT_FALSE(fs::exists(out)) << c.arguments;
    }
    // Nothing but the fixtures is left behind: no partial output under any name.
    size_t files = 0;
    for (const auto &entry : fs::directory_iterator(dir_)) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);
}

}  // namespace
