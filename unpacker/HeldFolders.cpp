#include "HeldFolders.h"

#include <stdlib.h>
#include <string.h>
#include <winternl.h>

#include "OutOfMemory.h"

// Not declared by the mingw-w64 headers of winternl.h; ntdll has exported them
// since Windows 2000.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK ioStatus, PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS informationClass, BOOLEAN singleEntry,
                                               PUNICODE_STRING fileName, BOOLEAN restartScan);
extern "C" BOOLEAN NTAPI RtlEqualUnicodeString(const UNICODE_STRING* left, const UNICODE_STRING* right,
                                               BOOLEAN caseInsensitive);

namespace {

constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS kStatusBufferOverflow = static_cast<NTSTATUS>(0x80000005);
constexpr NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
constexpr NTSTATUS kStatusBufferTooSmall = static_cast<NTSTATUS>(0xC0000023);
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kStatusCannotDelete = static_cast<NTSTATUS>(0xC0000121);

/// One entry of a FileDirectoryInformation listing.
struct DirectoryEntry {
    ULONG NextEntryOffset;
    ULONG FileIndex;
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    LARGE_INTEGER EndOfFile;
    LARGE_INTEGER AllocationSize;
    ULONG FileAttributes;
    ULONG FileNameLength;
    WCHAR FileName[1];
};

/// The record of FileAttributeTagInformation.
struct AttributeTag {
    ULONG FileAttributes;
    ULONG ReparseTag;
};

/// The record of FileStandardInformation.
struct StandardInformation {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
};

/// The record of FileBasicInformation; a time of 0 leaves that time as it is.
struct BasicInformation {
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    ULONG FileAttributes;
};

/// Device types and a characteristic of FileFsDeviceInformation, from the
/// driver headers, which mingw-w64's user-mode headers partly lack.
constexpr ULONG kDeviceNetwork = 0x12;
constexpr ULONG kDeviceNetworkFileSystem = 0x14;
constexpr ULONG kRemoteDevice = 0x10;

/// The record of FileFsDeviceInformation.
struct DeviceInformation {
    ULONG DeviceType;
    ULONG Characteristics;
};

/// What the package asks of the folders it holds: list, look up, create below, delete.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

/// Never FILE_SHARE_DELETE: on Windows a held folder can then be neither renamed nor removed.
constexpr ULONG kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

/// Size of one listing read: room for many entries, and for one of the longest name.
constexpr ULONG kListingBufferSize = 4096;

/// Whether `name` is a single component that names an entry of its folder:
/// not empty, not "." or "..", no separator. Anything else would reach the
/// folder itself, its parent or somewhere below.
bool IsSingleName(const wchar_t* name)
{
    if (name[0] == 0 || (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))))
        return false;
    for (const wchar_t* p = name; *p != 0; ++p)
        if (*p == L'\\' || *p == L'/')
            return false;
    return true;
}

/// NtCreateFile of `name` relative to `parent`, never following a link where the
/// system allows that, a new entry made with `descriptor` (null: inherited
/// from `parent`); the status, with `handle` set only on success.
NTSTATUS CreateBelow(HANDLE parent, const wchar_t* name, ACCESS_MASK access, ULONG share, ULONG disposition,
                     ULONG options, FileHandle& handle, PSECURITY_DESCRIPTOR descriptor = nullptr)
{
    UNICODE_STRING objectName = {};
    RtlInitUnicodeString(&objectName, name);
    OBJECT_ATTRIBUTES attributes = {};
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, parent, descriptor);
    IO_STATUS_BLOCK status = {};
    HANDLE created = INVALID_HANDLE_VALUE;
    NTSTATUS result = NtCreateFile(&created, access | SYNCHRONIZE, &attributes, &status, nullptr,
                                   FILE_ATTRIBUTE_NORMAL, share, disposition,
                                   options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result == kStatusSuccess)
        handle.Reset(created);
    return result;
}

/// The attributes of what `handle` holds; 0 when they cannot be read.
ULONG HandleAttributes(HANDLE handle)
{
    AttributeTag tag = {};
    IO_STATUS_BLOCK status = {};
    if (NtQueryInformationFile(handle, &status, &tag, sizeof(tag), FileAttributeTagInformation) != kStatusSuccess)
        return 0;
    return tag.FileAttributes;
}

