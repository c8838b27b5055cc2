// Host side of export by ordinal: the export list's ordinal -> name table, loading
// the library, and finding an export by its ordinal. On Windows the loader does the
// finding (GetProcAddress with the ordinal: the DLL has no export names); elsewhere,
// where libraries export names only, the ordinal's name is looked up with dlsym.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::host {

// The export's name for an ordinal of the export list (1..ExportCount()), or nullptr
// for any other number.
const char *ExportName(int ordinal);

// Number of entries on the export list (the highest ordinal).
int ExportCount();

// File name of the library as the platform's loader finds it beside the program or on
// its search path: "Velmora.dll" on Windows, "libvelmora.so.1" elsewhere.
const char *LibraryFileName();

// Loads a library by path or file name; nullptr when it cannot be loaded.
void *OpenLibrary(const char *path);
// Handle of the library when the process has loaded it already (a program linked
// against it), else it is loaded by LibraryFileName(); nullptr when neither works.
void *VelmoraLibrary();
void CloseLibrary(void *libraryHandle);

// Why the last OpenLibrary or VelmoraLibrary of this thread gave nullptr, as one line
// that names the library that could not be loaded and the system's reason (on
// Windows, when the library itself is there but a DLL it imports is not, that DLL).
std::string LoadFailure();

// The address of the export with this ordinal in an open library handle, or nullptr
// when the library has no such export (or the handle is null).
void *ResolveOrdinal(void *libraryHandle, int ordinal);

// The address of the symbol of this name, or nullptr. Windows builds export no
// names, so there it finds nothing in the library.
void *ResolveName(void *libraryHandle, const char *name);

}  // namespace velmora::host
