// Loading and lookup through the Windows loader. Velmora.dll exports by ordinal only,
// so GetProcAddress is asked for the ordinal itself; the loader answers null for an
// ordinal outside the DLL's table and for every name.
#include <windows.h>

#include <cstdint>

#include "ordinals.h"

namespace velmora::host {

const char *LibraryFileName() { return "Velmora.dll"; }

void *OpenLibrary(const char *path) { return LoadLibraryA(path); }

void *VelmoraLibrary() {
    HMODULE module = GetModuleHandleA(LibraryFileName());
    return module != nullptr ? module : LoadLibraryA(LibraryFileName());
}

void CloseLibrary(void *libraryHandle) {
    if (libraryHandle != nullptr) FreeLibrary(static_cast<HMODULE>(libraryHandle));
}

void *ResolveOrdinal(void *libraryHandle, int ordinal) {
    // An ordinal is a 16-bit number; 0 would be read as a null name.
    if (libraryHandle == nullptr || ordinal < 1 || ordinal > 0xFFFF) return nullptr;
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(libraryHandle),
                                           MAKEINTRESOURCEA(static_cast<uintptr_t>(ordinal)));
    return reinterpret_cast<void *>(address);
}

void *ResolveName(void *libraryHandle, const char *name) {
    if (libraryHandle == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(libraryHandle), name));
}

}  // namespace velmora::host
