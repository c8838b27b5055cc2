// Chains of operations: `velmora run A [--p v ...] + B [--q w ...] INPUT OUTPUT` runs A,
// then B on A's result, in memory. Between two operations the working data changes
// kind as the pipeline command changes it: an image becomes a gray plane through
// ConvertToGray and ExtractChannel, a gray plane an image through Convert8To32 with a
// gray palette; DetectHoughLines takes the plane's nonzero pixels as its flags.
#pragma once

#include <string>
#include <vector>

#include "image_io.h"
#include "operations.h"

namespace velmora::tool {

struct ChainStep {
    const Operation *op = nullptr;
    std::vector<std::string> params;  // its --name value pairs, as given
};

struct Chain {
    std::vector<ChainStep> steps;
    std::vector<std::string> positionals;  // the words that are not parameters
};

// Splits words at each lone "+" into operations (the first word of each part) and
// their --name value pairs; the other words go to positionals. Refuses an unknown
// operation, bad parameters, and two neighbours whose kinds cannot connect (the
// message names both). An error is a usage error.
bool ParseChain(const std::vector<std::string> &words, Chain *chain, std::string *error);

// What one chain made of one input: the outputs, prepared but not yet committed, and
// the text of a text result.
struct ChainOutcome {
    int code = 0;  // exit code: 0 done, 1 a library call returned 0, 2 a usage or file error
    std::string error;
    Outputs outputs;
    std::string text;
};

// Reads input, runs the chain and prepares output (and the overlay, if asked for).
ChainOutcome RunChain(const Chain &chain, const std::string &input, const std::string &output);

// Whether the chain's result is text (written to a text file), not an image.
bool WritesText(const Chain &chain);

// velmora run with one operation or a chain.
int RunChainCommand(const std::vector<std::string> &args);

}  // namespace velmora::tool