/// The kernel's name of what `handle` holds (volume device and path), in a
/// buffer that the caller frees; null when it cannot be had.
OBJECT_NAME_INFORMATION* QueryObjectName(HANDLE handle)
{
    ULONG size = 1024;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto* name = static_cast<OBJECT_NAME_INFORMATION*>(malloc(size));
        if (name == nullptr)
            OnOutOfMemory();
        ULONG needed = 0;
        NTSTATUS result = NtQueryObject(handle, ObjectNameInformation, name, size, &needed);
        if (result == kStatusSuccess)
            return name;
        free(name);
        if ((result != kStatusBufferOverflow && result != kStatusInfoLengthMismatch &&
             result != kStatusBufferTooSmall) ||
            needed <= size)
            return nullptr;
        size = needed;
    }
    return nullptr;
}

/// Whether `entry` holds the entry `name` of the folder that `parent` holds,
/// judged by the kernel's names of both. Wine follows a Unix symbolic link
/// even when asked not to, shows no reparse point on the handle, and shows a
/// link to a file as a plain file everywhere; only the name of what was
/// opened then tells that it lies elsewhere. On Windows the link itself is
/// opened, and its name always passes.
bool IsEntryOf(HANDLE entry, HANDLE parent, const wchar_t* name)
{
    OBJECT_NAME_INFORMATION* entryName = QueryObjectName(entry);
    OBJECT_NAME_INFORMATION* parentName = QueryObjectName(parent);
    bool same = false;
    if (entryName != nullptr && parentName != nullptr) {
        // The expected name: the folder's, one backslash (none after a volume's
        // root), the entry's. Case does not count, as in the lookup itself.
        const UNICODE_STRING& folder = parentName->Name;
        size_t folderLength = folder.Length / sizeof(wchar_t);
        bool endsInSeparator = folderLength != 0 && folder.Buffer[folderLength - 1] == L'\\';
        size_t nameLength = lstrlenW(name);
        size_t expectedLength = folderLength + (endsInSeparator ? 0 : 1) + nameLength;
        if (expectedLength * sizeof(wchar_t) == entryName->Name.Length) {
            auto* expected = static_cast<wchar_t*>(malloc(expectedLength * sizeof(wchar_t)));
            if (expected == nullptr)
                OnOutOfMemory();
            memcpy(expected, folder.Buffer, folderLength * sizeof(wchar_t));
            size_t at = folderLength;
            if (!endsInSeparator)
                expected[at++] = L'\\';
            memcpy(expected + at, name, nameLength * sizeof(wchar_t));
            UNICODE_STRING expectedName = {};
            expectedName.Buffer = expected;
            expectedName.Length = expectedName.MaximumLength = static_cast<USHORT>(expectedLength * sizeof(wchar_t));
            same = RtlEqualUnicodeString(&expectedName, &entryName->Name, TRUE) != FALSE;
            free(expected);
        }
    }
    free(entryName);
    free(parentName);
    return same;
}

