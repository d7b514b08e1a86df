// OstrelPack: makes a package from a built unpacker, a configuration file and
// the payload files that the configuration lists.
//
//   OstrelPack <config.ini>          makes the package
//   OstrelPack --force <config.ini>  makes it even when the check finds errors
//   OstrelPack --check <package.exe>  says each way the package would fail
//
// The configuration is read with the unpacker's own parser, so the tool sees
// the same sections, keys and entries as a running package will.

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "IniNode.h"
#include "IniParser.h"
#include "PackageCheck.h"
#include "PeResources.h"

namespace {

using pack::Bytes;
using pack::WidenAcp;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::string Utf8(const std::wstring& text)
{
    int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
    std::string out(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& utf8)
{
    int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), count);
    return out;
}

// One line to the console as UTF-16, or as UTF-8 to a pipe or file.
void WriteLine(DWORD which, const std::wstring& text)
{
    HANDLE handle = GetStdHandle(which);
    std::wstring line = text + L"\r\n";
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    std::string bytes = Utf8(line);
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Report(const std::wstring& text) { WriteLine(STD_ERROR_HANDLE, L"OstrelPack: " + text); }

// The system's text for an error code, on one line.
std::wstring SystemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length != 0 ? std::wstring(buffer, length) : L"error " + std::to_wstring(code);
    LocalFree(buffer);
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    while (!text.empty() && (text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

std::wstring FullPath(const std::wstring& path)
{
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(length < size ? length : 0);
    return full.empty() ? path : full;
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool ReadWholeFile(const std::wstring& path, Bytes& bytes, DWORD& error)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    LARGE_INTEGER size = {};
    bool ok = GetFileSizeEx(file, &size) != 0;
    if (ok && size.QuadPart > 0x7FFFFFFF) {
        ok = false;
        SetLastError(ERROR_FILE_TOO_LARGE);
    }
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) != 0 &&
             read == bytes.size();
        if (ok == false && GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_HANDLE_EOF);
    }
    error = GetLastError();
    CloseHandle(file);
    return ok;
}

// Writes `bytes` to a new file beside `path` and then puts it in place, so that
// `path` holds either its old contents or the complete package, never a part.
bool ReplaceFileWith(const std::wstring& path, const Bytes& bytes, DWORD& error)
{
    std::wstring temporary = path + L".partial-" + std::to_wstring(GetCurrentProcessId());
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
        DWORD written = 0;
        ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) != 0 && written == chunk;
        done += written;
    }
    ok = ok && FlushFileBuffers(file) != 0;
    error = GetLastError();
    if (!CloseHandle(file) && ok) {
        ok = false;
        error = GetLastError();
    }
    if (ok && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        error = GetLastError();
    }
    if (!ok)
        DeleteFileW(temporary.c_str());  // best effort: the error that matters is the one reported
    return ok;
}

// A "Setting" key's value, looked up afresh as the package does.
NarrowString SettingValue(CIniNode& root, const char* key)
{
    return GetNodeValue(FindChild(FindChild(&root, "Setting"), key));
}

// The folder that holds `path`, without a trailing backslash.
std::wstring FolderOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

// A configuration value as a full path, relative to the configuration's folder.
std::wstring Resolve(const std::wstring& folder, const std::wstring& value)
{
    return FullPath(PathIsRelativeW(value.c_str()) ? folder + L"\\" + value : value);
}

struct Payload {
    std::wstring value;     // the "AddFile" value, widened
    std::wstring name;      // its file name, as the package writes it
    std::u16string upper;   // the resource name
    std::wstring path;      // the file to read
};

void ReportFindings(const std::vector<pack::Finding>& findings, const std::wstring& prefix)
{
    for (const pack::Finding& f : findings)
        Report(prefix + (f.error ? L"error: " : L"warning: ") + f.text);
}

