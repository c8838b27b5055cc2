// Loading and lookup through the Windows loader. Velmora.dll exports by ordinal only,
// so GetProcAddress is asked for the ordinal itself; the loader answers null for an
// ordinal outside the DLL's table and for every name.
#include <windows.h>

#include <cstdint>
#include <string>

#include "ordinals.h"

namespace velmora::host {
namespace {

thread_local std::string lastFailure;

// The system's text for an error code, as UTF-8 without the line end; a "%1" in it
// (as in "%1 is not a valid Win32 application") stands for the file.
std::string SystemMessage(DWORD code, const char *file) {
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message;
    if (length > 0) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr,
                                              0, nullptr, nullptr);
        message.resize(static_cast<size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), bytes,
                            nullptr, nullptr);
    }
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty()) message = "error " + std::to_string(code);
    for (size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1", at))
        message.replace(at, 2, file);
    return message;
}

// The first DLL that a module imports and that cannot be loaded, with the reason; empty
// when every one loads. The module is mapped as an image resource: its import
// directory is read, nothing of it runs.
std::string MissingImport(const char *path) {
    const HMODULE mapped = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (mapped == nullptr) return "";
    // The low bits of a resource handle are flags; the image starts at the page.
    const auto *base =
        reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(mapped) & ~uintptr_t{0xFFFF});
    std::string found;
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dos->e_magic == IMAGE_DOS_SIGNATURE && nt->Signature == IMAGE_NT_SIGNATURE &&
        imports.VirtualAddress != 0) {
        for (const auto *entry =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
             entry->Name != 0 && found.empty(); ++entry) {
            const char *name = reinterpret_cast<const char *>(base + entry->Name);
            const HMODULE dependency = LoadLibraryA(name);
            if (dependency != nullptr) {
                FreeLibrary(dependency);
                continue;
            }
            found = std::string(name) +
                    ", which it imports, cannot be loaded: " + SystemMessage(GetLastError(), name);
        }
    }
    FreeLibrary(mapped);
    return found;
}

void *Remember(HMODULE module, const char *path) {
    if (module == nullptr) {
        const DWORD code = GetLastError();
        const std::string dependency = MissingImport(path);
        lastFailure = std::string("cannot load ") + path + ": " +
                      (dependency.empty() ? SystemMessage(code, path) : dependency);
    }
    return module;
}

}  // namespace

const char *LibraryFileName() { return "Velmora.dll"; }

void *OpenLibrary(const char *path) { return Remember(LoadLibraryA(path), path); }

void *VelmoraLibrary() {
    HMODULE module = GetModuleHandleA(LibraryFileName());
    return module != nullptr ? module
                             : Remember(LoadLibraryA(LibraryFileName()), LibraryFileName());
}

std::string LoadFailure() { return lastFailure; }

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
