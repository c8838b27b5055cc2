/*
 * Pulls the file options out of a command's words wherever they stand, so the caller is left with
 * the other words in their order. The pixel limit goes to SetMaxPixels; the rest is kept in one
 * process-wide record that CurrentFileOptions exposes, so parsing has to come before reading it.
 */
#include "file_options.h"

#include <cstdio>
#include <cstdlib>

#include "pixel_cap.h"
#include "platform.h"

namespace velmora::tool {
namespace {

FileOptions options;

// The whole number after a flag, within low..high.
bool Count(const std::vector<std::string> &args, size_t i, long long low, long long high,
           const char *what, long long *value) {
    const std::string text = i + 1 < args.size() ? args[i + 1] : "";
    char *end = nullptr;
    *value = std::strtoll(text.c_str(), &end, 10);
    // The empty test matters: strtoll gives 0 for "" with end at the terminator, which
    // --compression would otherwise accept as level 0. "12x" fails because end stops at the x.
    if (!text.empty() && *end == '\0' && *value >= low && *value <= high) return true;
    Fprintf(stderr, "velmora: %s needs %s of %lld..%lld, got '%s'\n", args[i].c_str(), what, low,
            high, text.c_str());
    return false;
}

}  // namespace

const FileOptions &CurrentFileOptions() { return options; }

bool TakeFileOptions(std::vector<std::string> *args) {
    for (size_t i = 0; i < args->size();) {
        const std::string &flag = (*args)[i];
        long long value = 0;
        size_t taken = 2;
        if (flag == "--max-pixels") {
            if (!Count(*args, i, 1, kHighestMaxPixels, "a count", &value)) return false;
            SetMaxPixels(value);
        } else if (flag == "--quality") {
            if (!Count(*args, i, 1, 100, "a quality", &value)) return false;
            options.quality = static_cast<int>(value);
        } else if (flag == "--compression") {
            if (!Count(*args, i, 0, 9, "a level", &value)) return false;
            options.compression = static_cast<int>(value);
        } else if (flag == "--keep-orientation") {
            options.keepOrientation = true;
            taken = 1;
        } else {
            ++i;
            continue;
        }
        // i stays put, since the next word moves into its place. Count has succeeded for a
        // two-word flag, so i + 2 is within the list.
        args->erase(args->begin() + static_cast<std::ptrdiff_t>(i),
                    args->begin() + static_cast<std::ptrdiff_t>(i + taken));
    }
    return true;
}

}  // namespace velmora::tool
