// The pieces of `velmora run` that chains and `velmora batch` share: finding an
// operation, parsing its parameters and printing its help (run_command.cpp).
#pragma once

#include <string>
#include <vector>

#include "operations.h"

namespace velmora::tool {

bool IsHelp(const std::string &arg);
// An operation by its name in any case, or null.
const Operation *LookUp(const std::string &name);
// The message for an operation name that is not known, with the closest names.
std::string UnknownOperation(const std::string &name);
void PrintOperationHelp(const Operation &op);
// Fills run.numbers and run.lists from the defaults (resolved against input's size) and
// the --name value pairs; reports the first bad argument.
bool ParseParams(const Operation &op, const std::vector<std::string> &args, const Image &input,
                 Run *run, std::string *overlay, std::string *error);
int Fail(int code, const std::string &message);

}  // namespace velmora::tool