int MakePackage(const std::wstring& configArgument, bool force)
{
    std::wstring configPath = FullPath(configArgument);
    Bytes configBytes;
    DWORD error = 0;
    if (!ReadWholeFile(configPath, configBytes, error)) {
        Report(L"cannot read the configuration " + Quoted(configPath) + L": " + SystemMessage(error));
        return kExitFailed;
    }
    std::string text(configBytes.begin(), configBytes.end());
    CIniNode root;
    ParseIniText(root, text.c_str());

    std::wstring folder = FolderOf(configPath);
    std::wstring srcValue = WidenAcp(SettingValue(root, "SrcFile"));
    std::wstring desValue = WidenAcp(SettingValue(root, "DesFile"));
    if (srcValue.empty()) {
        Report(L"the configuration " + Quoted(configPath) + L" has no \"SrcFile\" in section [Setting]");
        return kExitFailed;
    }
    if (desValue.empty()) {
        Report(L"the configuration " + Quoted(configPath) + L" has no \"DesFile\" in section [Setting]");
        return kExitFailed;
    }
    std::wstring srcPath = Resolve(folder, srcValue);
    std::wstring desPath = Resolve(folder, desValue);

    Bytes image;
    if (!ReadWholeFile(srcPath, image, error)) {
        Report(L"cannot read the unpacker " + Quoted(srcPath) + L" (SrcFile): " + SystemMessage(error));
        return kExitFailed;
    }
    std::vector<pack::Resource> resources;
    std::string reason;
    if (!pack::ReadResources(image, resources, reason)) {
        Report(L"the unpacker " + Quoted(srcPath) + L" (SrcFile) is unusable: " + Wide(reason));
        return kExitFailed;
    }
    pack::SetFileResource(resources, u"CONFIG.INI", configBytes);

    std::vector<Payload> payloads;
    CIniNode* section = FindChild(&root, "AddFile");
    for (int32_t i = 0; i < section->m_nChildCount; ++i) {
        Payload p;
        p.value = WidenAcp(GetNodeValue(ChildAt(section, i)));
        p.name = pack::EntryNameOf(GetNodeValue(ChildAt(section, i)));
        std::wstring where = L"AddFile entry " + std::to_wstring(i + 1) + L" " + Quoted(p.value);
        if (p.name.empty() || p.name.back() == L'\\' || p.name.back() == L'/') {
            Report(where + L" names no file");
            return kExitFailed;
        }
        p.upper = pack::UpperResourceName(p.name);
        p.path = Resolve(folder, p.value);
        if (p.upper == u"CONFIG.INI") {
            Report(where + L" would replace the configuration in the package");
            return kExitFailed;
        }
        bool repeated = false;
        for (const Payload& earlier : payloads) {
            if (earlier.upper != p.upper)
                continue;
            if (!SamePath(earlier.path, p.path)) {
                Report(where + L" has the same resource name as " + Quoted(earlier.value) +
                       L" but names another file");
                return kExitFailed;
            }
            repeated = true;
        }
        if (repeated)
            continue;
        Bytes data;
        if (!ReadWholeFile(p.path, data, error)) {
            Report(L"cannot read the payload file " + Quoted(p.path) + L" (" + where + L"): " + SystemMessage(error));
            return kExitFailed;
        }
        pack::SetFileResource(resources, p.upper, std::move(data));
        payloads.push_back(std::move(p));
    }

    bool clash = SamePath(desPath, srcPath) || SamePath(desPath, configPath);
    for (const Payload& p : payloads)
        clash = clash || SamePath(desPath, p.path);
    if (clash) {
        Report(L"the package " + Quoted(desPath) + L" (DesFile) would overwrite one of its own inputs");
        return kExitFailed;
    }
    // A package that cannot work is worse than none: nobody would be told.
    std::vector<pack::Finding> findings = pack::CheckPackage(resources);
    ReportFindings(findings, L"");
    if (pack::HasErrors(findings) && !force) {
        Report(L"the package would not work; " + Quoted(desPath) + L" was not made");
        return kExitFailed;
    }
    if (!pack::WriteResources(image, resources, reason)) {
        Report(L"cannot make a package from " + Quoted(srcPath) + L": " + Wide(reason));
        return kExitFailed;
    }
    if (!ReplaceFileWith(desPath, image, error)) {
        Report(L"cannot write the package " + Quoted(desPath) + L": " + SystemMessage(error));
        return kExitFailed;
    }
    WriteLine(STD_OUTPUT_HANDLE, L"OstrelPack: made " + Quoted(desPath) + L" with " +
                                     std::to_wstring(payloads.size() + 1) + L" payload resources, " +
                                     std::to_wstring(image.size()) + L" bytes");
    return kExitOk;
}

int CheckPackageFile(const std::wstring& argument)
{
    std::wstring path = FullPath(argument);
    Bytes image;
    DWORD error = 0;
    if (!ReadWholeFile(path, image, error)) {
        Report(L"cannot read the package " + Quoted(path) + L": " + SystemMessage(error));
        return kExitFailed;
    }
    std::vector<pack::Resource> resources;
    std::string reason;
    if (!pack::ReadResources(image, resources, reason)) {
        Report(Quoted(path) + L" is no package: " + Wide(reason));
        return kExitFailed;
    }
    std::vector<pack::Finding> findings = pack::CheckPackage(resources);
    ReportFindings(findings, Quoted(path) + L": ");
    if (pack::HasErrors(findings)) {
        Report(Quoted(path) + L" would not work");
        return kExitFailed;
    }
    WriteLine(STD_OUTPUT_HANDLE, L"OstrelPack: " + Quoted(path) + L" can work");
    return kExitOk;
}

void Usage()
{
    WriteLine(STD_ERROR_HANDLE, L"usage: OstrelPack <config.ini>          make the package that the configuration describes");
    WriteLine(STD_ERROR_HANDLE, L"       OstrelPack --force <config.ini>  make it even when it would not work (for tests)");
    WriteLine(STD_ERROR_HANDLE, L"       OstrelPack --check <package.exe>  say each way the package would fail");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && argv[1][0] != L'-')
        return MakePackage(argv[1], false);
    if (argc == 3 && wcscmp(argv[1], L"--force") == 0)
        return MakePackage(argv[2], true);
    if (argc == 3 && wcscmp(argv[1], L"--check") == 0)
        return CheckPackageFile(argv[2]);
    Usage();
    return kExitUsage;
}
