// The explainer of argument checks: for every export, a function of the same
// parameters that names the first of the export's argument checks those arguments
// fail, or returns null when they pass every check it knows. The velmora tool links
// it; the Python package loads it as libvelmora_explain.so.1 (VelmoraExplain.dll on
// Windows) and calls it the way it calls the export, so both say the same reason.
//
// The reason is an English phrase without a final stop ("the window width 4 is
// even"), held in storage of the calling thread until its next explainer call (at
// most 255 bytes). A
// null result means no reason is known: the export can still fail for what the
// explainer does not cover (exhausted memory, a file that cannot be opened or read,
// DetectHoughLines' accumulator beyond the address space, TraceContour's capacity
// on a contour it finds). tests/explain_test.cpp holds every reason to the export's
// own result code.
//
// Each entry is ExplainName for the export Name, declared here from the export's
// own declaration in velmora.h, so the parameters cannot drift from it.
#pragma once

#include "velmora.h"

#if defined(_WIN32)
#  define VELMORA_EXPLAIN_API __declspec(dllexport)
#else
#  define VELMORA_EXPLAIN_API __attribute__((visibility("default")))
#endif

namespace velmora::explain {

// The type of an export's explainer: the export's parameters, a reason for a result.
template <class Export>
struct ExplainerOf;
template <class... Parameters>
struct ExplainerOf<Result(Parameters...)> {
    using Type = const char *(Parameters...);
};

}  // namespace velmora::explain

extern "C" {
#define VELMORA_EXPORT(ordinal, name, group, kinds) \
  VELMORA_EXPLAIN_API velmora::explain::ExplainerOf<decltype(::name)>::Type Explain##name;
#include "frame/export_registry.inc"
#undef VELMORA_EXPORT
}
