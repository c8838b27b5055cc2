// What the tests need from the operating system, in one place: process ids, running
// a command, aligned blocks, UTF-16 file names of the platform's character type, the
// names a shared library exports, and (Windows) the file a loaded module came from.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>

#include "velmora.h"

#if defined(_WIN32)
#  ifndef NOMINMAX
#    define NOMINMAX  // keep std::min and std::max usable in the tests
#  endif
#  include <malloc.h>
#  include <process.h>
#  include <windows.h>
#else
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace velmora::test {

// A file name as the file exports take it: wchar_t on Windows, char16_t elsewhere.
using PathString = std::basic_string<VelmoraPathChar>;

inline PathString NativePath(const std::filesystem::path &path) {
    return path.string<VelmoraPathChar>();
}

// The same 16-bit units seen as the exports' path type (wchar_t is 16 bits on
// Windows, and char16_t is the type elsewhere).
inline const VelmoraPathChar *AsPath(const char16_t *path) {
    static_assert(sizeof(VelmoraPathChar) == sizeof(char16_t));
    return reinterpret_cast<const VelmoraPathChar *>(path);
}
inline const VelmoraPathChar *AsPath(const std::u16string &path) { return AsPath(path.c_str()); }

#if defined(_WIN32)

inline int ProcessId() { return _getpid(); }

// Runs a command line through the shell; its exit code, or -1 when it did not run.
inline int RunCommand(const std::string &command, std::string *output) {
    FILE *pipe = _popen(command.c_str(), "rb");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
    return _pclose(pipe);
}

inline void *AlignedAllocate(size_t size, size_t alignment) {
    return _aligned_malloc(size == 0 ? alignment : size, alignment);
}
inline void AlignedFree(void *block) { _aligned_free(block); }

// Windows DLLs list their exports in the PE export table (read by the PE table test);
// there is no dynamic symbol table to list names from.
constexpr bool kLibrariesExportNames = false;
inline bool ExportedNames(const char *, std::set<std::string> *) { return false; }

// Path of the file that a loaded module (a handle from host::OpenLibrary) came from.
inline std::filesystem::path ModuleFile(void *module) {
    wchar_t name[MAX_PATH * 4];
    const DWORD length =
        GetModuleFileNameW(static_cast<HMODULE>(module), name, static_cast<DWORD>(std::size(name)));
    return std::filesystem::path(std::wstring(name, length));
}

#else

inline int ProcessId() { return static_cast<int>(getpid()); }

inline int RunCommand(const std::string &command, std::string *output) {
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void *AlignedAllocate(size_t size, size_t alignment) {
    void *block = nullptr;
    return posix_memalign(&block, alignment, size == 0 ? alignment : size) == 0 ? block : nullptr;
}
inline void AlignedFree(void *block) { std::free(block); }

// Names a shared library defines in its dynamic symbol table (nm -D).
constexpr bool kLibrariesExportNames = true;
inline bool ExportedNames(const char *libraryPath, std::set<std::string> *names) {
    std::string listing;
    if (RunCommand(std::string("nm -D --defined-only ") + libraryPath, &listing) != 0) return false;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        char type = 0;
        char name[400] = {};
        if (std::sscanf(listing.substr(start, end - start).c_str(), "%*s %c %399s", &type, name) ==
                2 &&
            type != 'A')
            names->insert(std::string(name).substr(0, std::string(name).find('@')));
        start = end + 1;
    }
    return true;
}

#endif

}  // namespace velmora::test
