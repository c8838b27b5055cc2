// File open on Windows: the runtime's wide-character open takes the UTF-16 name as
// it is, so names outside the ANSI code page keep their characters. Converting to a
// narrow name would go through the code page and create the file under another name.
// The modes are plain binary: every byte is written and read untranslated.
#include <cstdio>

#include "format/utf16_path.h"

namespace velmora {

static_assert(sizeof(VelmoraPathChar) == sizeof(char16_t), "wchar_t holds UTF-16 units here");

std::FILE *OpenUtf16File(const VelmoraPathChar *path, bool forWriting) {
    // The file system would take a lone surrogate as a name; such a path is refused
    // here as on every other platform, and no file is created.
    if (!IsWellFormedUtf16(reinterpret_cast<const char16_t *>(path))) return nullptr;
    return _wfopen(path, forWriting ? L"wb" : L"rb");
}

}  // namespace velmora
