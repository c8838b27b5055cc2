// File open where the C runtime takes UTF-8 names: the UTF-16 name is converted.
#include <string>

#include "format/utf16_path.h"

namespace velmora {

std::FILE *OpenUtf16File(const VelmoraPathChar *path, bool forWriting) {
    std::string utf8;
    if (!Utf16PathToUtf8(path, &utf8)) return nullptr;
    return std::fopen(utf8.c_str(), forWriting ? "wb" : "rb");
}

}  // namespace velmora
