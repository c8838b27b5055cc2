// File names arrive as NUL-terminated UTF-16 (the bytes of a Windows wchar_t
// string); the C runtime here opens UTF-8 names.
#pragma once

#include <string>

namespace velmora {

// Converts a NUL-terminated UTF-16 path to UTF-8. Returns false for a null pointer
// or ill-formed UTF-16 (a lone or reversed surrogate), leaving `utf8` unspecified.
bool Utf16PathToUtf8(const char16_t *path, std::string *utf8);

}  // namespace velmora
