#pragma once
// Unpacking a zip archive into a directory.

#include "LeanString.h"

/// Unpacks every entry of the zip archive at `archivePath` below `destination`
/// (an empty destination means the archive's folder). False, with nothing
/// created, when the archive cannot be opened or has no first entry; true
/// otherwise, whatever became of the entries.
bool UnzipToDirectory(const WideString& archivePath, const WideString& destination);
