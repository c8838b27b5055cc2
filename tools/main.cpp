// velmora: the command-line host of the library.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/core/version.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "file_options.h"
#include "frame/cpu.h"
#include "image_decode.h"
#include "image_io.h"
#include "library.h"
#include "pixel_cap.h"
#include "platform.h"
#include "tiff_decode.h"

namespace {

using velmora::tool::Fprintf;
using velmora::tool::Printf;

void Usage(FILE *out) {
    using namespace velmora::tool;
    Fprintf(
        out,
        "usage: velmora [OPTIONS] COMMAND ...\n"
        "  list [--source]                        every operation with its ordinal and parameters\n"
        "                                         (--source: its source file, tests, benchmark)\n"
        "  run OPERATION INPUT OUTPUT [--p v ...] one operation on an image file (--help per "
        "operation)\n"
        "  run OP [--p v ...] + OP ... INPUT OUTPUT a chain: each operation on the one before's\n"
        "                                         result, in memory\n"
        "  batch OP [--p v ...] [+ OP ...] --out DIR [-j N] [--format EXT] INPUT...\n"
        "                                         an operation or chain on many files or folders\n"
        "  pipeline INPUT [--out DIR]             the edge-and-line pipeline on an image file\n"
        "  demo [INPUT] [--out DIR]               the pipeline on a generated scene (or INPUT)\n"
        "  --version                              versions and the kernel level in use\n"
        "Options (before or after the command):\n"
        "  --max-pixels N        the size cap: at most %lld pixels unless raised (up to %lld)\n"
        "  --keep-orientation    rows as stored; by default a JPEG's, PNG's, TIFF's or WebP's\n"
        "                        EXIF orientation turns the picture as viewers show it\n"
        "  --quality N           JPEG and WebP quality 1..100 (default: JPEG 95, WebP lossless)\n"
        "  --compression N       PNG compression level 0..9\n"
        "Reads: %s%s.\n"
        "Writes: %s.\n"
        "Gray operations take a gray file's own levels (gray PNG, TIFF, JPEG, PGM, PBM, a BMP\n"
        "with a gray palette); a colour file goes through ConvertToGray, then its red channel.\n"
        "Alpha is kept where the file has it; a BMP with alpha is written with a V4 header\n"
        "that declares the alpha mask. Exit codes: 0 done, 1 a library call returned 0,\n"
        "2 usage, argument or file error.\n",
        static_cast<long long>(kMaxPixels), static_cast<long long>(kHighestMaxPixels),
        ReadableFormats().c_str(), HaveTiffReader() ? " (TIFF alpha as stored)" : "",
        WritableFormats().c_str());
}

void PrintVersion() {
    Printf("velmora %s\nkernel level %s\nOpenCV %s\n", VELMORA_VERSION,
           velmora::KernelLevelName(velmora::ActiveKernelLevel()), CV_VERSION);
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
    if (command == "batch") return BatchCommand(args);
    if (command == "pipeline") return PipelineCommand(args);
    if (command == "demo") return DemoCommand(args);
    if (command == "--version" || command == "version") {
        PrintVersion();
        return kExitDone;
    }
    if (command == "--help" || command == "-h" || command == "help") {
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
    if (!TakeFileOptions(&args)) return kExitUsage;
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
