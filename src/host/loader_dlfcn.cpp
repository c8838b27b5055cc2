// Loading and lookup through dlopen/dlsym: the library exports the functions' names,
// so an ordinal is resolved through its name on the export list.
#include <dlfcn.h>

#include "ordinals.h"

namespace velmora::host {
namespace {

// Each thread keeps its own reason, and a later successful load leaves the old text in place.
thread_local std::string lastFailure;

void *Remember(void *handle, const char *path) {
    if (handle == nullptr) {
        // dlerror clears the pending error as it returns it, so one call's result serves both the
        // null test and the message.
        const char *why = dlerror();
        lastFailure =
            std::string("cannot load ") + path + ": " + (why != nullptr ? why : "unknown");
    }
    return handle;
}

}  // namespace

const char *LibraryFileName() { return "libvelmora.so.1"; }

void *OpenLibrary(const char *path) { return Remember(dlopen(path, RTLD_NOW | RTLD_LOCAL), path); }

void *VelmoraLibrary() {
    // RTLD_NOLOAD only finds a copy already in the process; a miss goes on to a real load, and a
    // hit still adds a reference for CloseLibrary to drop.
    void *handle = dlopen(LibraryFileName(), RTLD_NOW | RTLD_NOLOAD);
    return handle != nullptr ? handle
                             : Remember(dlopen(LibraryFileName(), RTLD_NOW), LibraryFileName());
}

std::string LoadFailure() { return lastFailure; }

void CloseLibrary(void *libraryHandle) {
    if (libraryHandle != nullptr) dlclose(libraryHandle);
}

void *ResolveOrdinal(void *libraryHandle, int ordinal) {
    // An ordinal not in the table gives a null name, stopped before dlsym.
    const char *name = ExportName(ordinal);
    if (libraryHandle == nullptr || name == nullptr) return nullptr;
    return dlsym(libraryHandle, name);
}

void *ResolveName(void *libraryHandle, const char *name) {
    if (libraryHandle == nullptr || name == nullptr) return nullptr;
    return dlsym(libraryHandle, name);
}

}  // namespace velmora::host
