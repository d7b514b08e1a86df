#include "DeleteDirectoryTree.h"

#include <stdlib.h>

#include <new>

#include "OutOfMemory.h"
#include "RunningAccount.h"

namespace {

/// Enough to list a folder, go below it and remove it, to clear the read-only
/// attribute that keeps an entry from going, and to ask whose it is.
constexpr ACCESS_MASK kDeleteAccess =
    DELETE | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_WRITE_ATTRIBUTES | READ_CONTROL;

/// Without delete sharing: nobody renames a folder while it is being emptied.
constexpr ULONG kDeleteShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

/// One folder on the way down, held, and where its listing stands.
struct Level {
    explicit Level(HANDLE held) : folder(held), listing(held) {}
    HANDLE folder;
    FolderListing listing;
};

/// Whether the entry that `entry` holds may go: any may, unelevated (no
/// `user`); elevated, only what the user or the package's own runs made.
bool MayGo(HANDLE entry, const SID* user)
{
    alignas(8) BYTE record[kAccountRecordSize];
    return user == nullptr || IsOwnOrAdministrative(QueryOwner(entry, record), *user);
}

/// Walks everything below the held folder `top` without recursion, one held
/// folder per level: checks each entry's owner against `user` (when given)
/// and the depth, and when `remove`, removes each entry once it has passed.
/// Refused at the first entry that fails, with nothing after it removed.
Reset WalkBelow(HANDLE top, const SID* user, bool remove)
{
    // Each level holds a listing buffer and a name: on the heap, not on the
    // stack that deep leftovers would overflow.
    auto* levels = static_cast<Level*>(malloc(sizeof(Level) * (kMaxResetDepth + 1)));
    if (levels == nullptr)
        OnOutOfMemory();
    new (&levels[0]) Level(top);
    size_t depth = 0;
    Reset result = Reset::Done;
    for (;;) {
        Level& level = levels[depth];
        if (!level.listing.Next()) {
            if (depth == 0)
                break;
            // Emptied as far as it goes: a folder that still holds anything stays.
            if (remove)
                DeleteOnClose(level.folder);
            CloseHandle(level.folder);
            level.~Level();
            --depth;
            continue;
        }
        FileHandle entry;
        Opened opened = OpenBelow(level.folder, level.listing.Name(), kDeleteAccess, kDeleteShare, entry);
        ResetStep step = DecideResetStep(opened, entry.IsValid() && IsFolder(entry.Get()));
        if (step == ResetStep::Leave)
            continue;
        if (!MayGo(entry.Get(), user) || (step == ResetStep::Descend && depth == kMaxResetDepth)) {
            result = Reset::Refused;
            break;
        }
        if (step == ResetStep::Descend) {
            new (&levels[++depth]) Level(entry.Release());
        } else if (remove) {
            // Goes when the handle closes, at the end of this turn.
            DeleteOnClose(entry.Get());
        }
    }
    for (; depth > 0; --depth) {
        CloseHandle(levels[depth].folder);
        levels[depth].~Level();
    }
    levels[0].~Level();
    free(levels);
    return result;
}

}  // namespace

ResetStep DecideResetStep(Opened opened, bool folder)
{
    switch (opened) {
    case Opened::Entry:
        return folder ? ResetStep::Descend : ResetStep::RemoveAsName;
    // A link itself goes as a link, and what it points to stays untouched.
    case Opened::Link:
        return ResetStep::RemoveAsName;
    // Where the system followed the link (Wine does), removing the handle's
    // file would remove the target: such a link stays, and so does every
    // folder above it. So does what cannot be opened; the caller sees it.
    default:
        return ResetStep::Leave;
    }
}

Reset DeleteDirectoryTree(HANDLE parent, const wchar_t* name, const SID* user)
{
    FileHandle top;
    Opened opened = OpenBelow(parent, name, kDeleteAccess, kDeleteShare, top);
    if (!top.IsValid() || !IsFolder(top.Get()))
        return Reset::Done;
    if (!MayGo(top.Get(), user))
        return Reset::Refused;
    // The whole tree is checked before anything goes, then walked again to
    // remove it, each entry checked once more: one that another process put
    // in between still stays.
    if (opened == Opened::Entry &&
        (WalkBelow(top.Get(), user, false) == Reset::Refused || WalkBelow(top.Get(), user, true) == Reset::Refused))
        return Reset::Refused;
    DeleteOnClose(top.Get());
    return Reset::Done;
}

Reset DeleteDirectoryTree(const WideString& directory, const SID* user)
{
    WideString path = directory;
    size_t length = path.Length();
    if (length != 0 && (path[length - 1] == L'\\' || path[length - 1] == L'/'))
        --length;
    size_t separator = length;
    while (separator != 0 && path[separator - 1] != L'\\' && path[separator - 1] != L'/')
        --separator;
    if (separator == 0)
        return Reset::Done;
    WideString name(path.CStr() + separator, length - separator);
    // The folder above, with its separator when it is a drive's root ("C:\").
    WideString parentPath(path.CStr(), separator);
    if (separator > 1 && path[separator - 2] != L':')
        parentPath = WideString(path.CStr(), separator - 1);
    FileHandle parent = HoldFolderAtPath(parentPath.CStr());
    if (!parent.IsValid())
        return Reset::Done;
    return DeleteDirectoryTree(parent.Get(), name.CStr(), user);
}
