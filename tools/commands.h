// The tool's commands. Each returns the process exit code: 0 done, 1 the library
// failed, 2 a usage or file error (with a message on stderr).
#pragma once

#include <string>
#include <vector>

namespace velmora::tool {

constexpr int kExitDone = 0;
constexpr int kExitLibraryFailed = 1;
constexpr int kExitUsage = 2;

int ListCommand(const std::vector<std::string> &args);
int RunCommand(const std::vector<std::string> &args);
int BatchCommand(const std::vector<std::string> &args);
int PipelineCommand(const std::vector<std::string> &args);
int DemoCommand(const std::vector<std::string> &args);

}  // namespace velmora::tool
