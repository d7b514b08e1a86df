#pragma once
// Unpacking a zip archive into a directory.

#include <windows.h>

#include "LeanString.h"

/// Unpacks every entry of the zip archive at `archivePath` below `destination`
/// (an empty destination means the archive's folder). False, with nothing
/// created, when the archive cannot be opened or has no first entry; true
/// otherwise, whatever became of the entries.
bool UnzipToDirectory(const WideString& archivePath, const WideString& destination);

/// Unpacks every entry of the zip archive at `archivePath` below the held
/// folder `destination`, each folder and file made inside the folder above it
/// and never through a link; results as for the path form.
bool UnzipToDirectory(const WideString& archivePath, HANDLE destination);
