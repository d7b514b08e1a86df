// Reading the configuration file under Windows: missing, locked, empty, a zero
// byte inside, and the shipped configuration.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

#include "IniTreeTools.h"
#include "LoadIniFile.h"
#include "TestSupport.h"

namespace {

std::string Load(const std::wstring& path, const char* staleName = "stale")
{
    CIniNode root;
    root.m_strName = staleName;
    LoadIniFile(root, path.c_str());
    std::string dump = test::DumpIniTree(root);
    EXPECT_EQ(root.m_strName, "") << "the root is reset";
    ReleaseTree(root);
    return dump;
}

template <size_t N>
std::string Bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

TEST(LoadIniFile, FilesThatYieldTrees)
{
    test::ScratchDirectory dir(L"ini");
    struct Case {
        const char* what;
        std::string bytes;
        std::string tree;
    } cases[] = {
        {"shipped", test::kShippedConfig, test::kShippedTree},
        {"empty file", "", ""},
        {"a zero byte ends the text", Bytes("[S]\r\nk=v\0\r\n[T]\r\nx=y\r\n"), "\"S\"\n  \"k\"\n    \"v\"\n"},
        {"a zero byte first", Bytes("\0[S]\r\nk=v\r\n"), ""},
        {"no final line end", "[S]\r\nk=v", "\"S\"\n  \"k\"\n    \"v\"\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::wstring path = dir / (L"Config" + std::to_wstring(++n) + L".ini");
        test::WriteBytes(path, c.bytes);
        ASSERT_TRUE(test::Exists(path));
        EXPECT_EQ(Load(path), c.tree) << c.what;
    }
}

TEST(LoadIniFile, AFileThatCannotBeOpenedGivesAnEmptyTree)
{
    test::ScratchDirectory dir(L"ini");
    EXPECT_EQ(Load(dir / L"Missing.ini"), "");
    EXPECT_EQ(Load(dir / L"NoDir\\Config.ini"), "");
    EXPECT_EQ(Load(dir.Path()), "") << "a directory";

    // Held open by someone who shares nothing: the reader's open fails.
    const std::wstring locked = dir / L"Locked.ini";
    test::WriteBytes(locked, "[S]\r\nk=v\r\n");
    HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Load(locked), "");
    CloseHandle(holder);
    EXPECT_EQ(Load(locked), "\"S\"\n  \"k\"\n    \"v\"\n");
}

TEST(LoadIniFile, ASizeThatCannotBeHadGivesAnEmptyTree)
{
    // GetFileSize fails on a pipe (INVALID_FILE_SIZE) although text waits in it:
    // size + 1 would wrap to a zero-byte buffer that the read then overruns.
    const std::wstring name = L"\\\\.\\pipe\\ostrel-ini-" + std::to_wstring(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE probe = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(probe, nullptr), INVALID_FILE_SIZE) << "the case this test is about";
    CloseHandle(probe);
    CloseHandle(server);

    server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // The reader connects as the pipe's client; the text follows once it has.
    std::thread feeder([server] {
        ConnectNamedPipe(server, nullptr);
        DWORD written = 0;
        WriteFile(server, "[S]\r\nk=v\r\n", 10, &written, nullptr);
    });
    CIniNode root;
    root.m_strName = "stale";
    LoadIniFile(root, name.c_str());
    feeder.join();
    EXPECT_EQ(test::DumpIniTree(root), "");
    EXPECT_EQ(root.m_strName, "") << "an unreadable file resets the root";
    ReleaseTree(root);
    CloseHandle(server);
}

TEST(LoadIniFile, ReadsAFileOthersHaveOpenForWriting)
{
    // The profile functions may still hold the file: reading shares read and write.
    test::ScratchDirectory dir(L"ini");
    const std::wstring path = dir / L"Config.ini";
    test::WriteBytes(path, "[Basic]\r\nProName=Pkg.exe\r\n");
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Load(path), "\"Basic\"\n  \"ProName\"\n    \"Pkg.exe\"\n");
    CloseHandle(writer);
}

}  // namespace
