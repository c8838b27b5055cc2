// The velmora library as the tool reaches it: every export resolved by its ordinal
// through the host-side lookup, as a host of the Windows build does.
#pragma once

#include <string>

#include "velmora.h"

namespace velmora::tool {

struct Exports {
#define VELMORA_EXPORT(ordinal, name) decltype(&::name) name = nullptr;
#include "velmora_export_list.inc"
#undef VELMORA_EXPORT
};

// The resolved exports; one that the loaded library lacks stays null.
const Exports &Velmora();

// Whether the library could be loaded; if not, why (the library or a DLL it imports,
// and the system's reason).
bool LibraryLoaded(std::string *why);

// Whether the export of this name was found.
bool IsAvailable(const char *name);

}  // namespace velmora::tool
