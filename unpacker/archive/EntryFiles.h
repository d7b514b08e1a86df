#pragma once
// Where an entry's folders and file come into being below the destination.

#include "EntryNames.h"
#include "Handles.h"
#include "LeanString.h"

/// Creates the folder that `relative` names below `prefix` (the destination and
/// a backslash, or nothing for the current directory), one level only: it is
/// not made when its parent is missing. The result is not reported.
void CreateEntryFolder(const WideString& prefix, const EntryPath& relative);

/// A new, empty file for writing, not shared, at `relative` below `prefix`,
/// replacing any file there and making the folders on its way; not valid when
/// the file cannot be created.
FileHandle CreateEntryFile(const WideString& prefix, const EntryPath& relative);
