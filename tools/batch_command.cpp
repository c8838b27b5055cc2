// velmora batch OPERATION [--p v ...] [+ OPERATION ...] --out DIR [-j N] [--format EXT]
// [--quiet] INPUT...: one operation or chain on many files, on N worker threads.
// Each worker holds one image at a time; outputs are committed whole or not at all.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chain.h"
#include "commands.h"
#include "library.h"
#include "platform.h"
#include "run_steps.h"

namespace velmora::tool {
namespace {

using Clock = std::chrono::steady_clock;

void PrintBatchHelp() {
    Printf(
        "usage: velmora batch OPERATION [--param value ...] [+ OPERATION ...] --out DIR\n"
        "                     [-j N] [--format EXT] [--quiet] INPUT...\n"
        "  runs the operation (or the chain, operations joined by a lone +) on every INPUT,\n"
        "  a file or a folder (its image files), writing DIR/NAME.EXT for each input NAME:\n"
        "  EXT is --format (bmp, png, jpg, tif) or the input's own; text results go to\n"
        "  NAME.txt. An input is never written over. -j N workers (default: the cores).\n"
        "  Progress: one line on a terminal, else one line per file; --quiet: none.\n"
        "  A failed file is reported and the batch goes on; Ctrl-C stops it cleanly.\n"
        "  Exit codes: 0 all done, 1 any file failed, 2 usage error, 128+signal stopped.\n");
}

struct Settings {
    std::string outDir;
    std::string format;  // without the dot; empty: the input's own
    unsigned jobs = 0;
    bool quiet = false;
    std::vector<std::string> chainWords;
};

bool TakeSettings(const std::vector<std::string> &args, Settings *s, std::string *error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--quiet" || a == "-q") {
            s->quiet = true;
        } else if (a == "--out" || a == "--format" || a == "-j" || a == "--jobs") {
            if (!hasValue) {
                *error = a + " needs a value";
                return false;
            }
            const std::string &v = args[++i];
            if (a == "--out") s->outDir = v;
            if (a == "--format") s->format = v[0] == '.' ? v.substr(1) : v;
            if (a == "-j" || a == "--jobs") {
                char *end = nullptr;
                const long n = std::strtol(v.c_str(), &end, 10);
                if (v.empty() || *end != '\0' || n < 1 || n > 1024) {
                    *error = a + " needs a worker count of 1..1024, got '" + v + "'";
                    return false;
                }
                s->jobs = static_cast<unsigned>(n);
            }
        } else {
            s->chainWords.push_back(a);
        }
    }
    if (s->outDir.empty()) {
        *error = "batch needs --out DIR";
        return false;
    }
    static const std::set<std::string> kFormats = {"bmp", "png", "jpg", "jpeg", "tif", "tiff"};
    std::string lower = s->format;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!s->format.empty() && kFormats.count(lower) == 0) {
        *error = "--format needs bmp, png, jpg or tif, got '" + s->format + "'";
        return false;
    }
    return true;
}

