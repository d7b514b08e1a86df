// The packing tool on Windows (and under Wine).

#include "Platform.h"

#include <windows.h>
#include <shlwapi.h>
#include <winternl.h>

#include <algorithm>

#include "TextCodec.h"

extern "C" NTSYSAPI NTSTATUS NTAPI RtlUpcaseUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source,
                                                          BOOLEAN allocate);

namespace pack {

namespace {

std::wstring Wide(const std::string& utf8)
{
    std::u16string text = Utf16(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string Narrow(const std::wstring& text) { return Utf8(std::u16string(text.begin(), text.end())); }

// The system's text for an error code, on one line.
std::string SystemMessage(DWORD code)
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
    return Narrow(text);
}

FileIdentity IdentityOfHandle(HANDLE file, bool& ok)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    ok = GetFileInformationByHandle(file, &information) != 0;
    FileIdentity identity;
    identity.volume = information.dwVolumeSerialNumber;
    identity.file = (uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return identity;
}

/// `path` opened to be read, shared for reading only, so that nobody changes
/// it while the tool holds it; INVALID_HANDLE_VALUE with the last error set.
HANDLE OpenInputFile(const std::string& path)
{
    return CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// Whether the open `file` is one of at most 2 GiB (a resource's size is 32
/// bits), with its identity and size; otherwise the last error says why.
bool InspectInputFile(HANDLE file, FileIdentity& identity, uint64_t& size)
{
    bool ok = false;
    identity = IdentityOfHandle(file, ok);
    LARGE_INTEGER length = {};
    if (!ok || !GetFileSizeEx(file, &length))
        return false;
    if (length.QuadPart > 0x7FFFFFFF) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    size = static_cast<uint64_t>(length.QuadPart);
    return true;
}

}  // namespace

bool operator==(const FileIdentity& a, const FileIdentity& b) { return a.volume == b.volume && a.file == b.file; }

bool ReadWholeFile(const std::string& path, Bytes& bytes, FileIdentity& identity, std::string& error)
{
    HANDLE file = OpenInputFile(path);
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemMessage(GetLastError());
        return false;
    }
    uint64_t size = 0;
    bool ok = InspectInputFile(file, identity, size);
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        DWORD read = 0;
        ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) != 0 &&
             read == bytes.size();
        if (ok == false && GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_HANDLE_EOF);
    }
    if (!ok)
        error = SystemMessage(GetLastError());
    CloseHandle(file);
    return ok;
}

bool IdentityOf(const std::string& path, FileIdentity& identity)
{
    // No access asked and every sharing allowed: this opens files that others
    // hold open, and folders too (backup semantics).
    HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = false;
    identity = IdentityOfHandle(file, ok);
    CloseHandle(file);
    return ok;
}

namespace {

// Set by the console's Ctrl+C, Ctrl+Break or close while a package is
// written; the writer then removes its temporary file and ends the process.
volatile LONG g_interrupted = 0;

BOOL WINAPI NoteInterruption(DWORD)
{
    InterlockedExchange(&g_interrupted, 1);
    return TRUE;  // handled: the writer ends the process once its file is gone
}

// Holds the interruption handler while a temporary file is written.
class InterruptionGuard {
public:
    InterruptionGuard() { m_set = SetConsoleCtrlHandler(NoteInterruption, TRUE) != 0; }
    ~InterruptionGuard()
    {
        // Failing to remove the handler leaves one that only sets a flag.
        if (m_set)
            (void)SetConsoleCtrlHandler(NoteInterruption, FALSE);
    }
    InterruptionGuard(const InterruptionGuard&) = delete;
    InterruptionGuard& operator=(const InterruptionGuard&) = delete;

private:
    bool m_set = false;
};

}  // namespace

