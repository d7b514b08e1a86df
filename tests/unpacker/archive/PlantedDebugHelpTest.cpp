// Unpacking loads no debug help library at all: it makes its folders with the
// wide file calls, so a dbghelp.dll planted beside the executable is never
// loaded. This test runs with a planted dbghelp.dll beside it and Wine told to
// prefer such a native copy, as Windows' own search order would.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UnzipToDirectory.h"

namespace {

bool PlantedLibraryLoaded()
{
    wchar_t value[8] = {};
    return GetEnvironmentVariableW(L"PLANTED_DBGHELP_LOADED", value, 8) != 0;
}

TEST(PlantedDebugHelp, UnpackingLoadsNoDebugHelpLibrary)
{
    test::ScratchDirectory scratch(L"planted");

    EXPECT_TRUE(UnzipToDirectory(ARCHIVE, scratch.Path().c_str()));

    EXPECT_FALSE(PlantedLibraryLoaded());
    EXPECT_EQ(GetModuleHandleW(L"dbghelp.dll"), nullptr);
    EXPECT_EQ(test::ReadBytes(scratch / L"a\\b\\c.txt"), "nested file");

    // The setup is sound: the ordinary search order would have found the planted copy.
    HMODULE planted = LoadLibraryW(L"dbghelp.dll");
    EXPECT_TRUE(PlantedLibraryLoaded());
    if (planted != nullptr)
        FreeLibrary(planted);
}

}  // namespace