size_t NameStart(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string ExtensionOf(const std::string &path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < NameStart(path)) return "";
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string StemOf(const std::string &path) {
    const std::string name = path.substr(NameStart(path));
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool IsImageName(const std::string &path) {
    static const std::set<std::string> kImages = {"bmp",  "dib", "png", "jpg",
                                                  "jpeg", "tif", "tiff"};
    return kImages.count(ExtensionOf(path)) != 0;
}

// One file of the batch: where it is read from and written to, and, when it cannot be
// run at all, why.
struct Job {
    std::string input;
    std::string output;
    std::string refusal;
};

// The input files in order: files as given, folders as their image files; a name
// that does not exist stays in the list to be reported as a failed file.
bool ExpandInputs(const std::vector<std::string> &inputs, std::vector<std::string> *files,
                  std::string *error) {
    for (const std::string &input : inputs) {
        if (KindOfPath(input) != PathKind::Folder) {
            files->push_back(input);
            continue;
        }
        std::vector<std::string> inside;
        if (!ListFolder(input, &inside, error)) return false;
        for (const std::string &file : inside)
            if (IsImageName(file)) files->push_back(file);
    }
    return true;
}

// Pairs every input with its output and refuses, file by file, an output that is one
// of the inputs (by identity, whatever name reaches it) or the output of an earlier
// input; an input named twice is run once.
std::vector<Job> PlanJobs(const std::vector<std::string> &files, const Settings &s, bool text) {
    std::set<FileIdentity> inputs;
    for (const std::string &file : files)
        if (FileIdentity id; IdentityOf(file, &id)) inputs.insert(id);
    std::vector<Job> jobs;
    std::set<FileIdentity> planned;
    std::map<std::string, std::string> outputs;  // output -> the input that writes it
    for (const std::string &file : files) {
        FileIdentity id;
        const bool exists = IdentityOf(file, &id);
        if (exists && !planned.insert(id).second) continue;
        Job job;
        job.input = file;
        const std::string ext = text ? "txt" : s.format.empty() ? ExtensionOf(file) : s.format;
        job.output = s.outDir + "/" + StemOf(file) + (ext.empty() ? "" : "." + ext);
        FileIdentity existing;
        if (IdentityOf(job.output, &existing) && inputs.count(existing) != 0)
            job.refusal = "its output '" + job.output + "' is an input; not written over";
        else if (const auto [at, added] = outputs.emplace(job.output, file); !added)
            job.refusal =
                "its output '" + job.output + "' is also the output of '" + at->second + "'";
        jobs.push_back(job);
    }
    return jobs;
}

std::string Clock_(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// Progress and failures, written by the workers under one lock.
class Reporter {
public:
    Reporter(size_t total, bool quiet)
        : total_(total),
          quiet_(quiet),
          messages_(MessageStream()),
          live_(!quiet && IsTerminal(messages_)),
          start_(Clock::now()) {}

    void Finished(const Job &job, const std::string &error) {
        const std::lock_guard<std::mutex> hold(lock_);
        ++(error.empty() ? done_ : failed_);
        // The live line is redrawn at most ten times a second, and after a failure.
        const Clock::time_point now = Clock::now();
        if (live_ && error.empty() && done_ + failed_ < total_ && now - drawn_ < kRedraw) return;
        drawn_ = now;
        if (live_) ClearLine();
        if (!error.empty())
            Fprintf(messages_, "velmora: %s: %s\n", job.input.c_str(), error.c_str());
        else if (!quiet_ && !live_)
            Printf("done %s -> %s\n", job.input.c_str(), job.output.c_str());
        if (live_) DrawLine();
        std::fflush(stdout);
        std::fflush(messages_);
    }

    // The summary; returns the exit code.
    int Summary(int stopSignal) {
        const double seconds = Elapsed();
        const size_t notRun = total_ - done_ - failed_;
        if (live_) ClearLine();
        if (!quiet_) {
            Fprintf(messages_, "batch: %zu done, %zu failed", done_, failed_);
            if (stopSignal != 0)
                Fprintf(messages_, ", %zu not written (stopped by %s)", notRun,
                        stopSignal == 2 ? "Ctrl-C" : "a stop request");
            Fprintf(messages_, ", %zu files in %.2f s (%.1f files/s)\n", total_, seconds,
                    seconds > 0 ? static_cast<double>(done_ + failed_) / seconds : 0.0);
        }
        std::fflush(messages_);
        if (stopSignal != 0) return 128 + stopSignal;
        return failed_ == 0 ? kExitDone : kExitLibraryFailed;
    }

private:
    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    void DrawLine() {
        const double seconds = Elapsed();
        const size_t finished = done_ + failed_;
        const double rate = seconds > 0 ? finished / seconds : 0;
        const double remaining = rate > 0 ? (total_ - finished) / rate : 0;
        char line[256];
        int n = std::snprintf(line, sizeof line, "%zu/%zu done", finished, total_);
        if (failed_ != 0) n += std::snprintf(line + n, sizeof line - n, " (%zu failed)", failed_);
        std::snprintf(line + n, sizeof line - n, ", %.1f files/s, elapsed %s, remaining %s", rate,
                      Clock_(seconds).c_str(), Clock_(remaining).c_str());
        lineWidth_ = Fprintf(messages_, "%s", line);
    }

    // Blanks the progress line with spaces (every console understands them).
    void ClearLine() {
        if (lineWidth_ > 0) Fprintf(messages_, "\r%*s\r", lineWidth_, "");
        lineWidth_ = 0;
    }

    std::mutex lock_;
    const size_t total_;
    const bool quiet_;
    std::FILE *messages_;
    const bool live_;
    const Clock::time_point start_;
    size_t done_ = 0, failed_ = 0;
    int lineWidth_ = 0;
    static constexpr std::chrono::milliseconds kRedraw{100};
    Clock::time_point drawn_{};
};

// Runs one file; the outputs are committed only when no stop was requested by then.
void RunJob(const Chain &chain, const Job &job, Reporter &reporter) {
    if (!job.refusal.empty()) return reporter.Finished(job, job.refusal);
    ChainOutcome out = RunChain(chain, job.input, job.output);
    if (StopRequest() != 0) return;  // abandoned: its pending outputs are removed
    if (out.code == kExitDone && !out.outputs.Commit(&out.error)) out.code = kExitUsage;
    reporter.Finished(job, out.code == kExitDone ? "" : out.error);
}

}  // namespace

int BatchCommand(const std::vector<std::string> &args) {
    if (args.empty() || IsHelp(args[0])) {
        PrintBatchHelp();
        return args.empty() ? kExitUsage : kExitDone;
    }
    Settings settings;
    std::string error;
    if (!TakeSettings(args, &settings, &error)) return Fail(kExitUsage, error);
    Chain chain;
    if (!ParseChain(settings.chainWords, &chain, &error)) return Fail(kExitUsage, error);
    if (chain.positionals.empty()) return Fail(kExitUsage, "batch needs at least one INPUT");
    for (const ChainStep &step : chain.steps)
        if (std::find(step.params.begin(), step.params.end(), "--overlay") != step.params.end())
            return Fail(kExitUsage, "batch writes no --overlay (one file would serve every input)");
    for (const ChainStep &step : chain.steps)
        if (!IsAvailable(step.op->name))
            return Fail(kExitLibraryFailed, std::string(step.op->name) + " is not in this library");
    std::vector<std::string> files;
    if (!ExpandInputs(chain.positionals, &files, &error)) return Fail(kExitUsage, error);
    if (files.empty()) return Fail(kExitUsage, "no image files among the inputs");
    if (!MakeFolders(settings.outDir, &error)) return Fail(kExitUsage, error);
    const std::vector<Job> jobs = PlanJobs(files, settings, WritesText(chain));

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = static_cast<unsigned>(
        std::min<size_t>(settings.jobs != 0 ? settings.jobs : cores, jobs.size()));
    // The workers are the parallelism; OpenCV's own thread pool would only compete.
    if (workers > 1) cv::setNumThreads(1);
    Velmora();  // resolve the exports once, before the workers start
    Reporter reporter(jobs.size(), settings.quiet);
    CatchStopRequests();
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < jobs.size() && StopRequest() == 0; i = next++)
            RunJob(chain, jobs[i], reporter);
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (std::thread &t : threads) t.join();
    return reporter.Summary(StopRequest());
}

}  // namespace velmora::tool
