// Writing payload resources of the running executable (this test's own) to files.

#include <gtest/gtest.h>

#include <string>

#include "ExtractFileResource.h"
#include "TestSupport.h"

namespace {

// Expected bytes of the resources that the cases look up, compared byte for byte after extraction.
const std::string kConfig = "[Setting]\r\nRunFile=Setup\\Lumbra.exe\r\n";
const std::string kSetup = "PK\x03\x04 not really an archive";

struct ExtractCase {
    const char* name;
    const wchar_t* resource;
    const wchar_t* destination;  // below the scratch directory
    const char* existing;        // written there first, or null
    Extracted expectedResult;
    bool expectFile;
    std::string expectedBytes;
};

const ExtractCase cases[] = {
    {"name in other case finds the capitalised resource", L"Config.ini", L"Config.ini", nullptr, Extracted::kWritten, true, kConfig},
    {"mixed-case lookup", L"setup.ZIP", L"Setup.zip", nullptr, Extracted::kWritten, true, kSetup},
    {"longer existing file is truncated", L"Config.ini", L"Config.ini",
     "a much longer text that was there before the package ran, and must not survive", Extracted::kWritten, true,
     kConfig},
    {"resource of size 0 gives an empty file", L"Empty.bin", L"Empty.bin", "old", Extracted::kWritten, true, ""},
    {"missing resource leaves an existing file byte-identical", L"Missing.bin", L"Missing.bin", "untouched\r\n",
     Extracted::kNoResource, true, "untouched\r\n"},
    {"missing resource creates nothing", L"Missing.bin", L"Missing.bin", nullptr, Extracted::kNoResource, false, ""},
    {"missing destination directory: true, nothing written", L"Config.ini", L"absent\\Config.ini", nullptr,
     Extracted::kWritten, false, ""},
};

// Makes gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ExtractCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExtractFileResourceTest : public testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractFileResourceTest, WritesTheResourceBytes)
{
    const ExtractCase& c = GetParam();
    test::ScratchDirectory scratch(L"extract");
    std::wstring destination = scratch / c.destination;
    // A file written first shows whether extraction truncates it, replaces it or leaves it alone.
    if (c.existing != nullptr)
        test::WriteBytes(destination, c.existing);

    EXPECT_EQ(ExtractFileResource(c.resource, destination.c_str()), c.expectedResult);

    // ASSERT stops the case before reading a file that should not exist.
    ASSERT_EQ(test::Exists(destination), c.expectFile);
    if (c.expectFile)
        EXPECT_EQ(test::ReadBytes(destination), c.expectedBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractFileResourceTest, testing::ValuesIn(cases));

TEST(ExtractFileResource, EmptyDestinationWritesBesideTheExecutable)
{
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring beside = module;
    // rfind finds the last backslash and + 1 keeps it. If there were none, npos + 1 wraps to 0 and
    // the path becomes just "Beside.txt".
    beside = beside.substr(0, beside.rfind(L'\\') + 1) + L"Beside.txt";
    // Removes any file left by an earlier run, so the read below can only pass if this extraction
    // wrote it.
    DeleteFileW(beside.c_str());

    EXPECT_EQ(ExtractFileResource(L"Beside.txt", L""), Extracted::kWritten);

    EXPECT_EQ(test::ReadBytes(beside), "beside the executable");
    // Cleans up beside the executable so that the next run starts without the file.
    DeleteFileW(beside.c_str());
}

}  // namespace
