#pragma once
// Removing a leftover work directory with everything below it.

#include <windows.h>

#include "LeanString.h"

/// Removes the folder `name` below the held folder `parent` and everything
/// below it, as far as it can: links are removed as links and never entered,
/// hard links as names, read-only entries too; a link stays where the system
/// would remove what it points to instead; whatever cannot be deleted stays,
/// together with the folders above it.
/// Nothing happens when `name` is not a folder or a link to one.
void DeleteDirectoryTree(HANDLE parent, const wchar_t* name);

/// The same for `directory` given by its full path, with or without a trailing "\" or "/".
void DeleteDirectoryTree(const WideString& directory);
