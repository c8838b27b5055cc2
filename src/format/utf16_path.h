// File names arrive as NUL-terminated UTF-16 (the units of a Windows wchar_t
// string). Windows opens them as they are; the C runtime elsewhere opens UTF-8 names.
#pragma once

#include <cstdio>
#include <string>

#include "velmora.h"

namespace velmora {

// Whether a NUL-terminated UTF-16 string is well formed: every high surrogate
// followed by a low one, no low surrogate on its own. False for a null pointer.
bool IsWellFormedUtf16(const char16_t *path);

// Converts a NUL-terminated UTF-16 path to UTF-8. Returns false for a null pointer
// or ill-formed UTF-16 (a lone or reversed surrogate), leaving `utf8` unspecified.
bool Utf16PathToUtf8(const char16_t *path, std::string *utf8);

// Opens the file named by `path` in binary mode: `forWriting` creates or truncates
// it ("wb"), otherwise it is opened for reading ("rb"). Null for a null or
// ill-formed path, which then creates no file, or when the runtime cannot open it.
// One implementation per platform: file_open_windows.cpp, file_open_posix.cpp.
std::FILE *OpenUtf16File(const VelmoraPathChar *path, bool forWriting);

}  // namespace velmora