namespace {

// A payload file held open and read where it is needed; others may read it
// meanwhile, but not change it.
class FileSource : public ByteSource {
public:
    FileSource(HANDLE file, uint64_t size, std::string path) : m_file(file), m_size(size), m_path(std::move(path)) {}
    ~FileSource() override { CloseHandle(m_file); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t Size() const override { return m_size; }

    bool ReadAt(uint64_t offset, uint8_t* buffer, size_t size, std::string& error) const override
    {
        while (size > 0) {
            // The offset goes with each read, so that no file position is shared.
            OVERLAPPED at = {};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
            DWORD read = 0;
            if (!ReadFile(m_file, buffer, chunk, &read, &at) || read == 0) {
                DWORD code = GetLastError();
                // Shorter than its size: it changed while the tool read it.
                error = m_path + ": " + SystemMessage(read == 0 && (code == ERROR_SUCCESS || code == ERROR_HANDLE_EOF)
                                          ? ERROR_HANDLE_EOF
                                          : code);
                return false;
            }
            buffer += read;
            offset += read;
            size -= read;
        }
        return true;
    }

private:
    HANDLE m_file;
    uint64_t m_size;
    std::string m_path;
};

}  // namespace

std::shared_ptr<const ByteSource> OpenFileSource(const std::string& path, FileIdentity& identity,
                                                 std::string& error)
{
    HANDLE file = OpenInputFile(path);
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemMessage(GetLastError());
        return nullptr;
    }
    uint64_t size = 0;
    if (!InspectInputFile(file, identity, size)) {
        error = SystemMessage(GetLastError());
        CloseHandle(file);
        return nullptr;
    }
    return std::make_shared<FileSource>(file, size, path);
}

