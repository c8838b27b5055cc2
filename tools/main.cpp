// velmora: the command-line host of the library.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/core/version.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "frame/cpu.h"
#include "library.h"
#include "pixel_cap.h"
#include "platform.h"

namespace {

using velmora::tool::Fprintf;
using velmora::tool::Printf;

void Usage(FILE *out) {
    Fprintf(
        out,
        "usage: velmora [--max-pixels N] COMMAND ...\n"
        "  list [--source]                        every operation with its ordinal and parameters\n"
        "                                         (--source: its source file, tests, benchmark)\n"
        "  run OPERATION INPUT OUTPUT [--p v ...] one operation on an image file (--help per "
        "operation)\n"
        "  pipeline INPUT [--out DIR]             the edge-and-line pipeline on an image file\n"
        "  demo [INPUT] [--out DIR]               the pipeline on a generated scene (or INPUT)\n"
        "  --version                              versions and the kernel level in use\n"
        "Images: BMP (every uncompressed kind, RLE8), PNG, JPEG, TIFF; at most %lld pixels\n"
        "unless --max-pixels raises it (up to %lld). Exit codes: 0 done, 1 a library call\n"
        "returned 0, 2 usage, argument or file error.\n",
        static_cast<long long>(velmora::tool::kMaxPixels),
        static_cast<long long>(velmora::tool::kHighestMaxPixels));
}

void PrintVersion() {
    Printf("velmora %s\nkernel level %s\nOpenCV %s\n", VELMORA_VERSION,
           velmora::KernelLevelName(velmora::ActiveKernelLevel()), CV_VERSION);
}

// Takes --max-pixels N out of the arguments, wherever it stands.
bool TakeMaxPixels(std::vector<std::string> *args) {
    using namespace velmora::tool;
    for (size_t i = 0; i < args->size(); ++i) {
        if ((*args)[i] != "--max-pixels") continue;
        char *end = nullptr;
        const std::string text = i + 1 < args->size() ? (*args)[i + 1] : "";
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || value < 1 || value > kHighestMaxPixels) {
            Fprintf(stderr, "velmora: --max-pixels needs a count of 1..%lld, got '%s'\n",
                    static_cast<long long>(kHighestMaxPixels), text.c_str());
            return false;
        }
        SetMaxPixels(value);
        args->erase(args->begin() + static_cast<std::ptrdiff_t>(i),
                    args->begin() + static_cast<std::ptrdiff_t>(i) + 2);
        return true;
    }
    return true;
}

// The commands that call the library stop here, with the reason, when it cannot load.
bool NeedsLibrary(const std::string &command, const std::vector<std::string> &args) {
    const bool help = !args.empty() && args.back() == "--help";
    return !help &&
           (command == "list" || command == "run" || command == "pipeline" || command == "demo");
}

int Dispatch(const std::string &command, const std::vector<std::string> &args) {
    using namespace velmora::tool;
    if (std::string why; NeedsLibrary(command, args) && !LibraryLoaded(&why)) {
        Fprintf(stderr, "velmora: %s\n", why.c_str());
        return kExitUsage;
    }
    if (command == "list") return ListCommand(args);
    if (command == "run") return RunCommand(args);
    if (command == "pipeline") return PipelineCommand(args);
    if (command == "demo") return DemoCommand(args);
    if (command == "--version" || command == "version") {
        PrintVersion();
        return kExitDone;
    }
    if (command == "--help" || command == "help") {
        Usage(stdout);
        return kExitDone;
    }
    Usage(stderr);
    return kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace velmora::tool;
    std::vector<std::string> args = Arguments(argc, argv);
    if (!TakeMaxPixels(&args)) return kExitUsage;
    // The codecs' own warnings and OpenCV's log lines stay off the terminal; the tool
    // says what went wrong itself. OpenCV also refuses images past the cap on its own.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    SetCodecMessagesQuiet(true);
    SetEnvironment("OPENCV_IO_MAX_IMAGE_PIXELS", std::to_string(MaxPixels()));
    const std::string command = args.empty() ? "" : args[0];
    const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    try {
        return Dispatch(command, rest);
    } catch (const std::bad_alloc &) {
        Fprintf(stderr, "velmora: out of memory\n");
        return kExitUsage;
    }
}
