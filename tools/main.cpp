// velmora: the command-line host of the library.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"

namespace {

void Usage(FILE *out) {
    std::fprintf(out,
                 "usage: velmora COMMAND ...\n"
                 "  list                                   every operation with its ordinal and parameters\n"
                 "  run OPERATION INPUT OUTPUT [--p v ...] one operation on an image file (--help per operation)\n"
                 "  pipeline INPUT [--out DIR]             the edge-and-line pipeline on an image file\n"
                 "  demo [INPUT] [--out DIR]               the pipeline on a generated scene (or INPUT)\n"
                 "Images: BMP (any depth), PNG, JPEG, TIFF. Exit codes: 0 done, 1 library failure,\n"
                 "2 usage or file error.\n");
}

}  // namespace

int main(int argc, char **argv) {
    using namespace velmora::tool;
    const std::vector<std::string> args(argv + (argc > 1 ? 2 : 1), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "list") return ListCommand();
    if (command == "run") return RunCommand(args);
    if (command == "pipeline") return PipelineCommand(args);
    if (command == "demo") return DemoCommand(args);
    if (command == "--help" || command == "help") {
        Usage(stdout);
        return kExitDone;
    }
    Usage(stderr);
    return kExitUsage;
}
