// The shared library's export table and the host-side ordinal lookup.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ordinals.h"

namespace {

std::set<std::string> ListedExports() {
    std::ifstream def(VELMORA_EXPORT_LIST);
    std::set<std::string> names;
    std::string line;
    while (std::getline(def, line)) {
        char name[128] = {};
        int ordinal = 0;
        if (!line.empty() && line[0] == ' ' &&
            std::sscanf(line.c_str(), " %127s @%d NONAME", name, &ordinal) == 2)
            names.insert(name);
    }
    return names;
}

// Names of the symbols the library defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols() {
    std::set<std::string> names;
    const std::string command = std::string("nm -D --defined-only ") + VELMORA_LIBRARY_PATH;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        char type = 0;
        char name[400] = {};
        if (std::sscanf(buffer, "%*s %c %399s", &type, name) == 2 && type != 'A')
            names.insert(std::string(name).substr(0, std::string(name).find('@')));
    }
    pclose(pipe);
    return names;
}

struct LibraryHandle {
    void *handle = dlopen(VELMORA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ~LibraryHandle() {
        if (handle != nullptr) dlclose(handle);
    }
};

TEST(ExportTable, ListHasFiftyFiveDistinctNames) {
    EXPECT_EQ(ListedExports().size(), 55u);
    EXPECT_EQ(velmora::host::ExportCount(), 55);
}

// Exactly the 55 listed names, so no C++ symbol (_Z...), none of OpenCV's or the
// runtime's, and no helper of ours leaks into the table.
TEST(ExportTable, LibraryDefinesExactlyTheListedNames) {
    const std::set<std::string> listed = ListedExports();
    const std::set<std::string> defined = DefinedDynamicSymbols();
    ASSERT_FALSE(defined.empty());
    for (const std::string &name : defined)
        EXPECT_TRUE(listed.count(name)) << "exported but not on the list: " << name;
    for (const std::string &name : listed)
        EXPECT_TRUE(defined.count(name)) << "listed but not defined: " << name;
}

TEST(Ordinals, EachOrdinalResolvesToItsFunction) {
    LibraryHandle library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    for (int ordinal = 1; ordinal <= 55; ++ordinal) {
        const char *name = velmora::host::ExportName(ordinal);
        ASSERT_NE(name, nullptr) << ordinal;
        void *address = velmora::host::ResolveOrdinal(library.handle, ordinal);
        EXPECT_NE(address, nullptr) << ordinal;
        EXPECT_EQ(address, dlsym(library.handle, name)) << ordinal;
    }
    EXPECT_STREQ(velmora::host::ExportName(1), "BinarizeByBrightness");
    EXPECT_STREQ(velmora::host::ExportName(55), "EqualizeLuminance");
}

TEST(Ordinals, ZeroAndFiftySixReachNothing) {
    LibraryHandle library;
    ASSERT_NE(library.handle, nullptr);
    for (int ordinal : {0, 56, -1}) {
        EXPECT_EQ(velmora::host::ExportName(ordinal), nullptr);
        EXPECT_EQ(velmora::host::ResolveOrdinal(library.handle, ordinal), nullptr);
    }
}

TEST(ExportTable, NoInternalHelperIsVisible) {
    LibraryHandle library;
    ASSERT_NE(library.handle, nullptr);
    EXPECT_EQ(dlsym(library.handle, "_ZN7velmora7TwicePiEv"), nullptr);
    EXPECT_EQ(dlsym(library.handle, "Guarded"), nullptr);
}

}  // namespace
