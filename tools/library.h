// The velmora library as the tool reaches it: every export resolved by its ordinal
// through the host-side lookup, as a host of the Windows build does.
#pragma once

#include <string>
#include <type_traits>

#include "velmora.h"

namespace velmora::tool {

struct Exports {
#define VELMORA_EXPORT(ordinal, name, group, kinds) decltype(&::name) name = nullptr;
#include "frame/export_registry.inc"
#undef VELMORA_EXPORT
};

// The resolved exports; one that the loaded library lacks stays null.
const Exports &Velmora();

// Whether the library could be loaded; if not, why (the library or a DLL it imports,
// and the system's reason).
bool LibraryLoaded(std::string *why);

// Whether the export of this name was found.
bool IsAvailable(const char *name);

// Calls an export; when it returns 0, sets *reason to the check its arguments fail,
// from the explainer of argument checks (explain/explain.h), or to "" when it knows
// none. Called as CallExplained(&why, Velmora().Name, ExplainName, arguments...).
template <class... Params>
Result CallExplained(std::string *reason, Result (*exported)(Params...),
                     const char *(*explain)(Params...), std::type_identity_t<Params>... arguments) {
    const Result result = exported(arguments...);
    if (result == 0) {
        const char *why = explain(arguments...);
        *reason = why == nullptr ? "" : why;
    }
    return result;
}

}  // namespace velmora::tool
