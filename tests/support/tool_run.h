// Running the velmora program from a test: its command (the Linux build's, or
// velmora.exe under wine), its exit code and output, and a fixture that gives each
// test a folder of its own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::test {

struct Outcome {
    int exitCode;
    std::string output;  // stdout and stderr together
};

// The command that runs the tool: the Linux build's, or another given by
// VELMORA_TOOL_COMMAND (scripts/windows.sh runs velmora.exe under wine through it).
inline std::string ToolCommand() {
    const char *other = std::getenv("VELMORA_TOOL_COMMAND");
    return other != nullptr && *other != '\0' ? other : VELMORA_TOOL_PATH;
}

// Whether the tool under test is the Windows build: POSIX signals, process ids and
// FIFOs do not reach into it, it reads and writes no TIFF or WebP, and its messages
// end their lines with \r\n (taken out of the output here).
inline bool WindowsTool() { return ToolCommand().find(".exe") != std::string::npos; }

// Runs the tool with the arguments; environment, when given, is a NAME=value prefix.
inline Outcome RunTool(const std::string &arguments, const std::string &environment = "") {
    const std::string command =
        environment + (environment.empty() ? "" : " ") + ToolCommand() + " " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    Outcome outcome{-1, ""};
    if (pipe == nullptr) return outcome;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    if (WindowsTool()) std::erase(outcome.output, '\r');
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// The names in the folder, hidden ones included, sorted.
inline std::vector<std::string> Names(const std::filesystem::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A test with a fresh folder of its own under the temporary directory, removed after.
class ToolFolderTest : public ::testing::Test {
protected:
    explicit ToolFolderTest(const char *prefix) : prefix_(prefix) {}
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               (prefix_ + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    std::string prefix_;
    std::filesystem::path dir_;
};

}  // namespace velmora::test
