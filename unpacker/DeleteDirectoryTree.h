#pragma once
// Removing a leftover work directory with everything below it.

#include <windows.h>

#include "HeldFolders.h"
#include "LeanString.h"

/// What the reset did with a leftover.
enum class Reset {
    Done,     ///< removed as far as it could go; what cannot go stays, with the folders above it
    Refused,  ///< nothing removed: an entry is another account's, or folders nest too deep
};

/// The deepest a folder may lie below the leftover; a deeper one refuses the
/// whole reset. An entry name of at most 259 bytes holds at most 129 folders,
/// so nothing that the package makes lies deeper, and under Wine each level
/// costs more than the one above (its kernel name is looked up by path).
constexpr size_t kMaxResetDepth = 130;

/// What the reset does with one entry of a leftover.
enum class ResetStep {
    Descend,       ///< a folder itself: empty it, then remove it
    RemoveAsName,  ///< a file, a hard link, or a link of any kind: remove that name only
    Leave,         ///< not opened, or the system followed a link: removing would reach its target
};

/// The step for an entry that OpenBelow found as `opened`, holding a folder when `folder`.
ResetStep DecideResetStep(Opened opened, bool folder);

/// Removes the folder `name` below the held folder `parent` and everything
/// below it, as far as it can: links are removed as links and never entered,
/// hard links as names, read-only entries too; a link stays where the system
/// would remove what it points to instead; whatever cannot be deleted stays,
/// together with the folders above it. With a `user` (an elevated run), every
/// entry must be owned as IsOwnOrAdministrative says; any other owner, or a
/// folder deeper than kMaxResetDepth, refuses the reset before anything is
/// removed. Done, with nothing removed, when `name` is not a folder or a link
/// to one.
Reset DeleteDirectoryTree(HANDLE parent, const wchar_t* name, const SID* user);

/// The same for `directory` given by its full path, with or without a trailing "\" or "/".
Reset DeleteDirectoryTree(const WideString& directory, const SID* user = nullptr);
