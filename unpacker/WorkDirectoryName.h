#pragma once
// Which package base names may name a work directory.

/// Whether `baseName` names a directory of its own below the temporary path:
/// false for the empty name and names made only of dots and spaces, which
/// Windows resolves to the temporary directory itself or the folder above it.
bool IsUsableBaseName(const wchar_t* baseName);
