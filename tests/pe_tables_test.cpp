// The export and import tables of the built DLLs, read from the files: Velmora.dll
// exports the functions of the export list by ordinal only, Tharnic.dll its four
// entries by ordinal only, and Velmora.dll imports those four by ordinal and needs no
// DLL but the system's, the C runtime and Tharnic.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ordinals.h"
#include "support/platform.h"

namespace {

// Reads the built modules as raw bytes and checks their export and import tables, and asks Windows
// for their version resources. A Module loads a DLL by name so that its path can be found, and its
// File method reads that path from disk into a PeFile. Parse records the sections and the
// addresses of the two tables; ReadExports and ReadImports turn those addresses into file offsets
// through the sections. Both depend on a successful Parse, so the tests assert valid() before they
// call them.
struct Section {
    uint32_t address, size, fileOffset;
    bool executable;
};

struct Exports {
    std::string dllName;
    uint32_t base = 0;
    uint32_t nameCount = 0;
    std::vector<uint32_t> functions;  // RVA per ordinal - base, 0 for an unused slot
};

struct Import {
    std::set<uint32_t> ordinals;
    std::set<std::string> names;
};

// A PE32+ file and the two tables; `valid` is false when it is not one.
class PeFile {
public:
    // Binary mode keeps the bytes and offsets as they lie in the file. A file that cannot be
    // opened leaves bytes_ empty, which the size check in Parse turns into valid() being false.
    explicit PeFile(const std::filesystem::path &path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        valid_ = Parse();
    }
    bool valid() const { return valid_; }
    uint16_t machine() const { return machine_; }

    // The export directory holds the RVA of the DLL name at 12, the ordinal base at 16, the number
    // of address slots at 20, the number of names at 24 and the RVA of the address table at 28.
    // Slot i belongs to ordinal base + i, so with base 1 slot 10 is ordinal 11.
    Exports ReadExports() const {
        Exports e;
        const uint32_t at = Offset(exportRva_);
        e.dllName = String(U32(at + 12));
        e.base = U32(at + 16);
        e.nameCount = U32(at + 24);
        const uint32_t functions = Offset(U32(at + 28));
        for (uint32_t i = 0; i < U32(at + 20); ++i) e.functions.push_back(U32(functions + 4 * i));
        return e;
    }

