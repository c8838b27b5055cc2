#include "chain.h"

#include <cstdio>

#include "commands.h"
#include "library.h"
#include "pixel_cap.h"
#include "run_steps.h"

namespace velmora::tool {
namespace {

// The kinds of working data an operation takes or gives.
enum class Kind { Image, Gray, Dib, Text, Rows };

// ExtractChannel is listed with the gray operations (it makes a gray plane) but reads
// the image.
bool ReadsImage(const Operation &op) { return std::string(op.name) == "ExtractChannel"; }

Kind Takes(const Operation &op) {
    if (op.work == Work::Dib) return Kind::Dib;
    if (op.work == Work::Image || ReadsImage(op)) return Kind::Image;
    return Kind::Gray;
}

Kind Gives(const Operation &op) {
    switch (op.output) {
        case Output::Text: return Kind::Text;
        case Output::Bmp24: return Kind::Rows;
        case Output::Image: return Kind::Image;
        case Output::Natural: break;
    }
    return op.work == Work::Gray ? Kind::Gray : Kind::Image;
}

// Why `next` cannot take what `previous` gives, or an empty string.
std::string ConnectionProblem(const Operation &previous, const Operation &next) {
    const std::string pair =
        std::string(next.name) + " cannot follow " + previous.name + ": " + previous.name;
    if (Gives(previous) == Kind::Text)
        return pair + " gives text, not an image (it can only end a chain)";
    if (Gives(previous) == Kind::Rows)
        return pair + " gives 24-bit rows, not an image (it can only end a chain)";
    if (Takes(next) == Kind::Dib)
        return std::string(next.name) + " cannot follow " + previous.name + ": " + next.name +
               " reads the raw rows of a BMP file (it can only start a chain)";
    if (next.libraryReader)
        return std::string(next.name) + " cannot follow " + previous.name + ": " + next.name +
               " reads its input file itself (it can only start a chain)";
    return "";
}

// Each part's words: the operation name first, then its --name value pairs; words
// that are neither go to the positionals.
bool SplitStep(const std::vector<std::string> &part, ChainStep *step,
               std::vector<std::string> *positionals, std::string *error) {
    step->op = LookUp(part[0]);
    if (step->op == nullptr) {
        *error = UnknownOperation(part[0]);
        return false;
    }
    for (size_t i = 1; i < part.size(); ++i) {
        const std::string &word = part[i];
        if (word.rfind("--", 0) != 0) {
            positionals->push_back(word);
            continue;
        }
        step->params.push_back(word);
        // A value never starts with "--" (negative numbers have one dash).
        if (i + 1 < part.size() && part[i + 1].rfind("--", 0) != 0)
            step->params.push_back(part[++i]);
    }
    return true;
}

// The parameters checked once before any file is read, against a stand-in image, so a
// misspelt parameter is a usage error of the command rather than of every file.
bool CheckParams(const ChainStep &step, std::string *error) {
    Image standIn;
    standIn.width = standIn.height = 64;
    Run run;
    std::string overlay;
    if (!ParseParams(*step.op, step.params, standIn, &run, &overlay, error)) return false;
    // The row converters' checks are about the file, not the parameters.
    if (step.op->precheck != nullptr && step.op->work != Work::Dib) *error = step.op->precheck(run);
    return error->empty();
}

// The working data of a chain between two operations.
struct Working {
    Run run;
    Kind kind = Kind::Image;
};

// The image an operation starts from (its defaults, its checks and its overlay refer
// to it): the image itself, or the gray plane expanded as it would be written.
bool StepInput(Working &w, Image *input) {
    if (w.kind != Kind::Gray) {
        *input = w.run.image;
        return true;
    }
    return ImageOfGray(w.run.gray, input);
}

// The first operation's input: the file's bytes and the size it shows, known before
// anything is decoded so that every size can be checked first.
struct Probed {
    std::vector<uint8_t> bytes;
    int64_t width = 0, height = 0;
};

int DecodeInput(const Operation &op, const std::string &path, const Probed &probed, Working *w,
                std::string *error) {
    Run &run = w->run;
    const int read = op.work == Work::Dib ? ReadDib(path, &run.dib, error)
                     : op.libraryReader
                         ? ReadLibraryBitmap(path, &run.image, error)
                         : DecodeRead(path, probed.bytes, &run.image, error, op.fileBytes);
    if (read != kExitDone) return read;
    if (op.work == Work::Dib) {
        run.image.width = run.dib.width;
        run.image.height = run.dib.height;
        w->kind = Kind::Dib;
    }
    return kExitDone;
}

bool AddResult(const Operation &op, Working &w, const std::string &output, ChainOutcome *out) {
    Run &run = w.run;
    std::string *error = &out->error;
    switch (op.output) {
        case Output::Text:
            out->text = run.text;
            return output == "-" || out->outputs.AddText(output, run.text, error);
        case Output::Bmp24:
            return out->outputs.AddBmp24(output, run.rows24, run.image.width, run.image.height,
                                         error);
        case Output::Image: return out->outputs.AddImage(output, run.image, error);
        case Output::Natural: break;
    }
    if (op.work != Work::Gray) return out->outputs.AddImage(output, run.image, error, op.fileBytes);
    Image expanded;
    if (!ImageOfGray(run.gray, &expanded)) {
        *error = "Convert8To32 failed while writing '" + output + "'";
        return false;
    }
    return out->outputs.AddImage(output, expanded, error);
}

// Parses the operation's parameters against the size of its input and checks every
// size it will make, before any work.
int PrepareStep(const ChainStep &step, bool last, const Image &sized, const std::string &output,
                Run &run, std::string *overlayPath, std::string *error) {
    const Operation &op = *step.op;
    run.numbers.clear();
    run.lists.clear();
    run.text.clear();
    run.reason.clear();
    run.overlay = Overlay{};
    if (!ParseParams(op, step.params, sized, &run, overlayPath, error)) return kExitUsage;
    int64_t width = sized.width, height = sized.height;
    if (op.outputSize != nullptr) {
        op.outputSize(run, &width, &height);
        if (width > 0 && height > 0)
            if (const std::string problem = PixelCapProblem(width, height, MaxPixels());
                !problem.empty()) {
                *error = "the output of " + problem;
                return kExitUsage;
            }
    }
    if (last && op.output != Output::Text)
        if (*error = OutputSizeProblem(output, width, height); !error->empty()) return kExitUsage;
    if (!overlayPath->empty())  // the overlay is drawn over the input
        if (*error = OutputSizeProblem(*overlayPath, sized.width, sized.height); !error->empty())
            return kExitUsage;
    return kExitDone;
}

// Runs one operation on the working data; the last one also prepares the outputs. The
// first one reads the input file after its sizes have been checked.
int RunStep(const ChainStep &step, bool first, bool last, const std::string &inputPath,
            const std::string &output, Probed *probed, Working &w, ChainOutcome *out) {
    const Operation &op = *step.op;
    Run &run = w.run;
    std::string &error = out->error;
    Image input;
    if (first) {
        input.width = static_cast<int32_t>(probed->width);
        input.height = static_cast<int32_t>(probed->height);
    } else if (!StepInput(w, &input)) {
        error = "Convert8To32 failed on the gray plane before " + std::string(op.name);
        return kExitLibraryFailed;
    }
    std::string overlayPath;
    if (const int code = PrepareStep(step, last, input, output, run, &overlayPath, &error);
        code != kExitDone)
        return code;
    if (first) {
        if (const int code = DecodeInput(op, inputPath, *probed, &w, &error); code != kExitDone)
            return code;
        *probed = Probed{};  // the encoded file is not needed any more
        input = run.image;
    }
    if (op.precheck != nullptr)
        if (error = op.precheck(run); !error.empty()) return kExitUsage;
    // Bring the working data to the kind the operation takes.
    const Kind takes = Takes(op);
    if (takes == Kind::Image && w.kind == Kind::Gray) run.image = input;
    if (takes == Kind::Gray && !ReadsImage(op) && w.kind == Kind::Image &&
        !GrayOf(run.image, &run.gray)) {
        error = "the gray plane of the input could not be made";
        return kExitLibraryFailed;
    }
    if (ReadsImage(op)) {
        run.gray.width = run.image.width;
        run.gray.height = run.image.height;
        run.gray.bytes.assign(static_cast<size_t>(run.image.width) * run.image.height, 0);
    }
    if (op.call(run) == 0) {
        error = std::string(op.name) + " failed (returned 0)";
        if (!run.reason.empty()) error += ": " + run.reason;
        return kExitLibraryFailed;
    }
    w.kind = Gives(op);
    // The next operation sees the image as it would read it back from a file: without
    // alpha the fourth bytes are padding (written opaque, read as 255), and a result
    // image is written in colour, so its gray plane is made by ConvertToGray.
    if (!last && w.kind == Kind::Image) {
        run.image.isGray = false;
        if (!run.image.hasAlpha)
            for (size_t i = 3; i < run.image.pixels.size(); i += 4) run.image.pixels[i] = 255;
    }
    if (!last) return kExitDone;
    if (!AddResult(op, w, output, out)) return kExitUsage;
    if (!overlayPath.empty()) {
        Image picture = first && op.work == Work::Dib ? run.image : input;
        DrawOverlay(run.overlay, &picture);
        if (!out->outputs.AddImage(overlayPath, picture, &error)) return kExitUsage;
    }
    return kExitDone;
}

}  // namespace

bool ParseChain(const std::vector<std::string> &words, Chain *chain, std::string *error) {
    std::vector<std::vector<std::string>> parts(1);
    for (const std::string &word : words) {
        if (word == "+")
            parts.emplace_back();
        else
            parts.back().push_back(word);
    }
    *chain = Chain{};
    for (const std::vector<std::string> &part : parts) {
        if (part.empty()) {
            *error = "a lone + stands between two operations";
            return false;
        }
        ChainStep step;
        if (!SplitStep(part, &step, &chain->positionals, error)) return false;
        if (!chain->steps.empty())
            if (*error = ConnectionProblem(*chain->steps.back().op, *step.op); !error->empty())
                return false;
        if (!CheckParams(step, error)) return false;
        chain->steps.push_back(std::move(step));
    }
    return true;
}

bool WritesText(const Chain &chain) { return Gives(*chain.steps.back().op) == Kind::Text; }

ChainOutcome RunChain(const Chain &chain, const std::string &input, const std::string &output) {
    ChainOutcome out;
    Working w;
    Probed probed;
    out.code = ProbeImage(input, &probed.bytes, &probed.width, &probed.height, &out.error);
    for (size_t i = 0; i < chain.steps.size() && out.code == kExitDone; ++i)
        out.code = RunStep(chain.steps[i], i == 0, i + 1 == chain.steps.size(), input, output,
                           &probed, w, &out);
    return out;
}

int RunChainCommand(const std::vector<std::string> &args) {
    // OPERATION --help (or -h) anywhere in a part shows that operation's parameters.
    for (size_t i = 0, start = 0; i < args.size(); ++i) {
        if (args[i] == "+") start = i + 1;
        if (!IsHelp(args[i]) || i == start) continue;
        const Operation *op = LookUp(args[start]);
        if (op == nullptr) return Fail(kExitUsage, UnknownOperation(args[start]));
        PrintOperationHelp(*op);
        return kExitDone;
    }
    Chain chain;
    std::string error;
    if (!ParseChain(args, &chain, &error)) return Fail(kExitUsage, error);
    if (chain.positionals.size() != 2)
        return Fail(kExitUsage, chain.steps.size() == 1
                                    ? std::string("usage: velmora run ") + chain.steps[0].op->name +
                                          " INPUT OUTPUT"
                                    : "usage: velmora run OPERATION [...] + OPERATION [...] "
                                      "INPUT OUTPUT");
    for (const ChainStep &step : chain.steps)
        if (!IsAvailable(step.op->name))
            return Fail(kExitLibraryFailed, std::string(step.op->name) + " is not in this library");
    ChainOutcome out = RunChain(chain, chain.positionals[0], chain.positionals[1]);
    if (out.code != kExitDone) return Fail(out.code, out.error);
    std::fwrite(out.text.data(), 1, out.text.size(), stdout);
    if (!out.outputs.Commit(&error)) return Fail(kExitUsage, error);
    return kExitDone;
}

}  // namespace velmora::tool
