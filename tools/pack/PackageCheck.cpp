/*
 * Predicts from its resources alone how a package's unpacker would fail. It parses the CONFIG.INI
 * resource, checks RunFile and each AddFile entry against the FILE resources, and walks Setup.zip
 * in memory through minizip. Then it looks for the run file among the names that would be written.
 * All results are gathered into one vector of findings, each flagged as an error or as a note.
 * Names pass through the thread's ANSI code page and through system upper-casing, so that resource
 * names match the ones the unpacker looks up. The Memory callbacks share one MemoryFile, which
 * CheckSetupZip owns for as long as the zip handle is open.
 */
#include "PackageCheck.h"

#include <shlwapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>

#include "EntryNames.h"
#include "IniNode.h"
#include "IniParser.h"
#include "unzip.h"

extern "C" NTSYSAPI NTSTATUS NTAPI RtlUpcaseUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source,
                                                          BOOLEAN allocate);

namespace pack {

namespace {

// The unpacker fetches entry names into a buffer of this many bytes and
// passes over a name that does not fit with its terminating zero.
constexpr uLong kNameBufferSize = 260;
// Tested against the entry's external attributes, where archives made on Windows keep the
// directory bit.
constexpr uLong kDirectoryAttribute = 0x10;

// Setup.zip read straight from the resource's bytes through minizip's file
// function table, so that the archive is parsed exactly as the unpacker's
// reader parses the file it writes.
struct MemoryFile {
    // The bytes are borrowed and must outlive the zip handle. Position is a byte offset that the
    // callbacks keep within 0..size.
    const Bytes* data = nullptr;
    uint64_t position = 0;
};

// Ignores the name and mode, rewinds the one MemoryFile and returns it as the stream, so each open
// starts again at byte 0.
voidpf ZCALLBACK MemoryOpen(voidpf opaque, const void*, int)
{
    static_cast<MemoryFile*>(opaque)->position = 0;
    return opaque;
}

// Copies at most what remains. For example, with 100 bytes, position 90 and a request for 64, it
// copies 10 bytes. At the end it returns 0.
uLong ZCALLBACK MemoryRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    MemoryFile* file = static_cast<MemoryFile*>(stream);
    uint64_t available = file->data->size() - file->position;
    uLong count = static_cast<uLong>(std::min<uint64_t>(size, available));
    if (count != 0)
        memcpy(buffer, file->data->data() + file->position, count);
    file->position += count;
    return count;
}

// Returning 0 written bytes refuses every write; the archive is only read.
uLong ZCALLBACK MemoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemoryTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

// Checking offset > size first keeps size - offset from wrapping. For example, with size 100 and
// position 90, SEEK_CUR by 20 fails with -1, while SEEK_END by 0 moves to 100.
long ZCALLBACK MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    MemoryFile* file = static_cast<MemoryFile*>(stream);
    uint64_t size = file->data->size();
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? file->position : origin == ZLIB_FILEFUNC_SEEK_END ? size : 0;
    if (offset > size || base > size - offset)
        return -1;
    file->position = base + offset;
    return 0;
}

// Nothing is held, so closing frees nothing, and no I/O error is ever reported.
int ZCALLBACK MemoryClose(voidpf, voidpf) { return 0; }

int ZCALLBACK MemoryError(voidpf, voidpf) { return 0; }

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Reads exactly length bytes of a zip name, so a name need not end in a zero byte.
std::wstring Narrowed(const char* bytes, size_t length) { return WidenAcp(NarrowString(bytes, length)); }

