#include "library.h"

#include <cstring>

#include "ordinals.h"

namespace velmora::tool {
namespace {

struct Loaded {
    void *handle;
    std::string failure;
};

const Loaded &Library() {
    // On Linux the tool is linked against the library, so it is loaded already and the
    // handle is only for the lookups; the Windows tool loads Velmora.dll here.
    static const Loaded loaded = [] {
        void *handle = host::VelmoraLibrary();
        return Loaded{handle, handle != nullptr ? "" : host::LoadFailure()};
    }();
    return loaded;
}

void *LibraryHandle() { return Library().handle; }

Exports Resolve() {
    Exports exports;
    void *handle = LibraryHandle();
#define VELMORA_EXPORT(ordinal, name, group, kinds) \
  exports.name = reinterpret_cast<decltype(exports.name)>(host::ResolveOrdinal(handle, ordinal));
#include "frame/export_registry.inc"
#undef VELMORA_EXPORT
    return exports;
}

}  // namespace

const Exports &Velmora() {
    static const Exports exports = Resolve();
    return exports;
}

bool LibraryLoaded(std::string *why) {
    if (LibraryHandle() != nullptr) return true;
    *why = Library().failure;
    return false;
}

bool IsAvailable(const char *name) {
    for (int ordinal = 1; ordinal <= host::ExportCount(); ++ordinal)
        if (std::strcmp(host::ExportName(ordinal), name) == 0)
            return host::ResolveOrdinal(LibraryHandle(), ordinal) != nullptr;
    return false;
}

}  // namespace velmora::tool