/// What the open `entry`, asked for as `name` below `parent`, turned out to
/// hold; `entry` is closed for Elsewhere.
Opened Classify(HANDLE parent, const wchar_t* name, FileHandle& entry)
{
    // Windows opened the link itself and shows it as a reparse point.
    if ((HandleAttributes(entry.Get()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return Opened::Link;
    if (!IsEntryOf(entry.Get(), parent, name)) {
        entry.Reset(INVALID_HANDLE_VALUE);
        return Opened::Elsewhere;
    }
    return Opened::Entry;
}

/// What the folder `name` just made below `parent` and opened as `folder`
/// turned out to be; `folder` is valid exactly for Entry.
Opened ClassifyNewFolder(HANDLE parent, const wchar_t* name, FileHandle& folder)
{
    // Nothing of that name was there, not even a dangling link. Windows makes
    // and opens the folder in one step; Wine makes it and then opens it by its
    // name, and a link put in its place in between is followed. So the new
    // folder is checked like any other.
    Opened opened = Classify(parent, name, folder);
    if (opened != Opened::Entry)
        folder.Reset(INVALID_HANDLE_VALUE);
    return opened;
}

}  // namespace

FileHandle HoldFolderAtPath(const wchar_t* path)
{
    // Backup semantics: CreateFileW opens folders only so. Read control: whose
    // folder it is can be asked.
    return FileHandle(CreateFileW(path, kFolderAccess | READ_CONTROL, kFolderShare, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

Opened OpenBelow(HANDLE parent, const wchar_t* name, ACCESS_MASK access, ULONG share, FileHandle& entry)
{
    entry.Reset(INVALID_HANDLE_VALUE);
    if (!IsSingleName(name))
        return Opened::Nothing;
    if (CreateBelow(parent, name, access | FILE_READ_ATTRIBUTES, share, FILE_OPEN, 0, entry) != kStatusSuccess)
        return Opened::Nothing;
    return Classify(parent, name, entry);
}

Opened HoldFolderBelow(HANDLE parent, const wchar_t* name, FileHandle& folder)
{
    Opened opened = OpenBelow(parent, name, kFolderAccess, kFolderShare, folder);
    if (opened == Opened::Entry && !IsFolder(folder.Get()))
        opened = Opened::Nothing;
    if (opened != Opened::Entry)
        folder.Reset(INVALID_HANDLE_VALUE);
    return opened;
}

Opened CreateFolderBelow(HANDLE parent, const wchar_t* name, FileHandle& folder)
{
    folder.Reset(INVALID_HANDLE_VALUE);
    if (!IsSingleName(name))
        return Opened::Nothing;
    NTSTATUS result = CreateBelow(parent, name, kFolderAccess, kFolderShare, FILE_CREATE, FILE_DIRECTORY_FILE, folder);
    if (result == kStatusObjectNameCollision)
        return HoldFolderBelow(parent, name, folder);
    if (result != kStatusSuccess)
        return Opened::Nothing;
    return ClassifyNewFolder(parent, name, folder);
}

Opened CreateNewFolderBelow(HANDLE parent, const wchar_t* name, PSECURITY_DESCRIPTOR descriptor, FileHandle& folder)
{
    folder.Reset(INVALID_HANDLE_VALUE);
    if (!IsSingleName(name) || CreateBelow(parent, name, kFolderAccess, kFolderShare, FILE_CREATE,
                                           FILE_DIRECTORY_FILE, folder, descriptor) != kStatusSuccess)
        return Opened::Nothing;
    return ClassifyNewFolder(parent, name, folder);
}

Opened CreateFileBelow(HANDLE parent, const wchar_t* name, ULONG share, FileHandle& file)
{
    file.Reset(INVALID_HANDLE_VALUE);
    if (!IsSingleName(name))
        return Opened::Nothing;
    const ACCESS_MASK access = GENERIC_READ | GENERIC_WRITE;
    // A new file is made and opened in one step, and a link of that name,
    // even a dangling one, makes the creation fail: it needs no check.
    NTSTATUS result = CreateBelow(parent, name, access, share, FILE_CREATE, FILE_NON_DIRECTORY_FILE, file);
    if (result == kStatusSuccess)
        return Opened::Entry;
    if (result != kStatusObjectNameCollision)
        return Opened::Nothing;
    // Something of that name is there. Only a plain file is emptied, and only
    // after it has been found to be one: emptying it while opening it would
    // empty whatever a link points to. A file with another name elsewhere (a
    // hard link) is someone else's too, and is never emptied or written.
    Opened opened = OpenBelow(parent, name, access, share, file);
    if (opened == Opened::Entry && (IsFolder(file.Get()) || LinkCount(file.Get()) != 1))
        opened = Opened::Nothing;
    if (opened == Opened::Entry) {
        LARGE_INTEGER empty = {};
        IO_STATUS_BLOCK status = {};
        if (NtSetInformationFile(file.Get(), &status, &empty, sizeof(empty), FileEndOfFileInformation) !=
            kStatusSuccess)
            opened = Opened::Nothing;
    }
    if (opened != Opened::Entry)
        file.Reset(INVALID_HANDLE_VALUE);
    return opened;
}

bool IsFolder(HANDLE entry)
{
    return (HandleAttributes(entry) & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

ULONG LinkCount(HANDLE entry)
{
    StandardInformation information = {};
    IO_STATUS_BLOCK status = {};
    if (NtQueryInformationFile(entry, &status, &information, sizeof(information), FileStandardInformation) !=
        kStatusSuccess)
        return 0;
    return information.NumberOfLinks;
}

bool IsRemoteDevice(ULONG deviceType, ULONG characteristics)
{
    return deviceType == kDeviceNetworkFileSystem || deviceType == kDeviceNetwork ||
           (characteristics & kRemoteDevice) != 0;
}

bool IsOnRemoteDevice(HANDLE entry)
{
    // Asked of the handle, not of a drive letter: a mapped drive, a UNC path
    // and a folder mounted from elsewhere all answer the same way.
    DeviceInformation device = {};
    IO_STATUS_BLOCK status = {};
    if (NtQueryVolumeInformationFile(entry, &status, &device, sizeof(device), FileFsDeviceInformation) !=
        kStatusSuccess)
        return true;
    return IsRemoteDevice(device.DeviceType, device.Characteristics);
}

bool DeleteOnClose(HANDLE entry)
{
    BOOLEAN remove = TRUE;
    IO_STATUS_BLOCK status = {};
    NTSTATUS result = NtSetInformationFile(entry, &status, &remove, sizeof(remove), FileDispositionInformation);
    // Read-only, most likely. The attribute belongs to the file, not to one
    // of its names: it is cleared only where this is the file's one name (a
    // folder has one), so that a hard link's other file keeps its attributes.
    // Windows opened a link itself, so what it clears is the link's own.
    if (result != kStatusCannotDelete || LinkCount(entry) != 1)
        return result == kStatusSuccess;
    // The entry goes: its other attributes need not stay either. NORMAL, as 0
    // would leave them as they are.
    BasicInformation basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return NtSetInformationFile(entry, &status, &basic, sizeof(basic), FileBasicInformation) == kStatusSuccess &&
           NtSetInformationFile(entry, &status, &remove, sizeof(remove), FileDispositionInformation) ==
               kStatusSuccess;
}

FolderListing::FolderListing(HANDLE folder)
    : m_hFolder(folder), m_pBuffer(static_cast<unsigned char*>(malloc(kListingBufferSize)))
{
    // A listing that could not be read would hide what the folder holds.
    if (m_pBuffer == nullptr)
        OnOutOfMemory();
}

FolderListing::~FolderListing()
{
    free(m_pBuffer);
}

bool FolderListing::Fill()
{
    IO_STATUS_BLOCK status = {};
    // The first read starts from the folder's first entry, whatever an
    // earlier listing of the same handle left.
    NTSTATUS result =
        NtQueryDirectoryFile(m_hFolder, nullptr, nullptr, nullptr, &status, m_pBuffer, kListingBufferSize,
                             FileDirectoryInformation, FALSE, nullptr, m_bHasEntry ? FALSE : TRUE);
    m_nOffset = 0;
    // The end of the listing, or any failure, ends it.
    return result == kStatusSuccess && status.Information != 0;
}

bool FolderListing::Next()
{
    for (;;) {
        if (m_bEnded)
            return false;
        auto* entry = reinterpret_cast<DirectoryEntry*>(m_pBuffer + m_nOffset);
        if (m_bHasEntry && entry->NextEntryOffset != 0) {
            m_nOffset += entry->NextEntryOffset;
        } else if (!Fill()) {
            m_bEnded = true;
            return false;
        }
        m_bHasEntry = true;
        entry = reinterpret_cast<DirectoryEntry*>(m_pBuffer + m_nOffset);
        size_t length = entry->FileNameLength / sizeof(wchar_t);
        const wchar_t* name = entry->FileName;
        if ((length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.'))
            continue;
        // A name too long for any file system that Windows knows is reported
        // empty: it can be neither opened nor removed, only seen.
        if (length >= MAX_PATH)
            length = 0;
        memcpy(m_szName, name, length * sizeof(wchar_t));
        m_szName[length] = 0;
        m_dwAttributes = entry->FileAttributes;
        return true;
    }
}
