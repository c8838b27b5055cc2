// The shared library's export table and the host-side ordinal lookup.
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ordinals.h"
#include "support/platform.h"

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

struct LibraryHandle {
    void *handle = velmora::host::OpenLibrary(VELMORA_LIBRARY_PATH);
    ~LibraryHandle() { velmora::host::CloseLibrary(handle); }
};

// The host's table (the export registry) holds the export list's names, one ordinal
// each, 1 to the count; the registry's rows are checked against the list's ordinals
// when the build is configured.
TEST(ExportTable, RegistryHoldsTheListsDistinctNames) {
    const std::set<std::string> listed = ListedExports();
    std::set<std::string> registered;
    for (int ordinal = 1; ordinal <= velmora::host::ExportCount(); ++ordinal)
        registered.insert(velmora::host::ExportName(ordinal));
    EXPECT_EQ(registered, listed);
    EXPECT_EQ(listed.size(), static_cast<size_t>(velmora::host::ExportCount()));
}

// Exactly the listed names, so no C++ symbol (_Z...), none of OpenCV's or the
// runtime's, and no helper of ours leaks into the table.
TEST(ExportTable, LibraryDefinesExactlyTheListedNames) {
    if (!velmora::test::kLibrariesExportNames)
        GTEST_SKIP() << "exports by ordinal only: the PE table test reads this table";
    const std::set<std::string> listed = ListedExports();
    std::set<std::string> defined;
    ASSERT_TRUE(velmora::test::ExportedNames(VELMORA_LIBRARY_PATH, &defined));
    ASSERT_FALSE(defined.empty());
    for (const std::string &name : defined)
        EXPECT_TRUE(listed.count(name)) << "exported but not on the list: " << name;
    for (const std::string &name : listed)
        EXPECT_TRUE(defined.count(name)) << "listed but not defined: " << name;
}

// Every ordinal reaches a function of its own; where libraries export names, it is
// the function of the ordinal's name, and where they do not (Windows), no name finds
// anything.
TEST(Ordinals, EachOrdinalResolvesToItsFunction) {
    LibraryHandle library;
    ASSERT_NE(library.handle, nullptr);
    std::set<void *> addresses;
    const int count = velmora::host::ExportCount();
    for (int ordinal = 1; ordinal <= count; ++ordinal) {
        const char *name = velmora::host::ExportName(ordinal);
        ASSERT_NE(name, nullptr) << ordinal;
        void *address = velmora::host::ResolveOrdinal(library.handle, ordinal);
        EXPECT_NE(address, nullptr) << ordinal;
        addresses.insert(address);
        void *byName = velmora::host::ResolveName(library.handle, name);
        EXPECT_EQ(byName, velmora::test::kLibrariesExportNames ? address : nullptr) << name;
    }
    EXPECT_EQ(addresses.size(), static_cast<size_t>(count));
    EXPECT_STREQ(velmora::host::ExportName(1), "BinarizeByBrightness");
    EXPECT_STREQ(velmora::host::ExportName(count), "EqualizeLuminance");
}

TEST(Ordinals, ZeroAndOrdinalsPastTheListReachNothing) {
    LibraryHandle library;
    ASSERT_NE(library.handle, nullptr);
    const int count = velmora::host::ExportCount();
    for (int ordinal : {0, count + 1, count + 2, 100, -1}) {
        EXPECT_EQ(velmora::host::ExportName(ordinal), nullptr);
        EXPECT_EQ(velmora::host::ResolveOrdinal(library.handle, ordinal), nullptr);
    }
}

TEST(ExportTable, NoInternalHelperIsVisible) {
    LibraryHandle library;
    ASSERT_NE(library.handle, nullptr);
    for (const char *name : {"_ZN7velmora7TwicePiEv", "Guarded", "DllMain"})
        EXPECT_EQ(velmora::host::ResolveName(library.handle, name), nullptr) << name;
}

}  // namespace