    // Imports per DLL name, in lower case.
    std::map<std::string, Import> ReadImports() const {
        std::map<std::string, Import> imports;
        // Each import descriptor is 20 bytes, and one whose name RVA is 0 ends the list. Reads
        // past the end of the file give 0, so a list that runs off the end stops as well.
        for (uint32_t at = Offset(importRva_); U32(at + 12) != 0; at += 20) {
            std::string dll = String(U32(at + 12));
            // Windows ignores case in DLL names, so folding it lets the tests compare against one
            // spelling. The unsigned char parameter matters because tolower is undefined for
            // negative values.
            std::transform(dll.begin(), dll.end(), dll.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            Import &import = imports[dll];
            // A descriptor may leave its lookup table RVA at 0; the address table at offset 16
            // then holds the same entries in the file.
            const uint32_t lookup = U32(at) != 0 ? U32(at) : U32(at + 16);
            for (uint32_t thunk = Offset(lookup);; thunk += 8) {
                const uint64_t entry = U64(thunk);
                if (entry == 0) break;
                // Bit 63 marks an import by ordinal, with the ordinal in the low 16 bits:
                // 0x800000000000000B is ordinal 11. Otherwise the entry is the RVA of a two-byte
                // hint followed by the name, hence the + 2.
                if (entry >> 63)
                    import.ordinals.insert(static_cast<uint32_t>(entry & 0xFFFF));
                else
                    import.names.insert(String(static_cast<uint32_t>(entry) + 2));
            }
        }
        return imports;
    }

    bool InExecutableSection(uint32_t rva) const {
        const Section *s = SectionOf(rva);
        return s != nullptr && s->executable;
    }
    bool InSection(uint32_t rva) const { return SectionOf(rva) != nullptr; }

private:
    bool Parse() {
        // 0x40 is the size of the DOS header, whose last field, at 0x3C, is the offset of the PE
        // signature.
        if (bytes_.size() < 0x40 || bytes_[0] != 'M' || bytes_[1] != 'Z') return false;
        const uint32_t pe = U32(0x3C);
        if (U32(pe) != 0x00004550) return false;  // "PE\0\0"
        machine_ = U16(pe + 4);
        const uint32_t sections = U16(pe + 6);
        // The optional header follows the 4-byte signature and the 20-byte file header.
        const uint32_t optional = pe + 24;
        if (U16(optional) != 0x20B) return false;  // PE32+
        // In a PE32+ optional header the data directories start at 112 with 8 bytes each: exports
        // first, imports second.
        exportRva_ = U32(optional + 112);
        importRva_ = U32(optional + 120);
        // The section table starts where the optional header ends, and that header's size is
        // stored at pe + 20. Each section header takes 40 bytes.
        const uint32_t table = optional + U16(pe + 20);
        for (uint32_t i = 0; i < sections; ++i) {
            const uint32_t s = table + 40 * i;
            // The size in memory and the size in the file can differ, so the larger one bounds the
            // section. The flag 0x20000000 marks it as executable.
            sections_.push_back({U32(s + 12), std::max(U32(s + 8), U32(s + 16)), U32(s + 20),
                                 (U32(s + 36) & 0x20000000u) != 0});
        }
        // A file that lacks either table counts as not valid, because the readers need both
        // addresses.
        return exportRva_ != 0 && importRva_ != 0;
    }
    const Section *SectionOf(uint32_t rva) const {
        for (const Section &s : sections_)
            if (rva >= s.address && rva < s.address + s.size) return &s;
        return nullptr;
    }
    // Moves an RVA from its place in memory to its place in the file: with a section at 0x1000
    // stored at 0x400, RVA 0x1010 becomes 0x410. An RVA outside the sections gives 0.
    uint32_t Offset(uint32_t rva) const {
        const Section *s = SectionOf(rva);
        return s == nullptr ? 0 : rva - s->address + s->fileOffset;
    }
    // Reads past the end give 0 instead of failing, and the loops over descriptors, thunks and
    // strings take 0 as their end. The cast keeps bytes above 0x7F from being sign-extended.
    uint8_t At(size_t i) const { return i < bytes_.size() ? static_cast<uint8_t>(bytes_[i]) : 0; }
    // The file is little-endian: the bytes 0x64 0x86 read as 0x8664. The wider readers are built
    // from this one in the same order.
    uint16_t U16(size_t i) const { return static_cast<uint16_t>(At(i) | At(i + 1) << 8); }
    uint32_t U32(size_t i) const { return U16(i) | uint32_t{U16(i + 2)} << 16; }
    uint64_t U64(size_t i) const { return U32(i) | uint64_t{U32(i + 4)} << 32; }
    std::string String(uint32_t rva) const {
        std::string s;
        for (size_t i = Offset(rva); At(i) != 0 && s.size() < 256; ++i)
            s.push_back(static_cast<char>(At(i)));
        return s;
    }

    std::vector<char> bytes_;
    std::vector<Section> sections_;
    bool valid_ = false;
    uint16_t machine_ = 0;
    uint32_t exportRva_ = 0;
    uint32_t importRva_ = 0;
};

// Holds the library open for as long as the object lives, since File needs the handle to find the
// path. The PeFile it returns has its own bytes and does not depend on the handle.
struct Module {
    void *handle;
    explicit Module(const char *name) : handle(velmora::host::OpenLibrary(name)) {}
    ~Module() { velmora::host::CloseLibrary(handle); }
    PeFile File() const { return PeFile(velmora::test::ModuleFile(handle)); }
};

struct ExpectedExports {
    const char *file;
    const char *dllName;
    std::set<uint32_t> ordinals;      // the ordinals with an entry
    std::set<uint32_t> dataOrdinals;  // entries that are variables, not code
};

std::set<uint32_t> OneToExportCount() {
    std::set<uint32_t> ordinals;
    for (int i = 1; i <= velmora::host::ExportCount(); ++i)
        ordinals.insert(static_cast<uint32_t>(i));
    return ordinals;
}

TEST(PeTables, ExportsAreByOrdinalOnlyFromBaseOne) {
    const ExpectedExports cases[] = {
        {"Velmora.dll", "Velmora.dll", OneToExportCount(), {}},
        {"Tharnic.dll", "Tharnic.dll", {1, 11, 25, 26}, {1}},
    };
    for (const ExpectedExports &c : cases) {
        SCOPED_TRACE(c.file);
        const Module module(c.file);
        ASSERT_NE(module.handle, nullptr);
        const PeFile pe = module.File();
        ASSERT_TRUE(pe.valid());
        EXPECT_EQ(pe.machine(), 0x8664);  // x64
        const Exports exports = pe.ReadExports();
        EXPECT_EQ(exports.dllName, c.dllName);
        EXPECT_EQ(exports.base, 1u);
        EXPECT_EQ(exports.nameCount, 0u);
        // With base 1 the address table must end exactly at the highest expected ordinal, so
        // Tharnic.dll has 26 slots for its four entries.
        EXPECT_EQ(exports.functions.size(), *c.ordinals.rbegin());
        for (uint32_t i = 0; i < exports.functions.size(); ++i) {
            const uint32_t ordinal = exports.base + i;
            const uint32_t rva = exports.functions[i];
            // The slots between the expected ordinals, such as 2 to 10 in Tharnic.dll, must be
            // empty.
            if (!c.ordinals.count(ordinal)) {
                EXPECT_EQ(rva, 0u) << "unexpected ordinal " << ordinal;
                continue;
            }
            const bool data = c.dataOrdinals.count(ordinal) != 0;
            EXPECT_TRUE(pe.InSection(rva)) << ordinal;
            // Code must lie in an executable section and a variable outside one, so an entry
            // exported as the wrong kind fails here.
            EXPECT_EQ(pe.InExecutableSection(rva), !data) << ordinal;
        }
    }
}

TEST(PeTables, VelmoraImportsTharnicByOrdinalAndOnlySystemDlls) {
    struct Expected {
        const char *file;
        std::set<std::string> dlls;
    };
    for (const Expected &c :
         {Expected{"Velmora.dll", {"kernel32.dll", "msvcrt.dll", "tharnic.dll"}},
          Expected{"Tharnic.dll", {"kernel32.dll", "msvcrt.dll"}}}) {
        SCOPED_TRACE(c.file);
        const Module module(c.file);
        ASSERT_NE(module.handle, nullptr);
        const PeFile pe = module.File();
        ASSERT_TRUE(pe.valid());
        const std::map<std::string, Import> imports = pe.ReadImports();
        std::set<std::string> dlls;
        for (const auto &[dll, import] : imports) dlls.insert(dll);
        // The sets must be equal, so an additional DLL fails the test just as a missing one does.
        EXPECT_EQ(dlls, c.dlls);
        if (c.dlls.count("tharnic.dll")) {
            const Import &tharnic = imports.at("tharnic.dll");
            EXPECT_EQ(tharnic.ordinals, (std::set<uint32_t>{1, 11, 25, 26}));
            EXPECT_TRUE(tharnic.names.empty());
        }
    }
}

// Every module of the Windows build carries the project version, as Explorer and
// GetFileVersionInfo show it: the DLLs as libraries, velmora.exe as a program.
TEST(PeTables, EveryModuleCarriesTheProjectVersion) {
    wchar_t self[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    // The string is built from the returned length, which does not count the terminator. The other
    // modules are looked for in the folder of the running test program.
    const std::filesystem::path folder =
        std::filesystem::path(std::wstring(self, length)).parent_path();
    for (const char *name : {"Velmora.dll", "Tharnic.dll", "VelmoraExplain.dll", "velmora.exe"}) {
        const std::wstring path = (folder / name).wstring();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << name << " has no version resource";
        std::vector<uint8_t> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data())) << name;
        // VerQueryValueW points fixed into block rather than copying, so block has to outlive its
        // use.
        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT fixedSize = 0;
        ASSERT_TRUE(
            VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &fixedSize));
        // The version is four 16-bit words in two DWORDs: 2.5.1 is stored as 0x00020005 and
        // 0x00010000, so the patch number is the high word of the second.
        EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), VELMORA_VERSION_MAJOR) << name;
        EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), VELMORA_VERSION_MINOR) << name;
        EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), VELMORA_VERSION_PATCH) << name;
        const bool program = std::string(name).ends_with(".exe");
        EXPECT_EQ(fixed->dwFileType, program ? DWORD{VFT_APP} : DWORD{VFT_DLL}) << name;
    }
}

}  // namespace