// Makes "bin\app.exe" and "bin/app.exe" compare equal.
std::wstring Slashed(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

// Ordinal comparison with case ignored: no locale rules, and the lengths are given explicitly.
bool SameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// Notes are pushed directly with the flag false; only findings added here count for HasErrors.
void Error(std::vector<Finding>& findings, const std::wstring& text) { findings.push_back({true, text}); }

// Whether the current entry's data reads back whole with a matching CRC-32.
bool EntryDataReads(unzFile zip, uLong size)
{
    // The data is read in 64 KiB chunks. The result needs a clean end of data (count 0, not
    // negative), exactly the declared uncompressed size, and a clean close. minizip reports a CRC
    // mismatch on that close.
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    std::vector<char> buffer(1 << 16);
    uint64_t total = 0;
    int count = 0;
    while ((count = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
        total += static_cast<unsigned>(count);
    // The close runs even after a failed read, so the current entry is always closed before the
    // loop moves on.
    bool crcMatches = unzCloseCurrentFile(zip) == UNZ_OK;
    return count == 0 && total == size && crcMatches;
}

// Checks every entry of Setup.zip as the unpacker would meet it; `unpacked`
// receives the names of the file entries that it would write. False when the
// archive cannot be read at all.
bool CheckSetupZip(const Bytes& archive, std::vector<std::wstring>& unpacked, std::vector<Finding>& findings)
{
    MemoryFile file;
    file.data = &archive;
    zlib_filefunc64_def functions = {};
    functions.zopen64_file = MemoryOpen;
    functions.zread_file = MemoryRead;
    functions.zwrite_file = MemoryWrite;
    functions.ztell64_file = MemoryTell;
    functions.zseek64_file = MemorySeek;
    functions.zclose_file = MemoryClose;
    functions.zerror_file = MemoryError;
    functions.opaque = &file;
    // The name goes only to MemoryOpen, which ignores it.
    unzFile zip = unzOpen2_64("Setup.zip", &functions);
    // An archive with no entries also fails unzGoToFirstFile, so it gets the same error as an
    // unreadable one.
    if (zip == nullptr || unzGoToFirstFile(zip) != UNZ_OK) {
        Error(findings, L"\"Setup.zip\" is not a readable zip archive, or holds no entries: nothing is unpacked");
        if (zip != nullptr)
            unzClose(zip);
        return false;
    }
    // Counts every entry from 1, passed over or not, so the numbers match the entries' order in
    // the archive.
    int number = 0;
    int next = UNZ_OK;
    do {
        ++number;
        unz_file_info info = {};
        char name[kNameBufferSize] = {};
        std::wstring which = L"entry " + std::to_wstring(number) + L" of \"Setup.zip\"";
        if (unzGetCurrentFileInfo(zip, &info, name, kNameBufferSize, nullptr, 0, nullptr, 0) != UNZ_OK) {
            Error(findings, which + L" cannot be read: it is passed over");
        } else if (info.size_filename >= kNameBufferSize) {
            Error(findings, which + L" has a name of " + std::to_wstring(info.size_filename) +
                                L" bytes (at most " + std::to_wstring(kNameBufferSize - 1) + L"), beginning " +
                                Quoted(Narrowed(name, 40) + L"...") + L": it is passed over");
        } else {
            std::wstring entry = Narrowed(name, info.size_filename);
            // The outside test comes first, so it also catches directory entries.
            if (EntryNameLeadsOutside(name, info.size_filename)) {
                Error(findings, which + L", " + Quoted(entry) +
                                    L", leads outside the work directory: it is passed over");
            } else if ((info.external_fa & kDirectoryAttribute) != 0) {
                // A directory entry is made as it stands; there is no data to read.
            } else if ((info.flag & 1) != 0) {
                Error(findings, which + L", " + Quoted(entry) + L", is encrypted: it is written as an empty file");
            } else if (!EntryDataReads(zip, info.uncompressed_size)) {
                Error(findings, which + L", " + Quoted(entry) +
                                    L", is damaged or uses an unsupported compression: it is not written whole");
            } else {
                unpacked.push_back(entry);
            }
        }
        // Any result other than UNZ_OK ends the loop; only UNZ_END_OF_LIST_OF_FILE is a normal
        // end.
        next = unzGoToNextFile(zip);
    } while (next == UNZ_OK);
    if (next != UNZ_END_OF_LIST_OF_FILE)
        Error(findings, L"the directory of \"Setup.zip\" is damaged after entry " + std::to_wstring(number) +
                            L": the entries after it are not unpacked");
    unzClose(zip);
    // Returns true even when every entry failed: the archive itself was readable.
    return true;
}

}  // namespace

// The first call only measures the converted length and the second call fills the string. Empty
// input gives an empty result.
std::wstring WidenAcp(const NarrowString& text)
{
    int length = static_cast<int>(text.Length());
    int count = MultiByteToWideChar(CP_THREAD_ACP, 0, text.CStr(), length, nullptr, 0);
    std::wstring out(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, text.CStr(), length, out.data(), count);
    return out;
}

std::wstring EntryNameOf(const NarrowString& value)
{
    std::wstring wide = WidenAcp(value);
    // Keeps what follows the last path separator, so "files\Setup.zip" gives "Setup.zip".
    return PathFindFileNameW(wide.c_str());
}

std::u16string UpperResourceName(const std::wstring& name)
{
    std::wstring copy = name;
    UNICODE_STRING text = {};
    text.Buffer = copy.data();
    // The length is in bytes and capped at 0xFFFE, the largest even USHORT. For example,
    // "setup.zip" becomes "SETUP.ZIP".
    text.Length = text.MaximumLength = static_cast<USHORT>(std::min<size_t>(copy.size() * sizeof(wchar_t), 0xFFFE));
    RtlUpcaseUnicodeString(&text, &text, FALSE);  // in place: upper-casing keeps the length
    return std::u16string(copy.begin(), copy.end());
}

std::vector<Finding> CheckPackage(const std::vector<Resource>& resources)
{
    std::vector<Finding> findings;
    // Only the first CONFIG.INI resource is read.
    std::vector<const Resource*> config = FindFileResources(resources, u"CONFIG.INI");
    if (config.empty()) {
        Error(findings, L"no \"CONFIG.INI\" resource: the package stops right after making its work directory");
        return findings;
    }
    // The parser takes a C string, so it stops at the text's first zero byte.
    std::string text(config[0]->data.begin(), config[0]->data.end());
    CIniNode root;
    ParseIniText(root, text.c_str());

    std::wstring runFile = WidenAcp(GetNodeValue(FindChild(FindChild(&root, "Setting"), "RunFile")));
    if (runFile.empty())
        Error(findings, L"no \"RunFile\" in section [Setting], or it is empty: the package starts nothing");

    struct Entry {
        std::wstring name;
        bool present = false;
    };
    std::vector<Entry> entries;
    const Resource* setupZip = nullptr;
    bool setupEntry = false;
    CIniNode* section = FindChild(&root, "AddFile");
    for (int32_t i = 0; i < section->m_nChildCount; ++i) {
        NarrowString value = GetNodeValue(ChildAt(section, i));
        Entry entry;
        entry.name = EntryNameOf(value);
        // Looks up the upper-cased file name, so "setup.zip" and "SETUP.ZIP" find the same
        // resource.
        std::vector<const Resource*> found = FindFileResources(resources, UpperResourceName(entry.name));
        entry.present = !found.empty();
        std::wstring which = L"\"AddFile\" entry " + std::to_wstring(i + 1) + L" " + Quoted(WidenAcp(value));
        if (!entry.present)
            Error(findings, which + L": no resource named " + Quoted(entry.name) + L", so no file is written for it");
        // Only the exact spelling "Setup.zip" is unpacked. A different case such as "setup.ZIP" is
        // still written, but only as a note.
        if (entry.name == L"Setup.zip") {
            setupEntry = true;
            if (entry.present)
                setupZip = found[0];
        } else if (SameIgnoringCase(entry.name, L"Setup.zip")) {
            findings.push_back({false, which + L": only an entry named exactly \"Setup.zip\" is unpacked, " +
                                           Quoted(entry.name) + L" is only written"});
        }
        entries.push_back(std::move(entry));
    }
    if (!setupEntry)
        Error(findings, L"no \"AddFile\" entry whose file name is exactly \"Setup.zip\": nothing is unpacked");

    std::vector<std::wstring> unpacked;
    // CheckSetupZip runs only when the resource exists.
    bool zipReadable = setupZip != nullptr && CheckSetupZip(setupZip->data, unpacked, findings);
    // With no RunFile, or with an archive that cannot be read, the error already given is enough
    // and there is nothing more to look for.
    if (runFile.empty() || (setupZip != nullptr && !zipReadable))
        return findings;
    // Matching ignores both slashes and case, so a RunFile of "bin\App.exe" matches the entry
    // "BIN/app.exe".
    std::wstring wanted = Slashed(runFile);
    bool found = false;
    for (const std::wstring& name : unpacked)
        found = found || SameIgnoringCase(Slashed(name), wanted);
    // A payload file written beside the unpacked archive can be the run file too.
    for (const Entry& entry : entries)
        found = found || (entry.present && SameIgnoringCase(entry.name, runFile));
    if (!found)
        Error(findings, L"the run file " + Quoted(runFile) + L" is not in \"Setup.zip\" as " + Quoted(wanted) +
                            L": nothing is started");
    return findings;
}

// Notes never count here; only findings flagged as errors do.
bool HasErrors(const std::vector<Finding>& findings)
{
    for (const Finding& f : findings)
        if (f.error)
            return true;
    return false;
}

}  // namespace pack