namespace {

/// Removes the temporary file at `temporary` when it is a leftover: a plain
/// file with one name, not a link, that no running writer holds open (a
/// writer shares it with nobody). True when it went.
bool RemoveLeftover(const std::wstring& temporary, const std::vector<FileIdentity>& inputs)
{
    HANDLE file = CreateFileW(temporary.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    bool identified = false;
    FileIdentity identity = IdentityOfHandle(file, identified);
    bool leftover = identified && std::find(inputs.begin(), inputs.end(), identity) == inputs.end() &&
                    GetFileInformationByHandle(file, &info) && info.nNumberOfLinks == 1 &&
                    (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    bool removed =
        leftover && SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
    CloseHandle(file);
    return removed;
}

}  // namespace

OutputKind OutputKindOf(const std::string& path)
{
    // No access asked and every sharing allowed: this opens what others hold
    // open, folders too (backup semantics), and devices such as NUL or COM1.
    HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD attributes = GetFileAttributesW(Wide(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return OutputKind::Nothing;
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? OutputKind::Folder : OutputKind::File;
    }
    DWORD type = GetFileType(file);
    BY_HANDLE_FILE_INFORMATION info = {};
    bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(file);
    if (type == FILE_TYPE_CHAR)
        return OutputKind::Device;
    if (type == FILE_TYPE_PIPE)
        return OutputKind::Pipe;
    return folder ? OutputKind::Folder : OutputKind::File;
}

struct ReplacementFile::State {
    std::wstring target;
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    InterruptionGuard guard;

    // An interruption seen: the new file goes and the process ends, as asked.
    void EndIfInterrupted()
    {
        if (!g_interrupted)
            return;
        CloseHandle(file);
        DeleteFileW(temporary.c_str());  // best effort: the process ends either way
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
};

ReplacementFile::ReplacementFile() = default;

ReplacementFile::~ReplacementFile()
{
    if (m_state == nullptr || m_state->file == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(m_state->file);
    DeleteFileW(m_state->temporary.c_str());  // best effort: never committed, so nothing else names it
}

bool ReplacementFile::Open(const std::string& path, std::string& error, const std::vector<FileIdentity>& inputs)
{
    m_state.reset(new State);
    m_state->target = Wide(path);
    m_size = 0;
    // Made new, never opened: whatever already has a candidate name (an input,
    // another run's file, a link to anything, which the reparse flag keeps
    // from being followed) stays as it is.
    HANDLE& file = m_state->file;
    m_replaced.clear();
    for (int attempt = 1; file == INVALID_HANDLE_VALUE && attempt <= kTemporaryNameAttempts; ++attempt) {
        m_state->temporary = Wide(TemporaryName(path, attempt));
        // Shared with nobody while it is written: a later run knows it is no leftover.
        file = CreateFileW(m_state->temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        DWORD code = GetLastError();
        if (file == INVALID_HANDLE_VALUE && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) &&
            RemoveLeftover(m_state->temporary, inputs)) {
            m_replaced.push_back(TemporaryName(path, attempt));
            --attempt;
            continue;
        }
        if (file == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            error = SystemMessage(code);
            return false;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = "every temporary name beside it is taken (" + TemporaryName(path, 1) + " and more)";
        return false;
    }
    return true;
}

bool ReplacementFile::Write(const uint8_t* data, size_t size, std::string& error)
{
    if (m_state == nullptr || m_state->file == INVALID_HANDLE_VALUE) {
        error = SystemMessage(ERROR_INVALID_HANDLE);
        return false;
    }
    size_t done = 0;
    while (done < size) {
        m_state->EndIfInterrupted();
        // Chunks of 1 MiB, so that an interruption is seen soon.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(m_state->file, data + done, chunk, &written, nullptr) || written != chunk) {
            error = SystemMessage(GetLastError());
            return false;
        }
        done += written;
    }
    m_size += size;
    return true;
}

bool ReplacementFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size, std::string& error)
{
    if (m_state == nullptr || m_state->file == INVALID_HANDLE_VALUE || offset > m_size || size > m_size - offset ||
        size > 0xFFFFFFFFu) {
        error = SystemMessage(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A write at an offset moves the file position past it: put it back at
    // the end, where the next Write appends.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    LARGE_INTEGER end = {};
    end.QuadPart = static_cast<LONGLONG>(m_size);
    if (!WriteFile(m_state->file, data, static_cast<DWORD>(size), &written, &at) || written != size ||
        !SetFilePointerEx(m_state->file, end, nullptr, FILE_BEGIN)) {
        error = SystemMessage(GetLastError());
        return false;
    }
    return true;
}

bool ReplacementFile::Commit(std::string& error)
{
    if (m_state == nullptr || m_state->file == INVALID_HANDLE_VALUE) {
        error = SystemMessage(ERROR_INVALID_HANDLE);
        return false;
    }
    m_state->EndIfInterrupted();
    HANDLE file = m_state->file;
    m_state->file = INVALID_HANDLE_VALUE;
    bool ok = FlushFileBuffers(file) != 0;
    DWORD code = GetLastError();
    if (!CloseHandle(file) && ok) {
        ok = false;
        code = GetLastError();
    }
    if (ok && !MoveFileExW(m_state->temporary.c_str(), m_state->target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        code = GetLastError();
    }
    if (!ok) {
        error = SystemMessage(code);
        DeleteFileW(m_state->temporary.c_str());  // best effort: the error that matters is the one reported
    }
    // Interrupted after the last chunk: the package is whole, and the process ends as asked.
    if (g_interrupted)
        ExitProcess(STATUS_CONTROL_C_EXIT);
    return ok;
}

bool ReplaceFileWith(const std::string& path, const Bytes& bytes, std::string& error)
{
    ReplacementFile file;
    return file.Open(path, error) && file.Write(bytes.data(), bytes.size(), error) && file.Commit(error);
}

bool ListFolder(const std::string& path, std::vector<FolderItem>& items, std::string& error)
{
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW((Wide(path) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        error = SystemMessage(GetLastError());
        return false;
    }
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        FolderItem item;
        item.name = Narrow(name);
        bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A listing shows links as reparse points (GetFileAttributesW need not).
        bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        item.kind = folder ? (link ? ItemKind::FolderLink : ItemKind::Folder) : ItemKind::File;
        items.push_back(item);
    } while (FindNextFileW(search, &found));
    DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
        error = SystemMessage(code);
        return false;
    }
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return !folder.empty() && (folder.back() == '\\' || folder.back() == '/') ? folder + name : folder + "\\" + name;
}

std::string FullPath(const std::string& path)
{
    std::wstring wide = Wide(path);
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return path;
    full.resize(length);
    return Narrow(full);
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool ResolveConfigPath(const std::string& folder, const std::u16string& value, std::string& path, std::string&)
{
    std::wstring wide(value.begin(), value.end());
    path = FullPath(PathIsRelativeW(wide.c_str()) ? folder + "\\" + Utf8(value) : Utf8(value));
    return true;
}

namespace {

/// The code pages of the customers' Windows, as the tool reads them.
struct CodePages {
    unsigned ansi = 0;
    unsigned oem = 0;
    LeadBytes leadBytes = {};
};

/// `table` filled with the lead bytes of `codePage` as the system reports them.
void ReadLeadBytes(unsigned codePage, LeadBytes& table)
{
    table = {};
    CPINFO information = {};
    if (!GetCPInfo(codePage, &information))
        return;
    for (int i = 0; i + 1 < MAX_LEADBYTES && information.LeadByte[i] != 0; i += 2)
        AddLeadByteRange(table, information.LeadByte[i], information.LeadByte[i + 1]);
}

CodePages& Current()
{
    // The machine's own until told otherwise: the system's code pages, which
    // the package reads in (CP_ACP), not the thread's.
    static CodePages pages = [] {
        CodePages machine;
        machine.ansi = GetACP();
        machine.oem = GetOEMCP();
        ReadLeadBytes(machine.ansi, machine.leadBytes);
        return machine;
    }();
    return pages;
}

std::u16string Widen(unsigned codePage, const std::string& bytes)
{
    int length = static_cast<int>(bytes.size());
    int count = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    std::wstring out(static_cast<size_t>(std::max(count, 0)), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), length, out.data(), count);
    return std::u16string(out.begin(), out.end());
}

size_t DecodeEntryName(unsigned codePage, const char* bytes, size_t length, char16_t* out, size_t capacity)
{
    // As the unpacker does it, and a name that does not fit counts as undecodable.
    std::wstring wide(capacity, L'\0');
    int count = MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(length), wide.data(),
                                    static_cast<int>(capacity));
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<char16_t>(wide[i]);
    return count > 0 ? static_cast<size_t>(count) : 0;
}

}  // namespace

bool UseCodePage(unsigned ansi)
{
    if (!IsValidCodePage(ansi))
        return false;
    Current().ansi = ansi;
    Current().oem = OemCodePageFor(ansi);
    ReadLeadBytes(ansi, Current().leadBytes);
    return true;
}

unsigned AnsiCodePage() { return Current().ansi; }

unsigned OemCodePage() { return Current().oem; }

const LeadBytes& AnsiLeadBytes() { return Current().leadBytes; }

std::u16string WidenAnsi(const std::string& bytes) { return Widen(Current().ansi, bytes); }

bool NarrowAnsi(const std::u16string& text, std::string& bytes, std::u16string& missing)
{
    bytes.clear();
    missing.clear();
    // Character by character, to name the first one that the code page lacks;
    // never a best-fit look-alike.
    for (size_t i = 0; i < text.size();) {
        size_t units = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() ? 2 : 1;
        std::wstring one(text.begin() + static_cast<std::ptrdiff_t>(i),
                         text.begin() + static_cast<std::ptrdiff_t>(i + units));
        char narrow[8] = {};
        BOOL defaulted = FALSE;
        // UTF-8 takes neither the flag nor the question (the call fails with
        // them); a lone surrogate is what it lacks.
        const bool utf8 = Current().ansi == CP_UTF8;
        int count = WideCharToMultiByte(Current().ansi, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, one.data(),
                                        static_cast<int>(units), narrow, sizeof(narrow), nullptr,
                                        utf8 ? nullptr : &defaulted);
        if (count <= 0 || defaulted) {
            if (missing.empty())
                missing = text.substr(i, units);
            bytes += '?';
        } else {
            bytes.append(narrow, static_cast<size_t>(count));
        }
        i += units;
    }
    return missing.empty();
}

size_t DecodeAnsiEntryName(const char* bytes, size_t length, char16_t* out, size_t capacity)
{
    return DecodeEntryName(Current().ansi, bytes, length, out, capacity);
}

size_t DecodeOemEntryName(const char* bytes, size_t length, char16_t* out, size_t capacity)
{
    return DecodeEntryName(Current().oem, bytes, length, out, capacity);
}

std::u16string UpperResourceName(const std::u16string& name)
{
    std::wstring copy(name.begin(), name.end());
    UNICODE_STRING text = {};
    text.Buffer = copy.data();
    text.Length = text.MaximumLength = static_cast<USHORT>(std::min<size_t>(copy.size() * sizeof(wchar_t), 0xFFFE));
    RtlUpcaseUnicodeString(&text, &text, FALSE);  // in place: upper-casing keeps the length
    return std::u16string(copy.begin(), copy.end());
}

void WriteLine(const std::string& text, bool error)
{
    HANDLE handle = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(handle, &mode)) {
        std::wstring line = Wide(text) + L"\r\n";
        WriteConsoleW(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    std::string line = text + "\r\n";
    // Nothing to do when the output cannot be written: there is nowhere left to say so.
    WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

bool ErrorIsTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void WriteProgress(const std::string& text)
{
    std::wstring wide = Wide(text);
    DWORD written = 0;
    // Progress that cannot be shown is no loss.
    (void)WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), wide.data(), static_cast<DWORD>(wide.size()), &written,
                        nullptr);
}

}  // namespace pack
