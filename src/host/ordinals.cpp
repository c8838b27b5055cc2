/*
 * Builds a constant ordinal-to-name table from the registry include and answers name lookups and
 * the entry count from it.
 */
#include "ordinals.h"

#include <iterator>

namespace velmora::host {
namespace {

struct OrdinalEntry {
    int ordinal;
    const char *name;
};

// The export registry, generated from the export list.
constexpr OrdinalEntry kExports[] = {
#define VELMORA_EXPORT(ordinal, name, group, kinds) {ordinal, #name},
#include "frame/export_registry.inc"
#undef VELMORA_EXPORT
};

}  // namespace

const char *ExportName(int ordinal) {
    // The scan compares stored ordinals, so entries need not be sorted or contiguous.
    for (const OrdinalEntry &entry : kExports)
        if (entry.ordinal == ordinal) return entry.name;
    return nullptr;
}

int ExportCount() { return static_cast<int>(std::size(kExports)); }

}  // namespace velmora::host
