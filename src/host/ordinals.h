// Host-side stand-in for export by ordinal: the library's functions are looked up
// by the ordinal of the export list, through dlopen/dlsym.
#pragma once

#include <cstdint>

namespace velmora::host {

// The export's name for ordinal 1..55, or nullptr for any other number.
const char *ExportName(int ordinal);

// The address of the export with this ordinal in an open library handle, or nullptr
// when the ordinal is not on the list or the library does not define it.
void *ResolveOrdinal(void *libraryHandle, int ordinal);

// Number of entries on the export list (the highest ordinal).
int ExportCount();

}  // namespace velmora::host
